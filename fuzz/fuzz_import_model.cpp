// import-model of a real export-model glb of the demo model, edited: the fuzz
// input is a list of edits made to the file's JSON (our extras: numbers, huge
// and negative ones, strings, hex lists and their words, "=k" references, part
// heads; the glTF structure: accessors, primitives, nodes) and to its binary
// buffer (indices, positions, vertex codes), applied to the parsed file and
// written back as a glb. Imported into a fresh demo document the file is
// either refused with nothing changed, or accepted, and then every level keeps
// the format's geometry rules and the saved image passes every step of check.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/check_file.h"
#include "common/errors.h"
#include "core/host.h"
#include "document/crp_file.h"
#include "exchange/level_rules.h"
#include "exchange/mesh_exchange.h"
#include "fixtures/demo_model.h"
#include "fuzz_input.h"

using nlohmann::json;

namespace {

// A glb taken apart into its JSON and its binary buffer. Edits change either half without
// adjusting the other, so counts and offsets in doc may stop matching bin; WriteGlb recomputes
// just the container's own lengths.
struct Glb {
  json doc;
  std::vector<uint8_t> bin;
};

// Copies instead of casting the pointer because the offset need not be aligned. The caller makes
// sure that four bytes exist at that place.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The first chunk's length stands at byte 12 and its text starts at byte 20. Both chunk lengths
// are used as they stand, so the input must be a well-formed glb of at least 20 bytes, such as the
// exporter's own output.
Glb ParseGlb(const std::vector<uint8_t>& bytes) {
  Glb g;
  const uint32_t jsonLength = Word(bytes, 12);
  g.doc = json::parse(bytes.begin() + 20, bytes.begin() + 20 + jsonLength);
  const size_t binAt = 20 + jsonLength;
  // With a JSON chunk of 1000 bytes the next chunk's head is at 1020 and its data at 1028. A file
  // that ends after the JSON leaves bin empty.
  if (binAt + 8 <= bytes.size()) {
    const uint32_t binLength = Word(bytes, binAt);
    g.bin.assign(bytes.begin() + static_cast<std::ptrdiff_t>(binAt + 8),
                 bytes.begin() + static_cast<std::ptrdiff_t>(binAt + 8 + binLength));
  }
  return g;
}

// Lowest byte first, whatever the host's byte order: 0x46546C67 goes out as 67 6C 54 46, which
// reads "glTF".
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Lengths are taken after padding, so they always agree with what is written. JSON of 1000 bytes
// and a buffer of 200 give a total of 12 + 8 + 1000 + 8 + 200 = 1228.
std::vector<uint8_t> WriteGlb(const Glb& g) {
  // String edits can leave bytes that are not valid UTF-8. The default handler would throw on
  // them, and this call stands outside the loop that catches JSON errors, so such bytes are
  // replaced.
  std::string text = g.doc.dump(-1, ' ', false, json::error_handler_t::replace);
  while (text.size() % 4) text.push_back(' ');
  // Chunks must end on a four-byte boundary. The JSON is padded with spaces, which do not change
  // its meaning, and the buffer with zeros, in a copy so that g stays as it was.
  std::vector<uint8_t> bin = g.bin;
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  PutWord(out, 0x46546C67);  // "glTF"
  PutWord(out, 2);
  PutWord(out, static_cast<uint32_t>(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
  PutWord(out, static_cast<uint32_t>(text.size()));
  PutWord(out, 0x4E4F534A);  // "JSON"
  out.insert(out.end(), text.begin(), text.end());
  // An empty buffer gets no chunk at all, not even a head; the total above leaves out the same 8
  // bytes.
  if (!bin.empty()) {
    PutWord(out, static_cast<uint32_t>(bin.size()));
    PutWord(out, 0x004E4942);  // "BIN"
    out.insert(out.end(), bin.begin(), bin.end());
  }
  return out;
}

// The demo model, its saved image and its export-model glb.
struct Base {
  // The bytes of a save, not the fixture's own: a refused import is judged by comparing another
  // save with these.
  std::vector<uint8_t> image;
  Glb glb;
};

// Built on the first call and kept for the life of the process, since the export is the same for
// every input. Callers get a const reference and copy the glb before they edit it.
const Base& TheBase() {
  static const Base base = [] {
    Base b;
    CCRPFile doc;
    if (!doc.OpenImage(fixtures::BuildCrp(fixtures::DemoSpec()))) std::abort();
    b.image = doc.BuildImage();
    // The process id keeps fuzzers running side by side from overwriting each other's export.
    const std::string path = "/dev/shm/brindle-fuzz-base-" + std::to_string(::getpid()) + ".glb";
    ExportModelFile(path, doc);
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      uint8_t chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      std::fclose(f);
    }
    std::remove(path.c_str());
    // ParseGlb reads the first 20 bytes unchecked. This also stops the run when the export could
    // not be opened, because bytes is then empty.
    if (bytes.size() < 20) std::abort();
    b.glb = ParseGlb(bytes);
    // Writes out the unedited export, once per process, when the variable names a file.
    if (const char* dump = std::getenv("BRINDLE_FUZZ_DUMP_BASE")) {
      if (FILE* f = std::fopen(dump, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    return b;
  }();
  return base;
}

// ------------------------------------------------------------ where the edits go

// A value inside our extras, with the key it stands under ("" in an array).
struct Slot {
  // Points into the parsed document, so it holds only until a container around it changes. For
  // that reason EditExtras collects the slots anew for every edit.
  json* value;
  std::string key;
};

// A container is listed before its contents, so whole objects and arrays can be picked as well as
// single values. {"head": "ab", "list": [1, 2]} gives five slots: the object, head, list and the
// two numbers.
void Collect(json& v, const std::string& key, std::vector<Slot>& out) {
  out.push_back({&v, key});
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it) Collect(it.value(), it.key(), out);
  else if (v.is_array())
    for (json& e : v) Collect(e, "", out);
}

// Every value under a "brindle" key or in a primitive's or mesh's extras.
std::vector<Slot> ExtrasSlots(json& doc) {
  std::vector<Slot> out;
  // The extras value itself becomes a slot too, under the key "extras". Presence is tested before
  // each lookup because operator[] on a json that is not const would add the missing key to the
  // document.
  for (const char* list : {"nodes", "materials", "meshes"}) {
    if (!doc.contains(list) || !doc[list].is_array()) continue;
    for (json& item : doc[list]) {
      if (item.is_object() && item.contains("extras")) Collect(item["extras"], "extras", out);
      if (item.is_object() && item.contains("primitives") && item["primitives"].is_array())
        for (json& p : item["primitives"])
          if (p.is_object() && p.contains("extras")) Collect(p["extras"], "extras", out);
    }
  }
  return out;
}

// Gathers the fitting slots first and draws among them, so a draw cannot miss. With no fit it
// returns null and uses up no input; once the input has run out, the draw gives the first fit.
template <class Pred>
json* Pick(FuzzedDataProvider& in, std::vector<Slot>& slots, Pred pred, std::string* key = nullptr) {
  std::vector<Slot*> fit;
  for (Slot& s : slots)
    if (pred(*s.value, s.key)) fit.push_back(&s);
  if (fit.empty()) return nullptr;
  Slot* s = fit[in.ConsumeIntegralInRange<size_t>(0, fit.size() - 1)];
  if (key) *key = s->key;
  return s->value;
}

// Numbers that sit on the edges of what the reader must range-check.
json EdgeNumber(FuzzedDataProvider& in, const json& old) {
  // The value now, kept small enough that the sums below cannot overflow.
  const int64_t now = old.is_number_integer() ? old.get<int64_t>() % (int64_t{1} << 40) : 0;
  // An old value that is not an integer counts as 0 in the cases built on now, so "now + 1" turns
  // 3.5 into 1.
  switch (in.ConsumeIntegralInRange<int>(0, 20)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return now + 1;
    case 3: return now - 1;
    case 4: return int64_t{2147483647};
    case 5: return int64_t{2147483648};
    case 6: return int64_t{4294967295};
    case 7: return int64_t{4294967296};
    // Looks like the old value to a reader that keeps the low 32 bits: 5 becomes 4294967301, which
    // truncates to 5 again. Adding 65536 below does the same for 16 bits.
    case 8: return int64_t{4294967296} + now;
    case 9: return int64_t{-2147483648LL};
    case 10: return std::numeric_limits<int64_t>::min();
    case 11: return std::numeric_limits<uint64_t>::max();
    case 12: return 9007199254740993.0;
    case 13: return 1e300;
    case 14: return -1e300;
    // Keeps the size but is no longer whole: 7 becomes 7.5.
    case 15: return 0.5 + static_cast<double>(now);
    // Unlike the plain 0 of the first case this stays a floating-point number, and it is written
    // to the file as -0.0.
    case 16: return -0.0;
    case 17: return now * 2;
    case 18: return int64_t{65536} + now;
    case 19: return in.ConsumeIntegral<int32_t>();
    default: return in.ConsumeIntegral<int64_t>();
  }
}

// A 32-bit word written into a hex string (a part head, an index list).
void EditHexWord(FuzzedDataProvider& in, std::string& s) {
  // A word is eight hex digits. Digits left over at the end are never touched, and a shorter
  // string stays as it is: 20 digits hold two words and four spare digits.
  const size_t words = s.size() / 8;
  if (words == 0) return;
  const size_t at = in.ConsumeIntegralInRange<size_t>(0, words - 1) * 8;
  uint32_t old = 0;
  // Digit pairs are bytes, lowest first, so "01020000" is 0x201 = 513. An earlier edit may have
  // put other characters here; strtoul reads a pair like "g0" as 0 where std::stoul would throw.
  for (int i = 0; i < 4; ++i) old |= static_cast<uint32_t>(std::strtoul(s.substr(at + 2 * i, 2).c_str(), nullptr, 16)) << (8 * i);
  uint32_t v;
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: v = old + 1; break;
    // Unsigned, so the sums wrap instead of overflowing: 0 - 1 gives 0xFFFFFFFF.
    case 1: v = old - 1; break;
    case 2: v = 0; break;
    case 3: v = 0xFFFFFFFFu; break;
    case 4: v = 0x7FFFFFF0u; break;
    case 5: v = 0x80000000u; break;
    case 6: v = old * 2; break;
    case 7: v = old + in.ConsumeIntegralInRange<uint32_t>(0, 64); break;
    case 8: v = old ^ (1u << in.ConsumeIntegralInRange<int>(0, 31)); break;
    default: v = in.ConsumeIntegral<uint32_t>(); break;
  }
  static const char* digits = "0123456789abcdef";
  // Written back in the same byte order and in place, so the string keeps its length: 513 + 1 =
  // 514 turns "01020000" into "02020000".
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
    s[at + 2 * i] = digits[b >> 4];
    s[at + 2 * i + 1] = digits[b & 15];
  }
}

// The value must hold a string. The edit works on a copy that replaces the value at the end,
// whichever case was drawn.
void EditString(FuzzedDataProvider& in, json& v) {
  std::string s = v.get<std::string>();
  // Word edits take two of the twelve cases, so they come up twice as often as each other kind.
  switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: EditHexWord(in, s); break;
    case 1: EditHexWord(in, s); break;
    case 2:
      // Lower-case hex digits along with an upper-case one, a letter outside hex and the signs
      // used in references. The upper bound of 19 belongs to the 20 characters of this text;
      // change them together.
      if (!s.empty()) s[in.ConsumeIntegralInRange<size_t>(0, s.size() - 1)] = "0123456789abcdefAg=-"[in.ConsumeIntegralInRange<int>(0, 19)];
      break;
    case 3: s.resize(in.ConsumeIntegralInRange<size_t>(0, s.size())); break;
    // Two digits add a whole byte, one digit leaves the string with half a byte.
    case 4: s += in.ConsumeBool() ? "00" : "0"; break;
    // Small references from "=-2" to "=12", so that negative and near values come up often; the
    // next case draws from the full 64-bit range.
    case 5: s = "=" + std::to_string(in.ConsumeIntegralInRange<int>(-2, 12)); break;
    case 6: s = "=" + std::to_string(in.ConsumeIntegral<int64_t>()); break;
    case 7: s = "same"; break;
    case 8: s.clear(); break;
    case 9: s = s + s; break;
    case 10: {  // a run of words cut out or doubled
      if (s.size() >= 8) {
        // Cuts and doubles fall on word boundaries, so the words that follow stay readable and
        // just their number changes: 16 digits become 8 or 24.
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, s.size() / 8 - 1) * 8;
        if (in.ConsumeBool())
          s.erase(at, 8);
        else
          s.insert(at, s.substr(at, 8));
      }
      break;
    }
    // May hold bytes that are not UTF-8; WriteGlb replaces them when it writes the text.
    default: s = in.ConsumeRandomLengthString(24); break;
  }
  v = s;
}

