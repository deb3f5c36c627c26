#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <filesystem>
#include <set>

#include "arp_helpers.h"
#include "exchange/arp_file.h"
#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"
#include "exchange/level_geometry.h"
#include "exchange/mesh_error.h"
#include "exchange/mesh_build.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/crafted_files.h"
#include "fixtures/mesh_files.h"
#include "fixtures/temp_dir.h"
#include "records/base.h"

#include "exchange/tiny_gltf.h"

using namespace arp_test;

namespace {

// The demo model: body (1, levels 0 1 2), headlight (2), spoiler (3, levels 0 2);
// materials 00 body_paint, 01 glass, 02 tyre, 03 wing.
CCRPFile Demo() { return Open(fixtures::BuildCrp(fixtures::DemoSpec())); }

std::vector<uint8_t> Arp(const CCRPFile& doc, int32_t object, int32_t level) {
  return ArpBytesOf(ReadLevelGeometry(*doc.Objects.Item(object), level), ObjectName(*doc.Objects.Item(object)));
}

// Coordinates rounded to 1/1000, so that float rounding in transforms does not count.
std::vector<fixtures::Triangle> Rounded(std::vector<fixtures::Triangle> tris) {
  for (auto& t : tris)
    for (auto& v : t)
      for (float& c : v) c = std::round(c * 1000) / 1000 + 0.0f;
  return fixtures::Canonical(std::move(tris));
}

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// A .gltf file as tinygltf reads it; a file it cannot read fails the test.
void LoadGltf(const std::string& path, tinygltf::Model& m) {
  tinygltf::TinyGLTF gltf;
  std::string err, warn;
  ASSERT_TRUE(gltf.LoadASCIIFromFile(&m, &err, &warn, path)) << err;
}

}  // namespace

// Export a level, import the file into the same level: the document saves to
// exactly the bytes it saved to before, for every level of the demo and the
// generated level of 20,088 triangles.
TEST(MeshExchange, OwnGltfAndGlbRoundTripExactly) {
  struct Case {
    std::string what;
    int32_t object, level;
    std::function<CCRPFile()> make;
  };
  std::vector<Case> cases;
  for (auto [o, l] : std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {1, 2}, {3, 0}, {3, 2}})
    cases.push_back({"demo object " + std::to_string(o) + " level " + std::to_string(l), o, l, Demo});
  cases.push_back({"generated level of 20,088 triangles", 1, 3, [] {
                     CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
                     ImportLevelGeometry(fixtures::GridLevel(124), *doc.Objects.Item(1), {3});
                     return doc;
                   }});
  // A level with lists but no parts, and one with no entries at all.
  const auto partless = [] {
    CCRPFile doc = OpenSpec(SmallSpec(SmallObject().PartlessLevel(5)));
    CBase& base = *BaseOf(*doc.Objects.Item(1));
    auto mask = base.LevelMasks.Item(1)->GetCopy();
    mask->SetItem(8, 6);
    base.LevelMasks.Add(mask);
    ++base.LevelCount;
    return doc;
  };
  // JSON holds no infinity or NaN: bounds over the finite values only.
  cases.push_back({"level with infinite and NaN coordinates", 1, 3, [] {
                     CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
                     LevelGeometry g = fixtures::GridLevel(2);
                     g.positions[0].X = INFINITY;
                     g.positions[1].Y = -INFINITY;
                     g.positions[2].Z = NAN;
                     ImportLevelGeometry(g, *doc.Objects.Item(1), {3});
                     return doc;
                   }});
  cases.push_back({"level without parts", 1, 5, partless});
  cases.push_back({"level without entries", 1, 6, partless});
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    for (const char* ext : {".gltf", ".glb"}) {
      SCOPED_TRACE(c.what + " " + ext);
      CCRPFile doc = c.make();
      const auto image = doc.BuildImage();
      const std::string path = dir.Path(std::string("level") + ext);
      ExportLevelFile(path, doc, c.object, c.level);
      EXPECT_EQ(doc.BuildImage(), image);  // export never changes the document
      // A vertex at infinity lies in no bounding sphere: the level breaks a rule, and coming back it is refused.
      const bool broken = c.what.starts_with("level with infinite");
      try {
        const std::string report = ImportLevelsFile(path, doc, c.object, {c.level});
        EXPECT_FALSE(broken) << report;
        EXPECT_NE(report.find("restored as exported"), std::string::npos) << report;
      } catch (const BrindleError& e) {
        EXPECT_TRUE(broken) << e.what();
        EXPECT_NE(std::string(e.what()).find("from the centre of its bounding sphere"), std::string::npos) << e.what();
      }
      EXPECT_EQ(doc.BuildImage(), image);
    }
  }
}

