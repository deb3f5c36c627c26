// glTF in: our own level restored exactly, or the triangles of every mesh.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "exchange/gltf_codec.h"
#include "exchange/mesh_error.h"
#include "exchange/tiny_gltf.h"

namespace {

using tinygltf::Value;

constexpr const char* kExtras = "brindle";


[[noreturn]] void Refuse(const std::string& why) { throw MeshFormatError("Cannot read the glTF file: " + why + "."); }

// An accessor's elements as floats (normalized integers scaled to 0..1 or -1..1).
std::vector<float> ReadFloats(const tinygltf::Model& m, int index, int& comps) {
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) Refuse("an accessor number is out of range");
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
  const int csize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  if (comps <= 0 || csize <= 0) Refuse("an accessor has an unknown type");
  if (a.sparse.isSparse) Refuse("sparse accessors are not supported");
  if (a.bufferView < 0) {
    // All zeros; the count alone is not trusted with memory.
    if (a.count > (size_t{1} << 24)) Refuse("an accessor without data claims too many elements");
    return std::vector<float>(a.count * static_cast<size_t>(comps), 0.0f);
  }
  if (static_cast<size_t>(a.bufferView) >= m.bufferViews.size()) Refuse("a buffer view number is out of range");
  const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) Refuse("a buffer number is out of range");
  const auto& buf = m.buffers[static_cast<size_t>(v.buffer)].data;
  const uint64_t elem = uint64_t(csize) * uint64_t(comps);
  const uint64_t stride = v.byteStride ? v.byteStride : elem;
  if (v.byteOffset > buf.size() || v.byteLength > buf.size() - v.byteOffset) Refuse("a buffer view lies outside its buffer");
  if (a.count > 0) {
    if (a.byteOffset > v.byteLength || elem > v.byteLength - a.byteOffset ||
        (a.count - 1) > (v.byteLength - a.byteOffset - elem) / stride)
      Refuse("an accessor lies outside its buffer view");
  }
  std::vector<float> out(a.count * static_cast<size_t>(comps), 0.0f);
  const uint8_t* base = buf.data() + v.byteOffset + a.byteOffset;
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* e = base + i * stride;
    for (int c = 0; c < comps; ++c) {
      const uint8_t* p = e + c * csize;
      float f = 0;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, p, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f = a.normalized ? *p / 255.0f : *p; break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          const auto s = static_cast<int8_t>(*p);
          f = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          uint16_t s;
          std::memcpy(&s, p, 2);
          f = a.normalized ? s / 65535.0f : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          int16_t s;
          std::memcpy(&s, p, 2);
          f = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          uint32_t s;
          std::memcpy(&s, p, 4);
          f = static_cast<float>(s);
          break;
        }
        default: Refuse("an accessor has an unknown component type");
      }
      out[i * static_cast<size_t>(comps) + static_cast<size_t>(c)] = f;
    }
  }
  return out;
}

std::vector<uint32_t> ReadIndices(const tinygltf::Model& m, int index) {
  int comps = 0;
  const std::vector<float> f = ReadFloats(m, index, comps);  // checks the bounds
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  if (comps != 1) Refuse("an index accessor is not scalar");
  if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT || a.bufferView < 0)
    return std::vector<uint32_t>(f.begin(), f.end());
  // 32-bit indices are read again as integers: a float holds them exactly only up to 2^24.
  const tinygltf::BufferView& v = m.bufferViews[static_cast<size_t>(a.bufferView)];
  const uint64_t stride = v.byteStride ? v.byteStride : 4;
  const uint8_t* base = m.buffers[static_cast<size_t>(v.buffer)].data.data() + v.byteOffset + a.byteOffset;
  std::vector<uint32_t> out(a.count);
  for (size_t i = 0; i < a.count; ++i) std::memcpy(&out[i], base + i * stride, 4);
  return out;
}

using Mat4 = std::array<double, 16>;  // column-major, as glTF

Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      r[c * 4 + rr] = s;
    }
  return r;
}