// Makes at most one change per call. When no slot fits the drawn kind of edit, the document stays
// as it is.
void EditExtras(FuzzedDataProvider& in, json& doc) {
  std::vector<Slot> slots = ExtrasSlots(doc);
  if (slots.empty()) return;
  std::string key;
  // Three of the ten cases go to numbers and two to strings; each other kind of edit has one.
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
    case 1:
    case 2: {
      if (json* v = Pick(in, slots, [](const json& j, const std::string&) { return j.is_number(); })) *v = EdgeNumber(in, *v);
      break;
    }
    case 3:
    case 4: {
      if (json* v = Pick(in, slots, [](const json& j, const std::string&) { return j.is_string(); })) EditString(in, *v);
      break;
    }
    case 5: {  // a part head's word
      if (json* v = Pick(in, slots, [](const json& j, const std::string& k) { return j.is_string() && k == "head"; })) {
        std::string s = v->get<std::string>();
        EditHexWord(in, s);
        *v = s;
      }
      break;
    }
    case 6: {  // an array shortened, lengthened, reordered
      json* v = Pick(in, slots, [](const json& j, const std::string&) { return j.is_array() && !j.empty(); });
      if (!v) break;
      // Both positions are drawn before the kind of change, though removing and appending use just
      // the first. They may be equal, and then the swap changes nothing.
      const size_t i = in.ConsumeIntegralInRange<size_t>(0, v->size() - 1);
      const size_t k = in.ConsumeIntegralInRange<size_t>(0, v->size() - 1);
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: v->erase(i); break;
        case 1: {
          const json copy = (*v)[i];
          v->push_back(copy);
          break;
        }
        case 2: std::swap((*v)[i], (*v)[k]); break;
        default: {
          const json copy = (*v)[k];
          v->insert(v->begin() + static_cast<std::ptrdiff_t>(i), copy);
          break;
        }
      }
      break;
    }
    case 7: {  // a key removed
      json* v = Pick(in, slots, [](const json& j, const std::string&) { return j.is_object() && !j.empty(); });
      if (!v) break;
      auto it = v->begin();
      // A json iterator over an object cannot be moved with +, which throws, so std::advance steps
      // it forward one key at a time.
      std::advance(it, in.ConsumeIntegralInRange<size_t>(0, v->size() - 1));
      v->erase(it);
      break;
    }
    case 8: {  // a value of another place under the same key (another part's head, lists, entry)
      // Array elements have no key to match, and "extras" names the root of each tree, so neither
      // serves as a source.
      json* from = Pick(in, slots, [](const json&, const std::string& k) { return !k.empty() && k != "extras"; }, &key);
      if (!from) break;
      const json copy = *from;
      // The target is drawn among the slots with the same key, the source included, so this may
      // put a value back where it came from.
      if (json* to = Pick(in, slots, [&](const json&, const std::string& k) { return k == key; })) *to = copy;
      break;
    }
    default: {  // a value changed in kind
      // Objects are left out, so a whole extras tree is not lost to this case.
      json* v = Pick(in, slots, [](const json& j, const std::string&) { return !j.is_object(); });
      if (!v) break;
      switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: *v = nullptr; break;
        case 1: *v = json::array(); break;
        case 2: *v = json::object(); break;
        // The value's JSON text as a string: 12 becomes "12", and a string gains quotes inside it.
        // If the string is not valid UTF-8, dump throws and the caller's loop goes on to the next
        // edit.
        case 3: *v = v->dump(); break;
        default: *v = true; break;
      }
      break;
    }
  }
}

