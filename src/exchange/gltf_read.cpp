// glTF in: every node with a mesh, our own levels restored exactly where they
// are as we wrote them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "core/byte_stream.h"
#include "exchange/gltf_codec.h"
#include "exchange/gltf_extras.h"
#include "exchange/mesh_error.h"
#include "exchange/tiny_gltf.h"
#include "platform/file_io.h"
#include "records/part.h"

namespace {

using tinygltf::Value;
using namespace gltf_extras;

[[noreturn]] void Refuse(const std::string& why) { throw MeshFormatError("Cannot read the glTF file: " + why + "."); }

// ------------------------------------------------------------ outside files

// Buffers named by a uri are read from the glTF's own folder and below, never
// through a path that leaves it (absolute, "..", or a link pointing out), and
// only ordinary files. Whatever is refused is refused alike, so that the
// answer tells nothing about a file outside.
struct Folder {
  std::filesystem::path root;  // canonical; empty: no outside file at all
};

bool Inside(const std::string& path, void* user) {
  const auto* folder = static_cast<const Folder*>(user);
  if (folder->root.empty()) return false;
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
  const std::filesystem::path rel = p.lexically_relative(folder->root);
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return false;
  for (const auto& piece : rel)
    if (piece == "..") return false;
  const std::filesystem::path real = std::filesystem::canonical(p, ec);
  if (ec) return false;
  const std::filesystem::path realRel = real.lexically_relative(folder->root);
  if (realRel.empty() || *realRel.begin() == "..") return false;
  return std::filesystem::is_regular_file(real, ec) && !ec;
}

bool FileExistsInside(const std::string& path, void* user) { return Inside(path, user); }
std::string SamePath(const std::string& path, void*) { return path; }
bool ReadInside(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  if (!Inside(path, user)) {
    if (err) *err = "an outside file cannot be read";
    return false;
  }
  try {
    *out = ReadWholeFile(path);
    return true;
  } catch (const std::exception&) {
    if (err) *err = "an outside file cannot be read";
    return false;
  }
}
bool WriteNothing(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "nothing is written";
  return false;
}

bool IgnoreImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
  return true;
}

// ------------------------------------------------------------ the JSON text

// The most arrays and objects one inside another that a file may hold. Ours
// and Blender's go five deep; the glTF library turns the text into its own
// values by recursion, so a file nested thousands deep would use up the stack.
constexpr int kMostNesting = 256;

// The JSON text of a .gltf, or the first chunk of a glb as far as the file has it.
std::span<const uint8_t> JsonText(const std::vector<uint8_t>& bytes, bool binary) {
  if (!binary) return bytes;
  if (bytes.size() < 20) return {};
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  return std::span(bytes).subspan(20, std::min<size_t>(length, bytes.size() - 20));
}

// The length of the UTF-8 sequence at text[i], or 0 where it is not one:
// cut short, overlong, a surrogate or beyond U+10FFFF.
size_t Utf8Length(std::span<const uint8_t> text, size_t i) {
  const uint8_t c = text[i];
  const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (c > 0xF4 || n == 0 || text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((text[i + k] & 0xC0) != 0x80) return 0;
  const uint8_t d = text[i + 1];
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90))
    return 0;
  return n;
}

// The UTF-16 unit of a \uXXXX escape at text[i], or -1 where there is none.
int EscapedUnit(std::span<const uint8_t> text, size_t i) {
  if (i > text.size() || text.size() - i < 6 || text[i] != '\\' || text[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int c = text[i + k];
    const int d = std::isdigit(c) ? c - '0' : std::isxdigit(c) ? (c | 0x20) - 'a' + 10 : -1;
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// Whether none of the eight bytes at p is a quote, a backslash or beyond ASCII.
bool PlainAscii8(const uint8_t* p) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  uint64_t w;
  std::memcpy(&w, p, 8);
  const auto anyZero = [&](uint64_t x) { return (x - ones) & ~x & highs; };
  return ((w & highs) | anyZero(w ^ (ones * '"')) | anyZero(w ^ (ones * '\\'))) == 0;
}

// Where a number is zero written with an exponent or a run of digits that the
// JSON reader's quick path does not take ("0e-30", "0.000…0" past 20 digits):
// its exact path then asks for the leading zero bits of a zero, which is
// undefined. Such a number is read as a plain 0 of its own length instead,
// the same value.
struct ZeroNumber {
  size_t at, length;
};

// The number at text[i] (a minus or a digit, outside strings): its length, and
// whether it is a zero the reader is not to see as written.
size_t NumberAt(std::span<const uint8_t> text, size_t i, bool& oddZero) {
  size_t end = i, digits = 0;
  bool nonzero = false, exponent = false;
  for (; end < text.size(); ++end) {
    const uint8_t c = text[end];
    if (c >= '0' && c <= '9') {
      if (!exponent) ++digits, nonzero = nonzero || c != '0';
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else if (c != '-' && c != '+' && c != '.') {
      break;
    }
  }
  oddZero = !nonzero && digits > 0 && (exponent || digits > 20);
  return end - i;
}

// Text the JSON reader is not to see: not UTF-8 (nor an escape of half a
// character), or nested too deep. Brackets inside strings do not count; a
// backslash escapes the character after it. Gives the zeros to be read as 0.
std::vector<ZeroNumber> RefuseUnreadableText(std::span<const uint8_t> text) {
  std::vector<ZeroNumber> zeros;
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Strings are most of the text (our extras carry bytes as hex): eight of
    // their characters at a time while none is a quote, a backslash or beyond ASCII.
    while (inString && text.size() - i > 8 && PlainAscii8(text.data() + i)) i += 8;
    const uint8_t c = text[i];
    if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n == 0) Refuse("its JSON text is not UTF-8");
      i += n - 1;
    } else if (inString) {
      if (c == '\\') {
        const int unit = EscapedUnit(text, i);
        if (unit >= 0xDC00 && unit <= 0xDFFF) Refuse("its JSON text is not UTF-8");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const int low = EscapedUnit(text, i + 6);
          if (low < 0xDC00 || low > 0xDFFF) Refuse("its JSON text is not UTF-8");
          i += 6;
        }
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMostNesting)
        Refuse("it nests arrays and objects more than " + std::to_string(kMostNesting) + " deep");
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      bool oddZero = false;
      const size_t length = NumberAt(text, i, oddZero);
      if (oddZero) zeros.push_back({i, length});
      // The glTF library keeps whole numbers in 32 bits and would wrap a
      // larger one into another value before any of our checks sees it.
      const std::string_view number(reinterpret_cast<const char*>(text.data()) + i, length);
      if (number.find_first_of(".eE") == std::string_view::npos) {
        const bool negative = number.front() == '-';
        const std::string_view digits = number.substr(negative ? 1 : 0);
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string_view significant = digits.substr(first);
        const bool beyond = significant.size() > 10 ||
                            (significant.size() == 10 && significant > (negative ? "2147483648" : "2147483647"));
        if (beyond) Refuse("the whole number " + std::string(number.substr(0, 24)) + " is beyond 32 bits");
      }
      i += length - 1;
    }
  }
  return zeros;
}

