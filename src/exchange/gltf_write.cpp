// glTF out: a node per level, a primitive per part, and in the node's extras
// what our own import needs to restore the level.
#include <algorithm>
#include <cctype>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "core/byte_stream.h"
#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"
#include "exchange/mesh_error.h"
#include "exchange/tiny_gltf.h"
#include "records/part.h"

namespace {

using namespace gltf_extras;

// JSON text written as it is made, with no tree of values in between: the
// writer of a level does not hold its file twice over. A number JSON cannot
// hold (infinity, NaN) is refused; ours never are.
class JsonText {
 public:
  JsonText() : w_(buffer_) {}
  JsonText& Key(std::string_view k) { return Check(w_.Key(k.data(), Length(k.size()))); }
  JsonText& String(std::string_view s) { return Check(w_.String(s.data(), Length(s.size()))); }
  // Whole numbers beyond 32 bits as doubles, as the reader takes them.
  JsonText& Int(int64_t i) {
    return Check(i >= INT32_MIN && i <= INT32_MAX ? w_.Int(static_cast<int>(i)) : w_.Double(static_cast<double>(i)));
  }
  JsonText& Count(uint64_t n) { return Check(w_.Uint64(n)); }
  JsonText& Double(double d) { return Check(w_.Double(d)); }
  JsonText& StartObject() { return Check(w_.StartObject()); }
  JsonText& EndObject() { return Check(w_.EndObject()); }
  JsonText& StartArray() { return Check(w_.StartArray()); }
  JsonText& EndArray() { return Check(w_.EndArray()); }
  // Floats as numbers, or their bytes in hex where a number JSON cannot hold
  // is among them (a level's "tr", a part's "sphere").
  JsonText& Floats(std::span<const float> f) {
    if (!std::ranges::all_of(f, [](float x) { return std::isfinite(x); }))
      return String(Hex(std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size_bytes())));
    StartArray();
    for (float x : f) Double(x);
    return EndArray();
  }
  template <class Range>
  JsonText& Ints(const Range& values) {
    StartArray();
    for (const auto v : values) Int(v);
    return EndArray();
  }
  std::string_view Text() const { return {buffer_.GetString(), buffer_.GetSize()}; }

 private:
  static rapidjson::SizeType Length(size_t n) {
    if (n > UINT32_MAX) throw MeshFormatError("The glTF file could not be laid out.");
    return static_cast<rapidjson::SizeType>(n);
  }
  JsonText& Check(bool ok) {
    if (!ok) throw MeshFormatError("The glTF file could not be laid out.");
    return *this;
  }
  rapidjson::StringBuffer buffer_;
  rapidjson::Writer<rapidjson::StringBuffer> w_;
};

