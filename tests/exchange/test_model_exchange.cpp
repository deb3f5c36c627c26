#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "arp_helpers.h"
#include "exchange/arp_file.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/mesh_files.h"
#include "fixtures/temp_dir.h"
#include "records/base.h"
#include "records/effect.h"
#include "records/geometry.h"

#include "exchange/tiny_gltf.h"

using namespace arp_test;

namespace {

// The demo model: body (1, levels 0 1 2), headlight (2), spoiler (3, levels 0 2);
// materials 00 body_paint, 01 glass, 02 tyre, 03 wing. Body level 0's parts
// carry UnkShort1 = part number and UnkType1 = 0x100 + part number.
CCRPFile Demo() { return Open(fixtures::BuildCrp(fixtures::DemoSpec())); }

// The demo with a second object named "body" (a copy of the first) whose
// level 2 holds the generated level of 20,088 triangles.
CCRPFile DemoWithTwins() {
  CCRPFile doc = Demo();
  const int32_t copy = doc.DupObject(1);
  ImportLevelGeometry(fixtures::GridLevel(124), *doc.Objects.Item(copy), {2});
  return doc;
}

std::vector<uint8_t> Arp(const CCRPFile& doc, int32_t object, int32_t level) {
  return ArpBytesOf(ReadLevelGeometry(*doc.Objects.Item(object), level), ObjectName(*doc.Objects.Item(object)));
}

// The glTF file as tinygltf reads it, changed, and written back in its own form.
void Rewrite(const std::string& path, const std::function<void(tinygltf::Model&)>& change) {
  const bool binary = path.ends_with(".glb");
  tinygltf::TinyGLTF gltf;
  tinygltf::Model m;
  std::string err, warn;
  ASSERT_TRUE(binary ? gltf.LoadBinaryFromFile(&m, &err, &warn, path) : gltf.LoadASCIIFromFile(&m, &err, &warn, path))
      << err;
  change(m);
  ASSERT_TRUE(gltf.WriteGltfSceneToFile(&m, path, !binary, true, true, binary));
}

// What another program (Blender, say) does to our file: primitives lose their
// extras and our own "_N" attribute, node matrices become translation,
// rotation and scale.
void AsAnotherProgramLeavesIt(tinygltf::Model& m) {
  for (tinygltf::Mesh& mesh : m.meshes)
    for (tinygltf::Primitive& p : mesh.primitives) {
      p.extras = tinygltf::Value();
      p.attributes.erase("_N");
    }
  for (tinygltf::Node& n : m.nodes)
    if (n.matrix.size() == 16) {
      // The levels here are moved and scaled, not turned.
      for (int k : {1, 2, 4, 6, 8, 9}) ASSERT_EQ(n.matrix[static_cast<size_t>(k)], 0);
      n.translation = {n.matrix[12], n.matrix[13], n.matrix[14]};
      n.scale = {n.matrix[0], n.matrix[5], n.matrix[10]};
      n.matrix.clear();
    }
}

// Only the names tell the levels apart: our extras are gone and Blender has
// numbered every level node as a copy.
void NamesOnly(tinygltf::Model& m) {
  AsAnotherProgramLeavesIt(m);
  for (tinygltf::Node& n : m.nodes) {
    n.extras = tinygltf::Value();
    if (n.mesh >= 0) n.name += ".001";
  }
}

// Moves one vertex of the node's mesh along x.
void MoveVertex(tinygltf::Model& m, const std::string& node, size_t vertex, float dx) {
  for (const tinygltf::Node& n : m.nodes) {
    if (n.name != node) continue;
    const tinygltf::Accessor& a = m.accessors.at(
        static_cast<size_t>(m.meshes.at(static_cast<size_t>(n.mesh)).primitives.at(0).attributes.at("POSITION")));
    const tinygltf::BufferView& v = m.bufferViews.at(static_cast<size_t>(a.bufferView));
    auto* x = reinterpret_cast<float*>(m.buffers.at(static_cast<size_t>(v.buffer)).data.data() + v.byteOffset +
                                       a.byteOffset + vertex * 12);
    *x += dx;
    return;
  }
  FAIL() << "no node " << node;
}

}  // namespace