Mat4 LocalMatrix(const tinygltf::Node& n) {
  Mat4 m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (n.matrix.size() == 16) {
    std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
    return m;
  }
  Mat4 t = m, r = m, s = m;
  if (n.translation.size() == 3) t[12] = n.translation[0], t[13] = n.translation[1], t[14] = n.translation[2];
  if (n.rotation.size() == 4) {
    const double x = n.rotation[0], y = n.rotation[1], z = n.rotation[2], w = n.rotation[3];
    r = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
         0, 0, 0, 1};
  }
  if (n.scale.size() == 3) s[0] = n.scale[0], s[5] = n.scale[1], s[10] = n.scale[2];
  return Mul(t, Mul(r, s));
}

std::vector<uint8_t> FromHex(const std::string& s) {
  std::vector<uint8_t> out;
  if (s.size() % 2) Refuse("an index list of the level is damaged");
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    Refuse("an index list of the level is damaged");
  };
  for (size_t i = 0; i < s.size(); i += 2) out.push_back(static_cast<uint8_t>(nib(s[i]) * 16 + nib(s[i + 1])));
  return out;
}

const Value* Get(const Value& v, const char* key) {
  if (!v.IsObject() || !v.Has(key)) return nullptr;
  return &v.Get(key);
}
const Value* GetIn(const Value* v, const char* key) { return v ? Get(*v, key) : nullptr; }
double NumOf(const Value* v) {
  if (!v || !v->IsNumber()) throw std::invalid_argument("number");
  return v->GetNumberAsDouble();
}
int32_t IntOf(const Value* v) {
  const double d = NumOf(v);
  if (d < INT32_MIN || d > INT32_MAX || d != std::floor(d)) throw std::invalid_argument("integer");
  return static_cast<int32_t>(d);
}

template <size_t N>
std::array<float, N> FloatsOf(const Value* v) {
  if (!v || !v->IsArray() || v->ArrayLen() != N) throw std::invalid_argument("array");
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<float>(NumOf(&v->Get(static_cast<int>(i))));
  return out;
}