// The lists' and the triangles' hashes: the 32 digits this version writes,
// the 16 of earlier versions' exports (still restored exactly), and a hash
// that is not theirs (the level comes back as an edit instead).
TEST(MeshExchange, HashesOfEitherVersionRestoreAndAWrongOneDoesNot) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("level.gltf");
  CCRPFile doc = Demo();
  const auto image = doc.BuildImage();
  ExportLevelFile(path, doc, 1, 0);
  const std::vector<uint8_t> bytes = fixtures::ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const LevelGeometry g = ReadLevelGeometry(*doc.Objects.Item(1), 0);
  const struct {
    const char* what;
    std::string now, earlier;
  } hashes[] = {{"lists", gltf_extras::ListsHash(g), gltf_extras::ListsHash(g, false)},
                {"triangles", gltf_extras::TrianglesHash(g), gltf_extras::TrianglesHash(g, false)}};
  for (const auto& h : hashes) {
    SCOPED_TRACE(h.what);
    ASSERT_EQ(h.now.size(), 32u);
    ASSERT_EQ(h.earlier.size(), 16u);
    const size_t at = text.find(h.now);
    ASSERT_NE(at, std::string::npos);
    std::string wrong = h.now;
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    const struct {
      const char* what;
      std::string hash;
      bool restored;
    } cases[] = {{"this version's", h.now, true}, {"an earlier version's", h.earlier, true}, {"a wrong one", wrong, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      fixtures::WriteBytes(path, Text(text.substr(0, at) + c.hash + text.substr(at + h.now.size())));
      CCRPFile target = Demo();
      const std::string report = ImportLevelsFile(path, target, 1, {0});
      EXPECT_EQ(report.find("restored as exported") != std::string::npos, c.restored) << report;
      if (c.restored) {
        EXPECT_EQ(target.BuildImage(), image);
      }
    }
  }
}

TEST(MeshExchange, ForeignSphereIsSplitIntoPartsThatHoldItsTriangles) {
  const fixtures::MeshFile sphere = fixtures::SphereGlb("glass", "wing");
  fixtures::TempDir dir;
  const std::string path = dir.Path("sphere.glb");
  fixtures::WriteBytes(path, sphere.bytes);
  CCRPFile doc = Demo();
  const std::string report = ImportLevelsFile(path, doc, 1, {0});
  // Every triangle of the file, those at the poles with two corners in one place too.
  const std::vector<fixtures::Triangle>& kept = sphere.world;
  EXPECT_NE(report.find("edited: 254 → "), std::string::npos) << report;
  EXPECT_NE(report.find("348 → " + Thousands(kept.size()) + " triangles"), std::string::npos) << report;

  CCRPFile back = Reopen(doc);
  const LevelGeometry g = ReadLevelGeometry(*back.Objects.Item(1), 0);
  std::set<int32_t> materials;
  for (const GeometryPart& p : g.parts) {
    materials.insert(*p.material);
    const auto [first, count] = p.ranges[0];
    EXPECT_LE(count, 256);
    for (uint8_t b : p.vertexIndices) EXPECT_LT(b, count);
    for (int32_t k = first; k < first + count; ++k) {
      const Vector4& v = g.positions[static_cast<size_t>(k)];
      const double d = std::hypot(v.X - p.sphere[0], v.Y - p.sphere[1], v.Z - p.sphere[2]);
      EXPECT_LE(d, p.sphere[3]);
    }
    const Vector4& n = g.normals[static_cast<size_t>(first)];
    EXPECT_NEAR(std::hypot(n.X, n.Y, n.Z), 1.0, 1e-4);  // computed, unit length
  }
  EXPECT_EQ(materials, (std::set<int32_t>{1, 3}));  // "glass" is 01, "wing" is 03
  EXPECT_EQ(Rounded(fixtures::LevelTriangles(g)), Rounded(kept));
}

// An OBJ file carries the triangles: into another level they come back rebuilt;
// into the level they came from, which already holds them, nothing changes.
TEST(MeshExchange, ObjExportThenImportGivesTheSameTriangles) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("body.obj");
  CCRPFile doc = Demo();
  const LevelGeometry before = ReadLevelGeometry(*doc.Objects.Item(1), 0);
  ExportLevelFile(path, doc, 1, 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("body.mtl")));
  const auto image = doc.BuildImage();
  EXPECT_EQ(ImportLevelsFile(path, doc, 1, {0}), "unchanged");
  EXPECT_EQ(doc.BuildImage(), image);

  // Into another level: its vertices where the file's stand (within the text's precision) stay its own.
  const std::string report = ImportLevelsFile(path, doc, 1, {1});
  EXPECT_NE(report.find("edited: 180 → 254 vertices, 224 → 348 triangles"), std::string::npos) << report;
  const LevelGeometry after = ReadLevelGeometry(*doc.Objects.Item(1), 1);
  EXPECT_EQ(Rounded(fixtures::Canonical(fixtures::LevelTriangles(after))),
            Rounded(fixtures::Canonical(fixtures::LevelTriangles(before))));
}

