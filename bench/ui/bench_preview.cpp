// One redraw of the 3D preview for a level of 100,000 triangles, against
// drawing the same 300,000 precomputed lines with QPainter::drawLines on a
// picture of the same size and kind, with the same pen and antialiasing.
// Limit: the redraw may take at most 1.5 times as long.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>
#include <vector>

#include "../ratio_reporter.h"
#include "document/crp_file.h"
#include "torus_level.h"
#include "views/view_object.h"

namespace {

// Times two ways of putting the same wireframe into a picture: the preview widget's own redraw,
// and a plain QPainter loop over the lines that widget reported. Both benchmarks share one scene
// built on first use, so the line list comes from the very view being timed. main creates the
// QApplication, builds the scene, runs both and turns the comparison into the exit code.
constexpr double kLimit = 1.5;
constexpr int kWidth = 800, kHeight = 600;
// The torus of 25 x 10 patches, 400 triangles each.
constexpr int kPatchesU = 25, kPatchesV = 10;
constexpr int kTriangles = kPatchesU * kPatchesV * bench_torus::kTrianglesPerPart;

struct Scene {
  CCRPFile doc;
  std::unique_ptr<ViewObject> view;
  std::vector<QLineF> lines;  // what one redraw draws, for the limit
};

// Built once, on the first call, and never deleted, so the widget is not destroyed after main's
// QApplication is gone. That QApplication must exist before the first call.
Scene& GetScene() {
  static Scene* scene = [] {
    auto* s = new Scene;
    if (!s->doc.OpenImage(bench_torus::TorusModel(kPatchesU, kPatchesV, false))) {
      std::fprintf(stderr, "the benchmark level was refused: %s\n", s->doc.LastError().c_str());
      std::abort();
    }
    s->view = std::make_unique<ViewObject>();
    s->view->resize(kWidth, kHeight);
    s->view->Display(s->doc.Objects.Item(1), 0);
    const auto drawn = s->view->Lines();
    s->lines.assign(drawn.begin(), drawn.end());
    // Three lines per triangle: 3 x 100,000 = 300,000. With another count the ratio would not
    // describe the workload stated for the limit.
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
  // QImage::size() is in device pixels and carries no scale, so the ratio has to be copied
  // separately.
  picture.setDevicePixelRatio(shown.devicePixelRatio());
  QPen pen(Qt::black, 1);
  pen.setCosmetic(true);
  for (auto _ : state) {
    // Clearing and painter setup are inside the timed loop, so this side also pays for a complete
    // picture.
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
  // Called early so that a refused level aborts before any benchmark starts.
  GetScene();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool within = reporter.PrintRatio("BM_Redraw", "BM_DrawLines", "one redraw of the preview",
                                          "drawing the same lines directly", kLimit);
  return within ? 0 : 1;
}
