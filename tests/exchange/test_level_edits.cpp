// Edits of an exported level, made to the glb as another program or a script
// would make them, come back as a valid level holding exactly the edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "arp_helpers.h"
#include "exchange/level_geometry.h"
#include "exchange/level_edit.h"
#include "exchange/level_rules.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/temp_dir.h"
#include "platform/codepage.h"
#include "records/base.h"
#include "records/geometry.h"
#include "records/material.h"

#include "exchange/tiny_gltf.h"

using namespace arp_test;

namespace {

// The edits find their mesh by this node name, and the import report starts its line for the level
// with the same words and a colon.
constexpr const char* kNode = "body level 0";

using Corner = std::array<float, 3>;
struct Triangle {
  std::array<Corner, 3> c;
  std::string material;
  // Compares the corners in order, then the material. Both the sort and the equality of whole
  // triangle lists rest on it.
  auto operator<=>(const Triangle&) const = default;
};

// Named from its least corner, winding kept; the list sorted.
std::vector<Triangle> Canonical(std::vector<Triangle> tris) {
  // Rotating keeps the cyclic order where sorting would lose it: corners 2, 1, 3 become 1, 3, 2,
  // while the flipped 2, 3, 1 becomes 1, 2, 3. So a flipped triangle still differs, but one that
  // merely starts at another corner does not.
  for (Triangle& t : tris) std::rotate(t.c.begin(), std::min_element(t.c.begin(), t.c.end()), t.c.end());
  std::sort(tris.begin(), tris.end());
  return tris;
}

// ------------------------------------------------------------ the glb as data

tinygltf::Mesh& MeshOf(tinygltf::Model& m) {
  // The reference points into the model and lasts while the list of meshes does not grow. A node
  // without a mesh has -1 here, which turns into a huge index, and at() throws.
  for (const tinygltf::Node& n : m.nodes)
    if (n.name == kNode) return m.meshes.at(static_cast<size_t>(n.mesh));
  throw std::runtime_error("no level node");
}

// Address of element i, where an element is comps values of T: element 40 of a float VEC3 lies 120
// floats, or 480 bytes, in. The stride is not looked at, so the data must lie end to end. The
// pointer goes stale once Add grows the buffer.
template <class T>
const T* At(const tinygltf::Model& m, int accessor, size_t i, size_t comps) {
  const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(accessor));
  const tinygltf::BufferView& v = m.bufferViews.at(static_cast<size_t>(a.bufferView));
  return reinterpret_cast<const T*>(m.buffers.at(static_cast<size_t>(v.buffer)).data.data() + v.byteOffset +
                                    a.byteOffset) +
         i * comps;
}

std::vector<uint32_t> Indices(const tinygltf::Model& m, int accessor) {
  const tinygltf::Accessor& a = m.accessors.at(static_cast<size_t>(accessor));
  const size_t size = static_cast<size_t>(tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType)));
  const size_t step = m.bufferViews.at(static_cast<size_t>(a.bufferView)).byteStride;
  // Only the start comes from At; the step between elements is worked out here, since an index
  // list may have a stride, with 0 meaning end to end.
  const auto* base = At<uint8_t>(m, accessor, 0, 1);
  // The zeros matter: a one- or two-byte index fills only the low bytes of its entry, and the
  // upper ones must already be zero.
  std::vector<uint32_t> out(a.count, 0);
  for (size_t i = 0; i < a.count; ++i) std::memcpy(&out[i], base + i * (step ? step : size), size);  // little-endian
  return out;
}

// New data at the end of the buffer, as an accessor.
template <class T>
int Add(tinygltf::Model& m, const std::vector<T>& data, int type, int componentType, size_t count) {
  auto& buf = m.buffers.at(0).data;
  // Rounds the end up to a multiple of 4, so 10 bytes become 12, because glTF wants float and
  // 32-bit data aligned to its component size. Data already in the buffer keeps its offset, so
  // older accessors stay valid.
  buf.resize((buf.size() + 3) / 4 * 4);
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = buf.size();
  v.byteLength = data.size() * sizeof(T);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  buf.insert(buf.end(), bytes, bytes + v.byteLength);
  m.bufferViews.push_back(v);
  tinygltf::Accessor a;
  a.bufferView = static_cast<int>(m.bufferViews.size() - 1);
  a.type = type;
  a.componentType = componentType;
  // Counts elements, not values of T: 9 floats as VEC3 are 3 elements. The caller gives it because
  // data may also be raw bytes with gaps.
  a.count = count;
  m.accessors.push_back(a);
  return static_cast<int>(m.accessors.size() - 1);
}

