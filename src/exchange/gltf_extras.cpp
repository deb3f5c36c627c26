#include "exchange/gltf_extras.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gltf_extras {

using tinygltf::Value;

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

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s(bytes.size() * 2, '\0');
  char* out = s.data();
  for (uint8_t b : bytes) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 15];
  }
  return s;
}

std::vector<uint8_t> FromHex(const std::string& s) {
  if (s.size() % 2) throw std::invalid_argument("hex");
  // Each character's value, or 16 for one that is no lower-case hex digit.
  static constexpr auto values = [] {
    std::array<uint8_t, 256> v{};
    v.fill(16);
    for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<uint8_t>(c);
    for (int c = 0; c < 6; ++c) v['a' + c] = static_cast<uint8_t>(10 + c);
    return v;
  }();
  std::vector<uint8_t> out(s.size() / 2);
  uint8_t bad = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t hi = values[static_cast<uint8_t>(s[2 * i])], lo = values[static_cast<uint8_t>(s[2 * i + 1])];
    bad |= (hi | lo) & 16;
    out[i] = static_cast<uint8_t>(hi << 4 | (lo & 15));
  }
  if (bad) throw std::invalid_argument("hex");
  return out;
}

bool NodeMatrix(const std::array<float, 16>& m) {
  // The bottom row (elements 3, 7, 11, 15 in glTF's order) is 0 0 0 1 and the
  // three axes are orthogonal and not zero.
  if (!(m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1)) return false;
  double len[3];
  for (int a = 0; a < 3; ++a) {
    len[a] = std::sqrt(double(m[a * 4]) * m[a * 4] + double(m[a * 4 + 1]) * m[a * 4 + 1] + double(m[a * 4 + 2]) * m[a * 4 + 2]);
    if (!(len[a] > 0) || !std::isfinite(len[a])) return false;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      const double dot = double(m[a * 4]) * m[b * 4] + double(m[a * 4 + 1]) * m[b * 4 + 1] + double(m[a * 4 + 2]) * m[b * 4 + 2];
      if (std::fabs(dot) > 1e-4 * len[a] * len[b]) return false;
    }
  return true;
}

Mat4 WrittenMatrix(const std::optional<std::array<float, 16>>& tr) {
  return tr && NodeMatrix(*tr) ? LevelMatrix(*tr) : kIdentity4;
}

namespace {

// Bytes hashed eight at a time: multiply, then fold the high bits down, so
// that every bit of a word reaches every bit of the hash. The words go to four
// lanes in turn, which the processor works on side by side (or to one lane, as
// earlier versions of the lists' hash had it).
class WordHash {
 public:
  explicit WordHash(bool fourLanes) : lanes_(fourLanes ? 4 : 1) {}

  // Whole words only; a tail shorter than a word is left out (see AddBytes).
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    if (lanes_ == 4) {
      for (; i + 8 <= n && k_ % 4; i += 8, ++k_) h_[k_ % 4] = Mix(h_[k_ % 4], Word(p + i));
      for (; i + 32 <= n; i += 32, k_ += 4) {
        h_[0] = Mix(h_[0], Word(p + i));
        h_[1] = Mix(h_[1], Word(p + i + 8));
        h_[2] = Mix(h_[2], Word(p + i + 16));
        h_[3] = Mix(h_[3], Word(p + i + 24));
      }
    }
    for (; i + 8 <= n; i += 8, ++k_) h_[k_ % lanes_] = Mix(h_[k_ % lanes_], Word(p + i));
  }
  // Any number of bytes, after their count: the tail goes as a word padded with zeros.
  void AddBytes(std::span<const uint8_t> bytes) {
    const uint64_t n = bytes.size();
    Add(&n, sizeof n);
    Add(bytes.data(), n);
    if (const size_t tail = n % 8) {
      uint8_t last[8] = {};
      std::memcpy(last, bytes.data() + n - tail, tail);
      Add(last, sizeof last);
    }
  }
  // 32 hex digits (16 with one lane).
  std::string Digest() const {
    const uint64_t out[2] = {lanes_ == 4 ? Mix(Mix(h_[0], h_[1]), k_) : h_[0], Mix(Mix(h_[2], h_[3]), k_)};
    uint8_t bytes[16];
    for (size_t b = 0; b < sizeof bytes; ++b) bytes[b] = static_cast<uint8_t>(out[b / 8] >> (56 - 8 * (b % 8)));
    return Hex(std::span<const uint8_t>(bytes, lanes_ == 4 ? 16 : 8));
  }

 private:
  static uint64_t Mix(uint64_t x, uint64_t w) {
    x = (x ^ w) * 0x9E3779B97F4A7C15ULL;
    return x ^ (x >> 29);
  }
  static uint64_t Word(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  uint64_t h_[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0xf29ce484222325cbULL, 0x222325cbf29ce484ULL};
  uint64_t k_ = 0;  // words so far
  uint64_t lanes_;
};

}  // namespace

std::string ListsHash(const LevelGeometry& g, bool fourLanes) {
  // Over the counts and records of the five lists (every record is a whole number of words).
  WordHash h(fourLanes);
  const auto list = [&](const auto& v) {
    const uint64_t n = v.size();
    h.Add(&n, sizeof n);
    h.Add(v.data(), v.size() * sizeof(v[0]));
  };
  list(g.positions);
  list(g.damage);
  list(g.normals);
  list(g.uv);
  list(g.dollarN);
  return h.Digest();
}

std::string TrianglesHash(const LevelGeometry& g, bool words) {
  if (words) {
    WordHash h(true);
    const uint64_t parts = g.parts.size();
    h.Add(&parts, sizeof parts);
    for (const GeometryPart& p : g.parts) h.AddBytes(p.vertexIndices);
    return h.Digest();
  }
  // Earlier versions: FNV-1a a byte at a time.
  uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ULL; };
  const auto addCount = [&add](uint64_t n) {
    for (int k = 0; k < 8; ++k) add(static_cast<uint8_t>(n >> (8 * k)));
  };
  addCount(g.parts.size());
  for (const GeometryPart& p : g.parts) {
    addCount(p.vertexIndices.size());
    for (uint8_t b : p.vertexIndices) add(b);
  }
  uint8_t bytes[8];
  for (size_t b = 0; b < sizeof bytes; ++b) bytes[b] = static_cast<uint8_t>(h >> (56 - 8 * b));
  return Hex(bytes);
}

}  // namespace gltf_extras
