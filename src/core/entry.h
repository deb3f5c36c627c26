#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/array_data.h"
#include "common/errors.h"
#include "core/payload.h"

class CByteStream;

// Well-known entry Ids (the text form in comments).
namespace ids {
inline constexpr int32_t kBase = 0x42617365;   // "Base"
inline constexpr int32_t kName = 0x4E616D65;   // "Name"
inline constexpr int32_t kBndP = 0x426E6450;   // "BndP"
inline constexpr int32_t kRMth = 0x524D7468;   // "RMth"
inline constexpr int32_t kPart = 0x7072;       // "pr"
inline constexpr int32_t kVertices = 0x7674;   // "vt"
inline constexpr int32_t kNormals = 0x6E6D;    // "nm"
inline constexpr int32_t kUV = 0x7576;         // "uv"
inline constexpr int32_t kDollarN = 0x246E;    // "$n"
inline constexpr int32_t kDz = 0x647A;         // "dz"
inline constexpr int32_t kTransform = 0x7472;  // "tr"
inline constexpr int32_t kEffect = 0x6566;     // "ef"
inline constexpr int32_t kMaterial = 0x6D74;   // "mt"
inline constexpr int32_t kTexture = 0x7366;    // "sf"
inline constexpr int32_t kCar = 0x43617220;    // "Car "
inline constexpr int32_t kTrak = 0x5472616B;   // "Trak"
}  // namespace ids

// Why an entry could not be read, and where: Path holds the 1-based positions
// of the sub-entries leading down from the entry that was asked to read itself
// (empty when that entry itself is at fault).
class EntryReadError : public DamagedFileError {
 public:
  EntryReadError(std::string reason, std::vector<int32_t> path);
  const std::string& Reason() const { return reason_; }
  const std::vector<int32_t>& Path() const { return path_; }
  // "PLACE, entry 7, entry 2: REASON", for the place of the entry that was asked to read itself.
  std::string Describe(const std::string& place) const;
  // The same error one level further up, below the sub-entry at Position.
  EntryReadError Within(int32_t Position) const;

 private:
  std::string reason_;
  std::vector<int32_t> path_;
};

// One 16-byte entry record: a container (Length 0, holding SubEntries) or a
// data entry (holding a payload in Data).
class CEntry {
 public:
  int32_t Id = 0;
  int32_t Index = 0;  // meaningful only when flags bit 0 is set
  int32_t flags = 0;
  int32_t Length = 0;
  int32_t Count = 0;
  int32_t Offs = 0;      // relative after reading, absolute while saving
  int32_t RealOffs = 0;  // where the record was last read or written
  std::optional<CArrayData<CEntry>> SubEntries;
  std::shared_ptr<CPayload> Data;

  template <class T>
  T* DataAs() const {
    return dynamic_cast<T*>(Data.get());
  }

  bool IsDataEntry() const { return Length != 0; }
  bool IsIndexed() const { return (flags & 1) != 0; }

  int32_t TotalSubCount() const;
  // Removes one level (a level number, not a list position) with its entries.
  void RemoveLevelEntries(int32_t Level);
  // Inserts in ascending order of Id text, after all entries of the same kind.
  void AddSubEntry(std::shared_ptr<CEntry> Entry);
  // Removes that very object (identity), if it is a sub-entry.
  void RemoveSubEntry(const CEntry* Entry);
  std::shared_ptr<CEntry> GetPartEntry(int32_t Level, int32_t PartIndex) const;
  std::shared_ptr<CEntry> GetDataEntry(int32_t Id, int32_t Level, int32_t AnimIndex = 0, bool Damaged = false) const;
  std::shared_ptr<CEntry> GetSubEntry(int32_t Id, std::optional<int32_t> Index = std::nullopt) const;

  std::shared_ptr<CEntry> NewInstance() const { return std::make_shared<CEntry>(); }
  std::shared_ptr<CEntry> GetCopy() const;

  // Reads this record and, recursively, its sub-entries or its payload; leaves
  // the position right after the record. Raises EntryReadError for records
  // that point outside the data, loop, nest too deep or carry impossible counts.
  void ReadData(CByteStream& file, const CPayloadKinds& Kinds);
  // Writes the 16-byte record; Offs must hold the absolute offset. Raises
  // OverflowError for fields that do not fit their bits.
  void WriteEntryData(CByteStream& file);
  void WriteContentData(CByteStream& file);

  static int32_t PartIndexOf(int32_t Level, int32_t PartIndex) { return (Level & 15) * 4096 + (PartIndex & 4095); }
  static int32_t DataIndexOf(int32_t Level, int32_t AnimIndex, bool Damaged) {
    return (Level & 15) + (AnimIndex & 255) * 16 + (Damaged ? 32768 : 0);
  }

  // Containers nest at most this deep below the entry tables.
  static constexpr int kMaxNesting = 8;

 private:
  struct Nesting {
    const CPayloadKinds& kinds;
    const Nesting* parent;
    int64_t block;
    int depth;
  };
  void ReadData(CByteStream& file, const CPayloadKinds& kinds, const Nesting* nesting);
  void ReadRecord(CByteStream& file, const CPayloadKinds& kinds, const Nesting* nesting);
};

// The 16-byte file header.
class CHeaderEntry {
 public:
  int32_t Id = 0;
  int32_t flags = 0;
  int32_t ObjCount = 0;
  int32_t MiscCount = 0;
  int32_t Offs = 0;  // byte offset of the object table (stored divided by 16)
  int32_t RealOffs = 0;

  void ReadData(CByteStream& file);
  int32_t WriteData(CByteStream& file) const;
};