// ------------------------------------------------------------ the binary buffer

struct View {
  size_t at = 0;      // where element 0 starts in the buffer
  size_t stride = 0;  // bytes from one element to the next
  size_t comps = 1;
  size_t size = 4;  // bytes of one component
  size_t count = 0;
  int componentType = 0;
  // Set once the last element is known to end inside the buffer. The other fields must not be used
  // for access before that.
  bool ok = false;
};

// Other types, SCALAR among them, count as one component.
size_t Comps(const std::string& type) {
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4") return 4;
  if (type == "MAT4") return 16;
  return 1;
}

// A missing key or a value of the wrong kind throws inside and leaves ok false. Ten VEC3 floats at
// offsets 100 + 24 start at 124 with a stride of 12 and end at 124 + 9 * 12 + 12 = 244, so the
// buffer needs 244 bytes.
View ViewOf(const json& doc, const std::vector<uint8_t>& bin, const json& a) {
  View v;
  try {
    const json& bv = doc.at("bufferViews").at(a.at("bufferView").get<size_t>());
    v.componentType = a.at("componentType").get<int>();
    // glTF's codes: 5126 is float and 5125 a 32-bit unsigned integer, 5123 and 5122 are the 16-bit
    // ones; the rest are taken as single bytes.
    v.size = v.componentType == 5126 || v.componentType == 5125 ? 4 : v.componentType == 5123 || v.componentType == 5122 ? 2 : 1;
    v.comps = Comps(a.value("type", std::string("SCALAR")));
    v.count = a.at("count").get<size_t>();
    v.at = bv.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
    v.stride = bv.value("byteStride", size_t{0});
    // No stride means that the elements are packed without gaps, as glTF defines it.
    if (v.stride == 0) v.stride = v.size * v.comps;
    // Each term within the buffer first, so that the sum cannot wrap.
    v.ok = v.count > 0 && v.at <= bin.size() && v.stride <= bin.size() && v.count <= bin.size() &&
           v.at + (v.count - 1) * v.stride + v.size * v.comps <= bin.size();
  } catch (const json::exception&) {
  }
  return v;
}