// Our own level, when the node's extras and the mesh still agree with each other.
bool RestoreExact(const tinygltf::Model& m, const tinygltf::Node& node, LevelGeometry& g) {
  const Value* ex = Get(node.extras, kExtras);
  if (!ex) return false;
  try {
    g.transform = FloatsOf<16>(Get(*ex, "tr"));
    const Value* counts = Get(*ex, "counts");
    if (!counts || !counts->IsArray() || counts->ArrayLen() != 5) return false;
    std::array<size_t, 5> cnt{};
    for (int i = 0; i < 5; ++i) {
      const int32_t c = IntOf(&counts->Get(i));
      if (c < 0) return false;
      cnt[static_cast<size_t>(i)] = static_cast<size_t>(c);
    }
    const Value* parts = Get(*ex, "parts");
    if (!parts || !parts->IsArray()) return false;
    const Value* wAcc = Get(*ex, "w");
    std::vector<std::vector<uint32_t>> primTris(parts->ArrayLen());
    std::vector<bool> hasPrim(parts->ArrayLen(), false);
    size_t n = 0;
    if (node.mesh >= 0) {
      if (static_cast<size_t>(node.mesh) >= m.meshes.size()) return false;
      const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
      if (mesh.primitives.empty()) return false;
      const tinygltf::Primitive& p0 = mesh.primitives[0];
      const auto attr = [&](const char* name) {
        const auto it = p0.attributes.find(name);
        return it == p0.attributes.end() ? -1 : it->second;
      };
      int comps = 0;
      const int posAcc = attr("POSITION");
      if (posAcc < 0) return false;
      const std::vector<float> pos = ReadFloats(m, posAcc, comps);
      n = pos.size() / 3;
      if (*std::max_element(cnt.begin(), cnt.end()) != n) return false;
      std::vector<float> wv;
      if (const Value* a = GetIn(wAcc, "vt")) wv = ReadFloats(m, IntOf(a), comps);
      for (size_t i = 0; i < cnt[0]; ++i)
        g.positions.push_back({pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2], wv.size() == n ? wv[i] : 1.0f});
      if (cnt[1] > 0) {
        if (p0.targets.empty()) return false;
        const auto it = p0.targets[0].find("POSITION");
        if (it == p0.targets[0].end()) return false;
        const std::vector<float> d = ReadFloats(m, it->second, comps);
        std::vector<float> dw;
        if (const Value* a = GetIn(wAcc, "damage")) dw = ReadFloats(m, IntOf(a), comps);
        if (d.size() != n * 3) return false;
        for (size_t i = 0; i < cnt[1]; ++i)
          g.damage.push_back({d[i * 3], d[i * 3 + 1], d[i * 3 + 2], dw.size() == n ? dw[i] : 0.0f});
      }
      if (cnt[2] > 0) {
        if (attr("_NM") >= 0) {
          const std::vector<float> nm = ReadFloats(m, attr("_NM"), comps);
          if (nm.size() != n * 4) return false;
          for (size_t i = 0; i < cnt[2]; ++i) g.normals.push_back({nm[i * 4], nm[i * 4 + 1], nm[i * 4 + 2], nm[i * 4 + 3]});
        } else {
          if (attr("NORMAL") < 0) return false;
          const std::vector<float> nm = ReadFloats(m, attr("NORMAL"), comps);
          std::vector<float> nw;
          if (const Value* a = GetIn(wAcc, "nm")) nw = ReadFloats(m, IntOf(a), comps);
          if (nm.size() != n * 3) return false;
          for (size_t i = 0; i < cnt[2]; ++i)
            g.normals.push_back({nm[i * 3], nm[i * 3 + 1], nm[i * 3 + 2], nw.size() == n ? nw[i] : 0.0f});
        }
      }
      if (cnt[3] > 0) {
        if (attr("TEXCOORD_0") < 0) return false;
        const std::vector<float> uv = ReadFloats(m, attr("TEXCOORD_0"), comps);
        if (uv.size() != n * 2) return false;
        for (size_t i = 0; i < cnt[3]; ++i) g.uv.push_back({uv[i * 2], uv[i * 2 + 1]});
      }
      if (cnt[4] > 0) {
        if (attr("_N") < 0) return false;
        const std::vector<float> dn = ReadFloats(m, attr("_N"), comps);
        if (dn.size() != n * 4) return false;
        for (size_t i = 0; i < cnt[4]; ++i) g.dollarN.push_back({dn[i * 4], dn[i * 4 + 1], dn[i * 4 + 2], dn[i * 4 + 3]});
      }
      for (const tinygltf::Primitive& p : mesh.primitives) {
        if (p.attributes != p0.attributes || p.indices < 0) return false;
        const int32_t part = IntOf(Get(p.extras, "part"));
        if (part < 0 || static_cast<size_t>(part) >= primTris.size() || hasPrim[static_cast<size_t>(part)]) return false;
        hasPrim[static_cast<size_t>(part)] = true;
        primTris[static_cast<size_t>(part)] = ReadIndices(m, p.indices);
      }
    } else if (*std::max_element(cnt.begin(), cnt.end()) != 0) {
      return false;
    }
    for (size_t i = 0; i < parts->ArrayLen(); ++i) {
      const Value& pe = parts->Get(static_cast<int>(i));
      GeometryPart& p = g.parts.emplace_back();
      p.material = IntOf(Get(pe, "material"));
      p.sphere = FloatsOf<4>(Get(pe, "sphere"));
      const Value* ranges = Get(pe, "ranges");
      if (!ranges || !ranges->IsArray() || ranges->ArrayLen() != 4) return false;
      for (int k = 0; k < 4; ++k) {
        const Value& r = ranges->Get(k);
        if (!r.IsArray() || r.ArrayLen() != 2) return false;
        p.ranges[static_cast<size_t>(k)] = {IntOf(&r.Get(0)), IntOf(&r.Get(1))};
      }
      if (const Value* vi = Get(pe, "vertexIndices")) {
        if (!vi->IsString()) return false;
        p.vertexIndices = FromHex(vi->Get<std::string>());
        // The bytes are kept whole (a partial triangle at the end); the
        // primitive must still be what they give.
        if (hasPrim[i]) {
          std::vector<uint32_t> expect;
          for (size_t k = 0; k + 2 < p.vertexIndices.size(); k += 3)
            for (size_t c = 0; c < 3; ++c)
              expect.push_back(static_cast<uint32_t>(int64_t{p.ranges[0][0]} + p.vertexIndices[k + c]));
          if (expect != primTris[i]) return false;
        }
      } else {
        if (!hasPrim[i]) return false;
        const int64_t base = p.ranges[0][0];
        for (uint32_t t : primTris[i]) {
          const int64_t b = int64_t(t) - base;
          if (b < 0 || b > 255) return false;  // the triangles were changed
          p.vertexIndices.push_back(static_cast<uint8_t>(b));
        }
      }
      if (const Value* si = Get(pe, "secondIndices")) {
        if (!si->IsString()) return false;
        const std::string s = si->Get<std::string>();
        p.secondIndices = s == "same" ? p.vertexIndices : FromHex(s);
      }
    }
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

void CollectNode(const tinygltf::Model& m, int index, const Mat4& parent, MeshSoup& soup, int depth,
                 std::set<std::string>& dropped, bool ownMatrix = true) {
  if (index < 0 || static_cast<size_t>(index) >= m.nodes.size() || depth > 64)
    Refuse("its node hierarchy is damaged");
  const tinygltf::Node& node = m.nodes[static_cast<size_t>(index)];
  const Mat4 world = ownMatrix ? Mul(parent, LocalMatrix(node)) : parent;
  if (node.mesh >= 0) {
    if (static_cast<size_t>(node.mesh) >= m.meshes.size()) Refuse("a node names a mesh that is not there");
    const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(node.mesh)];
    // Which morph target holds the damage offsets: by name, as Blender keeps shape key names.
    int damageTarget = -1;
    if (const Value* names = Get(mesh.extras, "targetNames"); names && names->IsArray())
      for (size_t t = 0; t < names->ArrayLen(); ++t)
        if (names->Get(static_cast<int>(t)).IsString() && names->Get(static_cast<int>(t)).Get<std::string>() == "damage")
          damageTarget = static_cast<int>(t);
    // Normals go through the inverse transpose; a mirroring transform turns the triangles over.
    const double* w = world.data();
    const double det = w[0] * (w[5] * w[10] - w[9] * w[6]) - w[4] * (w[1] * w[10] - w[9] * w[2]) +
                       w[8] * (w[1] * w[6] - w[5] * w[2]);
    Mat4 nrm{};
    if (det != 0) {
      // cofactor matrix of the upper 3x3 = det * inverse transpose
      nrm[0] = w[5] * w[10] - w[6] * w[9], nrm[1] = w[6] * w[8] - w[4] * w[10], nrm[2] = w[4] * w[9] - w[5] * w[8];
      nrm[4] = w[2] * w[9] - w[1] * w[10], nrm[5] = w[0] * w[10] - w[2] * w[8], nrm[6] = w[1] * w[8] - w[0] * w[9];
      nrm[8] = w[1] * w[6] - w[2] * w[5], nrm[9] = w[2] * w[4] - w[0] * w[6], nrm[10] = w[0] * w[5] - w[1] * w[4];
    }
    for (const tinygltf::Primitive& p : mesh.primitives) {
      const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        dropped.insert(mode == TINYGLTF_MODE_POINTS ? "points" : "lines");
        continue;
      }
      const auto attr = [&](const char* name) {
        const auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
      };
      if (attr("POSITION") < 0) continue;
      int comps = 0;
      const std::vector<float> pos = ReadFloats(m, attr("POSITION"), comps);
      if (comps != 3) Refuse("a POSITION accessor is not three floats");
      const size_t n = pos.size() / 3;
      const auto sameCount = [&](int acc, int want, std::vector<float>& out) {
        if (acc < 0) return false;
        int c = 0;
        out = ReadFloats(m, acc, c);
        if (out.size() / static_cast<size_t>(std::max(c, 1)) != n) Refuse("the attributes of a primitive differ in count");
        if (c < want) Refuse("an attribute has too few components");
        if (c != want && !(want == 4 && c == 3)) Refuse("an attribute has the wrong number of components");
        if (c == 3 && want == 4) {
          std::vector<float> four(n * 4, 1.0f);
          for (size_t i = 0; i < n; ++i) std::copy_n(&out[i * 3], 3, &four[i * 4]);
          out = std::move(four);
        }
        return true;
      };
      std::vector<float> nm, uv, dn, dmg;
      const bool hasN = sameCount(attr("NORMAL"), 3, nm);
      const bool hasUV = sameCount(attr("TEXCOORD_0"), 2, uv);
      const bool hasDN = sameCount(attr("_N"), 4, dn) || sameCount(attr("COLOR_0"), 4, dn);
      bool hasDmg = false;
      if (damageTarget >= 0 && static_cast<size_t>(damageTarget) < p.targets.size()) {
        const auto it = p.targets[static_cast<size_t>(damageTarget)].find("POSITION");
        if (it != p.targets[static_cast<size_t>(damageTarget)].end()) hasDmg = sameCount(it->second, 3, dmg);
      }
      soup.hasNormals = soup.hasNormals || hasN;
      soup.hasUV = soup.hasUV || hasUV;
      soup.hasDollarN = soup.hasDollarN || hasDN;
      soup.hasDamage = soup.hasDamage || hasDmg;

      std::vector<uint32_t> idx;
      if (p.indices >= 0) {
        idx = ReadIndices(m, p.indices);
      } else {
        idx.resize(n);
        for (size_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
      }
      for (uint32_t i : idx)
        if (i >= n) Refuse("a primitive names a vertex it does not have");
      std::vector<uint32_t> tris;
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        tris.assign(idx.begin(), idx.begin() + static_cast<long>(idx.size() / 3 * 3));
      } else {
        for (size_t k = 2; k < idx.size(); ++k) {
          uint32_t a = mode == TINYGLTF_MODE_TRIANGLE_FAN ? idx[0] : idx[k - 2], b = idx[k - 1], c = idx[k];
          if (mode == TINYGLTF_MODE_TRIANGLE_STRIP && k % 2 == 1) std::swap(a, b);
          tris.insert(tris.end(), {a, b, c});
        }
      }

      MeshGroup* group = nullptr;
      std::string matName;
      std::optional<int32_t> matExtra;
      if (p.material >= 0 && static_cast<size_t>(p.material) < m.materials.size()) {
        const auto& mat = m.materials[static_cast<size_t>(p.material)];
        matName = mat.name;
        if (const Value* e = Get(mat.extras, kExtras)) try {
            matExtra = IntOf(Get(*e, "material"));
          } catch (const std::invalid_argument&) {
          }
      }
      for (MeshGroup& gr : soup.groups)
        if (gr.materialName == matName && gr.materialExtra == matExtra) group = &gr;
      if (!group) {
        soup.groups.push_back({matName, matExtra, {}, {}});
        group = &soup.groups.back();
      }
      const auto base = static_cast<uint32_t>(group->vertices.size());
      for (size_t i = 0; i < n; ++i) {
        MeshVertex v;
        for (int r = 0; r < 3; ++r) {
          v.p[r] = static_cast<float>(w[r] * pos[i * 3] + w[4 + r] * pos[i * 3 + 1] + w[8 + r] * pos[i * 3 + 2] + w[12 + r]);
          if (hasN)
            v.n[r] = static_cast<float>(nrm[r] * nm[i * 3] + nrm[4 + r] * nm[i * 3 + 1] + nrm[8 + r] * nm[i * 3 + 2]);
          if (hasDmg)
            v.damage[r] = static_cast<float>(w[r] * dmg[i * 3] + w[4 + r] * dmg[i * 3 + 1] + w[8 + r] * dmg[i * 3 + 2]);
        }
        if (hasN) {
          const double l = std::sqrt(double(v.n[0]) * v.n[0] + double(v.n[1]) * v.n[1] + double(v.n[2]) * v.n[2]);
          if (l > 0)
            for (float& c : v.n) c = static_cast<float>(c / l);
        }
        if (hasUV) v.uv[0] = uv[i * 2], v.uv[1] = uv[i * 2 + 1];
        if (hasDN) std::copy_n(&dn[i * 4], 4, v.dollarN);
        group->vertices.push_back(v);
      }
      for (size_t k = 0; k + 2 < tris.size(); k += 3) {
        if (det < 0)
          group->indices.insert(group->indices.end(), {base + tris[k], base + tris[k + 2], base + tris[k + 1]});
        else
          group->indices.insert(group->indices.end(), {base + tris[k], base + tris[k + 1], base + tris[k + 2]});
      }
    }
  }
  for (int child : node.children) CollectNode(m, child, world, soup, depth + 1, dropped);
}

