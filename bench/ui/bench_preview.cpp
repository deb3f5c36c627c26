// One redraw of the 3D preview for a level of 100,000 triangles, against
// drawing the same 300,000 precomputed lines with QPainter::drawLines on a
// picture of the same size and kind, with the same pen and antialiasing.
// Limit: the redraw may take at most 1.5 times as long.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "../ratio_reporter.h"
#include "document/crp_file.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/record_bytes.h"
#include "views/view_object.h"

namespace {

constexpr double kLimit = 1.5;
constexpr int kWidth = 800, kHeight = 600;
// A torus cut into 25 x 10 patches of 15 x 15 quads; each patch is one part
// of 16 x 16 vertices (a part addresses at most 256) and draws 400 triangles.
constexpr int kPatchesU = 25, kPatchesV = 10, kQuads = 15, kTrianglesPerPart = 400;
constexpr int kTriangles = kPatchesU * kPatchesV * kTrianglesPerPart;

std::vector<uint8_t> Level0Object() {
  using fixtures::EntrySpec;
  using fixtures::Id;
  std::vector<fixtures::V4> positions;
  std::vector<EntrySpec> subs;
  fixtures::BaseSpec base;
  base.levels = {0};
  subs.push_back(EntrySpec::Data(Id("Base"), fixtures::BaseBytes(base), 1));
  fixtures::Bytes name;
  name.text("torus", 6);
  subs.push_back(EntrySpec::Data(Id("Name"), name, 6));
  const int stepsU = kPatchesU * kQuads, stepsV = kPatchesV * kQuads;
  int partNumber = 0;
  for (int pu = 0; pu < kPatchesU; ++pu)
    for (int pv = 0; pv < kPatchesV; ++pv) {
      const int first = static_cast<int>(positions.size());
      for (int j = 0; j <= kQuads; ++j)
        for (int i = 0; i <= kQuads; ++i) {
          const double u = 2 * std::numbers::pi * (pu * kQuads + i) / stepsU;
          const double v = 2 * std::numbers::pi * (pv * kQuads + j) / stepsV;
          const double ring = 1.5 + 0.6 * std::cos(v);
          positions.push_back({static_cast<float>(ring * std::cos(u)), static_cast<float>(0.6 * std::sin(v)),
                               static_cast<float>(ring * std::sin(u)), 1});
        }
      std::vector<uint8_t> tris;
      for (int j = 0; j < kQuads; ++j)
        for (int i = 0; i < kQuads; ++i) {
          const int a = j * (kQuads + 1) + i, b = a + 1, c = a + kQuads + 1, d = c + 1;
          for (int k : {a, b, d, a, d, c}) tris.push_back(static_cast<uint8_t>(k));
        }
      tris.resize(kTrianglesPerPart * 3);
      fixtures::PartSpec p;
      const int16_t count = (kQuads + 1) * (kQuads + 1);
      p.info.push_back({0, first * 16, static_cast<int16_t>(count * 16), 0, 0, 0});
      p.sphere[3] = 0.3f;
      p.indexRows.push_back({0, 0x4976, 0});
      p.blobs.push_back(tris);
      subs.push_back(EntrySpec::Indexed(Id("pr"), partNumber++, fixtures::PartBytes(p),
                                        static_cast<int32_t>(tris.size())));
    }
  subs.push_back(EntrySpec::Indexed(Id("vt"), 0, fixtures::Vec4Bytes(positions), static_cast<int32_t>(positions.size())));
  fixtures::CrpSpec model;
  model.objects.push_back(EntrySpec::Container(fixtures::kObjectId, std::move(subs)));
  return fixtures::BuildCrp(model);
}

struct Scene {
  CCRPFile doc;
  std::unique_ptr<ViewObject> view;
  std::vector<QLineF> lines;  // what one redraw draws, for the limit
};

Scene& GetScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    if (!s->doc.OpenImage(Level0Object())) {
      std::fprintf(stderr, "the benchmark level was refused: %s\n", s->doc.LastError().c_str());
      std::abort();
    }
    s->view = std::make_unique<ViewObject>();
    s->view->resize(kWidth, kHeight);
    s->view->Display(s->doc.Objects.Item(1), 0);
    const auto drawn = s->view->Lines();
    s->lines.assign(drawn.begin(), drawn.end());
    if (s->lines.size() != size_t{3} * kTriangles) {
      std::fprintf(stderr, "expected %d lines, the preview drew %zu\n", 3 * kTriangles, s->lines.size());
      std::abort();
    }
    return s;
  }();
  return *scene;
}

void BM_Redraw(benchmark::State& state) {
  Scene& s = GetScene();
  for (auto _ : state) {
    s.view->Redraw();
    benchmark::DoNotOptimize(s.view->Picture().constBits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_DrawLines(benchmark::State& state) {
  Scene& s = GetScene();
  const QImage& shown = s.view->Picture();
  QImage picture(shown.size(), shown.format());
  picture.setDevicePixelRatio(shown.devicePixelRatio());
  QPen pen(Qt::black, 1);
  pen.setCosmetic(true);
  for (auto _ : state) {
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.drawLines(s.lines.data(), static_cast<int>(s.lines.size()));
    painter.end();
    benchmark::DoNotOptimize(picture.constBits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  std::printf("level: %d triangles in %d parts, %d x %d pixels\n", kTriangles, kPatchesU * kPatchesV, kWidth,
              kHeight);
  GetScene();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool within = reporter.PrintRatio("BM_Redraw", "BM_DrawLines", "one redraw of the preview",
                                          "drawing the same lines directly", kLimit);
  return within ? 0 : 1;
}