// The bytes the JSON reader is given: the file's own, once the text is found
// readable, or a copy in `mended` with its odd zeros written as plain ones.
const std::vector<uint8_t>& ReadableBytes(const std::vector<uint8_t>& bytes, bool binary, std::vector<uint8_t>& mended) {
  const std::span<const uint8_t> text = JsonText(bytes, binary);
  const std::vector<ZeroNumber> zeros = RefuseUnreadableText(text);
  if (zeros.empty()) return bytes;
  mended = bytes;
  const size_t start = static_cast<size_t>(text.data() - bytes.data());
  for (const ZeroNumber& z : zeros) {
    uint8_t* at = mended.data() + start + z.at;
    const bool negative = *at == '-';
    std::fill_n(at, z.length, ' ');
    if (negative) *at++ = '-';
    *at = '0';
  }
  return mended;
}

// ------------------------------------------------------------ accessors

// Reads each accessor once, within a budget the file's size sets: a small file
// can name data it does not hold (an accessor without a buffer view is all
// zeros) or the same data over and over, and neither may cost more than an
// honest file of its size.
class Accessors {
 public:
  Accessors(const tinygltf::Model& m, uint64_t inputBytes)
      : m_(m), floatBudget_(4 * inputBytes + (uint64_t{4} << 20)), cornerBudget_(2 * inputBytes + (uint64_t{1} << 20)),
        inputBytes_(inputBytes) {}