bool IgnoreImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

}  // namespace

GltfImport ReadGltf(const std::vector<uint8_t>& bytes, bool binary, const std::string& baseDir) {
  if (bytes.size() > UINT32_MAX) Refuse("it is larger than 4 GiB");
  tinygltf::TinyGLTF gltf;
  gltf.SetImageLoader(IgnoreImages, nullptr);
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = binary ? gltf.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()), baseDir)
                         : gltf.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<unsigned>(bytes.size()), baseDir);
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '.')) err.pop_back();
    const auto nl = err.find('\n');
    Refuse(err.empty() ? std::string("it is not glTF 2.0") : err.substr(0, nl));
  }
  GltfImport out;
  std::vector<int> roots;
  if (m.scenes.empty()) {
    for (size_t i = 0; i < m.nodes.size(); ++i) roots.push_back(static_cast<int>(i));  // rare; takes every node
  } else {
    const size_t s = m.defaultScene >= 0 && static_cast<size_t>(m.defaultScene) < m.scenes.size() ? static_cast<size_t>(m.defaultScene) : 0;
    roots = m.scenes[s].nodes;
  }
  // One level node of our own, written by us and unchanged: restored exactly.
  if (roots.size() == 1 && static_cast<size_t>(roots[0]) < m.nodes.size() && m.nodes[static_cast<size_t>(roots[0])].children.empty()) {
    LevelGeometry g;
    if (RestoreExact(m, m.nodes[static_cast<size_t>(roots[0])], g)) {
      out.exact = true;
      out.geometry = std::move(g);
      return out;
    }
  }
  std::set<std::string> dropped;
  const Mat4 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A level node of ours edited elsewhere: its matrix is still the level's
  // transform, so the vertices stay in the level's own space.
  if (roots.size() == 1 && static_cast<size_t>(roots[0]) < m.nodes.size()) {
    const tinygltf::Node& node = m.nodes[static_cast<size_t>(roots[0])];
    if (const Value* ex = Get(node.extras, kExtras)) try {
        const auto tr = FloatsOf<16>(Get(*ex, "tr"));
        const Mat4 local = LocalMatrix(node);
        bool same = true;
        for (size_t k = 0; k < 16; ++k) same = same && std::fabs(local[k] - tr[k]) <= 1e-4 * (1 + std::fabs(tr[k]));
        if (same) {
          out.transform = tr;
          CollectNode(m, roots[0], identity, out.soup, 0, dropped, false);
          for (const std::string& d : dropped) out.soup.warnings.push_back(d + " dropped");
          return out;
        }
      } catch (const std::invalid_argument&) {
      }
  }
  for (int r : roots) CollectNode(m, r, identity, out.soup, 0, dropped);
  for (const std::string& d : dropped) out.soup.warnings.push_back(d + " dropped");
  return out;
}
