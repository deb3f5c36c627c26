/*
 * Reads, writes and copies the base record: a fixed block of 100 bytes followed by one 12-byte
 * mask per level. The reader and the writer go through the fields in the same order, so a change
 * to one must be made in the other and in kFixedSize. LevelCount and the mask list are separate
 * state, which code that adds or removes levels has to keep in step.
 */
#include "records/base.h"

#include <string>

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"

CBase* BaseOf(const CEntry& object) {
  // The result is a plain pointer that owns nothing, so it is good only while the entry's payload
  // lives.
  const auto base = object.GetSubEntry(ids::kBase, 0);
  return base ? base->DataAs<CBase>() : nullptr;
}

bool IsEffect(const CEntry& object) { return object.GetSubEntry(ids::kEffect, 0) != nullptr; }

float CBase::Floats(int32_t Index) const {
  if (Index < 0 || Index > 11) throw OutOfRangeError("float " + std::to_string(Index) + " of the base record");
  return floats_[static_cast<size_t>(Index)];
}

void CBase::SetFloats(int32_t Index, float Value) {
  if (Index < 0 || Index > 11) throw OutOfRangeError("float " + std::to_string(Index) + " of the base record");
  floats_[static_cast<size_t>(Index)] = Value;
}

std::shared_ptr<CBase> CBase::GetCopy() const {
  auto copy = std::make_shared<CBase>(*this);
  // The member-wise copy above covers the plain fields; the mask list is then replaced by what its
  // own GetCopy gives.
  copy->LevelMasks = LevelMasks.GetCopy();
  return copy;
}

void CBase::ReadData(CByteStream& file) {
  flags = file.ReadInt32();
  UnkInt1 = file.ReadInt32();
  UnkInt2 = file.ReadInt32();
  LevelCount = file.ReadInt32();
  FloatsFlags = file.ReadInt32();
  file.ReadBlock(floats_.data(), sizeof floats_);
  GeomIndex = file.ReadInt8();
  TypeIndex = file.ReadInt8();
  UnkShort1 = file.ReadInt16();
  UnkShort2 = file.ReadInt16();
  UnkShort3 = file.ReadInt16();
  AnimCount = file.ReadInt8();
  UnkByte1 = file.ReadInt8();
  LevelIndex = file.ReadInt8();
  UnkByte2 = file.ReadInt8();
  UnkInt3 = file.ReadInt32();
  UnkType1 = file.ReadInt32();
  UnkType2 = file.ReadInt32();
  UnkType3 = file.ReadInt32();
  UnkType4 = file.ReadInt32();
  // Refused before the cast to unsigned below, which would turn a negative count into a huge one.
  if (LevelCount < 0) throw DamagedFileError("its base record has a negative level count");
  file.Require(uint64_t{kMaskSize} * static_cast<uint64_t>(LevelCount));
  for (int32_t i = 0; i < LevelCount; ++i) {
    auto mask = std::make_shared<CRawData>();
    mask->ReadData(file, kMaskSize);
    LevelMasks.Add(std::move(mask));
  }
}

uint64_t CBase::WrittenSize() const {
  uint64_t size = kFixedSize;
  // Items count from 1. With a LevelCount of 5 and 3 masks this adds 3 masks, 136 bytes in all,
  // while WriteData throws for the same record.
  for (int32_t i = 1; i <= LevelCount && i <= LevelMasks.Count(); ++i) size += LevelMasks.Item(i)->WrittenSize();
  return size;
}

void CBase::WriteData(CByteStream& file) {
  // Tested before the first write, so a refused record leaves the stream as it was. Masks beyond
  // LevelCount are allowed and not written.
  if (LevelCount < 0 || LevelCount > LevelMasks.Count())
    throw OutOfRangeError("the base record counts " + std::to_string(LevelCount) + " levels but holds " +
                          std::to_string(LevelMasks.Count()));
  file.WriteInt32(flags);
  file.WriteInt32(UnkInt1);
  file.WriteInt32(UnkInt2);
  file.WriteInt32(LevelCount);
  file.WriteInt32(FloatsFlags);
  file.WriteBlock(floats_.data(), sizeof floats_);
  file.WriteInt8(GeomIndex);
  file.WriteInt8(TypeIndex);
  file.WriteInt16(UnkShort1);
  file.WriteInt16(UnkShort2);
  file.WriteInt16(UnkShort3);
  file.WriteInt8(AnimCount);
  file.WriteInt8(UnkByte1);
  file.WriteInt8(LevelIndex);
  file.WriteInt8(UnkByte2);
  file.WriteInt32(UnkInt3);
  file.WriteInt32(UnkType1);
  file.WriteInt32(UnkType2);
  file.WriteInt32(UnkType3);
  file.WriteInt32(UnkType4);
  for (int32_t i = 1; i <= LevelCount; ++i) LevelMasks.Item(i)->WriteData(file);
}
