// glTF out: a node per level, a primitive per part, and in the node's extras
// what our own import needs to restore the level.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "core/byte_stream.h"
#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"
#include "exchange/mesh_error.h"
#include "exchange/tiny_gltf.h"
#include "records/part.h"

namespace {

using tinygltf::Value;
using namespace gltf_extras;

Value Num(double d) { return Value(d); }
Value Int(int64_t i) {
  if (i >= INT32_MIN && i <= INT32_MAX) return Value(static_cast<int>(i));
  return Value(static_cast<double>(i));
}

Value FloatArray(const float* f, size_t n) {
  Value::Array a;
  for (size_t i = 0; i < n; ++i) a.push_back(Num(f[i]));
  return Value(std::move(a));
}

class Writer {
 public:
  explicit Writer(tinygltf::Model& m) : m_(m) {
    m_.buffers.emplace_back();
    m_.asset.version = "2.0";
    m_.asset.generator = "Brindle Yard";
  }

  // A float accessor of `comps` components per element; min and max when asked.
  int Floats(const std::vector<float>& data, int comps, bool minMax, int target = TINYGLTF_TARGET_ARRAY_BUFFER) {
    const int view = View(data.data(), data.size() * sizeof(float), target);
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = data.size() / static_cast<size_t>(comps);
    a.type = comps == 1 ? TINYGLTF_TYPE_SCALAR : comps == 2 ? TINYGLTF_TYPE_VEC2 : comps == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4;
    if (minMax) {
      a.minValues.assign(static_cast<size_t>(comps), INFINITY);
      a.maxValues.assign(static_cast<size_t>(comps), -INFINITY);
      for (size_t i = 0; i < data.size(); ++i) {
        auto& lo = a.minValues[i % static_cast<size_t>(comps)];
        auto& hi = a.maxValues[i % static_cast<size_t>(comps)];
        lo = std::min<double>(lo, data[i]);
        hi = std::max<double>(hi, data[i]);
      }
    }
    m_.accessors.push_back(std::move(a));
    return static_cast<int>(m_.accessors.size() - 1);
  }
  int Indices(const std::vector<uint32_t>& idx, uint32_t vertexCount) {
    tinygltf::Accessor a;
    if (vertexCount <= 65535) {
      std::vector<uint16_t> s(idx.begin(), idx.end());
      a.bufferView = View(s.data(), s.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    } else {
      a.bufferView = View(idx.data(), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }
    a.count = idx.size();
    a.type = TINYGLTF_TYPE_SCALAR;
    m_.accessors.push_back(std::move(a));
    return static_cast<int>(m_.accessors.size() - 1);
  }
  int Material(int32_t number, const MaterialNames& names) {
    if (const auto it = materials_.find(number); it != materials_.end()) return it->second;
    tinygltf::Material mat;
    const auto n = names.find(number);
    mat.name = n != names.end() ? n->second : "material " + std::to_string(number);
    mat.extras = Value(Value::Object{{kExtras, Value(Value::Object{{"material", Int(number)}})}});
    m_.materials.push_back(std::move(mat));
    return materials_[number] = static_cast<int>(m_.materials.size() - 1);
  }

 private:
  int View(const void* data, size_t bytes, int target) {
    auto& buf = m_.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    v.target = target;
    const auto* p = static_cast<const uint8_t*>(data);
    buf.insert(buf.end(), p, p + bytes);
    m_.bufferViews.push_back(std::move(v));
    return static_cast<int>(m_.bufferViews.size() - 1);
  }
  tinygltf::Model& m_;
  std::map<int32_t, int> materials_;
};

// A node for one level: its lists as accessors, a primitive per part with
// triangles, and in extras everything else our import needs to restore it.
tinygltf::Node LevelNode(Writer& w, tinygltf::Model& m, const GltfLevel& lv, const MaterialNames& names) {
  const LevelGeometry& g = lv.geometry;
  tinygltf::Node node;
  node.name = lv.name;
  const std::array<float, 16> tr = g.transform.value_or(std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // The matrix is stored row by row with the translation in elements 12 to 14,
  // which is glTF's column-major order of the same transform.
  if (NodeMatrix(tr) && tr != std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
    node.matrix.assign(tr.begin(), tr.end());

  Value::Object ex;
  ex["object"] = Value(lv.objectName);
  ex["objectNumber"] = Int(lv.objectNumber);
  ex["level"] = Int(lv.level);
  ex["tr"] = MatrixValue(tr);
  const size_t n = std::max({g.positions.size(), g.damage.size(), g.normals.size(), g.uv.size(), g.dollarN.size()});
  ex["counts"] = Value(Value::Array{Int(int64_t(g.positions.size())), Int(int64_t(g.damage.size())),
                                    Int(int64_t(g.normals.size())), Int(int64_t(g.uv.size())),
                                    Int(int64_t(g.dollarN.size()))});
  // Arrays hold values of one type only: Blender keeps nothing else as it is.
  Value::Array lengths, entries;
  for (const auto& l : g.listLengths) {
    lengths.push_back(Int(l.value_or(0)));
    entries.push_back(Int(l ? 1 : 0));
  }
  ex["lengths"] = Value(std::move(lengths));
  ex["entries"] = Value(std::move(entries));
  ex["hash"] = Value(ListsHash(g));
  Value::Array parts;
  std::vector<std::vector<uint32_t>> tris(g.parts.size());
  for (size_t i = 0; i < g.parts.size(); ++i) {
    const GeometryPart& p = g.parts[i];
    Value::Object pe;
    pe["material"] = Int(p.material.value_or(0));
    const int64_t base = p.ranges[0][0];
    // A primitive only for triangles that name vertices the accessors have.
    bool ok = p.vertexIndices.size() >= 3;
    for (size_t k = 0; ok && k < p.vertexIndices.size(); ++k)
      ok = base + p.vertexIndices[k] >= 0 && static_cast<size_t>(base + p.vertexIndices[k]) < n;
    if (ok) {
      for (size_t k = 0; k + 2 < p.vertexIndices.size(); k += 3)
        for (size_t c = 0; c < 3; ++c) tris[i].push_back(static_cast<uint32_t>(base + p.vertexIndices[k + c]));
    }
    // The index bytes travel in the extras where the triangles do not give them back.
    const bool trisGiveBack = ok && p.vertexIndices.size() % 3 == 0;
    if (p.record) {
      const PartRecord& r = *p.record;
      pe["entry"] = Value(Value::Array{Int(r.index), Int(r.flags), Int(r.length), Int(r.count)});
      pe["rank"] = Int(r.rank);
      pe["head"] = Value(Hex(r.head));
      // The vertex index list is the list of the first row with its Id.
      int32_t vertexList = -1;
      CByteStream head(r.head);
      for (size_t k = 0; k < r.lists.size(); ++k) {
        head.SeekAbs(static_cast<int64_t>(r.head.size() - 8 * (r.lists.size() - k) + 2));
        if (head.ReadInt16() == index_ids::kVertexIndices) {
          vertexList = static_cast<int32_t>(k);
          break;
        }
      }
      Value::Array lists;
      for (size_t k = 0; k < r.lists.size(); ++k) {
        const auto same = std::find(r.lists.begin(), r.lists.begin() + static_cast<long>(k), r.lists[k]);
        if (static_cast<int32_t>(k) == vertexList && trisGiveBack && r.lists[k] == p.vertexIndices)
          lists.push_back(Value(std::string(kTrisList)));
        else if (same != r.lists.begin() + static_cast<long>(k))
          lists.push_back(Value("=" + std::to_string(same - r.lists.begin())));
        else
          lists.push_back(Value(Hex(r.lists[k])));
      }
      pe["lists"] = Value(std::move(lists));
    } else {
      pe["sphere"] = FloatArray(p.sphere.data(), 4);
      Value::Array ranges;
      for (const auto& r : p.ranges) ranges.push_back(Value(Value::Array{Int(r[0]), Int(r[1])}));
      pe["ranges"] = Value(std::move(ranges));
      if (!trisGiveBack) pe["vertexIndices"] = Value(Hex(p.vertexIndices));
      if (!p.secondIndices.empty())
        pe["secondIndices"] =
            p.secondIndices == p.vertexIndices ? Value(std::string("same")) : Value(Hex(p.secondIndices));
    }
    parts.push_back(Value(std::move(pe)));
  }
  ex["parts"] = Value(std::move(parts));

  bool anyTriangles = false;
  for (const auto& t : tris) anyTriangles = anyTriangles || !t.empty();
  if (n > 0 && anyTriangles) {
    tinygltf::Mesh mesh;
    mesh.name = lv.name;
    std::vector<float> pos(n * 3, 0.0f), wv(n, 1.0f);
    bool wNeeded = false;
    for (size_t i = 0; i < g.positions.size(); ++i) {
      pos[i * 3] = g.positions[i].X, pos[i * 3 + 1] = g.positions[i].Y, pos[i * 3 + 2] = g.positions[i].Z;
      wv[i] = g.positions[i].W;
      wNeeded = wNeeded || g.positions[i].W != 1.0f;
    }
    std::map<std::string, int> attrs;
    attrs["POSITION"] = w.Floats(pos, 3, true);
    Value::Object wAcc;
    if (wNeeded) wAcc["vt"] = Int(w.Floats(wv, 1, false, 0));
    if (!g.normals.empty()) {
      std::vector<float> nm(n * 3, 0.0f), nw(n, 0.0f);
      for (size_t i = 0; i < n; ++i) nm[i * 3 + 2] = 1;  // unit padding
      bool unit = true, nwNeeded = false;
      for (size_t i = 0; i < g.normals.size(); ++i) {
        const Vector4& v = g.normals[i];
        nm[i * 3] = v.X, nm[i * 3 + 1] = v.Y, nm[i * 3 + 2] = v.Z;
        nw[i] = v.W;
        nwNeeded = nwNeeded || v.W != 0;
        unit = unit && std::fabs(std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z) - 1) < 5e-4;
      }
      if (unit) {
        attrs["NORMAL"] = w.Floats(nm, 3, false);
        if (nwNeeded) wAcc["nm"] = Int(w.Floats(nw, 1, false, 0));
      } else {
        // Not unit length: glTF's NORMAL cannot hold them, so the list travels whole.
        std::vector<float> all(n * 4, 0.0f);
        std::memcpy(all.data(), g.normals.data(), g.normals.size() * sizeof(Vector4));
        attrs["_NM"] = w.Floats(all, 4, false);
      }
    }
    if (!g.uv.empty()) {
      std::vector<float> uv(n * 2, 0.0f);
      std::memcpy(uv.data(), g.uv.data(), g.uv.size() * sizeof(Vector2));
      attrs["TEXCOORD_0"] = w.Floats(uv, 2, false);
    }
    if (!g.dollarN.empty()) {
      std::vector<float> dn(n * 4, 0.0f);
      std::memcpy(dn.data(), g.dollarN.data(), g.dollarN.size() * sizeof(Vector4));
      attrs["_N"] = w.Floats(dn, 4, false);
      if (std::all_of(dn.begin(), dn.end(), [](float f) { return f >= 0 && f <= 1; }))
        attrs["COLOR_0"] = w.Floats(dn, 4, false);
    }
    std::vector<std::map<std::string, int>> targets;
    Value::Array targetNames;
    if (!g.damage.empty()) {
      std::vector<float> d(n * 3, 0.0f), dw(n, 0.0f);
      bool dwNeeded = false;
      for (size_t i = 0; i < g.damage.size(); ++i) {
        d[i * 3] = g.damage[i].X, d[i * 3 + 1] = g.damage[i].Y, d[i * 3 + 2] = g.damage[i].Z;
        dw[i] = g.damage[i].W;
        dwNeeded = dwNeeded || g.damage[i].W != 0;
      }
      targets.push_back({{"POSITION", w.Floats(d, 3, true)}});
      targetNames.push_back(Value(std::string("damage")));
      if (dwNeeded) wAcc["damage"] = Int(w.Floats(dw, 1, false, 0));
    }
    for (size_t a = 0; a < g.animations.size(); ++a) {
      std::vector<float> d(n * 3, 0.0f);
      const auto& list = g.animations[a];
      for (size_t i = 0; i < std::min(list.size(), g.positions.size()); ++i) {
        d[i * 3] = list[i].X - g.positions[i].X;
        d[i * 3 + 1] = list[i].Y - g.positions[i].Y;
        d[i * 3 + 2] = list[i].Z - g.positions[i].Z;
      }
      targets.push_back({{"POSITION", w.Floats(d, 3, true)}});
      targetNames.push_back(Value("anim " + std::to_string(a + 1)));
    }
    if (!wAcc.empty()) ex["w"] = Value(std::move(wAcc));

    for (size_t i = 0; i < g.parts.size(); ++i) {
      if (tris[i].empty()) continue;
      tinygltf::Primitive prim;
      prim.attributes = attrs;
      prim.indices = w.Indices(tris[i], static_cast<uint32_t>(n));
      prim.mode = TINYGLTF_MODE_TRIANGLES;
      prim.material = w.Material(g.parts[i].material.value_or(0), names);
      prim.targets = targets;
      prim.extras = Value(Value::Object{{"part", Int(int64_t(i))}});
      mesh.primitives.push_back(std::move(prim));
    }
    if (!targets.empty()) {
      mesh.weights.assign(targets.size(), 0.0);
      mesh.extras = Value(Value::Object{{"targetNames", Value(std::move(targetNames))}});
    }
    m.meshes.push_back(std::move(mesh));
    node.mesh = static_cast<int>(m.meshes.size() - 1);
  }
  node.extras = Value(Value::Object{{kExtras, Value(std::move(ex))}});
  return node;
}
}  // namespace

std::vector<uint8_t> GltfBytes(const std::vector<GltfObject>& objects, bool asModel, const MaterialNames& names,
                               bool binary) {
  tinygltf::Model m;
  Writer w(m);
  tinygltf::Scene scene;
  for (const GltfObject& o : objects) {
    if (asModel) {
      tinygltf::Node parent;
      parent.name = o.name;
      const size_t at = m.nodes.size();
      m.nodes.push_back(parent);
      scene.nodes.push_back(static_cast<int>(at));
      for (const GltfLevel& lv : o.levels) {
        tinygltf::Node child = LevelNode(w, m, lv, names);
        m.nodes.push_back(std::move(child));
        m.nodes[at].children.push_back(static_cast<int>(m.nodes.size() - 1));
      }
    } else {
      for (const GltfLevel& lv : o.levels) {
        m.nodes.push_back(LevelNode(w, m, lv, names));
        scene.nodes.push_back(static_cast<int>(m.nodes.size() - 1));
      }
    }
  }
  m.scenes.push_back(std::move(scene));
  m.defaultScene = 0;
  if (m.buffers[0].data.empty()) m.buffers.clear();
  tinygltf::TinyGLTF gltf;
  std::ostringstream out;
  if (!gltf.WriteGltfSceneToStream(&m, out, !binary, binary))
    throw MeshFormatError("The glTF file could not be laid out.");
  const std::string s = out.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}
