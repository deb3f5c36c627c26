/*
 * Turns ARP bytes into a LevelGeometry and back, with reader and writer following the same field
 * order. On import the whole file is loaded, its first four bytes are compared, and everything is
 * parsed into one LevelGeometry before the object is touched; only then does the level code get
 * it. Counts and lengths are checked against the bytes left before memory is set aside for them.
 * What is refused here goes out as ArpFormatError through Refuse. On export the bytes are built in
 * memory first and written to disk in one call.
 */
#include "exchange/arp_file.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "core/matrix.h"
#include "core/raw_data.h"
#include "core/vectors.h"
#include "platform/file_io.h"
#include "exchange/level_geometry.h"

namespace {

constexpr const char* kNotArp = "Not a valid Arp file!";
constexpr char kMagic[4] = {'A', 'R', 'P', '0'};
constexpr int64_t kNameOffset = 4;
constexpr size_t kNameSize = 28;

// Material, bounding sphere, four ranges and the two index list lengths.
constexpr uint64_t kMinPartRecord = 4 + 16 + 4 * 8 + 4 + 4;

[[noreturn]] void Refuse(const std::string& why) { throw ArpFormatError(std::string(kNotArp) + " (" + why + ")"); }

// Reads through the stream and says what was being read when the file ends.
class ArpReader {
 public:
  explicit ArpReader(std::vector<uint8_t> bytes) : file_(std::move(bytes)) {}

  // What the next reads are for, in the words of "the file ends before ...".
  void Expect(std::string what) { what_ = std::move(what); }
  // Expect must have been called first, as its words end the message: "before its normals count"
  // gives "the file ends before its normals count".
  void Require(uint64_t n) {
    if (n > file_.Remaining()) Refuse("the file ends " + what_);
  }
  int32_t Int32() {
    Require(4);
    return file_.ReadInt32();
  }
  float Float() {
    Require(4);
    return file_.ReadFloat();
  }
  template <class Record>
  std::vector<Record> List(const char* what) {
    Expect(std::string("before its ") + what + " count");
    const int32_t n = Int32();
    // A count below 1 means no records.
    if (n < 1) return {};
    Expect("before its " + std::to_string(n) + " " + what);
    // Multiplied in 64 bits, so a huge count cannot wrap to a small size and pass. The records are
    // then copied as they lie in memory, so Record's layout must be the file's layout.
    Require(static_cast<uint64_t>(n) * sizeof(Record));
    std::vector<Record> records(static_cast<size_t>(n));
    file_.ReadBlock(records.data(), records.size() * sizeof(Record));
    return records;
  }
  // Sets no Expect of its own, so a short file is reported with the caller's "inside part ...".
  // Unlike in List, a negative length is refused here; zero gives an empty list.
  std::vector<uint8_t> Bytes(size_t i, const char* what) {
    const int32_t n = Int32();
    if (n < 0)
      Refuse("part " + std::to_string(i) + " gives its " + what + " a length of " + std::to_string(n) + " bytes");
    Require(static_cast<uint64_t>(n));
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (n > 0) file_.ReadBlock(bytes.data(), bytes.size());
    return bytes;
  }
  CByteStream& Stream() { return file_; }