// The accessors a mesh primitive uses, by role: 0 indices, 1 POSITION, 2 TEXCOORD_1 (vertex codes), 3 any other.
std::vector<size_t> AccessorsOfRole(const json& doc, int role) {
  // An accessor is listed once for each use, so shared ones are drawn more often. The numbers come
  // from the file and may lie past the end of the accessor list; the caller checks that.
  std::vector<size_t> out;
  // The document is const here, and operator[] with a missing key is undefined on a const json, so
  // each lookup comes after a contains.
  if (!doc.contains("meshes")) return out;
  for (const json& m : doc["meshes"]) {
    if (!m.contains("primitives")) continue;
    for (const json& p : m["primitives"]) {
      if (!p.is_object()) continue;
      if (role == 0 && p.contains("indices") && p["indices"].is_number_unsigned()) out.push_back(p["indices"].get<size_t>());
      if (!p.contains("attributes") || !p["attributes"].is_object()) continue;
      for (auto it = p["attributes"].begin(); it != p["attributes"].end(); ++it) {
        if (!it.value().is_number_unsigned()) continue;
        const bool pos = it.key() == "POSITION", code = it.key() == "TEXCOORD_1";
        if ((role == 1 && pos) || (role == 2 && code) || (role == 3 && !pos && !code)) out.push_back(it.value().get<size_t>());
      }
      // Morph targets carry positions of their own, which count as role 1 as well.
      if (role == 1 && p.contains("targets") && p["targets"].is_array())
        for (const json& t : p["targets"])
          if (t.is_object() && t.contains("POSITION") && t["POSITION"].is_number_unsigned()) out.push_back(t["POSITION"].get<size_t>());
    }
  }
  return out;
}