TEST(MeshExchange, BadFilesAreRefusedAndChangeNothing) {
  fixtures::TempDir dir;
  CCRPFile demo = Demo();
  const std::string glb = dir.Path("level.glb");
  ExportLevelFile(glb, demo, 1, 0);
  const auto whole = fixtures::ReadBytes(glb);
  const struct {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // a part of the message
  } cases[] = {
      {"truncated glb", "cut.glb", std::vector<uint8_t>(whole.begin(), whole.end() - 100), "Cannot read the glTF file"},
      {"OBJ with only lines", "lines.obj",
       Text("v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n"), "no triangles"},
      {"5,000 parts' worth", "many.glb", fixtures::LooseTrianglesGlb(5000 * 85).bytes, "a level holds at most 4096"},
      {"not glTF at all", "junk.gltf", Text("{\"asset\": 7}"), "Cannot read the glTF file"},
  };
  std::vector<std::tuple<std::string, std::string, std::vector<uint8_t>, std::string>> all;
  for (const auto& c : cases) all.emplace_back(c.what, c.name, c.bytes, c.message);
  // Small files that declare far more than they hold, or once tripped a library.
  for (const auto& c : fixtures::CraftedMeshFiles()) all.emplace_back(c.what, c.name, c.bytes, c.message);
  for (const auto& [what, name, bytes, message] : all) {
    SCOPED_TRACE(what);
    const std::string path = dir.Path(name);
    fixtures::WriteBytes(path, bytes);
    CCRPFile doc = Demo();
    const auto before = doc.BuildImage();
    try {
      ImportLevelsFile(path, doc, 1, {0, 1, 2});
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_EQ(doc.BuildImage(), before);
  }
}

// The JSON text is UTF-8, however it spells a character, and nested up to 256
// deep; brackets inside strings are text. Beyond that, it is refused.
TEST(MeshExchange, GltfTextIsUtf8NestedUpToTheLimit) {
  const auto nested = [](int depth) {
    return R"({"asset":{"version":"2.0"},"extras":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const struct {
    const char* what;
    std::string text;
    const char* refusal;  // empty: read
  } cases[] = {
      {"names in UTF-8 and escaped",
       R"({"asset":{"version":"2.0"},"nodes":[{"name":"Kotfl\u00fcgel \ud83d\ude00"},{"name":"Kotflügel 😀 €"}],)"
       R"("scenes":[{"nodes":[0,1]}]})",
       ""},
      {"brackets and quotes in a string",
       R"({"asset":{"version":"2.0"},"extras":{"note":")" + std::string(300, '[') + R"(\"{{{\\"}})",
       ""},
      // Zeros the JSON reader's exact path cannot take (the sanitizer build halts there) read as 0.
      {"zeros with exponents and long runs of digits",
       R"({"asset":{"version":"2.0"},"extras":[0e-30,-0.0E+40,0.0000000000000000000000000,-0,0.5e-30,0]})", ""},
      {"nested 256 deep", nested(256), ""},
      {"nested 257 deep", nested(257), "more than 256 deep"},
      {"a high surrogate alone", R"({"asset":{"version":"2.0"},"extras":"\ud83d x"})", "not UTF-8"},
      {"an overlong slash", R"({"asset":{"version":"2.0"},"extras":")" "\xc0\xaf" R"("})", "not UTF-8"},
      {"a string cut short at the end", R"({"asset":{"version":"2.0"},"extras":"0123456789abcdef)", "Cannot read"},
      {"a character cut short at the end", R"({"asset":{"version":"2.0"},"extras":")" "\xe2\x82", "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = Text(c.text);
    if (!*c.refusal) {
      EXPECT_NO_THROW(ReadGltf(bytes, false, ""));
      continue;
    }
    try {
      ReadGltf(bytes, false, "");
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
  }
}

