// glTF out: a node per level, a primitive per part, and in the node's extras
// what our own import needs to restore the level.
#include <algorithm>
#include <cctype>
#include <array>
#include <cfloat>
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

Value Int(int64_t i) {
  if (i >= INT32_MIN && i <= INT32_MAX) return Value(static_cast<int>(i));
  return Value(static_cast<double>(i));
}

// The file's binary data as the pieces it was made in, laid end to end at
// 4-byte boundaries when written: a model of many levels is never copied into
// one block first.
class Pieces {
 public:
  // Takes the data and returns its offset.
  template <class T>
  size_t Add(std::vector<T> data) {
    size_ = (size_ + 3) / 4 * 4;
    auto owner = std::make_shared<std::vector<T>>(std::move(data));
    pieces_.push_back({owner, reinterpret_cast<const uint8_t*>(owner->data()), owner->size() * sizeof(T), size_});
    size_ += pieces_.back().size;
    return pieces_.back().offset;
  }
  size_t Size() const { return size_; }
  void WriteTo(const GltfSink& write) const {
    static const uint8_t zeros[4] = {};
    size_t at = 0;
    for (const Piece& p : pieces_) {
      if (p.offset > at) write(std::span<const uint8_t>(zeros, p.offset - at));
      write(std::span<const uint8_t>(p.data, p.size));
      at = p.offset + p.size;
    }
  }
  std::vector<uint8_t> Joined() const {
    std::vector<uint8_t> out;
    out.reserve(size_);
    WriteTo([&out](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
    return out;
  }

 private:
  struct Piece {
    std::shared_ptr<const void> owner;
    const uint8_t* data;
    size_t size, offset;
  };
  std::vector<Piece> pieces_;
  size_t size_ = 0;
};

class Writer {
 public:
  Writer(tinygltf::Model& m, const GltfImages& images, bool binary) : m_(m), images_(images), binary_(binary) {
    m_.asset.version = "2.0";
    m_.asset.generator = "Brindle Yard";
  }
  // A .gltf's images, to be written beside it: file name and bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> TakeImageFiles() { return std::move(imageFiles_); }
  const Pieces& Binary() const { return pieces_; }

  // A float accessor of `comps` components per element; min and max when asked.
  int Floats(std::vector<float> data, int comps, bool minMax, int target = TINYGLTF_TARGET_ARRAY_BUFFER) {
    tinygltf::Accessor a;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.count = data.size() / static_cast<size_t>(comps);
    a.type = comps == 1 ? TINYGLTF_TYPE_SCALAR : comps == 2 ? TINYGLTF_TYPE_VEC2 : comps == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC4;
    if (minMax) {
      // Over the finite values: JSON holds no infinity, and a component with
      // none at all is given 0. One pass, without branches, as the lists are long.
      float lo[4] = {INFINITY, INFINITY, INFINITY, INFINITY}, hi[4] = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
      const auto n = static_cast<size_t>(comps);
      for (size_t i = 0; i + n <= data.size(); i += n)
        for (size_t c = 0; c < n && c < 4; ++c) {
          const float x = data[i + c];
          const bool finite = std::fabs(x) <= FLT_MAX;  // false for infinities and NaN
          lo[c] = finite && x < lo[c] ? x : lo[c];
          hi[c] = finite && x > hi[c] ? x : hi[c];
        }
      for (size_t c = 0; c < n && c < 4; ++c) {
        a.minValues.push_back(lo[c] <= hi[c] ? lo[c] : 0);
        a.maxValues.push_back(lo[c] <= hi[c] ? hi[c] : 0);
      }
    }
    a.bufferView = View(std::move(data), target);
    m_.accessors.push_back(std::move(a));
    return static_cast<int>(m_.accessors.size() - 1);
  }
  int Indices(std::vector<uint32_t> idx, uint32_t vertexCount) {
    tinygltf::Accessor a;
    a.count = idx.size();
    if (vertexCount <= 65535) {
      a.bufferView = View(std::vector<uint16_t>(idx.begin(), idx.end()), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    } else {
      a.bufferView = View(std::move(idx), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
      a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    }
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
    for (const MaterialTexture& t : images_.textures)
      if (t.material == number) {
        mat.pbrMetallicRoughness.baseColorTexture.index = Texture(t);
        mat.pbrMetallicRoughness.metallicFactor = 0;
        if (t.alpha == MaterialTexture::Alpha::kBlend) mat.alphaMode = "BLEND";
        if (t.alpha == MaterialTexture::Alpha::kMask) mat.alphaMode = "MASK";
        break;
      }
    m_.materials.push_back(std::move(mat));
    return materials_[number] = static_cast<int>(m_.materials.size() - 1);
  }

 private:
  // The image in the glb, or in a PNG file beside the .gltf; a sampler that
  // repeats it, with its mipmaps where it has them.
  int Texture(const MaterialTexture& t) {
    tinygltf::Image image;
    image.name = t.imageName;
    if (binary_) {
      image.mimeType = "image/png";
      image.bufferView = View(t.png, 0);
    } else {
      std::string name;
      for (char c : t.imageName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      image.uri = images_.fileStem + "-" + std::to_string(t.material) + "-" + name + ".png";
      imageFiles_.emplace_back(image.uri, t.png);
    }
    m_.images.push_back(std::move(image));
    tinygltf::Sampler sampler;
    sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.minFilter = t.mipmaps ? TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR : TINYGLTF_TEXTURE_FILTER_LINEAR;
    sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    m_.samplers.push_back(sampler);
    tinygltf::Texture texture;
    texture.source = static_cast<int>(m_.images.size() - 1);
    texture.sampler = static_cast<int>(m_.samplers.size() - 1);
    m_.textures.push_back(texture);
    return static_cast<int>(m_.textures.size() - 1);
  }

  template <class T>
  int View(std::vector<T> data, int target) {
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteLength = data.size() * sizeof(T);
    v.byteOffset = pieces_.Add(std::move(data));
    if (target) v.target = target;
    m_.bufferViews.push_back(std::move(v));
    return static_cast<int>(m_.bufferViews.size() - 1);
  }
  tinygltf::Model& m_;
  const GltfImages& images_;
  bool binary_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> imageFiles_;
  Pieces pieces_;
  std::map<int32_t, int> materials_;
};

// A list's X, Y and Z as n three-component elements (zeros past its end), and
// its W apart (`usualW` past its end), with whether any W is not `usualW`:
// glTF's positions and normals have no fourth component.
struct SplitW {
  std::vector<float> xyz, w;
  bool wNeeded = false;
};
SplitW Split(const std::vector<Vector4>& list, size_t n, float usualW) {
  SplitW s{std::vector<float>(n * 3, 0.0f), std::vector<float>(n, usualW), false};
  for (size_t i = 0; i < list.size(); ++i) {
    s.xyz[i * 3] = list[i].X, s.xyz[i * 3 + 1] = list[i].Y, s.xyz[i * 3 + 2] = list[i].Z;
    s.w[i] = list[i].W;
    s.wNeeded = s.wNeeded || list[i].W != usualW;
  }
  return s;
}

// A node for one level: its lists as accessors, a primitive per part with
// triangles, and in extras everything else our import needs to restore it.
tinygltf::Node LevelNode(Writer& w, tinygltf::Model& m, const GltfLevel& lv, const MaterialNames& names) {
  // A level read only now is let go of as soon as its node is made.
  LevelGeometry read;
  if (lv.read) read = lv.read();
  const LevelGeometry& g = lv.read ? read : lv.geometry;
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
  ex["tr"] = FloatsValue(tr);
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
  ex["trisHash"] = Value(TrianglesHash(g));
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
      // Each list as the triangles, as an earlier list ("=j") or an earlier
      // list reversed ("~j", as a second index list often is), else its bytes.
      Value::Array lists;
      for (size_t k = 0; k < r.lists.size(); ++k) {
        const auto earlier = r.lists.begin() + static_cast<long>(k);
        const auto same = std::find(r.lists.begin(), earlier, r.lists[k]);
        const auto reversed = std::find_if(r.lists.begin(), earlier, [&](const std::vector<uint8_t>& l) {
          return l.size() == r.lists[k].size() && std::equal(l.rbegin(), l.rend(), r.lists[k].begin());
        });
        if (static_cast<int32_t>(k) == vertexList && trisGiveBack && r.lists[k] == p.vertexIndices)
          lists.push_back(Value(std::string(kTrisList)));
        else if (same != earlier)
          lists.push_back(Value("=" + std::to_string(same - r.lists.begin())));
        else if (reversed != earlier)
          lists.push_back(Value("~" + std::to_string(reversed - r.lists.begin())));
        else
          lists.push_back(Value(Hex(r.lists[k])));
      }
      pe["lists"] = Value(std::move(lists));
    } else {
      pe["sphere"] = FloatsValue(p.sphere);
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
  if (n > 0) {
    tinygltf::Mesh mesh;
    mesh.name = lv.name;
    SplitW pos = Split(g.positions, n, 1);
    std::map<std::string, int> attrs;
    attrs["POSITION"] = w.Floats(std::move(pos.xyz), 3, true);
    Value::Object wAcc;
    if (pos.wNeeded) wAcc["vt"] = Int(w.Floats(std::move(pos.w), 1, false, 0));
    if (!g.normals.empty()) {
      SplitW nm = Split(g.normals, n, 0);
      for (size_t i = g.normals.size(); i < n; ++i) nm.xyz[i * 3 + 2] = 1;  // unit padding
      bool unit = true;
      for (const Vector4& v : g.normals)
        unit = unit && std::fabs(std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z) - 1) < 5e-4;
      if (unit) {
        attrs["NORMAL"] = w.Floats(std::move(nm.xyz), 3, false);
        if (nm.wNeeded) wAcc["nm"] = Int(w.Floats(std::move(nm.w), 1, false, 0));
      } else {
        // Not unit length: glTF's NORMAL cannot hold them, so the list travels whole.
        std::vector<float> all(n * 4, 0.0f);
        std::memcpy(all.data(), g.normals.data(), g.normals.size() * sizeof(Vector4));
        attrs["_NM"] = w.Floats(std::move(all), 4, false);
      }
    }
    if (!g.uv.empty()) {
      std::vector<float> uv(n * 2, 0.0f);
      std::memcpy(uv.data(), g.uv.data(), g.uv.size() * sizeof(Vector2));
      attrs["TEXCOORD_0"] = w.Floats(std::move(uv), 2, false);
    }
    // Each vertex's number, which other programs keep with the vertex (a
    // second UV map): an edit made there comes back onto the vertices it was
    // made to.
    if (n <= kMostCodedVertices) {
      // Programs read a second UV map only behind a first.
      if (!attrs.count("TEXCOORD_0")) attrs["TEXCOORD_0"] = w.Floats(std::vector<float>(n * 2, 0.0f), 2, false);
      std::vector<float> codes(n * 2);
      for (size_t i = 0; i < n; ++i) {
        const auto c = VertexCode(static_cast<uint32_t>(i));
        codes[i * 2] = c[0], codes[i * 2 + 1] = c[1];
      }
      attrs["TEXCOORD_1"] = w.Floats(std::move(codes), 2, false);
    }
    if (!g.dollarN.empty()) {
      std::vector<float> dn(n * 4, 0.0f);
      std::memcpy(dn.data(), g.dollarN.data(), g.dollarN.size() * sizeof(Vector4));
      // Within 0..1 the same accessor serves as vertex colours, so that other programs show it.
      const bool colours = std::all_of(dn.begin(), dn.end(), [](float f) { return f >= 0 && f <= 1; });
      attrs["_N"] = w.Floats(std::move(dn), 4, false);
      if (colours) attrs["COLOR_0"] = attrs["_N"];
    }
    std::vector<std::map<std::string, int>> targets;
    Value::Array targetNames;
    if (!g.damage.empty()) {
      SplitW d = Split(g.damage, n, 0);
      targets.push_back({{"POSITION", w.Floats(std::move(d.xyz), 3, true)}});
      targetNames.push_back(Value(std::string("damage")));
      if (d.wNeeded) wAcc["damage"] = Int(w.Floats(std::move(d.w), 1, false, 0));
    }
    for (size_t a = 0; a < g.animations.size(); ++a) {
      std::vector<float> d(n * 3, 0.0f);
      const auto& list = g.animations[a];
      for (size_t i = 0; i < std::min(list.size(), g.positions.size()); ++i) {
        d[i * 3] = list[i].X - g.positions[i].X;
        d[i * 3 + 1] = list[i].Y - g.positions[i].Y;
        d[i * 3 + 2] = list[i].Z - g.positions[i].Z;
      }
      targets.push_back({{"POSITION", w.Floats(std::move(d), 3, true)}});
      targetNames.push_back(Value("anim " + std::to_string(a + 1)));
    }
    if (!wAcc.empty()) ex["w"] = Value(std::move(wAcc));

    for (size_t i = 0; i < g.parts.size(); ++i) {
      if (tris[i].empty()) continue;
      tinygltf::Primitive prim;
      prim.attributes = attrs;
      prim.indices = w.Indices(std::move(tris[i]), static_cast<uint32_t>(n));
      prim.mode = TINYGLTF_MODE_TRIANGLES;
      prim.material = w.Material(g.parts[i].material.value_or(0), names);
      prim.targets = targets;
      prim.extras = Value(Value::Object{{"part", Int(int64_t(i))}});
      mesh.primitives.push_back(std::move(prim));
    }
    if (!anyTriangles) {
      // A level with lists but no triangle: its vertices as points, so that
      // the lists travel (and show) all the same.
      tinygltf::Primitive prim;
      prim.attributes = attrs;
      prim.mode = TINYGLTF_MODE_POINTS;
      prim.targets = targets;
      prim.extras = Value(Value::Object{{"lists", Int(1)}});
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

// The JSON library hands back a message in place of the text when it cannot
// write a value; nothing is written from it.
void RefuseFailedText(const std::string& text) {
  if (text.empty() || text.front() != '{') throw MeshFormatError("The glTF file could not be laid out.");
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> WriteGltf(const std::vector<GltfObject>& objects,
                                                                    bool asModel, const MaterialNames& names,
                                                                    bool binary, const GltfSink& write,
                                                                    const GltfImages& images) {
  tinygltf::Model m;
  Writer w(m, images, binary);
  tinygltf::Scene scene;
  for (const GltfObject& o : objects) {
    if (asModel) {
      tinygltf::Node parent;
      parent.name = o.name;
      if (o.effect) {
        const GltfEffect& e = *o.effect;
        if (NodeMatrix(e.transform) && e.transform != std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
          parent.matrix.assign(e.transform.begin(), e.transform.end());
        Value::Object fields{{"tr", FloatsValue(e.transform)},  {"unk1", Int(e.unk1)},         {"unk2", Int(e.unk2)},
                             {"glowColor", Int(e.glowColor)},   {"srcColor", Int(e.srcColor)}, {"mirror", Int(e.mirror)},
                             {"info", Int(e.info)}};
        parent.extras = Value(Value::Object{
            {kExtras, Value(Value::Object{{"object", Value(e.objectName)},
                                          {"objectNumber", Int(e.objectNumber)},
                                          {"effect", Value(std::move(fields))}})}});
      }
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
  const Pieces& bin = w.Binary();
  tinygltf::TinyGLTF gltf;
  std::ostringstream out;
  if (!binary) {
    // A .gltf carries its data in the file, as base64.
    if (bin.Size() > 0) m.buffers.emplace_back().data = bin.Joined();
    if (!gltf.WriteGltfSceneToStream(&m, out, true, false)) throw MeshFormatError("The glTF file could not be laid out.");
    const std::string text = out.str();
    RefuseFailedText(text);
    write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return w.TakeImageFiles();
  }
  // A glb: the JSON from the library, the binary chunk straight from the pieces.
  if (!gltf.WriteGltfSceneToStream(&m, out, false, false)) throw MeshFormatError("The glTF file could not be laid out.");
  std::string json = out.str();
  RefuseFailedText(json);
  while (!json.empty() && (json.back() == '\n' || json.back() == ' ')) json.pop_back();
  if (bin.Size() > 0) {
    if (json.empty() || json.back() != '}') throw MeshFormatError("The glTF file could not be laid out.");
    json.insert(json.size() - 1, ",\"buffers\":[{\"byteLength\":" + std::to_string(bin.Size()) + "}]");
  }
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const uint64_t binChunk = (bin.Size() + 3) / 4 * 4;
  const uint64_t total = 12 + 8 + json.size() + (bin.Size() > 0 ? 8 + binChunk : 0);
  if (total > UINT32_MAX) throw MeshFormatError("The model is larger than a glb file can hold (4 GiB).");
  const auto u32 = [](uint64_t v) {
    const auto x = static_cast<uint32_t>(v);
    return std::array<uint8_t, 4>{uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
  };
  const auto put = [&](const std::array<uint8_t, 4>& b) { write(std::span<const uint8_t>(b.data(), b.size())); };
  put({'g', 'l', 'T', 'F'});
  put(u32(2));
  put(u32(total));
  put(u32(json.size()));
  put({'J', 'S', 'O', 'N'});
  write(std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
  if (bin.Size() == 0) return {};
  put(u32(binChunk));
  put({'B', 'I', 'N', 0});
  bin.WriteTo(write);
  static const uint8_t zeros[4] = {};
  write(std::span<const uint8_t>(zeros, binChunk - bin.Size()));
  return {};
}

std::vector<uint8_t> GltfBytes(const std::vector<GltfObject>& objects, bool asModel, const MaterialNames& names,
                               bool binary) {
  std::vector<uint8_t> out;
  WriteGltf(objects, asModel, names, binary,
            [&out](std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); });
  return out;
}