// Fills the low bytes of a zeroed word, which relies on a little-endian host. Signed components
// are not sign-extended: a byte of 0xFF reads as 255. The range must lie inside the buffer.
uint64_t ReadComp(const std::vector<uint8_t>& bin, size_t at, size_t size) {
  uint64_t v = 0;
  std::memcpy(&v, bin.data() + at, size);
  return v;
}

// Stores the low size bytes of v and drops the rest.
void WriteComp(std::vector<uint8_t>& bin, size_t at, size_t size, uint64_t v) { std::memcpy(bin.data() + at, &v, size); }

void EditBuffer(FuzzedDataProvider& in, Glb& g) {
  // Values 0 to 3 are the roles of AccessorsOfRole; 4 goes past the structure and sets a single
  // byte.
  const int role = in.ConsumeIntegralInRange<int>(0, 4);
  if (role == 4) {  // any byte
    if (!g.bin.empty()) g.bin[in.ConsumeIntegralInRange<size_t>(0, g.bin.size() - 1)] = in.ConsumeIntegral<uint8_t>();
    return;
  }
  const std::vector<size_t> list = AccessorsOfRole(g.doc, role);
  if (list.empty() || !g.doc.contains("accessors")) return;
  const size_t a = list[in.ConsumeIntegralInRange<size_t>(0, list.size() - 1)];
  // An edited primitive can name an accessor that does not exist.
  if (a >= g.doc["accessors"].size()) return;
  const View v = ViewOf(g.doc, g.bin, g.doc["accessors"][a]);
  if (!v.ok) return;
  const size_t i = in.ConsumeIntegralInRange<size_t>(0, v.count - 1);
  const size_t k = in.ConsumeIntegralInRange<size_t>(0, v.count - 1);
  const size_t c = in.ConsumeIntegralInRange<size_t>(0, v.comps - 1);
  // Component c of element i: with a start of 124, a stride of 12 and 4-byte components, i = 2 and
  // c = 1 give 124 + 24 + 4 = 152. The place called other is the same component of element k,
  // which may be the same element.
  const size_t at = v.at + i * v.stride + c * v.size;
  const size_t other = v.at + k * v.stride + c * v.size;
  if (v.componentType == 5126) {
    float f;
    // Copied out and back because edited offsets need not be aligned for a float.
    std::memcpy(&f, g.bin.data() + at, 4);
    float o;
    std::memcpy(&o, g.bin.data() + other, 4);
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0: f = std::nextafter(f, 1e30f); break;
      case 1: f += 0.01f; break;
      case 2: f -= 1.5f; break;
      case 3: f *= 100.0f; break;
      case 4: f = std::numeric_limits<float>::quiet_NaN(); break;
      case 5: f = std::numeric_limits<float>::infinity(); break;
      case 6: f = 1e30f; break;
      case 7: f = o; break;
      case 8: f = -f; break;
      default: f = in.ConsumeFloatingPoint<float>(); break;
    }
    std::memcpy(g.bin.data() + at, &f, 4);
    // Runs after the single component is stored, so that one is shifted as well. A NaN or an
    // infinity set above stays what it is.
    if (in.ConsumeBool()) {  // a whole element moved: every component
      for (size_t cc = 0; cc < v.comps; ++cc) {
        float e;
        std::memcpy(&e, g.bin.data() + v.at + i * v.stride + cc * 4, 4);
        e += 0.125f;
        std::memcpy(g.bin.data() + v.at + i * v.stride + cc * 4, &e, 4);
      }
    }
    return;
  }
  const uint64_t max = v.size == 4 ? 0xFFFFFFFFu : v.size == 2 ? 0xFFFFu : 0xFFu;
  uint64_t x = ReadComp(g.bin, at, v.size);
  const uint64_t o = ReadComp(g.bin, other, v.size);
  switch (in.ConsumeIntegralInRange<int>(0, 8)) {
    case 0: x = o; break;
    case 1: x = x + 1; break;
    case 2: x = x - 1; break;
    case 3: x = max; break;
    case 4: x = v.count; break;
    case 5:  // two elements swapped: a corner, or whole triangles of an index list
      // Element k gets the old value here, and the write at the end puts k's value into i. With
      // several components per element just component c is exchanged.
      WriteComp(g.bin, other, v.size, x);
      x = o;
      break;
    case 6: {  // a triangle's winding flipped
      if (role == 0 && v.comps == 1 && v.count >= 3) {
        const size_t t = (i / 3) * 3;
        const size_t a1 = v.at + (t + 1) * v.stride, a2 = v.at + (t + 2) * v.stride;
        const uint64_t y = ReadComp(g.bin, a1, v.size);
        WriteComp(g.bin, a1, v.size, ReadComp(g.bin, a2, v.size));
        WriteComp(g.bin, a2, v.size, y);
      }
      // Leaves before the final write, which would put the old x back at a corner that has just
      // been swapped.
      return;
    }
    case 7: x = in.ConsumeIntegralInRange<uint64_t>(0, v.count + 4); break;
    default: x = in.ConsumeIntegral<uint64_t>(); break;
  }
  // The mask wraps the result to the component's width: in 16 bits 0 - 1 becomes 65535 and 65535 +
  // 1 becomes 0.
  WriteComp(g.bin, at, v.size, x & max);
}