// A glTF file reads its buffers from its own folder and below, and says the
// same of every other file it names, whether that file is there or not.
TEST(MeshExchange, GltfReadsNoFileOutsideItsFolder) {
  fixtures::TempDir dir;
  std::filesystem::create_directory(dir.Path("model"));
  fixtures::WriteBytes(dir.Path("secret.bin"), std::vector<uint8_t>(12, 1));
  fixtures::WriteBytes(dir.Path("model/inside.bin"), std::vector<uint8_t>(12, 1));
  std::filesystem::create_symlink(dir.Path("secret.bin"), dir.Path("model/out.bin"));
  const std::string absolute = dir.Path("secret.bin");
  const struct {
    std::string uri;
    bool readable;
  } cases[] = {{absolute, false},      {"../secret.bin", false}, {"out.bin", false},
               {"sub/../../secret.bin", false}, {"absent.bin", false}, {"inside.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::string path = dir.Path("model/level.gltf");
    fixtures::WriteBytes(path, Text(R"({"asset":{"version":"2.0"},"buffers":[{"uri":")" + c.uri +
                                    R"(","byteLength":12}]})"));
    CCRPFile doc = Demo();
    try {
      ImportLevelsFile(path, doc, 1, {0});
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      if (c.readable)
        EXPECT_STREQ(e.what(), "The file holds no triangles.");
      else
        EXPECT_EQ(e.what(), "Cannot read the glTF file: its buffer \"" + c.uri +
                                "\" cannot be read; a glTF file may name only files in its own folder and below.");
    }
  }
}