// One of the file's top-level lists: its text so far and how many items it holds.
struct JsonList {
  JsonText text;
  int count = 0;
  JsonList() { text.StartArray(); }
  // Counts the item just written and returns its index.
  int Next() { return count++; }
};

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

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out += digits[v >> shift & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += digits[v >> 18 & 63];
    out += digits[v >> 12 & 63];
    out += two ? digits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The file's lists as they are written, and the binary data they refer to.
class Writer {
 public:
  Writer(const GltfImages& images, bool binary) : images_(images), binary_(binary) {}
  // A .gltf's images, to be written beside it: file name and bytes.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> TakeImageFiles() { return std::move(imageFiles_); }
  const Pieces& Binary() const { return pieces_; }
  JsonList& Meshes() { return meshes_; }
  JsonList& Nodes() { return nodes_; }

  // A float accessor of `comps` components per element; min and max when asked.
  int Floats(std::vector<float> data, int comps, bool minMax, int target = TINYGLTF_TARGET_ARRAY_BUFFER) {
    const size_t count = data.size() / static_cast<size_t>(comps);
    const auto n = static_cast<size_t>(comps);
    float lo[4] = {INFINITY, INFINITY, INFINITY, INFINITY}, hi[4] = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
    if (minMax) {
      // Over the finite values: JSON holds no infinity, and a component with
      // none at all is given 0. One pass, without branches, as the lists are long.
      for (size_t i = 0; i + n <= data.size(); i += n)
        for (size_t c = 0; c < n && c < 4; ++c) {
          const float x = data[i + c];
          const bool finite = std::fabs(x) <= FLT_MAX;  // false for infinities and NaN
          lo[c] = finite && x < lo[c] ? x : lo[c];
          hi[c] = finite && x > hi[c] ? x : hi[c];
        }
    }
    const int view = View(std::move(data), target);
    JsonText& a = accessors_.text;
    a.StartObject().Key("bufferView").Int(view).Key("componentType").Int(TINYGLTF_COMPONENT_TYPE_FLOAT).Key("count").Count(count);
    if (minMax) {
      a.Key("min").StartArray();
      for (size_t c = 0; c < n && c < 4; ++c) a.Double(lo[c] <= hi[c] ? lo[c] : 0);
      a.EndArray().Key("max").StartArray();
      for (size_t c = 0; c < n && c < 4; ++c) a.Double(lo[c] <= hi[c] ? hi[c] : 0);
      a.EndArray();
    }
    a.Key("type").String(comps == 1 ? "SCALAR" : comps == 2 ? "VEC2" : comps == 3 ? "VEC3" : "VEC4").EndObject();
    return accessors_.Next();
  }
  int Indices(std::vector<uint32_t> idx, uint32_t vertexCount) {
    const size_t count = idx.size();
    const bool shorts = vertexCount <= 65535;
    const int view = shorts ? View(std::vector<uint16_t>(idx.begin(), idx.end()), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER)
                            : View(std::move(idx), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    accessors_.text.StartObject()
        .Key("bufferView")
        .Int(view)
        .Key("componentType")
        .Int(shorts ? TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT : TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        .Key("count")
        .Count(count)
        .Key("type")
        .String("SCALAR")
        .EndObject();
    return accessors_.Next();
  }
  int Material(int32_t number, const MaterialNames& names) {
    if (const auto it = materials_.find(number); it != materials_.end()) return it->second;
    const auto n = names.find(number);
    const std::string name = n != names.end() ? n->second : "material " + std::to_string(number);
    const MaterialTexture* texture = nullptr;
    for (const MaterialTexture& t : images_.textures)
      if (t.material == number) {
        texture = &t;
        break;
      }
    const int textureIndex = texture ? Texture(*texture) : -1;
    JsonText& m = materialList_.text;
    m.StartObject();
    if (!name.empty()) m.Key("name").String(name);
    if (texture && texture->alpha == MaterialTexture::Alpha::kBlend) m.Key("alphaMode").String("BLEND");
    if (texture && texture->alpha == MaterialTexture::Alpha::kMask) m.Key("alphaMode").String("MASK");
    if (texture)
      m.Key("pbrMetallicRoughness")
          .StartObject()
          .Key("metallicFactor")
          .Double(0)
          .Key("baseColorTexture")
          .StartObject()
          .Key("index")
          .Int(textureIndex)
          .EndObject()
          .EndObject();
    m.Key("extras").StartObject().Key(kExtras).StartObject().Key("material").Int(number).EndObject().EndObject();
    m.EndObject();
    return materials_[number] = materialList_.Next();
  }

  // The file's JSON: its lists, the scene of `sceneNodes`, and where the
  // binary data goes (`bufferText`, written by the caller).
  std::string Json(const std::vector<int>& sceneNodes, const std::string& bufferText) {
    std::string json = "{";
    json.reserve(bufferText.size() + 256 + accessors_.text.Text().size() + bufferViews_.text.Text().size() +
                 materialList_.text.Text().size() + meshes_.text.Text().size() + nodes_.text.Text().size() +
                 textures_.text.Text().size() + samplers_.text.Text().size() + imageList_.text.Text().size());
    const auto list = [&json](const char* key, JsonList& l) {
      if (l.count == 0) return;
      l.text.EndArray();
      if (json.size() > 1) json += ',';
      json += '"';
      json += key;
      json += "\":";
      json += l.text.Text();
    };
    list("accessors", accessors_);
    json += std::string(json.size() > 1 ? "," : "") + R"("asset":{"generator":"Brindle Yard","version":"2.0"})";
    list("bufferViews", bufferViews_);
    list("materials", materialList_);
    list("meshes", meshes_);
    list("nodes", nodes_);
    JsonText scenes;
    scenes.StartArray().StartObject();
    if (!sceneNodes.empty()) scenes.Key("nodes").Ints(sceneNodes);
    scenes.EndObject().EndArray();
    json += R"(,"scene":0,"scenes":)";
    json += scenes.Text();
    list("textures", textures_);
    list("samplers", samplers_);
    json += bufferText;
    list("images", imageList_);
    json += '}';
    return json;
  }

 private:
  // The image in the glb, or in a PNG file beside the .gltf; a sampler that
  // repeats it, with its mipmaps where it has them.
  int Texture(const MaterialTexture& t) {
    JsonText& image = imageList_.text;
    image.StartObject();
    if (binary_) {
      const int view = View(t.png, 0);
      image.Key("mimeType").String("image/png").Key("bufferView").Int(view);
    } else {
      std::string name;
      for (char c : t.imageName) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      const std::string uri = images_.fileStem + "-" + std::to_string(t.material) + "-" + name + ".png";
      image.Key("uri").String(uri);
      imageFiles_.emplace_back(uri, t.png);
    }
    if (!t.imageName.empty()) image.Key("name").String(t.imageName);
    image.EndObject();
    const int source = imageList_.Next();
    samplers_.text.StartObject()
        .Key("magFilter")
        .Int(TINYGLTF_TEXTURE_FILTER_LINEAR)
        .Key("minFilter")
        .Int(t.mipmaps ? TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR : TINYGLTF_TEXTURE_FILTER_LINEAR)
        .Key("wrapS")
        .Int(TINYGLTF_TEXTURE_WRAP_REPEAT)
        .Key("wrapT")
        .Int(TINYGLTF_TEXTURE_WRAP_REPEAT)
        .EndObject();
    const int sampler = samplers_.Next();
    textures_.text.StartObject().Key("sampler").Int(sampler).Key("source").Int(source).EndObject();
    return textures_.Next();
  }

  template <class T>
  int View(std::vector<T> data, int target) {
    const size_t length = data.size() * sizeof(T);
    const size_t offset = pieces_.Add(std::move(data));
    JsonText& v = bufferViews_.text;
    v.StartObject().Key("buffer").Int(0).Key("byteLength").Count(length);
    if (offset > 0) v.Key("byteOffset").Count(offset);
    if (target) v.Key("target").Int(target);
    v.EndObject();
    return bufferViews_.Next();
  }
  const GltfImages& images_;
  bool binary_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> imageFiles_;
  Pieces pieces_;
  std::map<int32_t, int> materials_;
  JsonList accessors_, bufferViews_, materialList_, meshes_, nodes_, textures_, samplers_, imageList_;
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

constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A node's matrix where glTF takes it and it is not the identity. The matrix
// is stored row by row with the translation in elements 12 to 14, which is
// glTF's column-major order of the same transform.
void Matrix(JsonText& node, const std::array<float, 16>& tr) {
  if (!NodeMatrix(tr) || tr == kIdentity) return;
  node.Key("matrix").StartArray();
  for (float x : tr) node.Double(x);
  node.EndArray();
}

// One part in the level's extras: its material and its record, or its
// sphere, ranges and lists where it has no record. Returns its triangles as
// the level's vertex numbers, or none where a triangle names a vertex the
// accessors do not have.
std::vector<uint32_t> PartExtras(JsonText& x, const GeometryPart& p, size_t n) {
  std::vector<uint32_t> tris;
  const int64_t base = p.ranges[0][0];
  // A primitive only for triangles that name vertices the accessors have.
  bool ok = p.vertexIndices.size() >= 3;
  for (size_t k = 0; ok && k < p.vertexIndices.size(); ++k)
    ok = base + p.vertexIndices[k] >= 0 && static_cast<size_t>(base + p.vertexIndices[k]) < n;
  if (ok) {
    tris.reserve(p.vertexIndices.size() / 3 * 3);
    for (size_t k = 0; k + 2 < p.vertexIndices.size(); k += 3)
      for (size_t c = 0; c < 3; ++c) tris.push_back(static_cast<uint32_t>(base + p.vertexIndices[k + c]));
  }
  // The index bytes travel in the extras where the triangles do not give them back.
  const bool trisGiveBack = ok && p.vertexIndices.size() % 3 == 0;
  x.StartObject();
  if (p.record) {
    const PartRecord& r = *p.record;
    x.Key("entry").Ints(std::array<int64_t, 4>{r.index, r.flags, r.length, r.count});
    x.Key("head").String(Hex(r.head));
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
    x.Key("lists").StartArray();
    for (size_t k = 0; k < r.lists.size(); ++k) {
      const auto earlier = r.lists.begin() + static_cast<long>(k);
      const auto same = std::find(r.lists.begin(), earlier, r.lists[k]);
      const auto reversed = std::find_if(r.lists.begin(), earlier, [&](const std::vector<uint8_t>& l) {
        return l.size() == r.lists[k].size() && std::equal(l.rbegin(), l.rend(), r.lists[k].begin());
      });
      if (static_cast<int32_t>(k) == vertexList && trisGiveBack && r.lists[k] == p.vertexIndices)
        x.String(kTrisList);
      else if (same != earlier)
        x.String("=" + std::to_string(same - r.lists.begin()));
      else if (reversed != earlier)
        x.String("~" + std::to_string(reversed - r.lists.begin()));
      else
        x.String(Hex(r.lists[k]));
    }
    x.EndArray();
    x.Key("material").Int(p.material.value_or(0));
    x.Key("rank").Int(r.rank);
  } else {
    x.Key("material").Int(p.material.value_or(0));
    x.Key("ranges").StartArray();
    for (const auto& r : p.ranges) x.Ints(r);
    x.EndArray();
    if (!p.secondIndices.empty())
      x.Key("secondIndices").String(p.secondIndices == p.vertexIndices ? "same" : Hex(p.secondIndices));
    x.Key("sphere").Floats(p.sphere);
    if (!trisGiveBack) x.Key("vertexIndices").String(Hex(p.vertexIndices));
  }
  x.EndObject();
  return tris;
}

// A primitive's attributes and morph targets, as every primitive of a level shares them.
struct SharedAttributes {
  std::vector<std::pair<const char*, int>> attributes;  // by name, in the order of the names' bytes
  std::vector<int> targets;                              // the POSITION accessor of each target
  void Write(JsonText& prim) const {
    prim.Key("attributes").StartObject();
    for (const auto& [name, accessor] : attributes) prim.Key(name).Int(accessor);
    prim.EndObject();
  }
  void WriteTargets(JsonText& prim) const {
    if (targets.empty()) return;
    prim.Key("targets").StartArray();
    for (int t : targets) prim.StartObject().Key("POSITION").Int(t).EndObject();
    prim.EndArray();
  }
};

// A node for one level: its lists as accessors, a primitive per part with
// triangles, and in extras everything else our import needs to restore it.
// Returns the node's index.
int LevelNode(Writer& w, const GltfLevel& lv, const MaterialNames& names) {
  // A level read only now is let go of as soon as its node is made.
  LevelGeometry read;
  if (lv.read) read = lv.read();
  const LevelGeometry& g = lv.read ? read : lv.geometry;
  const std::array<float, 16> tr = g.transform.value_or(kIdentity);
  const size_t n = std::max({g.positions.size(), g.damage.size(), g.normals.size(), g.uv.size(), g.dollarN.size()});

  JsonText& node = w.Nodes().text;
  node.StartObject();
  Matrix(node, tr);
  if (n > 0) node.Key("mesh").Int(w.Meshes().count);
  // Keys in the order of their bytes, as the reader's own writer kept them.
  node.Key("extras").StartObject().Key(kExtras).StartObject();
  node.Key("counts").Ints(std::array<int64_t, 5>{int64_t(g.positions.size()), int64_t(g.damage.size()),
                                                 int64_t(g.normals.size()), int64_t(g.uv.size()),
                                                 int64_t(g.dollarN.size())});
  // Arrays hold values of one type only: Blender keeps nothing else as it is.
  node.Key("entries").StartArray();
  for (const auto& l : g.listLengths) node.Int(l ? 1 : 0);
  node.EndArray();
  node.Key("hash").String(ListsHash(g));
  node.Key("lengths").StartArray();
  for (const auto& l : g.listLengths) node.Int(l.value_or(0));
  node.EndArray();
  node.Key("level").Int(lv.level);
  node.Key("object").String(lv.objectName);
  node.Key("objectNumber").Int(lv.objectNumber);
  node.Key("parts").StartArray();
  std::vector<std::vector<uint32_t>> tris;
  tris.reserve(g.parts.size());
  for (const GeometryPart& p : g.parts) tris.push_back(PartExtras(node, p, n));
  node.EndArray();
  node.Key("tr").Floats(tr);
  node.Key("trisHash").String(TrianglesHash(g));

  if (n > 0) {
    std::map<std::string_view, int> attrs;
    std::vector<std::pair<const char*, int>> wAcc;  // "damage", "nm", "vt", as they are made
    SplitW pos = Split(g.positions, n, 1);
    attrs["POSITION"] = w.Floats(std::move(pos.xyz), 3, true);
    std::optional<int> vt, nm, damageW;
    if (pos.wNeeded) vt = w.Floats(std::move(pos.w), 1, false, 0);
    if (!g.normals.empty()) {
      SplitW nms = Split(g.normals, n, 0);
      for (size_t i = g.normals.size(); i < n; ++i) nms.xyz[i * 3 + 2] = 1;  // unit padding
      bool unit = true;
      for (const Vector4& v : g.normals)
        unit = unit && std::fabs(std::sqrt(double(v.X) * v.X + double(v.Y) * v.Y + double(v.Z) * v.Z) - 1) < 5e-4;
      if (unit) {
        attrs["NORMAL"] = w.Floats(std::move(nms.xyz), 3, false);
        if (nms.wNeeded) nm = w.Floats(std::move(nms.w), 1, false, 0);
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
    SharedAttributes shared;
    std::vector<std::string> targetNames;
    if (!g.damage.empty()) {
      SplitW d = Split(g.damage, n, 0);
      shared.targets.push_back(w.Floats(std::move(d.xyz), 3, true));
      targetNames.push_back("damage");
      if (d.wNeeded) damageW = w.Floats(std::move(d.w), 1, false, 0);
    }
    for (size_t a = 0; a < g.animations.size(); ++a) {
      std::vector<float> d(n * 3, 0.0f);
      const auto& list = g.animations[a];
      for (size_t i = 0; i < std::min(list.size(), g.positions.size()); ++i) {
        d[i * 3] = list[i].X - g.positions[i].X;
        d[i * 3 + 1] = list[i].Y - g.positions[i].Y;
        d[i * 3 + 2] = list[i].Z - g.positions[i].Z;
      }
      shared.targets.push_back(w.Floats(std::move(d), 3, true));
      targetNames.push_back("anim " + std::to_string(a + 1));
    }
    if (vt || nm || damageW) {
      node.Key("w").StartObject();
      if (damageW) node.Key("damage").Int(*damageW);
      if (nm) node.Key("nm").Int(*nm);
      if (vt) node.Key("vt").Int(*vt);
      node.EndObject();
    }
    for (const auto& [name, accessor] : attrs) shared.attributes.emplace_back(name.data(), accessor);

    // The primitives come after every list's accessor, each with its index
    // accessor and its material as they are first used.
    JsonText& mesh = w.Meshes().text;
    mesh.StartObject().Key("primitives").StartArray();
    bool anyTriangles = false;
    for (size_t i = 0; i < g.parts.size(); ++i) {
      if (tris[i].empty()) continue;
      anyTriangles = true;
      const int indices = w.Indices(std::move(tris[i]), static_cast<uint32_t>(n));
      const int material = w.Material(g.parts[i].material.value_or(0), names);
      mesh.StartObject();
      shared.Write(mesh);
      mesh.Key("indices").Int(indices).Key("material").Int(material).Key("mode").Int(TINYGLTF_MODE_TRIANGLES);
      shared.WriteTargets(mesh);
      mesh.Key("extras").StartObject().Key("part").Int(int64_t(i)).EndObject().EndObject();
    }
    if (!anyTriangles) {
      // A level with lists but no triangle: its vertices as points, so that
      // the lists travel (and show) all the same.
      mesh.StartObject();
      shared.Write(mesh);
      mesh.Key("mode").Int(TINYGLTF_MODE_POINTS);
      shared.WriteTargets(mesh);
      mesh.Key("extras").StartObject().Key("lists").Int(1).EndObject().EndObject();
    }
    mesh.EndArray();
    if (!shared.targets.empty()) {
      mesh.Key("weights").StartArray();
      for (size_t t = 0; t < shared.targets.size(); ++t) mesh.Double(0);
      mesh.EndArray();
    }
    if (!lv.name.empty()) mesh.Key("name").String(lv.name);
    if (!targetNames.empty()) {
      mesh.Key("extras").StartObject().Key("targetNames").StartArray();
      for (const std::string& t : targetNames) mesh.String(t);
      mesh.EndArray().EndObject();
    }
    mesh.EndObject();
    w.Meshes().Next();
  }
  node.EndObject().EndObject();
  if (!lv.name.empty()) node.Key("name").String(lv.name);
  node.EndObject();
  return w.Nodes().Next();
}

// An object's own node, before its levels' nodes: its effect's transform and
// fields where it is an effect, and its children.
int ObjectNode(Writer& w, const GltfObject& o) {
  JsonText& node = w.Nodes().text;
  node.StartObject();
  if (o.effect) {
    const GltfEffect& e = *o.effect;
    Matrix(node, e.transform);
    node.Key("extras").StartObject().Key(kExtras).StartObject();
    node.Key("effect").StartObject();
    node.Key("glowColor").Int(e.glowColor).Key("info").Int(e.info).Key("mirror").Int(e.mirror);
    node.Key("srcColor").Int(e.srcColor).Key("tr").Floats(e.transform).Key("unk1").Int(e.unk1).Key("unk2").Int(e.unk2);
    node.EndObject();
    node.Key("object").String(e.objectName).Key("objectNumber").Int(e.objectNumber);
    node.EndObject().EndObject();
  }
  if (!o.name.empty()) node.Key("name").String(o.name);
  const int at = w.Nodes().count;
  if (!o.levels.empty()) {
    node.Key("children").StartArray();
    for (size_t k = 1; k <= o.levels.size(); ++k) node.Int(at + static_cast<int64_t>(k));
    node.EndArray();
  }
  node.EndObject();
  return w.Nodes().Next();
}

// The same JSON laid out for reading, two blanks an indent.
std::string Indented(std::string_view json) {
  rapidjson::StringBuffer out;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> pretty(out);
  pretty.SetIndent(' ', 2);
  rapidjson::Reader reader;
  rapidjson::MemoryStream in(json.data(), json.size());
  if (!reader.Parse<rapidjson::kParseFullPrecisionFlag>(in, pretty))
    throw MeshFormatError("The glTF file could not be laid out.");
  return std::string(out.GetString(), out.GetSize()) + "\n";
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> WriteGltf(const std::vector<GltfObject>& objects,
                                                                    bool asModel, const MaterialNames& names,
                                                                    bool binary, const GltfSink& write,
                                                                    const GltfImages& images) {
  Writer w(images, binary);
  std::vector<int> scene;
  for (const GltfObject& o : objects) {
    if (asModel) scene.push_back(ObjectNode(w, o));
    for (const GltfLevel& lv : o.levels) {
      const int node = LevelNode(w, lv, names);
      if (!asModel) scene.push_back(node);
    }
  }
  const Pieces& bin = w.Binary();
  if (!binary) {
    // A .gltf carries its data in the file, as base64.
    std::string buffers;
    if (bin.Size() > 0)
      buffers = R"(,"buffers":[{"byteLength":)" + std::to_string(bin.Size()) +
                R"(,"uri":"data:application/octet-stream;base64,)" + Base64(bin.Joined()) + "\"}]";
    const std::string text = Indented(w.Json(scene, buffers));
    write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return w.TakeImageFiles();
  }
  // A glb: the JSON, then the binary chunk straight from the pieces.
  std::string json = w.Json(scene, "");
  if (bin.Size() > 0) json.insert(json.size() - 1, R"(,"buffers":[{"byteLength":)" + std::to_string(bin.Size()) + "}]");
  json.resize((json.size() + 3) / 4 * 4, ' ');
  const uint64_t binChunk = (bin.Size() + 3) / 4 * 4;
  const uint64_t total = 12 + 8 + json.size() + (bin.Size() > 0 ? 8 + binChunk : 0);
  if (total > UINT32_MAX) throw MeshFormatError("The model is larger than a glb file can hold (4 GiB).");
  const auto u32 = [](uint64_t v) {
    const auto x = static_cast<uint32_t>(v);
    return std::array<uint8_t, 4>{uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
  };
  const auto put = [&](const std::array<uint8_t, 4>& b) { write(std::span<const uint8_t>(b.data(), b.size())); };
  // The file's header in one piece, so that a sink can make room for the whole file.
  std::array<uint8_t, 20> header;
  const std::array<uint8_t, 4> words[] = {{'g', 'l', 'T', 'F'}, u32(2), u32(total), u32(json.size()), {'J', 'S', 'O', 'N'}};
  for (size_t i = 0; i < 5; ++i) std::copy(words[i].begin(), words[i].end(), header.begin() + 4 * i);
  write(header);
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
  WriteGltf(objects, asModel, names, binary, [&out](std::span<const uint8_t> b) {
    // A glb's header gives its whole length.
    if (out.empty() && b.size() >= 12 && std::memcmp(b.data(), "glTF", 4) == 0)
      out.reserve(uint32_t{b[8]} | uint32_t{b[9]} << 8 | uint32_t{b[10]} << 16 | uint32_t{b[11]} << 24);
    out.insert(out.end(), b.begin(), b.end());
  });
  return out;
}