// ------------------------------------------------------------ the glTF structure

json* PickIn(FuzzedDataProvider& in, json& doc, const char* list) {
  // Tested before the lookups, which would otherwise add the missing key, and before size() - 1,
  // which would wrap on an empty list.
  if (!doc.contains(list) || !doc[list].is_array() || doc[list].empty()) return nullptr;
  return &doc[list][in.ConsumeIntegralInRange<size_t>(0, doc[list].size() - 1)];
}

// One change per call. A part that is missing ends the case early, and one of the wrong kind
// throws a JSON exception, which the caller's loop catches.
void EditStructure(FuzzedDataProvider& in, json& doc) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: {  // an accessor's count or offset
      json* a = PickIn(in, doc, "accessors");
      if (!a) break;
      const char* key = in.ConsumeBool() ? "count" : "byteOffset";
      // An absent key counts as 0, as glTF does for byteOffset.
      const int64_t now = a->value(key, int64_t{0});
      (*a)[key] = in.ConsumeBool() ? now + in.ConsumeIntegralInRange<int64_t>(-3, 3)
                                                              : in.ConsumeIntegral<int64_t>();
      break;
    }
    case 1: {  // a primitive removed or duplicated
      json* m = PickIn(in, doc, "meshes");
      // An earlier edit may have removed the last primitive, and size() - 1 would then wrap to the
      // largest size_t.
      if (!m || !m->contains("primitives") || (*m)["primitives"].empty()) break;
      json& ps = (*m)["primitives"];
      const size_t i = in.ConsumeIntegralInRange<size_t>(0, ps.size() - 1);
      if (in.ConsumeBool())
        ps.erase(i);
      else
        ps.push_back(json(ps[i]));
      break;
    }
    case 2: {  // a primitive given another material, mode or index list
      json* m = PickIn(in, doc, "meshes");
      if (!m || !m->contains("primitives") || (*m)["primitives"].empty()) break;
      json& p = (*m)["primitives"][in.ConsumeIntegralInRange<size_t>(0, (*m)["primitives"].size() - 1)];
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: p["material"] = in.ConsumeIntegralInRange<int>(-1, 8); break;
        // The seven modes glTF defines, from points (0) to a triangle fan (6); 4 is plain
        // triangles.
        case 1: p["mode"] = in.ConsumeIntegralInRange<int>(0, 6); break;
        case 2: p["indices"] = in.ConsumeIntegralInRange<int>(0, 40); break;
        default: p.erase("extras"); break;
      }
      break;
    }
    case 3: {  // an attribute or the morph targets dropped, or an attribute pointed elsewhere
      json* m = PickIn(in, doc, "meshes");
      if (!m || !m->contains("primitives") || (*m)["primitives"].empty()) break;
      json& p = (*m)["primitives"][in.ConsumeIntegralInRange<size_t>(0, (*m)["primitives"].size() - 1)];
      static const char* names[] = {"TEXCOORD_1", "NORMAL", "TEXCOORD_0", "COLOR_0", "POSITION"};
      const char* name = names[in.ConsumeIntegralInRange<int>(0, 4)];
      switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
          if (p.contains("attributes")) p["attributes"].erase(name);
          break;
        case 1: p.erase("targets"); break;
        default:
          // Redirects an attribute the primitive already has, so this case never adds one.
          if (p.contains("attributes") && p["attributes"].contains(name)) p["attributes"][name] = in.ConsumeIntegralInRange<int>(0, 40);
          break;
      }
      break;
    }
    case 4: {  // two nodes' extras swapped
      json* a = PickIn(in, doc, "nodes");
      json* b = PickIn(in, doc, "nodes");
      // Both draws may land on the same node, where a swap would change nothing.
      if (a && b && a != b && a->contains("extras") && b->contains("extras")) std::swap((*a)["extras"], (*b)["extras"]);
      break;
    }
    case 5: {  // a node's extras dropped, its name changed
      json* n = PickIn(in, doc, "nodes");
      if (!n) break;
      if (in.ConsumeBool())
        n->erase("extras");
      else
        (*n)["name"] = in.ConsumeBool() ? (*n).value("name", std::string()) + ".001" : in.ConsumeRandomLengthString(16);
      break;
    }
    case 6: {  // a node moved
      json* n = PickIn(in, doc, "nodes");
      if (n) (*n)["translation"] = json::array({in.ConsumeFloatingPoint<float>(), 0.0, 0.0});
      break;
    }
    case 7: {  // a node's mesh changed
      json* n = PickIn(in, doc, "nodes");
      if (n && n->contains("mesh")) (*n)["mesh"] = in.ConsumeIntegralInRange<int>(0, 12);
      break;
    }
    case 8: {  // a buffer view's length or offset
      json* v = PickIn(in, doc, "bufferViews");
      if (!v) break;
      const char* key = in.ConsumeBool() ? "byteLength" : "byteOffset";
      (*v)[key] = v->value(key, int64_t{0}) + in.ConsumeIntegralInRange<int64_t>(-16, 16);
      break;
    }
    default: {  // one node's mesh carried by two nodes
      json* a = PickIn(in, doc, "nodes");
      json* b = PickIn(in, doc, "nodes");
      // Copies the mesh's number, not the mesh, so both nodes point to the same one. The second
      // node gets a mesh even if it had none.
      if (a && b && a->contains("mesh")) (*b)["mesh"] = (*a)["mesh"];
      break;
    }
  }
}