// A model exported and not edited since comes back to the byte, however it
// travels: as written, as another program leaves it, or known by its names only.
TEST(ModelExchange, UnchangedModelComesBackExactly) {
  const struct {
    const char* what;
    const char* ext;
    std::function<void(tinygltf::Model&)> change;
    const char* line;  // how every report line ends
  } ways[] = {
      {"glb as written", ".glb", nullptr, "restored as exported"},
      {"glTF as written", ".gltf", nullptr, "restored as exported"},
      {"glb as another program leaves it", ".glb", AsAnotherProgramLeavesIt, "unchanged"},
      {"glb known by names only", ".glb", NamesOnly, "unchanged"},
      {"OBJ", ".obj", nullptr, "unchanged"},
  };
  fixtures::TempDir dir;
  for (const auto& model : {std::make_pair("demo", Demo), std::make_pair("two bodies", DemoWithTwins)}) {
    for (const auto& w : ways) {
      SCOPED_TRACE(std::string(model.first) + ", " + w.what);
      CCRPFile doc = model.second();
      const auto image = doc.BuildImage();
      const std::string path = dir.Path(std::string("model") + w.ext);
      ExportModelFile(path, doc);
      if (w.change) {
        ASSERT_NO_FATAL_FAILURE(Rewrite(path, w.change));
      }
      std::vector<std::string> lines = ImportModelFile(path, doc, false);
      size_t levels = 0;
      for (const auto& o : doc.Objects)
        if (const CBase* b = BaseOf(*o)) levels += b->LevelNumbers().size();
      // The effect's line, where the file carries our extras; then one per level.
      const auto effect = std::find(lines.begin(), lines.end(), "headlight effect: unchanged");
      EXPECT_EQ(effect != lines.end(), w.ext != std::string(".obj") && std::string(w.what) != "glb known by names only");
      if (effect != lines.end()) lines.erase(effect);
      EXPECT_EQ(lines.size(), levels);
      for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(w.line)) << line;
      EXPECT_EQ(doc.BuildImage(), image);
    }
  }
}

// The twin bodies are told apart by the name export-model gives the second.
TEST(ModelExchange, TwinObjectsAreToldApart) {
  CCRPFile doc = DemoWithTwins();
  EXPECT_EQ(ModelObjectLabels(doc), (std::vector<std::string>{"body", "headlight", "spoiler", "body #2"}));
  fixtures::TempDir dir;
  const std::string path = dir.Path("model.glb");
  ExportModelFile(path, doc);
  ASSERT_NO_FATAL_FAILURE(Rewrite(path, [](tinygltf::Model& m) {
    NamesOnly(m);
    MoveVertex(m, "body #2 level 2.001", 5, 0.25f);
  }));
  const auto firstBody = Arp(doc, 1, 2);
  const std::vector<std::string> lines = ImportModelFile(path, doc, false);
  for (const std::string& line : lines)
    EXPECT_EQ(line.ends_with("unchanged"), line.rfind("body #2 level 2:", 0) != 0) << line;
  EXPECT_EQ(Arp(doc, 1, 2), firstBody);
}

// An edited level is rebuilt; each new part takes the fields glTF does not
// carry from the old part it came from (by the primitive's extras), else
// from the first part of its material.
TEST(ModelExchange, EditedPartsKeepTheirOwnFields) {
  const struct {
    const char* what;
    bool keepPrimitiveExtras;
    std::map<int16_t, std::pair<int16_t, int32_t>> fieldsByMaterial;  // material: UnkShort1, UnkType1
    size_t parts;
  } cases[] = {
      // Each old part comes back as a part of its own, with its own fields.
      {"with the parts in the extras", true, {}, 6},
      // Without them the parts are known by their vertices: each comes back a part of its own still.
      {"without", false, {}, 6},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCRPFile doc = Demo();
    const std::string path = dir.Path("level.glb");
    ExportLevelFile(path, doc, 1, 0);
    ASSERT_NO_FATAL_FAILURE(Rewrite(path, [&](tinygltf::Model& m) {
      MoveVertex(m, "body level 0", 40, 0.01f);  // one vertex of part 0
      if (!c.keepPrimitiveExtras) AsAnotherProgramLeavesIt(m);
    }));
    const std::string report = ImportLevelsFile(path, doc, 1, {0});
    EXPECT_EQ(report.find("restored"), std::string::npos) << report;
    EXPECT_EQ(report.find("unchanged"), std::string::npos) << report;
    const auto parts = LevelParts(*doc.Objects.Item(1), 0);
    ASSERT_EQ(parts.size(), c.parts);
    for (size_t i = 0; i < parts.size(); ++i) {
      const CPart& p = *parts[i]->DataAs<CPart>();
      if (c.fieldsByMaterial.empty()) {
        EXPECT_EQ(p.UnkShort1, static_cast<int16_t>(i));
        EXPECT_EQ(p.UnkType1, 0x100 + static_cast<int32_t>(i));
      } else {
        const auto& fields = c.fieldsByMaterial.at(p.MaterialIndex);
        EXPECT_EQ(p.UnkShort1, fields.first);
        EXPECT_EQ(p.UnkType1, fields.second);
      }
    }
  }
}