 private:
  CByteStream file_;
  std::string what_;
};

std::vector<uint8_t> ReadArpBytes(const std::string& Filename) {
  try {
    return ReadWholeFile(Filename);
  } catch (const IoError& e) {
    std::string why = e.what();
    // The text lands inside brackets after kNotArp, so its capital is lowered.
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
    Refuse(why);
  }
}

LevelGeometry ReadContent(std::vector<uint8_t> bytes) {
  // The size is tested first, so that memcmp does not read past the end of a very short file.
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    Refuse("it does not begin with \"ARP0\"");
  ArpReader in(std::move(bytes));
  LevelGeometry g;
  in.Expect("before its transform");
  in.Require(kNameOffset + kNameSize + 64 - sizeof kMagic);
  // 4 + 28 puts the sixteen transform floats at byte 32.
  in.Stream().SeekAbs(kNameOffset + kNameSize);  // the name is for people; the import ignores it
  std::array<float, 16> m{};
  for (float& f : m) f = in.Float();
  g.transform = m;
  g.positions = in.List<Vector4>("vertex positions");
  g.damage = in.List<Vector4>("damage offsets");
  g.normals = in.List<Vector4>("normals");
  g.uv = in.List<Vector2>("texture coordinates");
  g.dollarN = in.List<Vector4>("\"$n\" vectors");
  in.Expect("before its part count");
  const int32_t np = in.Int32();
  if (np < 0) Refuse("its part count is " + std::to_string(np));
  in.Expect("before its " + std::to_string(np) + " parts");
  // A part takes at least 60 bytes, so 10 parts need 600. Checking this before kMaxParts reports a
  // damaged, huge count as a file that ends early. The negative test above must come first, or the
  // cast would make the count enormous.
  in.Require(static_cast<uint64_t>(np) * kMinPartRecord);
  if (np > kMaxParts)
    Refuse("it has " + std::to_string(np) + " parts; a level holds at most " + std::to_string(kMaxParts));
  g.parts.resize(static_cast<size_t>(np));
  for (size_t i = 0; i < g.parts.size(); ++i) {
    GeometryPart& p = g.parts[i];
    in.Expect("inside part " + std::to_string(i));
    p.material = in.Int32();
    for (float& f : p.sphere) f = in.Float();
    // Braces evaluate left to right, which keeps the two reads in file order.
    for (auto& r : p.ranges) r = {in.Int32(), in.Int32()};
    p.vertexIndices = in.Bytes(i, "vertex index list");
    p.secondIndices = in.Bytes(i, "second index list");
  }
  return g;
}

// Parsing stays outside the try, as its refusals are already worded; only value errors raised by
// the level code are reworded as ArpFormatError.
template <class F>
auto Import(const std::string& Filename, F&& into) {
  const LevelGeometry content = ReadContent(ReadArpBytes(Filename));
  try {
    return into(content);
  } catch (const GeometryValueError& e) {
    Refuse(e.what());
  }
}

template <class Record>
void WriteList(CByteStream& file, const std::vector<Record>& list) {
  file.WriteInt32(static_cast<int32_t>(list.size()));
  if (!list.empty()) file.WriteBlock(list.data(), list.size() * sizeof(Record));
}

}  // namespace

LevelGeometry ReadArpGeometry(const std::string& Filename) { return ReadContent(ReadArpBytes(Filename)); }

std::vector<uint8_t> ArpBytesOf(const LevelGeometry& g, const std::string& objectName) {
  CByteStream file;
  file.WriteBlock(kMagic, sizeof kMagic);
  std::string name = objectName;
  // Cuts or pads to exactly 28 bytes: a name of 5 gets 23 zeros, one of 30 loses its last two
  // characters and has no closing zero.
  name.resize(kNameSize, '\0');
  file.WriteBlock(name.data(), kNameSize);
  // The reader takes sixteen floats unconditionally, so a level without a transform still has to
  // write some.
  const std::array<float, 16> m = g.transform.value_or(CMatrix().Elements());
  for (float f : m) file.WriteFloat(f);
  WriteList(file, g.positions);
  WriteList(file, g.damage);
  WriteList(file, g.normals);
  WriteList(file, g.uv);
  WriteList(file, g.dollarN);
  file.WriteInt32(static_cast<int32_t>(g.parts.size()));
  for (const GeometryPart& p : g.parts) {
    // A part without a material is written as 0 and so reads back as material 0, not as none.
    file.WriteInt32(p.material.value_or(0));
    for (float f : p.sphere) file.WriteFloat(f);
    for (const auto& r : p.ranges) {
      file.WriteInt32(r[0]);
      file.WriteInt32(r[1]);
    }
    for (const auto* list : {&p.vertexIndices, &p.secondIndices}) {
      file.WriteInt32(static_cast<int32_t>(list->size()));
      if (!list->empty()) file.WriteBlock(list->data(), list->size());
    }
  }
  return file.TakeBytes();
}

std::string ObjectName(const CEntry& object) {
  // A missing entry, one that is not raw data and one of size zero all give the empty string.
  if (const auto n = object.GetSubEntry(ids::kName, 0))
    if (const auto* raw = n->DataAs<CRawData>(); raw && raw->Size() > 0) return raw->ToString();
  return {};
}

void CArpFile::OpenFile(const std::string& Filename, CEntry& ArtiEntry, int32_t Level) {
  Import(Filename, [&](const LevelGeometry& g) { ImportLevelGeometry(g, ArtiEntry, {Level}); });
}

std::vector<LevelOutcome> CArpFile::ImportAll(const std::string& Filename, CEntry& ArtiEntry,
                                              const std::vector<int32_t>& Levels) {
  return Import(Filename, [&](const LevelGeometry& g) {
    auto outcomes = ImportLevelGeometryEach(g, ArtiEntry, Levels);
    NotImportedLines(outcomes);  // refuses when no level took the file
    return outcomes;
  });
}

void CArpFile::WriteFile(const std::string& Filename, const CEntry& ArtiEntry, int32_t Level) {
  AtomicWriteFile(Filename, ArpBytesOf(ReadLevelGeometry(ArtiEntry, Level), ObjectName(ArtiEntry)));
}