// Gives the primitive a list of its own and leaves the old bytes and accessor alone, so another
// primitive that uses the same accessor does not change with it.
void SetIndices(tinygltf::Model& m, tinygltf::Primitive& p, const std::vector<uint32_t>& idx) {
  p.indices = Add(m, idx, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, idx.size());
}

// Every index list of the level's primitives again, as integers of `componentType`, `stride` bytes apart (0: end
// to end) with other bytes between them.
void RetypeIndices(tinygltf::Model& m, int componentType, size_t stride) {
  const size_t size = componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE    ? 1
                      : componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ? 2
                                                                                : 4;
  const size_t step = stride ? stride : size;
  for (tinygltf::Primitive& p : MeshOf(m).primitives) {
    const std::vector<uint32_t> idx = Indices(m, p.indices);
    // The filler shows up a reader that ignores the stride: index 5 as a 16-bit value with stride
    // 4 is 05 00 EE EE, and taking the next two bytes as an index would give 0xEEEE.
    std::vector<uint8_t> bytes(idx.size() * step, 0xEE);
    // Each index must fit the chosen type, since higher bytes are dropped: as a single byte, 300
    // would become 44.
    for (size_t i = 0; i < idx.size(); ++i) std::memcpy(&bytes[i * step], &idx[i], size);  // the low bytes
    p.indices = Add(m, bytes, TINYGLTF_TYPE_SCALAR, componentType, idx.size());
    // Add has just appended the view, so it is the last one. Add itself leaves the stride at 0.
    m.bufferViews.back().byteStride = stride;
  }
}

int MaterialNamed(tinygltf::Model& m, const std::string& name) {
  for (size_t i = 0; i < m.materials.size(); ++i)
    if (m.materials[i].name == name) return static_cast<int>(i);
  // A missing material is appended, so the material numbers that primitives already hold stay
  // right.
  m.materials.emplace_back().name = name;
  return static_cast<int>(m.materials.size() - 1);
}

