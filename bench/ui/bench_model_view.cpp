// The whole model view on 40 objects of 20,000 triangles each, every one at a
// place of its own, drawn shaded at 800 x 600 pixels under whatever OpenGL the
// machine gives (Mesa's software renderer under Xvfb):
//
// - one frame as the view draws it (the model's groups, its state per run of
//   groups drawn alike), against a bare OpenGL loop drawing the same vertex
//   buffer with the same shader in a single call. Limit 1.2 x.
// - building the model from the document (every object placed, centred and
//   grouped) and sending it to the card, printed against copying the same
//   bytes into a buffer object alone. No limit.
//
// Run it where OpenGL can be had, e.g. scripts/with-display build/bench/ui/bench_model_view.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <cstdio>
#include <string>
#include <vector>

#include "../ratio_reporter.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "torus_level.h"
#include "views/shaded_model.h"
#include "views/shaded_renderer.h"

namespace {

constexpr double kDrawLimit = 1.2;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kObjects = 40, kPatchesU = 10, kPatchesV = 5;
constexpr int kTrianglesPerObject = kPatchesU * kPatchesV * bench_torus::kTrianglesPerPart;

// Eight by five tori, 4.5 units apart, a little staggered in depth.
std::vector<uint8_t> ModelOfTori() {
  fixtures::CrpSpec model;
  for (int i = 0; i < kObjects; ++i) {
    const float place[3] = {4.5f * float(i % 8) - 15.75f, 4.5f * float(i / 8) - 9.0f, 0.5f * float(i % 3)};
    model.objects.push_back(bench_torus::TorusObject(kPatchesU, kPatchesV, true, place));
  }
  return fixtures::BuildCrp(model);
}

ShadedFrame Turned(float zoom) {
  ShadedFrame frame;
  frame.yaw = 0.4f;
  frame.pitch = 0.3f;
  frame.zoom = zoom;
  frame.pixels = QSize(kWidth, kHeight);
  return frame;
}

struct Scene {
  CCRPFile doc;
  ShadedOffscreen offscreen{QSize(kWidth, kHeight)};
  ShadedModel model;
  float zoom = 1;
  QOpenGLBuffer bareIndices{QOpenGLBuffer::IndexBuffer};
  GLsizei bareCount = 0;
  QOpenGLBuffer copyTarget{QOpenGLBuffer::VertexBuffer};
  std::vector<uint8_t> sameBytes;
};

// Draws the model's triangles with the renderer's program and buffer in one call.
void DrawBare(Scene& s, const ShadedFrame& frame) {
  QOpenGLFunctions* gl = s.offscreen.Context()->functions();
  const ShadedRenderer::Objects o = s.offscreen.Renderer().ForBench();
  gl->glViewport(0, 0, kWidth, kHeight);
  gl->glClearColor(1, 1, 1, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glEnable(GL_DEPTH_TEST);
  gl->glDepthFunc(GL_LEQUAL);
  gl->glFrontFace(GL_CW);
  o.program->bind();
  s.offscreen.Renderer().SetFrameUniforms(frame);
  o.program->setUniformValue("smoothNormals", true);
  o.program->setUniformValue("textured", false);
  o.program->setUniformValue("edgePass", false);
  o.program->setUniformValue("cutOut", false);
  o.program->setUniformValue("blended", false);
  o.vertices->bind();
  s.bareIndices.bind();
  const int vertex = o.program->attributeLocation("vertex"), normal = o.program->attributeLocation("normal");
  gl->glEnableVertexAttribArray(GLuint(vertex));
  gl->glEnableVertexAttribArray(GLuint(normal));
  gl->glVertexAttribPointer(GLuint(vertex), 3, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(o.positions));
  gl->glVertexAttribPointer(GLuint(normal), 3, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(o.normals));
  gl->glDrawElements(GL_TRIANGLES, s.bareCount, GL_UNSIGNED_INT, nullptr);
  gl->glDisableVertexAttribArray(GLuint(vertex));
  gl->glDisableVertexAttribArray(GLuint(normal));
  s.bareIndices.release();
  o.vertices->release();
  o.program->release();
}

// What sending the model to the card moves: each list once, the triangles and their edges.
size_t UploadBytes(const ShadedLevel& level) {
  const size_t vertices = level.VertexCount();
  return vertices * (2 * sizeof(Vector4) + sizeof(Vector2)) + (level.indices.size() + level.edges.size()) * sizeof(uint32_t);
}

Scene* MakeScene(QString* why) {
  auto* s = new Scene;
  if (!s->doc.OpenImage(ModelOfTori())) {
    *why = QString::fromStdString("the benchmark model was refused: " + s->doc.LastError());
    return nullptr;
  }
  if (!s->offscreen.Start(why)) return nullptr;
  s->model = BuildShadedModel(s->doc, {});
  if (s->model.level->TriangleCount() != size_t(kObjects) * kTrianglesPerObject) {
    *why = QStringLiteral("expected %1 triangles, the model has %2")
               .arg(kObjects * kTrianglesPerObject)
               .arg(s->model.level->TriangleCount());
    return nullptr;
  }
  // As the view fits it: the model fills nine tenths of the shorter side.
  s->zoom = float(2.4 * 0.9 / s->model.radius);
  s->offscreen.Renderer().Upload(*s->model.level);
  s->bareIndices.create();
  s->bareIndices.bind();
  s->bareIndices.allocate(s->model.level->indices.data(),
                          static_cast<int>(s->model.level->indices.size() * sizeof(uint32_t)));
  s->bareIndices.release();
  s->bareCount = static_cast<GLsizei>(s->model.level->indices.size());
  s->copyTarget.create();
  s->sameBytes.assign(UploadBytes(*s->model.level), 0x5A);
  return s;
}

Scene& GetScene() {
  static Scene* scene = [] {
    QString why;
    Scene* s = MakeScene(&why);
    if (!s) {
      std::fprintf(stderr, "bench_model_view cannot run: %s\n", qPrintable(why));
      std::exit(2);
    }
    return s;
  }();
  return *scene;
}

void BM_ModelFrame(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.Bind();
  const ShadedFrame frame = Turned(s.zoom);
  for (auto _ : state) {
    s.offscreen.Renderer().Paint(frame);
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kTrianglesPerObject);
}

void BM_BareLoop(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.Bind();
  const ShadedFrame frame = Turned(s.zoom);
  for (auto _ : state) {
    DrawBare(s, frame);
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kTrianglesPerObject);
}

void BM_BuildAndUpload(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.MakeCurrent();
  for (auto _ : state) {
    s.offscreen.Renderer().Upload(*BuildShadedModel(s.doc, {}).level);
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.sameBytes.size()));
}

void BM_CopyIntoBuffer(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.MakeCurrent();
  for (auto _ : state) {
    s.copyTarget.bind();
    s.copyTarget.allocate(s.sameBytes.data(), static_cast<int>(s.sameBytes.size()));
    s.copyTarget.release();
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.sameBytes.size()));
}

BENCHMARK(BM_ModelFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BuildAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyIntoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Scene& s = GetScene();
  std::printf("model: %d objects x %d triangles at their transforms, %u vertices, %zu draw groups, %d x %d pixels\n",
              kObjects, kTrianglesPerObject, s.model.level->VertexCount(), s.model.level->groups.size(), kWidth,
              kHeight);
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(s.offscreen.Context()->functions()->glGetString(GL_RENDERER)));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool within = reporter.PrintRatio("BM_ModelFrame", "BM_BareLoop", "one shaded frame of the whole model view",
                                          "the bare loop with the same buffer and shader", kDrawLimit);
  if (const double build = reporter.Seconds("BM_BuildAndUpload"), copy = reporter.Seconds("BM_CopyIntoBuffer");
      build > 0 && copy > 0)
    std::printf("building the model and sending it to the card takes %.1f ms; %.2fx the time of copying the same "
                "%.1f MB into a buffer object alone\n",
                build * 1000, build / copy, double(s.sameBytes.size()) / (1024.0 * 1024.0));
  return within ? 0 : 1;
}
