// The shaded preview on a level of 200,000 triangles at 800 x 600 pixels, under
// whatever OpenGL the machine gives (Mesa's software renderer under Xvfb):
//
// - one frame as the preview draws it (its state per group of parts, a call per
//   run of groups drawn alike), against a bare OpenGL loop drawing the same
//   vertex buffer with the same shader in a single call: the renderer's own
//   limit. Limit 1.2 x.
// - switching to the level (reading it from the document and sending it to the
//   card), against copying the same bytes into a buffer object alone; printed
//   as a ratio, with the time against its limit of 50 ms.
// - the same as whole processes: a process that opens the model, shows the
//   level shaded once and reads a pixel back, against one that draws the same
//   buffers bare (both start Qt and an OpenGL context). Printed, no limit.
//
// Run it where OpenGL can be had, e.g. scripts/with-display build/bench/ui/bench_shaded.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../ratio_reporter.h"
#include "core/entry.h"
#include "core/vectors.h"
#include "document/crp_file.h"
#include "torus_level.h"
#include "views/shaded_level.h"
#include "views/shaded_renderer.h"

extern char** environ;

namespace {

constexpr double kDrawLimit = 1.2;
constexpr double kUploadLimitMs = 50.0;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kPatchesU = 50, kPatchesV = 10;
constexpr int kTriangles = kPatchesU * kPatchesV * bench_torus::kTrianglesPerPart;

ShadedFrame Turned() {
  ShadedFrame frame;
  frame.yaw = 0.6f;
  frame.pitch = 0.5f;
  frame.zoom = 1.1f;
  frame.pixels = QSize(kWidth, kHeight);
  return frame;
}

// What switching to the level sends to the card: each list once, the triangles and their edges.
size_t UploadBytes(const ShadedLevel& level) {
  const size_t vertices = level.VertexCount();
  return vertices * sizeof(Vector4) * (level.normals ? 2 : 1) + (level.uv ? vertices * sizeof(Vector2) : 0) +
         (level.indices.size() + level.edges.size()) * sizeof(uint32_t);
}

struct Scene {
  CCRPFile doc;
  ShadedOffscreen offscreen{QSize(kWidth, kHeight)};
  ShadedLevel level;
  QOpenGLBuffer bareIndices{QOpenGLBuffer::IndexBuffer};
  GLsizei bareCount = 0;
  QOpenGLBuffer copyTarget{QOpenGLBuffer::VertexBuffer};
  std::vector<uint8_t> sameBytes;
};

// Draws the level's triangles with the renderer's program and buffer in one call.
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

Scene* MakeScene(QString* why) {
  auto* s = new Scene;
  if (!s->doc.OpenImage(bench_torus::TorusModel(kPatchesU, kPatchesV, true))) {
    *why = QString::fromStdString("the benchmark level was refused: " + s->doc.LastError());
    return nullptr;
  }
  if (!s->offscreen.Start(why)) return nullptr;
  s->level = BuildShadedLevel(*s->doc.Objects.Item(1), 0, 0, false);
  if (s->level.TriangleCount() != size_t(kTriangles)) {
    *why = QStringLiteral("expected %1 triangles, the preview has %2").arg(kTriangles).arg(s->level.TriangleCount());
    return nullptr;
  }
  s->offscreen.Renderer().Upload(s->level);
  s->bareIndices.create();
  s->bareIndices.bind();
  s->bareIndices.allocate(s->level.indices.data(), static_cast<int>(s->level.indices.size() * sizeof(uint32_t)));
  s->bareIndices.release();
  s->bareCount = static_cast<GLsizei>(s->level.indices.size());
  s->copyTarget.create();
  s->sameBytes.assign(UploadBytes(s->level), 0x5A);
  return s;
}

Scene& GetScene() {
  static Scene* scene = [] {
    QString why;
    Scene* s = MakeScene(&why);
    if (!s) {
      std::fprintf(stderr, "bench_shaded cannot run: %s\n", qPrintable(why));
      std::exit(2);
    }
    return s;
  }();
  return *scene;
}

void BM_ShadedFrame(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.Bind();
  const ShadedFrame frame = Turned();
  for (auto _ : state) {
    s.offscreen.Renderer().Paint(frame);
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_BareLoop(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.Bind();
  const ShadedFrame frame = Turned();
  for (auto _ : state) {
    DrawBare(s, frame);
    s.offscreen.Context()->functions()->glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}

void BM_SwitchToLevel(benchmark::State& state) {
  Scene& s = GetScene();
  s.offscreen.MakeCurrent();
  const CEntry& object = *s.doc.Objects.Item(1);
  for (auto _ : state) {
    s.offscreen.Renderer().Upload(BuildShadedLevel(object, 0, 0, false));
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

BENCHMARK(BM_ShadedFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SwitchToLevel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyIntoBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ whole processes

// A child run: start Qt and OpenGL, get the level's buffers to the card, draw
// one frame and read a pixel back. "preview" goes through the document and the
// renderer; "bare" sends the generated arrays and draws them in one call.
int RunChild(const std::string& kind) {
  ShadedOffscreen offscreen(QSize(kWidth, kHeight));
  QString why;
  if (!offscreen.Start(&why)) return 2;
  const std::vector<uint8_t> image = bench_torus::TorusModel(kPatchesU, kPatchesV, true);
  if (kind == "preview") {
    CCRPFile doc;
    if (!doc.OpenImage(image)) return 2;
    offscreen.Renderer().Upload(BuildShadedLevel(*doc.Objects.Item(1), 0, 0, false));
    const QImage picture = offscreen.Draw(Turned());
    return picture.pixelColor(kWidth / 2, kHeight / 2).isValid() ? 0 : 1;
  }
  // The bare run reads the same model the same way, then sends only the positions and
  // draws every triangle in one call with the renderer's program.
  CCRPFile doc;
  if (!doc.OpenImage(image)) return 2;
  const ShadedLevel level = BuildShadedLevel(*doc.Objects.Item(1), 0, 0, false);
  const std::vector<uint32_t>& indices = level.indices;
  QOpenGLFunctions* gl = offscreen.Context()->functions();
  offscreen.Bind();
  QOpenGLShaderProgram& program = *offscreen.Renderer().ForBench().program;
  QOpenGLBuffer vertices(QOpenGLBuffer::VertexBuffer), tris(QOpenGLBuffer::IndexBuffer);
  vertices.create();
  vertices.bind();
  const auto p = level.positions->Records();
  vertices.allocate(p.data(), static_cast<int>(p.size_bytes()));
  tris.create();
  tris.bind();
  tris.allocate(indices.data(), static_cast<int>(indices.size() * sizeof(uint32_t)));
  gl->glViewport(0, 0, kWidth, kHeight);
  gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl->glEnable(GL_DEPTH_TEST);
  program.bind();
  offscreen.Renderer().SetFrameUniforms(Turned());
  const int vertex = program.attributeLocation("vertex");
  gl->glEnableVertexAttribArray(GLuint(vertex));
  gl->glVertexAttribPointer(GLuint(vertex), 3, GL_FLOAT, GL_FALSE, 16, nullptr);
  gl->glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, nullptr);
  uint8_t pixel[4];
  gl->glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  program.release();
  vertices.destroy();
  tris.destroy();
  return 0;
}

// The median wall time of a few runs of this program in the given child mode.
double ChildSeconds(const char* self, const char* kind, int runs) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const std::string arg = std::string("--child=") + kind;
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(arg.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 2 && std::strncmp(argv[1], "--child=", 8) == 0) {
    QGuiApplication app(argc, argv);
    return RunChild(argv[1] + 8);
  }
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  Scene& s = GetScene();
  std::printf("level: %d triangles in %d parts, %d vertices with normals and texture coordinates, %d x %d pixels\n",
              kTriangles, kPatchesU * kPatchesV, s.level.positions->Count(), kWidth, kHeight);
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(s.offscreen.Context()->functions()->glGetString(GL_RENDERER)));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const bool drawWithin = reporter.PrintRatio("BM_ShadedFrame", "BM_BareLoop", "one shaded frame of the preview",
                                              "the bare loop with the same buffer and shader", kDrawLimit);
  bool uploadWithin = true;
  if (const double upload = reporter.Seconds("BM_SwitchToLevel"), copy = reporter.Seconds("BM_CopyIntoBuffer");
      upload > 0 && copy > 0) {
    uploadWithin = upload * 1000 <= kUploadLimitMs;
    std::printf("switching to the level takes %.1f ms (limit %.0f ms): %s; %.2fx the time of copying the same "
                "%.1f MB into a buffer object alone\n",
                upload * 1000, kUploadLimitMs, uploadWithin ? "within limit" : "OVER LIMIT", upload / copy,
                double(s.sameBytes.size()) / (1024.0 * 1024.0));
  }

  const double preview = ChildSeconds(argv[0], "preview", 5), bare = ChildSeconds(argv[0], "bare", 5);
  if (preview > 0 && bare > 0)
    std::printf("whole process, start to first shaded frame read back: %.0f ms against %.0f ms bare (%.2fx)\n",
                preview * 1000, bare * 1000, preview / bare);
  else
    std::printf("whole process: a child run failed; not measured\n");
  return drawWithin && uploadWithin ? 0 : 1;
}
