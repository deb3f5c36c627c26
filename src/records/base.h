#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/array_data.h"
#include "core/payload.h"
#include "core/raw_data.h"

// An object's base record: its levels (12-byte masks, byte 8 = level number),
// its animation count and the two indices the tree shows.
class CBase : public CPayload {
 public:
  int32_t flags = 0;
  int32_t UnkInt1 = 0;
  int32_t UnkInt2 = 0;
  int32_t LevelCount = 0;
  int32_t FloatsFlags = 0;
  uint8_t GeomIndex = 0;
  uint8_t TypeIndex = 0;
  int16_t UnkShort1 = 0;
  int16_t UnkShort2 = 0;
  int16_t UnkShort3 = 0;
  uint8_t AnimCount = 0;
  uint8_t UnkByte1 = 0;
  uint8_t LevelIndex = 0;
  uint8_t UnkByte2 = 0;
  int32_t UnkInt3 = 0;
  int32_t UnkType1 = 0;
  int32_t UnkType2 = 0;
  int32_t UnkType3 = 0;
  int32_t UnkType4 = 0;
  CArrayData<CRawData> LevelMasks;

  static constexpr int32_t kFixedSize = 100;
  static constexpr int32_t kMaskSize = 12;

  // Index 0..11; others raise OutOfRangeError.
  float Floats(int32_t Index) const;
  void SetFloats(int32_t Index, float Value);

  // Level number of the i-th level (1-based list position): byte 8 of its mask.
  int32_t LevelNumber(int32_t i) const { return LevelMasks.Item(i)->Item(8); }
  // The level numbers of all levels, in mask order.
  std::vector<int32_t> LevelNumbers() const {
    std::vector<int32_t> levels;
    for (int32_t i = 1; i <= LevelCount && i <= LevelMasks.Count(); ++i) levels.push_back(LevelNumber(i));
    return levels;
  }

  std::shared_ptr<CBase> GetCopy() const;
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override;

 private:
  std::array<float, 12> floats_{};
};

// The base record of an object entry ("Base" sub-entry), or null when it has none.
CBase* BaseOf(const class CEntry& object);
// Whether an object entry is an effect: it holds an "ef" sub-entry.
bool IsEffect(const class CEntry& object);
