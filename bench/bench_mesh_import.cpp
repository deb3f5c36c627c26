// Importing a mesh file into a level against reading the same file alone: a
// 200,000-triangle glb against the glTF reader loading it, and the same mesh as
// OBJ against Assimp reading it with the same post-processing.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "document/crp_file.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/mesh_files.h"
#include "fixtures/temp_dir.h"
#include "platform/file_io.h"
#include "fresh_documents.h"
#include "ratio_reporter.h"

#include "exchange/tiny_gltf.h"

namespace {

// Writes a generated sphere as glb and OBJ into a temporary directory, then times importing each
// file into a demo document against a plain read by tinygltf or Assimp. The OBJ is exported from
// the level that the glb was imported into, so it carries the mesh as the document holds it.
// Shared creates the files on first use, before the timed loops. The directory member comes first
// because the paths are built from it during initialisation.
struct Files {
  fixtures::TempDir dir;
  std::vector<uint8_t> demo = fixtures::BuildCrp(fixtures::DemoSpec());
  std::string glb = dir.Path("sphere.glb"), obj = dir.Path("sphere.obj");
  Files() {
    // 316 slices: 199,712 triangles.
    fixtures::WriteBytes(glb, fixtures::SphereGlb("glass", "wing", 316).bytes);
    CCRPFile doc;
    doc.OpenImage(demo);
    ImportLevelsFile(glb, doc, 1, {0});
    ExportLevelFile(obj, doc, 1, 0);
  }
};

Files& Shared() {
  static Files files;
  return files;
}

// Object 1 and level 0 are the same target that was used when the OBJ was made.
void Import(benchmark::State& state, const std::string& path) {
  OnFreshDocuments(state, Shared().demo, [&path](CCRPFile& doc) { return ImportLevelsFile(path, doc, 1, {0}); });
}

void BM_ImportGlb(benchmark::State& state) { Import(state, Shared().glb); }
void BM_GltfReaderAlone(benchmark::State& state) {
  const std::string& path = Shared().glb;
  for (auto _ : state) {
    // Reading from disk is inside the loop, since the import it is compared with also starts from
    // a path.
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    tinygltf::TinyGLTF gltf;
    tinygltf::Model m;
    std::string err, warn;
    if (!gltf.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()))) {
      // SkipWithError only marks the run as failed and does not leave the loop, so the break is
      // needed.
      state.SkipWithError(("the glTF reader refuses the file: " + err).c_str());
      break;
    }
    benchmark::DoNotOptimize(m);
  }
}
void BM_ImportObj(benchmark::State& state) { Import(state, Shared().obj); }
void BM_AssimpAlone(benchmark::State& state) {
  const std::string& path = Shared().obj;
  for (auto _ : state) {
    // The importer owns the scene it returns, so a new one per iteration starts empty, and freeing
    // the scene is part of the measured time.
    Assimp::Importer importer;
    benchmark::DoNotOptimize(importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                         aiProcess_PreTransformVertices | aiProcess_SortByPType));
  }
}

BENCHMARK(BM_ImportGlb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GltfReaderAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportObj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios can be printed only after the run, when the reporter has seen the results. The names
  // must match the registered functions.
  reporter.PrintRatio("BM_ImportGlb", "BM_GltfReaderAlone", "Importing a 200,000-triangle glb into a level",
                      "the glTF reader loading it", 1.5);
  reporter.PrintRatio("BM_ImportObj", "BM_AssimpAlone", "Importing the same mesh as OBJ into a level",
                      "Assimp reading it with the same post-processing", 1.5);
  benchmark::Shutdown();
  return 0;
}