  const tinygltf::Accessor& At(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_.accessors.size()) Refuse("an accessor number is out of range");
    return m_.accessors[static_cast<size_t>(index)];
  }

  // An accessor's elements as floats (normalized integers scaled to 0..1 or -1..1).
  const std::vector<float>& Floats(int index, int& comps) {
    const tinygltf::Accessor& a = At(index);
    comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    if (const auto it = floats_.find(index); it != floats_.end()) return it->second;
    return floats_[index] = Read(a, comps);
  }

  // Indices are read as the integers they are: a float holds 32-bit ones exactly only up to 2^24.
  const std::vector<uint32_t>& Indices(int index) {
    if (const auto it = indices_.find(index); it != indices_.end()) return it->second;
    const tinygltf::Accessor& a = At(index);
    const int comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    const Elements e = Locate(a, comps);
    if (comps != 1) Refuse("an index accessor is not scalar");
    if ((a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) ||
        a.normalized)
      Refuse("an index accessor does not hold unsigned integers");
    std::vector<uint32_t>& out = indices_[index];
    out.assign(e.count, 0);
    if (!e.base) return out;
    const auto take = [&]<class T>(T) {
      for (size_t i = 0; i < e.count; ++i) {
        T v;
        std::memcpy(&v, e.base + i * e.stride, sizeof v);
        out[i] = v;
      }
    };
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) take(uint8_t{});
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) take(uint16_t{});
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) take(uint32_t{});
    return out;
  }

  // Bytes of our extras about to be made (index lists given by reference):
  // false beyond what the file's size allows.
  bool TakeBytes(uint64_t bytes) {
    if (bytes / 4 > floatBudget_) return false;
    floatBudget_ -= bytes / 4;
    return true;
  }

  // Triangle corners about to be made: refused beyond what the file's size allows.
  void TakeCorners(uint64_t corners) {
    if (corners > cornerBudget_)
      Refuse("its meshes declare more triangles than a file of " + Thousands(inputBytes_) +
             " bytes holds (its nodes or accessors name the same data over and over, or data it does not have)");
    cornerBudget_ -= corners;
  }

 private:
  // Where an accessor's elements lie, their bounds checked and their values
  // taken from the budget; no base for an accessor without a buffer view
  // (all zeros).
  struct Elements {
    const uint8_t* base = nullptr;
    uint64_t stride = 0, elem = 0;  // bytes from one element to the next; bytes of one element
    size_t count = 0;
    uint64_t values = 0;  // count times components
  };
  Elements Locate(const tinygltf::Accessor& a, int comps) {
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    if (comps <= 0 || csize <= 0) Refuse("an accessor has an unknown type");
    if (a.sparse.isSparse) Refuse("sparse accessors are not supported");
    const uint64_t values = uint64_t(a.count) * uint64_t(comps);
    if (a.count > (uint64_t{1} << 32) || values > floatBudget_)
      Refuse("an accessor declares " + Thousands(a.count) + " elements, more than a file of " +
             Thousands(inputBytes_) + " bytes holds");
    floatBudget_ -= values;
    const uint64_t elem = uint64_t(csize) * uint64_t(comps);
    if (a.bufferView < 0) return {nullptr, 0, elem, a.count, values};
    if (static_cast<size_t>(a.bufferView) >= m_.bufferViews.size()) Refuse("a buffer view number is out of range");
    const tinygltf::BufferView& v = m_.bufferViews[static_cast<size_t>(a.bufferView)];
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m_.buffers.size()) Refuse("a buffer number is out of range");
    const auto& buf = m_.buffers[static_cast<size_t>(v.buffer)].data;
    const uint64_t stride = v.byteStride ? v.byteStride : elem;
    if (v.byteOffset > buf.size() || v.byteLength > buf.size() - v.byteOffset)
      Refuse("a buffer view lies outside its buffer");
    if (a.count > 0) {
      if (a.byteOffset > v.byteLength || elem > v.byteLength - a.byteOffset ||
          (a.count - 1) > (v.byteLength - a.byteOffset - elem) / stride)
        Refuse("an accessor lies outside its buffer view");
    }
    return {buf.data() + v.byteOffset + a.byteOffset, stride, elem, a.count, values};
  }

  std::vector<float> Read(const tinygltf::Accessor& a, int comps) {
    const Elements e = Locate(a, comps);
    const uint64_t values = e.values, elem = e.elem, stride = e.stride;
    const auto csize = static_cast<size_t>(elem) / static_cast<size_t>(comps);
    if (!e.base) return std::vector<float>(values, 0.0f);  // all zeros
    std::vector<float> out(values, 0.0f);
    const uint8_t* base = e.base;
    // Floats end to end, as most writers (and ours) lay them: the bytes as they are.
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == elem) {
      if (values > 0) std::memcpy(out.data(), base, values * sizeof(float));
      return out;
    }
    for (size_t i = 0; i < a.count; ++i) {
      const uint8_t* element = base + i * stride;
      for (int c = 0; c < comps; ++c) {
        const uint8_t* p = element + static_cast<size_t>(c) * csize;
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

  const tinygltf::Model& m_;
  uint64_t floatBudget_, cornerBudget_, inputBytes_;
  std::map<int, std::vector<float>> floats_;
  std::map<int, std::vector<uint32_t>> indices_;
};

Mat4 LocalMatrix(const tinygltf::Node& n) {
  Mat4 m = kIdentity4;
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

// ------------------------------------------------------------ our own extras

std::optional<LevelTag> TagOf(const tinygltf::Node& node) {
  const Value* ex = Get(node.extras, kExtras);
  if (!ex) return std::nullopt;
  try {
    LevelTag tag;
    tag.level = IntOf(Get(*ex, "level"));
    if (const Value* o = Get(*ex, "object"); o && o->IsString()) tag.object = o->Get<std::string>();
    if (const Value* n = Get(*ex, "objectNumber")) tag.objectNumber = IntOf(n);
    if (const Value* tr = Get(*ex, "tr")) tag.transform = FloatsOf<16>(tr);
    // A transform beyond what a float holds places nothing.
    if (tag.transform && !std::ranges::all_of(*tag.transform, [](float f) { return std::isfinite(f); }))
      tag.transform.reset();
    return tag;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// An effect object's node, by our extras.
std::optional<EffectRecord> EffectOf(const tinygltf::Node& node) {
  const Value* ex = Get(node.extras, kExtras);
  const Value* fields = ex ? Get(*ex, "effect") : nullptr;
  if (!fields) return std::nullopt;
  try {
    EffectRecord e;
    if (const Value* o = Get(*ex, "object"); o && o->IsString()) e.objectName = o->Get<std::string>();
    if (const Value* n = Get(*ex, "objectNumber")) e.objectNumber = IntOf(n);
    e.transform = FloatsOf<16>(Get(*fields, "tr"));
    e.unk1 = IntOf(Get(*fields, "unk1")), e.unk2 = IntOf(Get(*fields, "unk2"));
    e.glowColor = IntOf(Get(*fields, "glowColor")), e.srcColor = IntOf(Get(*fields, "srcColor"));
    e.mirror = IntOf(Get(*fields, "mirror")), e.info = IntOf(Get(*fields, "info"));
    return e;
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// The part's values that a level exchange works with, as its record holds them.
void ValuesFromRecord(GeometryPart& p) {
  CByteStream head(p.record->head);
  head.SeekAbs(4);
  p.material = head.ReadInt16();
  head.SeekAbs(8);
  for (float& f : p.sphere) f = head.ReadFloat();
  head.SeekAbs(CPart::kFixedSize - 8);
  const int32_t infos = head.ReadInt32();
  head.SeekAbs(CPart::kFixedSize);
  std::array<bool, 4> seen{};
  for (int32_t i = 0; i < infos; ++i) {
    CPartInfo row;
    row.ReadData(head);
    for (size_t k = 0; k < kRangeRowIds.size(); ++k)
      if (row.Id == kRangeRowIds[k] && !seen[k]) {
        seen[k] = true;
        p.ranges[k] = {row.OffsIndex(), row.Count()};
      }
  }
}

// The triangles of a part's primitive as the part's index bytes, when every
// corner lies within the 256 vertices from its first.
std::optional<std::vector<uint8_t>> IndexBytes(const std::vector<uint32_t>& tris, int64_t base) {
  std::vector<uint8_t> out;
  out.reserve(tris.size());
  for (uint32_t t : tris) {
    const int64_t b = int64_t(t) - base;
    if (b < 0 || b > 255) return std::nullopt;
    out.push_back(static_cast<uint8_t>(b));
  }
  return out;
}

// The corners of a part's whole triangles as vertex numbers of the level.
std::vector<uint32_t> Corners(const GeometryPart& p) {
  std::vector<uint32_t> out;
  for (size_t k = 0; k + 2 < p.vertexIndices.size(); k += 3)
    for (size_t c = 0; c < 3; ++c) out.push_back(static_cast<uint32_t>(int64_t{p.ranges[0][0]} + p.vertexIndices[k + c]));
  return out;
}

// The number of index rows a part's head declares.
size_t RowCount(const std::vector<uint8_t>& head) {
  CByteStream h(head);
  h.SeekAbs(CPart::kFixedSize - 4);
  const int32_t rows = h.ReadInt32();
  return rows < 0 ? SIZE_MAX : static_cast<size_t>(rows);
}

// Our own level, when the node's extras and the mesh still agree with each
// other and with what was written.
bool RestoreExact(const tinygltf::Model& m, Accessors& acc, const tinygltf::Node& node, LevelGeometry& g) {
  const Value* ex = Get(node.extras, kExtras);
  if (!ex) return false;
  try {
    g.transform = FloatsOf<16>(Get(*ex, "tr"));
    if (!std::ranges::all_of(*g.transform, [](float f) { return std::isfinite(f); })) return false;
    g.keepPlaces = true;
    // The parts' spheres are the exported level's: held to the rule as any import's.
    g.checkSpheres = true;
    const Value* counts = Get(*ex, "counts");
    if (!counts || !counts->IsArray() || counts->ArrayLen() != 5) return false;
    std::array<size_t, 5> cnt{};
    for (int i = 0; i < 5; ++i) {
      const int32_t c = IntOf(&counts->Get(i));
      if (c < 0) return false;
      cnt[static_cast<size_t>(i)] = static_cast<size_t>(c);
    }
    if (const Value* lengths = Get(*ex, "lengths")) {
      const Value* entries = Get(*ex, "entries");
      if (!lengths->IsArray() || lengths->ArrayLen() != 5 || !entries || !entries->IsArray() || entries->ArrayLen() != 5)
        return false;
      // A Length only where the level has an entry for the list.
      for (int i = 0; i < 5; ++i)
        if (IntOf(&entries->Get(i)) != 0) {
          // A data entry's Length: at least its records, at most what an entry holds.
          const int32_t length = IntOf(&lengths->Get(i));
          const int64_t records = int64_t(cnt[static_cast<size_t>(i)]) * (i == 3 ? 8 : 16);
          if (length < 1 || length < records || length > kMaxEntryLength) return false;
          g.listLengths[static_cast<size_t>(i)] = length;
        }
    }
    // An empty list of parts is written as nothing at all.
    static const Value kNoParts{Value::Array{}};
    const Value* parts = Get(*ex, "parts");
    if (!parts || parts->Type() == tinygltf::NULL_TYPE) parts = &kNoParts;
    if (!parts->IsArray()) return false;
    const Value* wAcc = Get(*ex, "w");
    std::vector<std::vector<uint32_t>> primTris(parts->ArrayLen());
    std::vector<bool> hasPrim(parts->ArrayLen(), false);
    std::vector<int32_t> primMaterial(parts->ArrayLen(), 0);
    bool usedTris = false;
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
      const std::vector<float>& pos = acc.Floats(posAcc, comps);
      if (comps != 3) return false;
      n = pos.size() / 3;
      if (*std::max_element(cnt.begin(), cnt.end()) != n) return false;
      const auto wList = [&](const char* key) {
        const Value* a = GetIn(wAcc, key);
        return a ? acc.Floats(IntOf(a), comps) : std::vector<float>();
      };
      const std::vector<float> wv = wList("vt");
      g.positions.resize(cnt[0]);
      for (size_t i = 0; i < cnt[0]; ++i)
        g.positions[i] = {pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2], wv.size() == n ? wv[i] : 1.0f};
      if (cnt[1] > 0) {
        if (p0.targets.empty()) return false;
        const auto it = p0.targets[0].find("POSITION");
        if (it == p0.targets[0].end()) return false;
        const std::vector<float>& d = acc.Floats(it->second, comps);
        const std::vector<float> dw = wList("damage");
        if (d.size() != n * 3) return false;
        g.damage.resize(cnt[1]);
        for (size_t i = 0; i < cnt[1]; ++i)
          g.damage[i] = {d[i * 3], d[i * 3 + 1], d[i * 3 + 2], dw.size() == n ? dw[i] : 0.0f};
      }
      if (cnt[2] > 0) {
        if (attr("_NM") >= 0) {
          const std::vector<float>& nm = acc.Floats(attr("_NM"), comps);
          if (nm.size() != n * 4) return false;
          g.normals.resize(cnt[2]);
          std::memcpy(static_cast<void*>(g.normals.data()), nm.data(), cnt[2] * sizeof(Vector4));
        } else {
          if (attr("NORMAL") < 0) return false;
          const std::vector<float>& nm = acc.Floats(attr("NORMAL"), comps);
          const std::vector<float> nw = wList("nm");
          if (nm.size() != n * 3) return false;
          g.normals.resize(cnt[2]);
          for (size_t i = 0; i < cnt[2]; ++i)
            g.normals[i] = {nm[i * 3], nm[i * 3 + 1], nm[i * 3 + 2], nw.size() == n ? nw[i] : 0.0f};
        }
      }
      if (cnt[3] > 0) {
        if (attr("TEXCOORD_0") < 0) return false;
        const std::vector<float>& uv = acc.Floats(attr("TEXCOORD_0"), comps);
        if (uv.size() != n * 2) return false;
        g.uv.resize(cnt[3]);
        std::memcpy(static_cast<void*>(g.uv.data()), uv.data(), cnt[3] * sizeof(Vector2));
      }
      if (cnt[4] > 0) {
        if (attr("_N") < 0) return false;
        const std::vector<float>& dn = acc.Floats(attr("_N"), comps);
        if (dn.size() != n * 4) return false;
        g.dollarN.resize(cnt[4]);
        std::memcpy(static_cast<void*>(g.dollarN.data()), dn.data(), cnt[4] * sizeof(Vector4));
      }
      for (const tinygltf::Primitive& p : mesh.primitives) {
        if (p.attributes != p0.attributes) return false;
        // The points that carry the lists of a level without triangles.
        if (p.mode == TINYGLTF_MODE_POINTS && p.indices < 0 && Get(p.extras, "lists")) continue;
        if (p.indices < 0) return false;
        const int32_t part = IntOf(Get(p.extras, "part"));
        if (part < 0 || static_cast<size_t>(part) >= primTris.size() || hasPrim[static_cast<size_t>(part)]) return false;
        hasPrim[static_cast<size_t>(part)] = true;
        // The material the primitive was written with, by our own number: another one is an edit.
        if (p.material < 0 || static_cast<size_t>(p.material) >= m.materials.size()) return false;
        primMaterial[static_cast<size_t>(part)] =
            IntOf(GetIn(Get(m.materials[static_cast<size_t>(p.material)].extras, kExtras), "material"));
        primTris[static_cast<size_t>(part)] = acc.Indices(p.indices);
      }
    } else if (*std::max_element(cnt.begin(), cnt.end()) != 0) {
      return false;
    }
    // Lists that came back other than they went out (vertices moved in
    // another program that kept their order) are an edit, not our level.
    if (const Value* hash = Get(*ex, "hash");
        hash && (!hash->IsString() || hash->Get<std::string>() != ListsHash(g, hash->Get<std::string>().size() != 16)))
      return false;

    for (size_t i = 0; i < parts->ArrayLen(); ++i) {
      const Value& pe = parts->Get(static_cast<int>(i));
      GeometryPart& p = g.parts.emplace_back();
      if (const Value* head = Get(pe, "head")) {
        // A whole part entry.
        const Value* entry = Get(pe, "entry");
        const Value* lists = Get(pe, "lists");
        if (!head->IsString() || !entry || !entry->IsArray() || entry->ArrayLen() != 4 || !lists || !lists->IsArray())
          return false;
        PartRecord& r = p.record.emplace();
        r.index = IntOf(&entry->Get(0)), r.flags = IntOf(&entry->Get(1));
        if (r.flags < 0 || r.flags > 255) return false;  // an entry's flags are one byte
        r.length = IntOf(&entry->Get(2)), r.count = IntOf(&entry->Get(3));
        r.rank = IntOf(Get(pe, "rank"));
        r.head = FromHex(head->Get<std::string>());
        if (r.head.size() < static_cast<size_t>(CPart::kFixedSize)) return false;
        ValuesFromRecord(p);
        if (hasPrim[i] && primMaterial[i] != p.material) return false;
        // One list per index row, each the entry's Count long and side by
        // side inside the record: checked before any list is made, so that a
        // few bytes of references cannot ask for gigabytes.
        if (lists->ArrayLen() != RowCount(r.head) || r.count < 0 || r.length < 0 || r.length > kMaxEntryLength ||
            r.head.size() > static_cast<size_t>(r.length) ||
            uint64_t(lists->ArrayLen()) * uint64_t(r.count) > uint64_t(r.length) - r.head.size())
          return false;
        if (!acc.TakeBytes(uint64_t(lists->ArrayLen()) * uint64_t(r.count))) return false;
        bool trisUsed = false;
        for (size_t k = 0; k < lists->ArrayLen(); ++k) {
          const Value& l = lists->Get(static_cast<int>(k));
          if (l.IsString() && l.Get<std::string>() == kTrisList) {
            // The part's triangles, as its primitive gives them.
            if (!hasPrim[i] || trisUsed) return false;
            trisUsed = usedTris = true;
            const auto bytes = IndexBytes(primTris[i], p.ranges[0][0]);
            if (!bytes) return false;  // the triangles were changed
            r.lists.push_back(*bytes);
          } else if (l.IsString() && (l.Get<std::string>().rfind('=', 0) == 0 || l.Get<std::string>().rfind('~', 0) == 0)) {
            // "=k": the same bytes as the part's list k; "~k": those bytes reversed.
            const std::string k = l.Get<std::string>().substr(1);
            if (k.empty() || k.size() > 6 || !std::all_of(k.begin(), k.end(), [](char c) { return c >= '0' && c <= '9'; }))
              return false;
            const size_t same = std::stoul(k);
            if (same >= r.lists.size()) return false;
            r.lists.push_back(r.lists[same]);
            if (l.Get<std::string>()[0] == '~') std::reverse(r.lists.back().begin(), r.lists.back().end());
          } else if (l.IsString()) {
            if (l.Get<std::string>().size() != 2 * static_cast<size_t>(r.count)) return false;
            r.lists.push_back(FromHex(l.Get<std::string>()));
          } else {
            return false;
          }
          if (r.lists.back().size() != static_cast<size_t>(r.count)) return false;
        }
        // The lists an exchange works with: the first of each Id.
        CByteStream rows(r.head);
        for (size_t k = r.lists.size(); k-- > 0;) {
          rows.SeekAbs(static_cast<int64_t>(r.head.size() - 8 * (r.lists.size() - k) + 2));
          const int16_t id = rows.ReadInt16();
          if (id == index_ids::kVertexIndices) p.vertexIndices = r.lists[k];
          if (id == index_ids::kSecondIndices) p.secondIndices = r.lists[k];
        }
        // A list kept whole (a partial triangle at its end): the primitive
        // must still be what it gives.
        if (hasPrim[i] && !trisUsed && primTris[i] != Corners(p)) return false;
        continue;
      }
      // The form of earlier versions: the values the ARP format carries.
      p.material = IntOf(Get(pe, "material"));
      if (hasPrim[i] && primMaterial[i] != p.material) return false;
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
        if (hasPrim[i] && primTris[i] != Corners(p)) return false;
      } else {
        if (!hasPrim[i]) return false;
        const auto bytes = IndexBytes(primTris[i], p.ranges[0][0]);
        if (!bytes) return false;
        p.vertexIndices = *bytes;
        usedTris = true;
      }
      if (const Value* si = Get(pe, "secondIndices")) {
        if (!si->IsString()) return false;
        const std::string s = si->Get<std::string>();
        p.secondIndices = s == "same" ? p.vertexIndices : FromHex(s);
      }
    }
    // Triangles the primitives gave back must be the ones that went out: a
    // turned, swapped or moved corner is an edit, not our level.
    if (usedTris) {
      const Value* tris = Get(*ex, "trisHash");
      if (!tris || !tris->IsString() || tris->Get<std::string>() != TrianglesHash(g, tris->Get<std::string>().size() != 16))
        return false;
    }
  } catch (const std::invalid_argument&) {
    return false;
  }
  return true;
}

// ------------------------------------------------------------ any mesh

// The node's triangles in its own space, grouped by material and by the part
// of ours each primitive says it came from.
MeshSoup CollectMesh(const tinygltf::Model& m, Accessors& acc, const tinygltf::Mesh& mesh) {
  MeshSoup soup;
  std::set<std::string> dropped;
  // Which morph target holds the damage offsets: by name, as Blender keeps shape key names.
  int damageTarget = -1;
  // And which hold animation frames ("anim 1" ...), in the order of their numbers.
  std::vector<std::pair<int32_t, int>> frameTargets;
  if (const Value* names = Get(mesh.extras, "targetNames"); names && names->IsArray())
    for (size_t t = 0; t < names->ArrayLen(); ++t) {
      const Value& name = names->Get(static_cast<int>(t));
      if (!name.IsString()) continue;
      const std::string& text = name.Get<std::string>();
      if (text == "damage") damageTarget = static_cast<int>(t);
      if (text.rfind("anim ", 0) == 0 && text.size() <= 8 && text.size() > 5 &&
          std::all_of(text.begin() + 5, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int32_t number = std::stoi(text.substr(5));
        if (number >= 1 && number <= 255 &&
            std::none_of(frameTargets.begin(), frameTargets.end(), [&](const auto& f) { return f.first == number; }))
          frameTargets.emplace_back(number, static_cast<int>(t));
      }
    }
  std::sort(frameTargets.begin(), frameTargets.end());
  for (const auto& f : frameTargets) soup.frames.push_back(f.first);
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
    // What the primitive will make, decided from its declared sizes before any is read.
    const uint64_t declared = p.indices >= 0 ? acc.At(p.indices).count : acc.At(attr("POSITION")).count;
    const uint64_t corners = mode == TINYGLTF_MODE_TRIANGLES ? declared / 3 * 3 : declared < 3 ? 0 : 3 * (declared - 2);
    acc.TakeCorners(corners);
    CheckSoupSize(corners / 3);

    int comps = 0;
    const std::vector<float>& pos = acc.Floats(attr("POSITION"), comps);
    if (comps != 3) Refuse("a POSITION accessor is not three floats");
    const size_t n = pos.size() / 3;
    const auto sameCount = [&](int index, int want) -> const std::vector<float>* {
      if (index < 0) return nullptr;
      int c = 0;
      const std::vector<float>& out = acc.Floats(index, c);
      if (out.size() / static_cast<size_t>(std::max(c, 1)) != n) Refuse("the attributes of a primitive differ in count");
      if (c < want || (c != want && !(want == 4 && c == 3))) Refuse("an attribute has the wrong number of components");
      return &out;
    };
    const std::vector<float>* nm = sameCount(attr("NORMAL"), 3);
    const std::vector<float>* uv = sameCount(attr("TEXCOORD_0"), 2);
    const int dnAcc = attr("_N") >= 0 ? attr("_N") : attr("COLOR_0");
    const std::vector<float>* dn = sameCount(dnAcc, 4);
    const int dnComps = dn ? tinygltf::GetNumComponentsInType(static_cast<uint32_t>(acc.At(dnAcc).type)) : 0;
    const std::vector<float>* dmg = nullptr;
    if (damageTarget >= 0 && static_cast<size_t>(damageTarget) < p.targets.size()) {
      const auto it = p.targets[static_cast<size_t>(damageTarget)].find("POSITION");
      if (it != p.targets[static_cast<size_t>(damageTarget)].end()) dmg = sameCount(it->second, 3);
    }
    const std::vector<float>* codes = sameCount(attr("TEXCOORD_1"), 2);
    // Frames the primitive lacks are taken as no offset.
    std::vector<const std::vector<float>*> frames;
    for (const auto& f : frameTargets) {
      const std::vector<float>* offsets = nullptr;
      if (static_cast<size_t>(f.second) < p.targets.size())
        if (const auto it = p.targets[static_cast<size_t>(f.second)].find("POSITION");
            it != p.targets[static_cast<size_t>(f.second)].end())
          offsets = sameCount(it->second, 3);
      frames.push_back(offsets);
    }
    soup.hasNormals = soup.hasNormals || nm;
    soup.hasUV = soup.hasUV || uv;
    soup.hasDollarN = soup.hasDollarN || dn;
    soup.dollarNFromColours = soup.dollarNFromColours || (dn && attr("_N") < 0);
    soup.hasDamage = soup.hasDamage || dmg;

    std::vector<uint32_t> idx;
    if (p.indices >= 0) {
      idx = acc.Indices(p.indices);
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

    std::string matName;
    std::optional<int32_t> matExtra, origin;
    if (p.material >= 0 && static_cast<size_t>(p.material) < m.materials.size()) {
      const auto& mat = m.materials[static_cast<size_t>(p.material)];
      matName = mat.name;
      if (const Value* e = Get(mat.extras, kExtras)) try {
          matExtra = IntOf(Get(*e, "material"));
        } catch (const std::invalid_argument&) {
        }
    }
    if (const Value* part = Get(p.extras, "part")) try {
        origin = IntOf(part);
      } catch (const std::invalid_argument&) {
      }
    MeshGroup& group = soup.Group(matName, matExtra, origin);
    // Only the vertices the triangles use; primitives often share one set of accessors.
    std::vector<uint32_t> local(n, UINT32_MAX);
    for (uint32_t i : tris) {
      if (local[i] == UINT32_MAX) {
        local[i] = static_cast<uint32_t>(group.vertices.size());
        MeshVertex& v = group.vertices.emplace_back();
        std::copy_n(&pos[i * 3], 3, v.p);
        if (nm) std::copy_n(&(*nm)[i * 3], 3, v.n);
        if (uv) std::copy_n(&(*uv)[i * 2], 2, v.uv);
        if (dn) {
          std::copy_n(&(*dn)[i * static_cast<size_t>(dnComps)], dnComps, v.dollarN);
          if (dnComps == 3) v.dollarN[3] = 1;
        }
        if (dmg) std::copy_n(&(*dmg)[i * 3], 3, v.damage);
        if (codes)
          if (const auto number = VertexNumber((*codes)[i * 2], (*codes)[i * 2 + 1])) {
            v.id = static_cast<int32_t>(*number);
            soup.hasIds = true;
          }
        for (const std::vector<float>* f : frames)
          for (size_t c = 0; c < 3; ++c) group.frameOffsets.push_back(f ? (*f)[i * 3 + c] : 0.0f);
        if (nm) {
          const double l = std::sqrt(double(v.n[0]) * v.n[0] + double(v.n[1]) * v.n[1] + double(v.n[2]) * v.n[2]);
          if (l > 0)
            for (float& c : v.n) c = static_cast<float>(c / l);
        }
      }
      group.indices.push_back(local[i]);
    }
  }
  for (const std::string& d : dropped) soup.warnings.push_back(d + " dropped");
  return soup;
}

struct Walker {
  const tinygltf::Model& m;
  Accessors& acc;
  std::vector<bool> seen;
  std::vector<MeshNode> out;

  void Walk(int index, const Mat4& parent, int depth) {
    if (index < 0 || static_cast<size_t>(index) >= m.nodes.size() || depth > 64 || seen[static_cast<size_t>(index)])
      Refuse("its node hierarchy is damaged");
    // A node has one parent: one reached twice would repeat its whole subtree.
    seen[static_cast<size_t>(index)] = true;
    const tinygltf::Node& node = m.nodes[static_cast<size_t>(index)];
    const Mat4 world = Mul(parent, LocalMatrix(node));
    if (node.mesh >= 0 && static_cast<size_t>(node.mesh) >= m.meshes.size())
      Refuse("a node names a mesh that is not there");
    if (auto effect = EffectOf(node)) {
      MeshNode& mn = out.emplace_back();
      mn.name = node.name;
      mn.world = world;
      mn.effect = std::move(effect);
    }
    // A level of ours without a mesh is a level without lists or parts.
    std::optional<LevelTag> tag = TagOf(node);
    if (node.mesh >= 0 || tag) {
      MeshNode mn;
      mn.name = node.name;
      mn.tag = std::move(tag);
      mn.world = world;
      mn.transformInNode = true;
      // Restored exactly only where the node stands where we put it.
      if (mn.tag && world == WrittenMatrix(mn.tag->transform)) mn.exact = RestoreExact(m, acc, node, mn.geometry);
      if (!mn.exact) mn.geometry = LevelGeometry();
      if (!mn.exact && node.mesh >= 0) mn.soup = CollectMesh(m, acc, m.meshes[static_cast<size_t>(node.mesh)]);
      if (mn.exact || node.mesh >= 0) out.push_back(std::move(mn));
    }
    for (int child : node.children) Walk(child, world, depth + 1);
  }
};

}  // namespace

std::vector<MeshNode> ReadGltf(const std::vector<uint8_t>& bytes, bool binary, const std::string& baseDir) {
  if (bytes.size() > UINT32_MAX) Refuse("it is larger than 4 GiB");
  Folder folder;
  std::string base;
  if (!baseDir.empty()) {
    std::error_code ec;
    folder.root = std::filesystem::canonical(baseDir, ec);
    if (ec) folder.root.clear();
    base = folder.root.string();
  }
  std::vector<uint8_t> mended;
  const std::vector<uint8_t>& read = ReadableBytes(bytes, binary, mended);
  tinygltf::TinyGLTF gltf;
  gltf.SetImageLoader(IgnoreImages, nullptr);
  gltf.SetFsCallbacks({FileExistsInside, SamePath, ReadInside, WriteNothing, &folder});
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = binary ? gltf.LoadBinaryFromMemory(&m, &err, &warn, read.data(), static_cast<unsigned>(read.size()), base)
                         : gltf.LoadASCIIFromString(&m, &err, &warn, reinterpret_cast<const char*>(read.data()),
                                                    static_cast<unsigned>(read.size()), base);
  if (!ok) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '.')) err.pop_back();
    err = err.substr(0, err.find('\n'));
    // The same words whether the file named is there or not, inside or out.
    const std::string notFound = "File not found : ";
    if (err.rfind(notFound, 0) == 0)
      Refuse("its buffer \"" + err.substr(notFound.size()) +
             "\" cannot be read; a glTF file may name only files in its own folder and below");
    Refuse(err.empty() ? std::string("it is not glTF 2.0") : err);
  }
  uint64_t size = bytes.size();
  for (const tinygltf::Buffer& b : m.buffers) size += b.data.size();
  Accessors acc(m, size);
  Walker walker{m, acc, std::vector<bool>(m.nodes.size(), false), {}};
  if (m.scenes.empty()) {
    // Rare: no scene, so every node that is no other's child is a root.
    std::vector<bool> child(m.nodes.size(), false);
    for (const tinygltf::Node& n : m.nodes)
      for (int c : n.children)
        if (c >= 0 && static_cast<size_t>(c) < child.size()) child[static_cast<size_t>(c)] = true;
    for (size_t i = 0; i < m.nodes.size(); ++i)
      if (!child[i]) walker.Walk(static_cast<int>(i), kIdentity4, 0);
  } else {
    const size_t s = m.defaultScene >= 0 && static_cast<size_t>(m.defaultScene) < m.scenes.size() ? static_cast<size_t>(m.defaultScene) : 0;
    for (int r : m.scenes[s].nodes) walker.Walk(r, kIdentity4, 0);
  }
  return std::move(walker.out);
}