// A primitive of its own vertices: positions, normals up, and texture coordinates.
tinygltf::Primitive NewPrimitive(tinygltf::Model& m, const std::vector<float>& xyz, const std::vector<uint32_t>& idx,
                                 int mode, const std::string& material) {
  const size_t n = xyz.size() / 3;
  std::vector<float> nrm, uv;
  // The texture coordinates are the vertex's own x and z, so a vertex at (3.5, 2, 0.5) shows (3.5,
  // 0.5).
  for (size_t i = 0; i < n; ++i) nrm.insert(nrm.end(), {0, 1, 0}), uv.insert(uv.end(), {xyz[i * 3], xyz[i * 3 + 2]});
  tinygltf::Primitive p;
  p.attributes["POSITION"] = Add(m, xyz, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
  p.attributes["NORMAL"] = Add(m, nrm, TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
  p.attributes["TEXCOORD_0"] = Add(m, uv, TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
  SetIndices(m, p, idx);
  p.mode = mode;
  p.material = MaterialNamed(m, material);
  return p;
}

// The triangles of the level node as the file holds them, in the node's own space.
std::vector<Triangle> FileTriangles(tinygltf::Model& m) {
  std::vector<Triangle> out;
  for (const tinygltf::Primitive& p : MeshOf(m).primitives) {
    const int pos = p.attributes.at("POSITION");
    const std::vector<uint32_t> idx = Indices(m, p.indices);
    std::vector<std::array<uint32_t, 3>> tris;
    // A fan of n indices gives n - 2 triangles, all from the first index: 0 1 2 3 gives (0, 1, 2)
    // and (0, 2, 3). Other modes are read as a plain list, three indices to a triangle, and an
    // incomplete last group is left out.
    if (p.mode == TINYGLTF_MODE_TRIANGLE_FAN)
      for (size_t k = 2; k < idx.size(); ++k) tris.push_back({idx[0], idx[k - 1], idx[k]});
    else
      for (size_t k = 0; k + 2 < idx.size(); k += 3) tris.push_back({idx[k], idx[k + 1], idx[k + 2]});
    for (const auto& t : tris) {
      Triangle& tri = out.emplace_back();
      tri.material = m.materials.at(static_cast<size_t>(p.material)).name;
      // 12 bytes are the three floats of a position. Nothing is filtered, so doubled and
      // degenerate triangles are in the list too, and the imported level has to match them.
      for (size_t c = 0; c < 3; ++c) std::memcpy(tri.c[c].data(), At<float>(m, pos, t[c], 3), 12);
    }
  }
  return out;
}

// ------------------------------------------------------------ the edits

void MoveVertex(tinygltf::Model& m) {
  const int pos = MeshOf(m).primitives.at(0).attributes.at("POSITION");
  // At hands out a const pointer, but the model itself is not const, so writing through it is
  // allowed. Each triangle that uses vertex 40 moves along.
  const_cast<float*>(At<float>(m, pos, 40, 3))[0] += 0.05f;
}
template <class F>
void EditIndices(tinygltf::Model& m, size_t prim, F f) {
  // The reference stays good through SetIndices, which adds to the buffer, the views and the
  // accessors but not to the meshes or their primitives.
  tinygltf::Primitive& p = MeshOf(m).primitives.at(prim);
  std::vector<uint32_t> idx = Indices(m, p.indices);
  f(idx);
  SetIndices(m, p, idx);
}
void DropTriangle(tinygltf::Model& m) { EditIndices(m, 0, [](auto& i) { i.erase(i.begin(), i.begin() + 3); }); }
// The three values are copied into the initializer list before the vector grows, so reading i
// while inserting into it does no harm.
void AddTriangle(tinygltf::Model& m) { EditIndices(m, 0, [](auto& i) { i.insert(i.end(), {i[0], i[5], i[2]}); }); }
void FlipWinding(tinygltf::Model& m) { EditIndices(m, 0, [](auto& i) { std::swap(i[1], i[2]); }); }
void SwapTriangles(tinygltf::Model& m) {
  // The same triangles in another order: Canonical cannot tell the two apart, but the import still
  // has to report the level as edited.
  EditIndices(m, 0, [](auto& i) { std::swap_ranges(i.begin(), i.begin() + 3, i.begin() + 3); });
}
void CornerToNextPart(tinygltf::Model& m) {
  // The index is taken from primitive 1 but looked up through primitive 0's attributes, so it
  // means the next part's vertex only while the two share their vertex accessors.
  const uint32_t other = Indices(m, MeshOf(m).primitives.at(1).indices).at(0);
  EditIndices(m, 0, [other](auto& i) { i[0] = other; });
}
void DuplicatePrimitive(tinygltf::Model& m) { MeshOf(m).primitives.push_back(MeshOf(m).primitives.at(2)); }
void ChangeMaterial(tinygltf::Model& m) { MeshOf(m).primitives.at(1).material = MaterialNamed(m, "wing"); }
void RemovePrimitive(tinygltf::Model& m) {
  auto& prims = MeshOf(m).primitives;
  // The primitives after it move down by one, so an edit that runs later must not count on their
  // old numbers.
  prims.erase(prims.begin() + 3);
}
void Grid(tinygltf::Model& m) {
  std::vector<float> xyz;
  std::vector<uint32_t> idx;
  for (int z = 0; z <= 20; ++z)
    for (int x = 0; x <= 20; ++x) xyz.insert(xyz.end(), {3.0f + 0.1f * float(x), 2.0f, 0.1f * float(z)});
  for (uint32_t z = 0; z < 20; ++z)
    for (uint32_t x = 0; x < 20; ++x) {
      // 21 vertices to a row, so the vertex below a is a + 21. The first quad gives (0, 21, 1) and
      // (1, 21, 22), both wound to face up as the normals do. In all that is 441 vertices and 800
      // triangles.
      const uint32_t a = z * 21 + x;
      idx.insert(idx.end(), {a, a + 21, a + 1, a + 1, a + 21, a + 22});
    }
  MeshOf(m).primitives.push_back(NewPrimitive(m, xyz, idx, TINYGLTF_MODE_TRIANGLES, "body_paint"));
}
void LooseTriangles(tinygltf::Model& m) {
  std::vector<float> xyz;
  std::vector<uint32_t> idx;
  for (uint32_t t = 0; t < 3000; ++t) {
    // 100 triangles to a row, 30 rows: triangle 250 stands at x = -5.5, z = 0.02. Each is 0.005
    // wide on a spacing of 0.01, so no two touch and none of the 9,000 vertices can be merged by
    // position.
    const float x = -5.0f - 0.01f * float(t % 100), z = 0.01f * float(t / 100);
    xyz.insert(xyz.end(), {x, 0, z, x + 0.005f, 0, z, x, 0.005f, z});
    idx.insert(idx.end(), {3 * t, 3 * t + 1, 3 * t + 2});
  }
  MeshOf(m).primitives.push_back(NewPrimitive(m, xyz, idx, TINYGLTF_MODE_TRIANGLES, "glass"));
}
void Fan(tinygltf::Model& m) {
  std::vector<float> xyz = {0, 3, 0};
  std::vector<uint32_t> idx = {0};
  for (uint32_t k = 0; k <= 2000; ++k) {
    // 2001 rim points at steps of 1/2001 of a turn: the last does not fall on the first, and the
    // 2000 triangles leave one slice open. Every one of them uses the centre, vertex 0.
    const double a = 6.283185307179586 * k / 2001;
    xyz.insert(xyz.end(), {float(std::cos(a)), 3, float(std::sin(a))});
    idx.push_back(k + 1);
  }
  MeshOf(m).primitives.push_back(NewPrimitive(m, xyz, idx, TINYGLTF_MODE_TRIANGLE_FAN, "tyre"));
}
// The added triangle names one vertex twice and so has no area. It must come back from the import
// like the others, not be dropped.
void Degenerate(tinygltf::Model& m) { EditIndices(m, 0, [](auto& i) { i.insert(i.end(), {i[0], i[0], i[1]}); }); }
void StripExtrasAndMove(tinygltf::Model& m) {
  for (tinygltf::Node& n : m.nodes) n.extras = tinygltf::Value();
  for (tinygltf::Mesh& mesh : m.meshes) {
    mesh.extras = tinygltf::Value();
    for (tinygltf::Primitive& p : mesh.primitives) {
      p.extras = tinygltf::Value();
      // glTF keeps names with a leading underscore for an application's own attributes, which
      // another program may drop. Positions, normals and texture coordinates remain for the import
      // to work from.
      p.attributes.erase("_N");
      p.attributes.erase("_NM");
    }
  }
  MoveVertex(m);
}
void AllAtOnce(tinygltf::Model& m) {
  // The order counts. DuplicatePrimitive appends its copy, so number 3 is still the old fourth
  // primitive when RemovePrimitive runs, and the new primitives come after that. The index edits
  // each work on the list the one before left: FlipWinding turns what was the second triangle.
  for (auto edit : {MoveVertex, DropTriangle, AddTriangle, FlipWinding, ChangeMaterial, DuplicatePrimitive,
                    RemovePrimitive, Grid, LooseTriangles, Fan, Degenerate})
    edit(m);
}

// ------------------------------------------------------------ the level as the document holds it

std::vector<Triangle> LevelTriangles(const CCRPFile& doc, const CEntry& object, int32_t level,
                                     std::optional<int32_t> onlyType = std::nullopt) {
  // A part names its material by the entry's Index, so that is the key. The names are turned into
  // UTF-8 because those in the glb are. A part whose material is not in the document makes at()
  // throw below.
  std::map<int32_t, std::string> names;
  for (const auto& e : doc.Misc)
    if (const CMaterial* mt = e->DataAs<CMaterial>()) names.emplace(e->Index, Cp1252ToUtf8(mt->Name));
  const auto vt = object.GetDataEntry(ids::kVertices, level)->DataAs<CVector4>()->Records();
  std::vector<Triangle> out;
  for (const auto& e : LevelParts(object, level)) {
    const CPart& p = *e->DataAs<CPart>();
    if (onlyType && p.UnkType1 != *onlyType) continue;
    for (const auto& t : PartTriangles(p)) {
      Triangle& tri = out.emplace_back();
      tri.material = names.at(p.MaterialIndex);
      for (size_t c = 0; c < 3; ++c) tri.c[c] = {vt[t[c]].X, vt[t[c]].Y, vt[t[c]].Z};
    }
  }
  return out;
}

// One part's triangles, by its number.
std::vector<Triangle> PartTriangles(const CCRPFile& doc, const CEntry& object, int32_t part) {
  std::vector<Triangle> all;
  std::map<int32_t, std::string> names;
  for (const auto& e : doc.Misc)
    if (const CMaterial* mt = e->DataAs<CMaterial>()) names.emplace(e->Index, Cp1252ToUtf8(mt->Name));
  const auto vt = object.GetDataEntry(ids::kVertices, 0)->DataAs<CVector4>()->Records();
  // Level 0 only, and the part must exist: callers pass a number below the level's part count.
  const CPart& p = *object.GetPartEntry(0, part)->DataAs<CPart>();
  // The leading :: names the global function for a single part, not this one. Its triples index
  // the level's whole vertex list, so no base is added here.
  for (const auto& t : ::PartTriangles(p)) {
    Triangle& tri = all.emplace_back();
    tri.material = names.at(p.MaterialIndex);
    for (size_t c = 0; c < 3; ++c) tri.c[c] = {vt[t[c]].X, vt[t[c]].Y, vt[t[c]].Z};
  }
  return all;
}

// Per vertex (by where it stands, what it shows): its frame-1 offset, damage offset and "$n".
using VertexKey = std::array<float, 8>;
// Keyed by position, normal and texture coordinates, since an import may renumber the vertices.
// Where several vertices share a key, the first one stands for them.
std::map<VertexKey, std::array<float, 10>> VertexLists(const CEntry& object, int32_t level) {
  const LevelGeometry g = ReadLevelGeometry(object, level);
  std::map<VertexKey, std::array<float, 10>> out;
  for (size_t i = 0; i < g.positions.size(); ++i) {
    const Vector4 &p = g.positions[i], &n = g.normals[i], &f = g.animations.at(0)[i], &d = g.damage[i],
                  &c = g.dollarN[i];
    // The frame-1 position is kept as the difference from frame 0: x = 2 in frame 0 and 2.5 in
    // frame 1 gives 0.5. The damage values are taken as they are.
    out.emplace(VertexKey{p.X, p.Y, p.Z, n.X, n.Y, n.Z, g.uv[i].X, g.uv[i].Y},
                std::array<float, 10>{f.X - p.X, f.Y - p.Y, f.Z - p.Z, d.X, d.Y, d.Z, c.X, c.Y, c.Z, c.W});
  }
  return out;
}

// The numbers in touched are those of the old level's parts. The set is empty where an edit only
// brings new triangles, and then all six old parts must be found again.
struct EditCase {
  const char* what;
  std::function<void(tinygltf::Model&)> edit;
  std::set<int32_t> touched;  // the parts the edit changes; the others stay as they were
};

const std::vector<EditCase>& Cases() {
  static const std::vector<EditCase> cases = {
      {"move one vertex", MoveVertex, {0}},
      {"drop a triangle", DropTriangle, {0}},
      {"add a triangle", AddTriangle, {0}},
      {"flip a triangle's winding", FlipWinding, {0}},
      {"swap two triangles", SwapTriangles, {0}},
      {"move a corner to the next part's vertex", CornerToNextPart, {0}},
      {"duplicate a primitive", DuplicatePrimitive, {2}},
      {"change a primitive's material", ChangeMaterial, {1}},
      {"remove a primitive", RemovePrimitive, {3}},
      {"a new 21 x 21 grid primitive", Grid, {}},
      {"3,000 triangles sharing no corner", LooseTriangles, {}},
      {"a 2,000-triangle fan", Fan, {}},
      {"a degenerate triangle", Degenerate, {0}},
      {"extras and custom attributes stripped with one vertex moved", StripExtrasAndMove, {0}},
      {"all at once", AllAtOnce, {0, 1, 2, 3}},
  };
  return cases;
}

// Returns nothing because the ASSERT macros leave by a plain return; the triangles go out by
// reference, and callers wrap the call to stop on a failure inside it.
void Rewrite(const std::string& path, const std::function<void(tinygltf::Model&)>& change,
             std::vector<Triangle>& triangles) {
  tinygltf::TinyGLTF gltf;
  tinygltf::Model m;
  std::string err, warn;
  ASSERT_TRUE(gltf.LoadBinaryFromFile(&m, &err, &warn, path)) << err;
  change(m);
  // Read after the change, so this is what the import is measured against.
  triangles = FileTriangles(m);
  // The flags stand for embedded images, embedded buffers, pretty printing and binary output; the
  // last keeps the file a glb.
  ASSERT_TRUE(gltf.WriteGltfSceneToFile(&m, path, true, true, true, true));
}

}  // namespace

TEST(LevelEdits, EachEditComesBackAsAValidLevelHoldingExactlyIt) {
  fixtures::TempDir dir;
  for (const bool whole : {true, false}) {
    for (const EditCase& c : Cases()) {
      SCOPED_TRACE(std::string(whole ? "import-model, " : "import-mesh, ") + c.what);
      CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
      // A second document opened from the image, so the old level is still there to compare with
      // after the import has changed doc.
      const CCRPFile before = Open(doc.BuildImage());
      const CEntry& old = *before.Objects.Item(1);
      const std::string path = dir.Path("edited.glb");
      if (whole)
        ExportModelFile(path, doc);
      else
        ExportLevelFile(path, doc, 1, 0);
      std::vector<Triangle> fileTriangles;
      ASSERT_NO_FATAL_FAILURE(Rewrite(path, c.edit, fileTriangles));

      std::string report;
      if (whole) {
        // A whole-model import reports more than this level; only its own line is kept. If there
        // is none, report stays empty and the check for "edited: " fails.
        for (const std::string& line : ImportModelFile(path, doc, ModelImportOptions{}))
          if (line.rfind("body level 0: ", 0) == 0) report = line;
      } else {
        report = ImportLevelsFile(path, doc, 1, {0});
      }
      EXPECT_NE(report.find("edited: "), std::string::npos) << report;
      EXPECT_EQ(report.find("restored"), std::string::npos) << report;
      EXPECT_EQ(ValidateDocumentGeometry(doc), std::vector<std::string>{});

      const CEntry& now = *doc.Objects.Item(1);
      // Exactly the file's triangles, with their materials.
      EXPECT_EQ(Canonical(LevelTriangles(doc, now, 0)), Canonical(fileTriangles));
      // Parts the edit did not touch are the parts they were, with their own fields.
      // (A new part takes the fields of the first part of its material: each old part is one of those of its fields.)
      for (int32_t p = 0; p < 6; ++p)
        if (!c.touched.count(p)) {
          SCOPED_TRACE("part " + std::to_string(p));
          const auto want = Canonical(PartTriangles(before, old, p));
          bool found = false;
          // The part may have another number now, so all are searched. Old part 4 is looked for as
          // 0x104, and its triangles must match as well, because a new part can carry the same
          // fields.
          for (int32_t k = 0; k < static_cast<int32_t>(LevelParts(now, 0).size()); ++k)
            found = found || (LevelParts(now, 0)[static_cast<size_t>(k)]->DataAs<CPart>()->UnkType1 == 0x100 + p &&
                              Canonical(PartTriangles(doc, now, k)) == want);
          EXPECT_TRUE(found);
        }
      // Every vertex that stays where it was keeps its own frame-1 offset, damage offset and "$n".
      const auto was = VertexLists(old, 0);
      size_t kept = 0;
      // A vertex that is new or was moved or given other values has no match in the old list and
      // is passed over.
      for (const auto& [key, lists] : VertexLists(now, 0))
        if (const auto it = was.find(key); it != was.end()) {
          EXPECT_EQ(lists, it->second);
          ++kept;
        }
      // Without a lower bound the loop would also pass if no vertex at all had been matched.
      EXPECT_GT(kept, 100u);
      // The other levels and objects are as they were.
      for (int32_t level : {1, 2})
        EXPECT_EQ(Canonical(LevelTriangles(doc, now, level)), Canonical(LevelTriangles(before, old, level)));
      // Every frame as long as frame 0.
      const LevelGeometry g = ReadLevelGeometry(now, 0);
      for (const auto& frame : g.animations) EXPECT_EQ(frame.size(), g.positions.size());
    }
  }
}

// Nothing edited: restored as exported, to the byte; through a program that
// drops our extras but keeps the vertex codes: unchanged, to the byte.
TEST(LevelEdits, NoEditIsNoChange) {
  fixtures::TempDir dir;
  // The three index list cases hold the same numbers in another layout, so the import has to see
  // them as the exported level although the bytes differ.
  const struct {
    const char* what;
    std::function<void(tinygltf::Model&)> change;
    const char* line;
  } cases[] = {
      {"as written", [](tinygltf::Model&) {}, "restored as exported"},
      {"extras gone", [](tinygltf::Model& m) {
         for (tinygltf::Mesh& mesh : m.meshes)
           for (tinygltf::Primitive& p : mesh.primitives) p.extras = tinygltf::Value();
         // Only the level's own node loses its extras; those of the other nodes and of the meshes
         // stay.
         for (tinygltf::Node& n : m.nodes)
           if (n.name == kNode) n.extras = tinygltf::Value();
       }, "unchanged"},
      {"index lists of bytes", [](tinygltf::Model& m) { RetypeIndices(m, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, 0); },
       "restored as exported"},
      {"index lists of 32 bits", [](tinygltf::Model& m) { RetypeIndices(m, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 0); },
       "restored as exported"},
      {"index lists with a stride",
       [](tinygltf::Model& m) { RetypeIndices(m, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 4); }, "restored as exported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    const auto image = doc.BuildImage();
    const std::string path = dir.Path("same.glb");
    ExportModelFile(path, doc);
    std::vector<Triangle> ignored;
    ASSERT_NO_FATAL_FAILURE(Rewrite(path, c.change, ignored));
    for (const std::string& line : ImportModelFile(path, doc, ModelImportOptions{}))
      if (line.rfind("body level 0: ", 0) == 0) {
        EXPECT_TRUE(line.ends_with(c.line)) << line;
      }
    EXPECT_EQ(doc.BuildImage(), image);
  }
}

// A material the model lacks is refused by name, or mapped, or added as a copy.
TEST(LevelEdits, UnknownMaterialIsRefusedMappedOrAdded) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("chrome.glb");
  size_t faces = 0;
  {
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    ExportModelFile(path, doc);
    // Counted from the part before its primitive is given the new material; the message and both
    // later runs are checked against it.
    faces = ::PartTriangles(*doc.Objects.Item(1)->GetPartEntry(0, 1)->DataAs<CPart>()).size();
  }
  std::vector<Triangle> ignored;
  ASSERT_NO_FATAL_FAILURE(
      Rewrite(path, [](tinygltf::Model& m) { MeshOf(m).primitives.at(1).material = MaterialNamed(m, "chrome"); }, ignored));
  {
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    const auto image = doc.BuildImage();
    try {
      ImportModelFile(path, doc, ModelImportOptions{});
      ADD_FAILURE() << "accepted";
    } catch (const UnknownMaterialsError& e) {
      EXPECT_NE(std::string(e.what()).find("\"chrome\" (" + std::to_string(faces) + " faces)"), std::string::npos)
          << e.what();
      EXPECT_EQ(e.Names(), std::vector<std::string>{"chrome"});
    }
    // The refusal has to come before anything is written into the document.
    EXPECT_EQ(doc.BuildImage(), image);
  }
  for (const bool add : {false, true}) {
    SCOPED_TRACE(add ? "added" : "mapped");
    CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
    ModelImportOptions options;
    (add ? options.addMaterials : options.mapMaterials)["chrome"] = "wing";
    const auto lines = ImportModelFile(path, doc, options);
    EXPECT_NE(lines.front().find("chrome"), std::string::npos) << lines.front();
    const auto tris = LevelTriangles(doc, *doc.Objects.Item(1), 0);
    const auto chrome = std::count_if(tris.begin(), tris.end(), [](const Triangle& t) { return t.material == "chrome"; });
    const auto wing = std::count_if(tris.begin(), tris.end(), [](const Triangle& t) { return t.material == "wing"; });
    // Added, the triangles carry "chrome" and none is "wing"; mapped, it is the other way round.
    // The zero for "wing" also shows that this level has no triangle of that material to begin
    // with.
    EXPECT_EQ(static_cast<size_t>(chrome), add ? faces : 0);
    EXPECT_EQ(static_cast<size_t>(wing), add ? 0 : faces);
    EXPECT_EQ(ValidateDocumentGeometry(doc), std::vector<std::string>{});
  }
}

// Where the file carries no "$n" of ours, a new vertex takes that of the first
// old vertex of the first triangle it shares with one; alone, zeros.
TEST(LevelEdits, ANewVertexTakesTheDollarNOfAnOldNeighbour) {
  CCRPFile doc = Open(fixtures::BuildCrp(fixtures::DemoSpec()));
  CEntry& object = *doc.Objects.Item(1);
  LevelGeometry old = ReadLevelGeometry(object, 0);
  const GeometryPart& part = old.parts.at(0);
  // The part's indices count from here: index v means vertex base + v of the level.
  const int32_t base = part.ranges[0][0];
  // Every old vertex its own "$n", so that the one taken tells which it is.
  for (size_t i = 0; i < old.dollarN.size(); ++i) old.dollarN[i] = {0.5f, 0.25f, float(i) / 1024, 1};
  // A copy goes in, so that old is still whole when the results are compared with it.
  ImportLevelGeometry(LevelGeometry(old), object, 0);
  MaterialNames names;
  for (const auto& e : doc.Misc)
    if (const CMaterial* mt = e->DataAs<CMaterial>()) names.emplace(e->Index, Cp1252ToUtf8(mt->Name));
  MeshSoup soup;
  soup.hasIds = true;
  MeshGroup& group = soup.Group(names.at(*part.material), *part.material, 0);
  // Each call adds one vertex and the index that names it, so three calls make a triangle. The
  // numbering holds because the group starts empty. v is the old vertex number, or -1 for a new
  // one.
  const auto corner = [&](int32_t v, std::array<float, 3> p) {
    MeshVertex& m = group.vertices.emplace_back();
    std::copy(p.begin(), p.end(), m.p);
    m.id = v;
    group.indices.push_back(static_cast<uint32_t>(group.indices.size()));
  };
  const auto at = [&](int32_t v) {
    const Vector4& p = old.positions.at(static_cast<size_t>(v));
    return std::array<float, 3>{p.X, p.Y, p.Z};
  };
  // The old part goes in whole first, so the new triangles are the only change to it.
  for (const int32_t v : part.vertexIndices) corner(base + v, at(base + v));
  // A new vertex alone, then a new vertex with two old ones: the first old corner gives its "$n".
  const std::array<float, 3> alone = {9, 9, 9}, shared = {8, 8, 8};
  corner(-1, alone), corner(-1, {9, 9, 8}), corner(-1, {9, 8, 9});
  // a comes second in the part but is placed before b in the new triangle, so taking the value by
  // the part's order instead of the triangle's would give b's and fail.
  const int32_t a = base + part.vertexIndices[1], b = base + part.vertexIndices[0];
  corner(-1, shared), corner(a, at(a)), corner(b, at(b));

  const LevelEdit edit = EditLevel(object, 0, soup, names, LevelLists{});
  ASSERT_TRUE(edit.geometry) << edit.report;
  const LevelGeometry& g = *edit.geometry;
  const auto dollarNAt = [&](std::array<float, 3> p) {
    // Exact comparison works because 8 and 9 are exact in a float and the positions are expected
    // back unchanged.
    for (size_t i = 0; i < g.positions.size(); ++i)
      if (g.positions[i].X == p[0] && g.positions[i].Y == p[1] && g.positions[i].Z == p[2]) return g.dollarN.at(i);
    // The zeros returned below are just what the lone vertex should have, so a missing vertex must
    // be recorded as a failure here or it would pass.
    ADD_FAILURE() << "no vertex at " << p[0];
    return Vector4{};
  };
  const Vector4 want = old.dollarN.at(static_cast<size_t>(a)), none = dollarNAt(alone), got = dollarNAt(shared);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  EXPECT_EQ(none.X, 0.0f);
  EXPECT_EQ(none.W, 0.0f);
}
