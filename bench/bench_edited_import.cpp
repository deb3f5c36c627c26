// import-model of an edited model against the same model unedited: 40 objects
// of 3 levels of about 20,000 triangles each (124 grid parts of 10 x 10
// vertices), exported as a glb; the edited file has one vertex moved in every
// level node, so every level is patched, where the unedited one restores each
// level from its extras. Both files go through the same glTF writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "document/crp_file.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/crp_builder.h"
#include "fixtures/demo_model.h"
#include "fixtures/mesh_files.h"
#include "fixtures/temp_dir.h"
#include "fresh_documents.h"
#include "ratio_reporter.h"

#include "exchange/tiny_gltf.h"

namespace {

constexpr int kObjects = 40;
constexpr int kGridParts = 124;  // 124 x 162 = 20,088 triangles a level

// Loads the glb, lets `change` edit it, and writes it back with tinygltf's writer.
void Rewrite(const std::string& from, const std::string& to, void (*change)(tinygltf::Model&)) {
  tinygltf::TinyGLTF gltf;
  tinygltf::Model m;
  std::string err, warn;
  if (!gltf.LoadBinaryFromFile(&m, &err, &warn, from)) throw std::runtime_error("cannot load the export: " + err);
  if (change) change(m);
  if (!gltf.WriteGltfSceneToFile(&m, to, true, true, true, true)) throw std::runtime_error("cannot write " + to);
}

// One vertex of every level node moved: the first primitive's vertex 40.
void MoveOneVertexPerLevel(tinygltf::Model& m) {
  for (const tinygltf::Node& n : m.nodes) {
    if (n.mesh < 0 || n.name.find(" level ") == std::string::npos) continue;
    const tinygltf::Primitive& p = m.meshes.at(static_cast<size_t>(n.mesh)).primitives.at(0);
    const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(p.attributes.at("POSITION")));
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<size_t>(a.bufferView));
    const size_t stride = v.byteStride ? v.byteStride : 12;
    const size_t vertex = a.count > 40 ? 40 : 0;
    uint8_t* at = m.buffers.at(static_cast<size_t>(v.buffer)).data.data() + v.byteOffset + a.byteOffset + vertex * stride;
    float x;
    std::memcpy(&x, at, 4);
    x += 0.05f;
    std::memcpy(at, &x, 4);
  }
}

struct Files {
  fixtures::TempDir dir;
  std::vector<uint8_t> image;
  std::string unedited = dir.Path("unedited.glb"), edited = dir.Path("edited.glb");
  size_t levels = 0;
  Files() {
    CCRPFile doc;
    if (!doc.OpenImage(fixtures::BuildCrp(fixtures::DemoSpec()))) throw std::runtime_error("demo");
    ImportLevelGeometry(fixtures::GridLevel(kGridParts), *doc.Objects.Item(1), {0, 1, 2});
    for (int i = 1; i < kObjects; ++i) doc.DupObject(1);
    image = doc.BuildImage();
    const std::string exported = dir.Path("export.glb");
    ExportModelFile(exported, doc);
    Rewrite(exported, unedited, nullptr);
    Rewrite(exported, edited, MoveOneVertexPerLevel);
    // What each import says, once: every level restored, every edited level patched.
    for (const std::string* path : {&unedited, &edited}) {
      CCRPFile again;
      again.OpenImage(image);
      const std::vector<std::string> lines = ImportModelFile(*path, again, false);
      levels = lines.size();
      std::printf("%s: %zu report lines; the first: %s\n", path == &edited ? "edited" : "unedited", lines.size(),
                  lines.empty() ? "" : lines.front().c_str());
    }
    std::printf("model image %zu bytes\n", image.size());
  }
};

Files& Shared() {
  static Files files;
  return files;
}

void Import(benchmark::State& state, const std::string& path) {
  OnFreshDocuments(state, Shared().image, [&path](CCRPFile& doc) { return ImportModelFile(path, doc, false); });
}

void BM_ImportEditedModel(benchmark::State& state) { Import(state, Shared().edited); }
void BM_ImportUneditedModel(benchmark::State& state) { Import(state, Shared().unedited); }

BENCHMARK(BM_ImportEditedModel)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ImportUneditedModel)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  return RunRatio(argc, argv, "BM_ImportEditedModel", "BM_ImportUneditedModel",
                  "import-model of the 40-object x 3-level x 20,000-triangle glb with one vertex moved per level",
                  "the same glb unedited", 1.5);
}