// Blender names a copy of a material "glass.001": it still matches "glass";
// a material that matches nothing is named in the report.
TEST(ModelExchange, MaterialNamesAsBlenderLeavesThem) {
  const fixtures::MeshFile sphere = fixtures::SphereGlb("glass.001", "paint", 20);
  fixtures::TempDir dir;
  const std::string path = dir.Path("sphere.glb");
  fixtures::WriteBytes(path, sphere.bytes);
  CCRPFile doc = Demo();
  const std::string report = ImportLevelsFile(path, doc, 1, {0});
  EXPECT_NE(report.find("materials not in the model (their triangles keep their part's): \"paint\""), std::string::npos)
      << report;
  std::set<int16_t> materials;
  for (const auto& e : LevelParts(*doc.Objects.Item(1), 0)) materials.insert(e->DataAs<CPart>()->MaterialIndex);
  // "glass" is 01; the unmatched half keeps the template part's material (body_paint, 00).
  EXPECT_EQ(materials, (std::set<int16_t>{0, 1}));
}

// A node that matches no level refuses the file, naming it, unless such nodes
// are to be skipped; a level that cannot take its nodes refuses the file too.
// Either way nothing changes.
TEST(ModelExchange, RefusalsChangeNothing) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("model.glb");
  {
    CCRPFile doc = Demo();
    ExportModelFile(path, doc);
    ASSERT_NO_FATAL_FAILURE(Rewrite(path, [](tinygltf::Model& m) {
      tinygltf::Node stray;
      stray.name = "Cube";
      stray.mesh = 0;
      m.nodes.push_back(stray);
      m.scenes.at(0).nodes.push_back(static_cast<int>(m.nodes.size() - 1));
      tinygltf::Node camera;  // no mesh: ignored
      camera.name = "Camera";
      m.nodes.push_back(camera);
      m.scenes.at(0).nodes.push_back(static_cast<int>(m.nodes.size() - 1));
    }));
    const auto image = doc.BuildImage();
    try {
      ImportModelFile(path, doc, false);
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("the mesh node \"Cube\" matches no level"), std::string::npos) << e.what();
    }
    EXPECT_EQ(doc.BuildImage(), image);
    const std::vector<std::string> lines = ImportModelFile(path, doc, true);
    EXPECT_EQ(lines.back(), "skipped the mesh node \"Cube\": it matches no level");
    EXPECT_EQ(doc.BuildImage(), image);
  }
  {
    // Level 2 of the body has lost its part 0, and its node was edited: it has
    // nothing to build the new parts from.
    CCRPFile doc = Demo();
    ExportModelFile(path, doc);
    ASSERT_NO_FATAL_FAILURE(Rewrite(path, [](tinygltf::Model& m) {
      MoveVertex(m, "body level 0", 3, 0.5f);
      MoveVertex(m, "body level 2", 3, 0.5f);
    }));
    doc.Objects.Item(1)->RemoveSubEntry(doc.Objects.Item(1)->GetPartEntry(2, 0).get());
    const auto image = doc.BuildImage();
    try {
      ImportModelFile(path, doc, false);
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("body level 2: Cannot import into level 2: it has no part 0"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(doc.BuildImage(), image);
  }
}

// The texture images chosen for materials travel with the model: in a glb, or
// as PNG files beside a .gltf, bound as the materials' base colour, with
// blending where the image has alpha; the levels still come back exactly.
TEST(ModelExchange, ChosenTexturesTravelWithTheModel) {
  fixtures::TempDir dir;
  CCRPFile doc = Demo();
  const auto image = doc.BuildImage();
  // Misc 5: the body paint (DXT1, opaque); misc 6: the tyre (8-bit, cut out) and the glass (32-bit, see-through).
  const std::vector<TextureChoice> choices = {{"body_paint", 5, ""}, {"tyre", 6, "tyre"}, {"glass", 6, "2"}};
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"body_paint", {"body", "OPAQUE"}}, {"tyre", {"tyre", "MASK"}}, {"glass", {"glas", "BLEND"}}};
  for (const char* ext : {".glb", ".gltf"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir.Path(std::string("model") + ext);
    ExportModelFile(path, doc, choices);
    tinygltf::TinyGLTF gltf;
    gltf.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                           void*) { return true; },
                        nullptr);
    tinygltf::Model m;
    std::string err, warn;
    ASSERT_TRUE(std::string(ext) == ".glb" ? gltf.LoadBinaryFromFile(&m, &err, &warn, path)
                                           : gltf.LoadASCIIFromFile(&m, &err, &warn, path))
        << err;
    size_t bound = 0;
    for (const tinygltf::Material& mat : m.materials) {
      const auto it = expected.find(mat.name);
      if (it == expected.end()) {
        EXPECT_EQ(mat.pbrMetallicRoughness.baseColorTexture.index, -1) << mat.name;
        continue;
      }
      ++bound;
      const tinygltf::Texture& t = m.textures.at(static_cast<size_t>(mat.pbrMetallicRoughness.baseColorTexture.index));
      const tinygltf::Image& img = m.images.at(static_cast<size_t>(t.source));
      EXPECT_EQ(img.name, it->second.first);
      EXPECT_EQ(mat.alphaMode, it->second.second) << mat.name;
      EXPECT_EQ(img.mimeType.empty(), std::string(ext) == ".gltf");
      if (std::string(ext) == ".gltf") {
        EXPECT_TRUE(std::filesystem::exists(dir.Path(img.uri))) << img.uri;
      }
    }
    EXPECT_EQ(bound, 3u);
    EXPECT_EQ(ImportModelFile(path, doc, false).size(), 6u);  // five levels and the effect
    EXPECT_EQ(doc.BuildImage(), image);
  }
  const struct {
    TextureChoice choice;
    const char* message;
  } refusals[] = {
      {{"paint", 5, ""}, "the model has no material named \"paint\""},
      {{"body_paint", 1, ""}, "misc entry 1 is not a texture (\"sf\")"},
      {{"body_paint", 5, "3"}, "misc entry 5 has no image 3 (it has 1)"},
      {{"body_paint", 6, "tyr"}, "misc entry 6 has no image named \"tyr\""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.message);
    const std::string path = dir.Path("refused.glb");
    try {
      ExportModelFile(path, doc, {r.choice});
      ADD_FAILURE() << "written";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// An effect travels as its object's node, placed by its transform: moving the
// node moves the effect, and nothing else changes.
TEST(ModelExchange, MovedEffectNodeMovesTheEffect) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("model.glb");
  CCRPFile doc = Demo();
  ExportModelFile(path, doc);
  ASSERT_NO_FATAL_FAILURE(Rewrite(path, [](tinygltf::Model& m) {
    for (tinygltf::Node& n : m.nodes)
      if (n.name == "headlight") {
        ASSERT_EQ(n.matrix.size(), 16u);
        n.matrix[12] += 1;
      }
  }));
  const auto before = Demo().BuildImage();
  const std::vector<std::string> lines = ImportModelFile(path, doc, false);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "headlight effect: moved to (3, 0.7, 0.6)"), lines.end());
  const CEffect* e = doc.Objects.Item(2)->GetSubEntry(ids::kEffect)->DataAs<CEffect>();
  EXPECT_EQ(e->Transform->Elements()[12], 3.0f);
  EXPECT_EQ(e->Transform->Elements()[13], 0.7f);
  // Moved back, the model is as it was.
  e->Transform->SetItem(3, 0, 2.0f);
  EXPECT_EQ(doc.BuildImage(), before);
}