// Prints the reason first, since the abort is what libFuzzer records as a crash, keeping the
// input. It does not return, so callers need no exit of their own after it.
[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "FINDING: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static host::ScopedMessageHandler quiet(nullptr);
  const Base& base = TheBase();
  FuzzedDataProvider in(data, size);
  // Drawn before the edits so that the import's flags do not depend on how many edits follow. Bit
  // 1 selects the overload, bit 2 its flag or skipUnmatched, and bit 4 counts just with options: 6
  // sets both options, 1 sets neither flag.
  const uint8_t choice = in.ConsumeIntegral<uint8_t>();
  // A copy, because the base serves every later input as well.
  Glb g = base.glb;
  // Empty input makes no edit, so the plain export is imported. The cap bounds the work of one
  // run.
  for (int edits = 0; edits < 16 && in.remaining_bytes() > 0; ++edits) {
    try {
      // Extras get three of the six cases, the buffer two and the structure one.
      switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1:
        case 2: EditExtras(in, g.doc); break;
        case 3:
        case 4: EditBuffer(in, g); break;
        default: EditStructure(in, g.doc); break;
      }
    } catch (const json::exception&) {
      // an edit that met a value an earlier edit made of another kind: left out
    }
  }
  const std::vector<uint8_t> file = WriteGlb(g);
  const std::string path = WriteFuzzInput(file.data(), file.size(), ".glb");
  // Keeps the edited glb for a look at it; each run overwrites the one before.
  if (const char* keep = std::getenv("BRINDLE_FUZZ_KEEP_GLB")) {
    if (FILE* f = std::fopen(keep, "wb")) {
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
  }

  CCRPFile doc;
  if (!doc.OpenImage(base.image)) std::abort();
  std::vector<std::string> report;
  try {
    if (choice & 1) {
      report = ImportModelFile(path, doc, (choice & 2) != 0);
    } else {
      ModelImportOptions options;
      options.skipUnmatched = (choice & 2) != 0;
      options.refuseUnknownMaterials = (choice & 4) != 0;
      report = ImportModelFile(path, doc, options);
    }
  } catch (const BrindleError& e) {
    // Compares whole saves, so a change in any saved byte shows, not just one in the geometry.
    if (doc.BuildImage() != base.image) Finding("a refused import changed the document", e.what());
    return 0;
  } catch (const std::exception& e) {
    // Other standard exceptions count as findings too, even one the importer's libraries throw on
    // a malformed file.
    Finding("the import raised an error that is not ours", e.what());
  }
  // Looks at the document in memory before it is saved, so a broken rule is reported as such and
  // not as a failed save. The first broken rule is enough for the message.
  const std::vector<std::string> broken = ValidateDocumentGeometry(doc);
  if (!broken.empty()) Finding("an accepted import breaks a geometry rule", broken.front());
  std::vector<uint8_t> image;
  try {
    image = doc.BuildImage();
  } catch (const std::exception& e) {
    // Once an import has been accepted, a save that refuses is a finding as well.
    Finding("an accepted import does not save", e.what());
  }
  // Works from the saved bytes, so it judges what a later reader of the file would get.
  const FileCheck c = CheckModelBytes(CSharedBytes::CopyOf(image), false);
  if (c.verdict != FileCheck::Verdict::Ok)
    Finding("check fails the saved image of an accepted import", c.step + ": " + c.reason);
  return 0;
}
