#pragma once
#include <cstdint>
#include <memory>

#include "core/array_data.h"
#include "core/payload.h"
#include "core/raw_data.h"

class CEntry;

// Info row Ids: which vector list of the level a range lies in.
namespace info_ids {
inline constexpr int32_t kVertices = 0;
inline constexpr int32_t kNormals = 1;
inline constexpr int32_t kUV = 2;
inline constexpr int32_t kDollarN = 0x246E;
}  // namespace info_ids

// Index Ids: which index blob a row describes.
namespace index_ids {
inline constexpr int32_t kVertexIndices = 0x4976;
inline constexpr int32_t kSecondIndices = 0x4975;
}  // namespace index_ids

// One info row: a byte range inside one of the level's vector lists.
class CPartInfo {
 public:
  int32_t UnkInt1 = 0;
  int32_t Offs = 0;
  int16_t Length = 0;
  int16_t Id = 0;
  int16_t Level = 0;
  int16_t IndexRowRef = 0;

  // Element size of the list the row points into: 8 bytes for texture coordinates, else 16.
  int32_t ElementSize() const { return ElementSizeOf(Id); }
  static int32_t ElementSizeOf(int32_t id) { return id == info_ids::kUV ? 8 : 16; }
  // Offs and Length in elements, rounded half to even; the setters raise OverflowError when the
  // byte value does not fit its field and then change nothing.
  int32_t OffsIndex() const;
  void SetOffsIndex(int64_t Value);
  int32_t Count() const;
  void SetCount(int64_t Value);

  std::shared_ptr<CPartInfo> NewInstance() const { return std::make_shared<CPartInfo>(); }
  std::shared_ptr<CPartInfo> GetCopy() const { return std::make_shared<CPartInfo>(*this); }
  void ReadData(class CByteStream& file);
  void WriteData(class CByteStream& file) const;
};

// One index row: where an index blob lies, counted from the end of the rows.
class CPartIndex {
 public:
  int16_t Index = 0;
  int16_t Id = 0;
  int32_t Offset = 0;

  std::shared_ptr<CPartIndex> NewInstance() const { return std::make_shared<CPartIndex>(); }
  std::shared_ptr<CPartIndex> GetCopy() const { return std::make_shared<CPartIndex>(*this); }
  void ReadData(class CByteStream& file);
  void WriteData(class CByteStream& file) const;
};

// A geometry part of a level: material, bounding sphere, ranges into the
// level's vector lists, and its index blobs (each the part entry's Count bytes).
class CPart : public CPayload {
 public:
  int16_t FillMode = 0;
  int16_t UnkShort1 = 0;
  int16_t MaterialIndex = 0;
  int16_t UnkShort2 = 0;
  float BoundSphereX = 0;
  float BoundSphereY = 0;
  float BoundSphereZ = 0;
  float BoundSphereR = 0;
  int32_t UnkType1 = 0;
  int32_t UnkType2 = 0;
  int32_t UnkType3 = 0;
  int32_t UnkType4 = 0;
  int32_t CountInfo = 0;
  int32_t CountIndex = 0;
  CArrayData<CPartInfo> InfoRows;
  CArrayData<CPartIndex> IndexRows;
  CArrayData<CRawData> IndexData;

  static constexpr int32_t kFixedSize = 48;

  std::shared_ptr<CPartInfo> GetInfoRow(int32_t Id) const;
  std::shared_ptr<CPartIndex> GetIndexRow(int32_t Id) const;
  std::shared_ptr<CRawData> GetIndexData(int32_t Id) const;

  std::shared_ptr<CPart> GetCopy() const;
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  // Entry is the part's own entry: its Count is the size of every index blob.
  void ReadData(class CByteStream& file, const CEntry& Entry);
  // Leaves the position behind the furthest byte written, so the next payload cannot overlap a blob.
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override;
};