// A whole model of ours goes through import-model, not into one level: the
// import says so. An OBJ file has no such marks: its meshes are joined, and the
// report counts them.
TEST(MeshExchange, WholeModelIsNotMergedIntoOneLevel) {
  fixtures::TempDir dir;
  CCRPFile doc = Demo();
  const auto image = doc.BuildImage();
  for (const char* ext : {".gltf", ".glb"}) {
    SCOPED_TRACE(ext);
    const std::string path = dir.Path(std::string("model") + ext);
    ExportModelFile(path, doc);
    try {
      ImportLevelsFile(path, doc, 3, {0});
      ADD_FAILURE() << "accepted";
    } catch (const MeshFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("it holds 5 levels of a whole model; import it with import-model"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(doc.BuildImage(), image);
  }
  const std::string obj = dir.Path("model.obj");
  ExportModelFile(obj, doc);
  const std::string report = ImportLevelsFile(obj, doc, 3, {0});
  size_t tris = 0, parts = 0;
  for (int32_t object : {1, 3})
    for (int32_t level : BaseOf(*doc.Objects.Item(object))->LevelNumbers()) {
      const LevelGeometry g = ReadLevelGeometry(*Demo().Objects.Item(object), level);
      tris += fixtures::LevelTriangles(g).size();
      parts += g.parts.size();
    }
  EXPECT_NE(report.find(Thousands(tris) + " triangles"), std::string::npos) << report;
  EXPECT_NE(report.find(std::to_string(parts) + " meshes joined"), std::string::npos) << report;
}

// What the glTF validator holds against a file, checked on our own output:
// NORMAL only with unit vectors, COLOR_0 only within 0..1, POSITION with its
// bounds, index values that name vertices. Lists that break a rule travel in
// our own attributes and the level still comes back exactly.
TEST(MeshExchange, GltfOutputKeepsTheValidatorsRules) {
  CCRPFile doc = OpenSpec(SmallSpec(SmallObject()));
  LevelGeometry g = fixtures::GridLevel(3);
  for (Vector4& n : g.normals) n = {0, 2, 0, 0};          // not unit length
  g.transform = std::array<float, 16>{1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};  // a shear
  g.parts[1].vertexIndices.push_back(7);  // a trailing partial triangle
  g.parts[2].vertexIndices.insert(g.parts[2].vertexIndices.end(), {99, 250, 1});
  g.parts[2].secondIndices = g.parts[2].vertexIndices;
  g.parts[1].secondIndices = g.parts[1].vertexIndices;
  // Laid in as a file may hold it, past the rules an import keeps.
  PlannedImport(g, *doc.Objects.Item(1), {3}).Apply(*doc.Objects.Item(1));
  const auto arpBefore = Arp(doc, 1, 3);
  fixtures::TempDir dir;
  const std::string path = dir.Path("level.gltf");
  ExportLevelFile(path, doc, 1, 3);

  tinygltf::Model m;
  ASSERT_NO_FATAL_FAILURE(LoadGltf(path, m));
  ASSERT_EQ(m.meshes.size(), 1u);
  EXPECT_TRUE(m.nodes.at(0).matrix.empty());  // a shear is no node matrix; it travels in extras
  // Part 2's bytes name vertex 200 + 250, beyond the 300 the lists have: no primitive for it.
  EXPECT_EQ(m.meshes[0].primitives.size(), 2u);
  for (const tinygltf::Primitive& p : m.meshes[0].primitives) {
    EXPECT_FALSE(p.attributes.count("NORMAL"));
    EXPECT_TRUE(p.attributes.count("_NM"));
    EXPECT_FALSE(p.attributes.count("COLOR_0"));  // "$n" holds 1.5
    EXPECT_TRUE(p.attributes.count("_N"));
    const tinygltf::Accessor& pos = m.accessors[static_cast<size_t>(p.attributes.at("POSITION"))];
    EXPECT_EQ(pos.minValues.size(), 3u);
    EXPECT_EQ(pos.maxValues.size(), 3u);
    for (const auto& target : p.targets) EXPECT_EQ(m.accessors[static_cast<size_t>(target.at("POSITION"))].minValues.size(), 3u);
    EXPECT_EQ(m.accessors[static_cast<size_t>(p.indices)].count % 3, 0u);
  }
  // Brought back, it is the same level, which breaks the format's rules: refused, and nothing changes.
  try {
    ImportLevelsFile(path, doc, 1, {3});
    ADD_FAILURE() << "accepted";
  } catch (const BrindleError& e) {
    EXPECT_NE(std::string(e.what()).find("it would break a rule of the format: part 1's triangle list holds"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Arp(doc, 1, 3), arpBefore);
}

// What a round trip through Blender does to our file: primitives lose their
// extras, "_N" is dropped while COLOR_0 stays, shape keys keep their names. The
// level it came from holds these triangles and stays as it is; a level that
// differs is rebuilt from them: the same triangles, damage offsets from the
// "damage" target, "$n" from COLOR_0, materials by name, and the transform.
TEST(MeshExchange, FileEditedElsewhereIsRebuiltFromItsTriangles) {
  CCRPFile doc = Demo();
  const LevelGeometry before = ReadLevelGeometry(*doc.Objects.Item(1), 0);
  fixtures::TempDir dir;
  const std::string path = dir.Path("level.gltf");
  ExportLevelFile(path, doc, 1, 0);
  tinygltf::Model m;
  ASSERT_NO_FATAL_FAILURE(LoadGltf(path, m));
  for (tinygltf::Primitive& p : m.meshes.at(0).primitives) {
    p.extras = tinygltf::Value();
    ASSERT_TRUE(p.attributes.count("COLOR_0"));
    p.attributes.erase("_N");
  }
  ASSERT_TRUE(tinygltf::TinyGLTF().WriteGltfSceneToFile(&m, path, false, true, true, false));

  // Into its own level, which holds these very triangles, it changes nothing.
  const auto image = doc.BuildImage();
  EXPECT_EQ(ImportLevelsFile(path, doc, 1, {0}), "unchanged");
  EXPECT_EQ(doc.BuildImage(), image);
  // Into a level that differs (its damage offsets wiped) it is rebuilt.
  auto* damage = doc.Objects.Item(1)->GetDataEntry(ids::kVertices, 0, 0, true)->DataAs<CVector4>();
  for (int32_t i = 0; i < damage->Count(); ++i) damage->SetItem(i, {});
  const std::string report = ImportLevelsFile(path, doc, 1, {0});
  EXPECT_EQ(report.find("restored"), std::string::npos) << report;
  EXPECT_NE(report.find("edited: 254 → 254 vertices, 348 → 348 triangles"), std::string::npos) << report;
  EXPECT_NE(report.find("\"$n\" kept"), std::string::npos) << report;
  const LevelGeometry after = ReadLevelGeometry(*doc.Objects.Item(1), 0);
  EXPECT_EQ(after.transform, before.transform);
  EXPECT_EQ(fixtures::Canonical(fixtures::LevelTriangles(after)), fixtures::Canonical(fixtures::LevelTriangles(before)));
  // Every vertex keeps its damage offset and "$n" vector.
  const auto vertexSet = [](const LevelGeometry& g) {
    std::set<std::array<float, 10>> out;
    for (const GeometryPart& p : g.parts)
      for (uint8_t b : p.vertexIndices) {
        const size_t k = static_cast<size_t>(p.ranges[0][0]) + b;
        const Vector4 &v = g.positions[k], &d = g.damage[k], &n = g.dollarN[k];
        out.insert({v.X, v.Y, v.Z, d.X, d.Y, d.Z, n.X, n.Y, n.Z, n.W});
      }
    return out;
  };
  EXPECT_EQ(vertexSet(after), vertexSet(before));
}
