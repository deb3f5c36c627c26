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
#include "records/geometry.h"
#include "records/part.h"

namespace {

constexpr const char* kNotArp = "Not a valid Arp file!";
constexpr char kMagic[4] = {'A', 'R', 'P', '0'};
constexpr int64_t kNameOffset = 4;
constexpr size_t kNameSize = 28;

// An entry's Length is stored in 24 signed bits of its record.
constexpr int64_t kMaxEntryLength = (int64_t{1} << 23) - 1;
// Part numbers are the low 12 bits of a part entry's index.
constexpr int32_t kMaxParts = 4096;
// Material, bounding sphere, four ranges and the two index list lengths.
constexpr uint64_t kMinPartRecord = 4 + 16 + 4 * 8 + 4 + 4;

// The info row Ids whose ranges a part record carries, in file order.
constexpr std::array<int32_t, 4> kRangeIds = {info_ids::kVertices, info_ids::kNormals, info_ids::kUV,
                                              info_ids::kDollarN};
constexpr std::array<const char*, 4> kRangeNames = {"vertex", "normal", "texture-coordinate", "\"$n\""};

std::string PartName(size_t i) { return "part " + std::to_string(i); }

std::string Hex(int32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  auto v = static_cast<uint32_t>(value);
  do {
    text.insert(text.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return text;
}

// One part as the file gives it.
struct ArpPart {
  int16_t material = 0;
  std::array<float, 4> sphere{};
  std::array<std::pair<int32_t, int32_t>, 4> ranges{};  // first element, element count
  int32_t vertexLength = 0;                             // NIv
  int32_t secondLength = 0;                             // NIu
  std::vector<uint8_t> vertexIndices, secondIndices;
};

// Everything an ARP file carries, read and checked before any object is touched.
// A list the file does not have (count 0) is null.
struct ArpContent {
  CMatrix transform;
  int32_t vertexCount = 0;  // NV
  std::shared_ptr<CVector4> positions, damage, normals, dollarN;
  std::shared_ptr<CVector2> uv;
  std::vector<ArpPart> parts;
};

int32_t ReadCount(CByteStream& file) {
  const int32_t n = file.ReadInt32();
  if (n < 0) throw ArpFormatError(kNotArp);
  return n;
}

// A vector list: its count, then its records. The records must be in the file
// and small enough for one entry's Length before anything is allocated.
template <class List>
std::shared_ptr<List> ReadList(CByteStream& file, int64_t recordSize, const char* what, int32_t* countOut = nullptr) {
  const int32_t n = ReadCount(file);
  if (countOut) *countOut = n;
  if (n == 0) return nullptr;
  file.Require(static_cast<uint64_t>(n) * static_cast<uint64_t>(recordSize));
  if (int64_t{n} * recordSize > kMaxEntryLength)
    throw ArpFormatError("The ARP file has " + std::to_string(n) + " " + what +
                         ", more than one entry of a level can hold.");
  auto list = std::make_shared<List>();
  list->ReadData(file, n);
  return list;
}

std::vector<uint8_t> ReadIndexList(CByteStream& file, int32_t& length) {
  length = ReadCount(file);
  std::vector<uint8_t> bytes;
  if (length == 0) return bytes;
  file.Require(static_cast<uint64_t>(length));
  bytes.resize(static_cast<size_t>(length));
  file.ReadBlock(bytes.data(), bytes.size());
  return bytes;
}

ArpPart ReadPart(CByteStream& file, size_t i) {
  ArpPart p;
  const int32_t material = file.ReadInt32();
  if (material < INT16_MIN || material > INT16_MAX)
    throw ArpFormatError("The ARP file's " + PartName(i) + " has the material number " + std::to_string(material) +
                         ", which does not fit 16 bits.");
  p.material = static_cast<int16_t>(material);
  for (float& f : p.sphere) f = file.ReadFloat();
  for (size_t k = 0; k < kRangeIds.size(); ++k) {
    const int32_t first = file.ReadInt32();
    const int32_t count = file.ReadInt32();
    // The info rows hold these in bytes: the offset in 32 bits, the length in 16.
    const int64_t size = CPartInfo::ElementSizeOf(kRangeIds[k]);
    const int64_t offs = first * size, length = count * size;
    if (offs < INT32_MIN || offs > INT32_MAX || length < INT16_MIN || length > INT16_MAX)
      throw ArpFormatError("The ARP file's " + PartName(i) + " has the " + kRangeNames[k] + " range (" +
                           std::to_string(first) + ", " + std::to_string(count) +
                           "), which does not fit the part's byte offset and 16-bit byte length.");
    p.ranges[k] = {first, count};
  }
  p.vertexIndices = ReadIndexList(file, p.vertexLength);
  p.secondIndices = ReadIndexList(file, p.secondLength);
  // Every index blob of a part is the entry's Count bytes long, so two lists of
  // different lengths cannot both be stored.
  if (p.vertexLength > 0 && p.secondLength > 0 && p.vertexLength != p.secondLength)
    throw ArpFormatError("The ARP file's " + PartName(i) + " has a vertex index list of " +
                         std::to_string(p.vertexLength) + " bytes but a second index list of " +
                         std::to_string(p.secondLength) + " bytes; a part stores both with the same length.");
  return p;
}

ArpContent ReadContent(std::vector<uint8_t> bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    throw ArpFormatError(kNotArp);
  CByteStream file(std::move(bytes));
  ArpContent c;
  try {
    file.SeekAbs(kNameOffset + kNameSize);  // the name is for people; the import ignores it
    c.transform.ReadData(file);
    c.positions = ReadList<CVector4>(file, 16, "vertex positions", &c.vertexCount);
    c.damage = ReadList<CVector4>(file, 16, "damage offsets");
    c.normals = ReadList<CVector4>(file, 16, "normals");
    c.uv = ReadList<CVector2>(file, 8, "texture coordinates");
    c.dollarN = ReadList<CVector4>(file, 16, "\"$n\" vectors");
    const int32_t np = ReadCount(file);
    file.Require(static_cast<uint64_t>(np) * kMinPartRecord);
    if (np > kMaxParts)
      throw ArpFormatError("The ARP file has " + std::to_string(np) + " parts; a level holds at most " +
                           std::to_string(kMaxParts) + ".");
    c.parts.reserve(static_cast<size_t>(np));
    for (int32_t i = 0; i < np; ++i) c.parts.push_back(ReadPart(file, static_cast<size_t>(i)));
  } catch (const ArpFormatError&) {
    throw;
  } catch (const DamagedFileError&) {
    // The file ends before the data it announces.
    throw ArpFormatError(kNotArp);
  }
  return c;
}

// What an import does to one level, worked out completely before the object
// is touched, so that a refusal anywhere leaves it as it was.
struct LevelPlan {
  struct DataChange {
    std::shared_ptr<CEntry> entry;
    std::shared_ptr<CPayload> data;
    std::optional<int32_t> count;  // with Length = count * record size; none: both kept
    int32_t length = 0;
  };
  std::vector<DataChange> changes;
  std::vector<std::shared_ptr<CEntry>> oldParts;
  std::vector<std::shared_ptr<CEntry>> newParts;
};

std::string LevelName(int32_t level) { return "level " + std::to_string(level); }

[[noreturn]] void RefusePart(int32_t level, size_t i, const std::string& why) {
  throw BrindleError("Cannot import into " + LevelName(level) + ": " + PartName(i) + " " + why +
                     "; nothing was imported.");
}

// Builds part i of the level from a copy of the former part 0, as the file gives it.
std::shared_ptr<CEntry> BuildPart(const CEntry& templ, int32_t level, size_t i, const ArpPart& a) {
  auto e = templ.GetCopy();
  e->Index = CEntry::PartIndexOf(level, static_cast<int32_t>(i));
  CPart& p = *e->DataAs<CPart>();
  p.MaterialIndex = a.material;
  p.BoundSphereX = a.sphere[0];
  p.BoundSphereY = a.sphere[1];
  p.BoundSphereZ = a.sphere[2];
  p.BoundSphereR = a.sphere[3];
  for (size_t k = 0; k < kRangeIds.size(); ++k) {
    if (const auto row = p.GetInfoRow(kRangeIds[k])) {
      row->SetOffsIndex(a.ranges[k].first);
      row->SetCount(a.ranges[k].second);
    }
  }

  e->Count = a.vertexLength;
  const auto vertexBlob = p.GetIndexData(index_ids::kVertexIndices);
  const auto secondBlob = p.GetIndexData(index_ids::kSecondIndices);
  // Every blob of a part is read back with the entry's Count bytes, so a second
  // list cannot be stored without a vertex index list of its length.
  if (a.vertexLength == 0 && a.secondLength > 0 && secondBlob)
    RefusePart(level, i,
               "has a second index list of " + std::to_string(a.secondLength) +
                   " bytes but no vertex index list, so it cannot be stored");
  if (a.vertexLength > 0 && vertexBlob) {
    p.GetIndexRow(index_ids::kVertexIndices)->Offset = 0;
    vertexBlob->SetData(a.vertexIndices);
  }
  if (a.secondLength > 0 && secondBlob) {
    p.GetIndexRow(index_ids::kSecondIndices)->Offset = vertexBlob ? vertexBlob->Size() : 0;
    secondBlob->SetData(a.secondIndices);
  }
  // Without a vertex index list the part has no index bytes at all, so the
  // blobs taken over from part 0 are emptied; otherwise a blob the file does not
  // replace must already have the new length, or the part would not read back.
  for (int32_t r = 1; r <= p.IndexRows.Count() && r <= p.IndexData.Count(); ++r) {
    CRawData& blob = *p.IndexData.Item(r);
    if (e->Count == 0)
      blob.Free();
    else if (blob.Size() != e->Count)
      RefusePart(level, i,
                 "has a vertex index list of " + std::to_string(e->Count) + " bytes, but the index list " +
                     Hex(p.IndexRows.Item(r)->Id) + " it takes over from the level's part 0 has " +
                     std::to_string(blob.Size()) + " bytes, so it cannot be stored");
  }

  // The entry's Length is the size of the record as it will be saved: the
  // fixed fields, the rows and the blob area (for a part holding exactly the two
  // index lists: 48 + 16 x CountInfo + 8 x CountIndex + NIv + NIu).
  CByteStream written;
  try {
    p.WriteData(written);
  } catch (const BrindleError& err) {
    RefusePart(level, i, std::string("cannot be laid out (") + err.what() + ")");
  }
  if (static_cast<int64_t>(written.Size()) > kMaxEntryLength)
    RefusePart(level, i, "would be larger than an entry can hold");
  e->Length = static_cast<int32_t>(written.Size());

  // Index lists taken over from part 0 could overlap the imported ones; such a
  // part would not read back as it was built.
  written.SeekAbs(0);
  CPart check;
  try {
    check.ReadData(written, *e);
  } catch (const BrindleError&) {
    RefusePart(level, i, "would not read back as imported");
  }
  for (int32_t r = 1; r <= p.IndexData.Count(); ++r)
    if (check.IndexData.Count() < r || check.IndexData.Item(r)->GetData() != p.IndexData.Item(r)->GetData())
      RefusePart(level, i, "would not read back as imported: its index lists would overlap");
  return e;
}

template <class List>
void PlanList(LevelPlan& plan, const CEntry& arti, int32_t id, int32_t level, bool damaged,
              const std::shared_ptr<List>& list, int32_t recordSize) {
  if (!list) return;
  const auto e = arti.GetDataEntry(id, level, 0, damaged);
  if (!e) return;
  const int32_t n = list->Count();
  plan.changes.push_back({e, list->GetCopy(), n, n * recordSize});
}

LevelPlan PlanLevel(const CEntry& arti, int32_t level, const ArpContent& c) {
  LevelPlan plan;
  const auto parts = LevelParts(arti, level);
  if (parts.empty() || !parts.front()->DataAs<CPart>())
    throw BrindleError("Cannot import into " + LevelName(level) +
                       ": it has no part 0 to build the imported parts from; nothing was imported.");
  // A part left behind a gap in the numbering (or a second entry with a part's
  // number) would shadow the imported part of that number, so every part entry
  // of the level goes, not only the ones counted from 0.
  std::vector<std::shared_ptr<CEntry>> remove;
  if (arti.SubEntries) {
    for (const auto& e : *arti.SubEntries) {
      const int32_t i = e->Index - CEntry::PartIndexOf(level, 0);
      if (e->Id == ids::kPart && i >= 0 && i < kMaxParts) remove.push_back(e);
    }
  }

  if (const auto tr = arti.GetDataEntry(ids::kTransform, level))
    plan.changes.push_back({tr, c.transform.GetCopy(), {}, 0});
  PlanList(plan, arti, ids::kVertices, level, false, c.positions, 16);
  // Without damage offsets in the file the damaged list becomes zeros, one per
  // position; with neither, it has nothing to take its size from and stays.
  std::shared_ptr<CVector4> damage = c.damage;
  if (!damage && c.vertexCount > 0) {
    damage = std::make_shared<CVector4>();
    damage->SetCount(c.vertexCount);
  }
  PlanList(plan, arti, ids::kVertices, level, true, damage, 16);
  PlanList(plan, arti, ids::kNormals, level, false, c.normals, 16);
  PlanList(plan, arti, ids::kUV, level, false, c.uv, 8);
  PlanList(plan, arti, ids::kDollarN, level, false, c.dollarN, 16);

  plan.newParts.reserve(c.parts.size());
  for (size_t i = 0; i < c.parts.size(); ++i) plan.newParts.push_back(BuildPart(*parts.front(), level, i, c.parts[i]));
  plan.oldParts = std::move(remove);
  return plan;
}

void ApplyPlan(CEntry& arti, LevelPlan& plan) {
  for (auto& ch : plan.changes) {
    ch.entry->Data = std::move(ch.data);
    if (ch.count) {
      ch.entry->Count = *ch.count;
      ch.entry->Length = ch.length;
    }
  }
  for (const auto& e : plan.oldParts) arti.RemoveSubEntry(e.get());
  for (auto& e : plan.newParts) arti.AddSubEntry(std::move(e));
}

void Import(const std::string& Filename, CEntry& ArtiEntry, const std::vector<int32_t>& Levels) {
  const ArpContent content = ReadContent(ReadWholeFile(Filename));
  // Levels are told apart by their low four bits only; a second level number
  // naming the same entries would import the same file into them twice.
  std::vector<int32_t> levels;
  for (int32_t level : Levels) {
    bool seen = false;
    for (int32_t l : levels) seen = seen || (l & 15) == (level & 15);
    if (!seen) levels.push_back(level);
  }
  std::vector<LevelPlan> plans;
  plans.reserve(levels.size());
  for (int32_t level : levels) plans.push_back(PlanLevel(ArtiEntry, level, content));
  for (LevelPlan& plan : plans) ApplyPlan(ArtiEntry, plan);
}

template <class List>
void WriteList(CByteStream& file, const std::shared_ptr<CEntry>& e) {
  List* list = e ? e->DataAs<List>() : nullptr;
  const int32_t n = list ? static_cast<int32_t>(list->Records().size()) : 0;
  file.WriteInt32(n);
  if (n > 0) list->WriteData(file);
}

}  // namespace

void CArpFile::OpenFile(const std::string& Filename, CEntry& ArtiEntry, int32_t Level) {
  Import(Filename, ArtiEntry, {Level});
}

void CArpFile::ImportAll(const std::string& Filename, CEntry& ArtiEntry, const std::vector<int32_t>& Levels) {
  Import(Filename, ArtiEntry, Levels);
}

void CArpFile::WriteFile(const std::string& Filename, const CEntry& ArtiEntry, int32_t Level) {
  const auto parts = LevelParts(ArtiEntry, Level);
  CByteStream file;
  file.WriteBlock(kMagic, sizeof kMagic);

  std::string name;
  if (const auto n = ArtiEntry.GetSubEntry(ids::kName, 0))
    if (const auto* raw = n->DataAs<CRawData>(); raw && raw->Size() > 0) name = raw->ToString();
  name.resize(kNameSize, '\0');
  file.WriteBlock(name.data(), kNameSize);

  const auto tr = ArtiEntry.GetDataEntry(ids::kTransform, Level);
  CMatrix* m = tr ? tr->DataAs<CMatrix>() : nullptr;
  CMatrix identity;
  (m ? *m : identity).WriteData(file);

  WriteList<CVector4>(file, ArtiEntry.GetDataEntry(ids::kVertices, Level));
  WriteList<CVector4>(file, ArtiEntry.GetDataEntry(ids::kVertices, Level, 0, true));
  WriteList<CVector4>(file, ArtiEntry.GetDataEntry(ids::kNormals, Level));
  WriteList<CVector2>(file, ArtiEntry.GetDataEntry(ids::kUV, Level));
  WriteList<CVector4>(file, ArtiEntry.GetDataEntry(ids::kDollarN, Level));

  file.WriteInt32(static_cast<int32_t>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const CPart* p = parts[i]->DataAs<CPart>();
    if (!p) throw BrindleError("Cannot export " + LevelName(Level) + ": " + PartName(i) + " is not a geometry part.");
    file.WriteInt32(p->MaterialIndex);
    for (float f : {p->BoundSphereX, p->BoundSphereY, p->BoundSphereZ, p->BoundSphereR}) file.WriteFloat(f);
    for (int32_t id : kRangeIds) {
      const auto row = p->GetInfoRow(id);
      file.WriteInt32(row ? row->OffsIndex() : 0);
      file.WriteInt32(row ? row->Count() : 0);
    }
    for (int32_t id : {index_ids::kVertexIndices, index_ids::kSecondIndices}) {
      const auto blob = p->GetIndexData(id);
      file.WriteInt32(blob ? blob->Size() : 0);
      if (blob) blob->WriteData(file);
    }
  }
  AtomicWriteFile(Filename, file.Bytes());
}
