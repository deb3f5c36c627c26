/*
 * Moves effect records and bound points between memory and a byte stream. The effect's matrix
 * changes its row order on the way: the reader puts file rows 0, 1, 2, 3 into rows 3, 0, 1, 2, and
 * the writer undoes this, so the two must change together. Bound points store no count of their
 * own: the reader takes it from the entry, and the writer puts out whatever the list holds.
 */
#include "records/effect.h"

#include "core/byte_stream.h"
#include "core/entry.h"
#include "common/errors.h"

std::shared_ptr<CEffect> CEffect::GetCopy() const {
  auto copy = std::make_shared<CEffect>(*this);
  // The member-wise copy duplicates only the pointer; without this line both effects would share
  // one matrix.
  copy->Transform = Transform->GetCopy();
  return copy;
}

void CEffect::ReadData(CByteStream& file) {
  Transform = std::make_shared<CMatrix>();
  Unk1 = file.ReadInt32();
  Unk2 = file.ReadInt32();
  CMatrix m;
  m.ReadData(file);
  // The file holds the fourth row first.
  for (int16_t c = 0; c < 4; ++c) Transform->SetItem(3, c, m.Item(0, c));
  for (int16_t r = 0; r < 3; ++r)
    for (int16_t c = 0; c < 4; ++c) Transform->SetItem(r, c, m.Item(r + 1, c));
  GlowColor = file.ReadInt32();
  SrcColor = file.ReadInt32();
  Mirror = file.ReadInt32();
  Info = file.ReadInt32();
}

void CEffect::WriteData(CByteStream& file) {
  file.WriteInt32(Unk1);
  file.WriteInt32(Unk2);
  CMatrix m;
  for (int16_t c = 0; c < 4; ++c) m.SetItem(0, c, Transform->Item(3, c));
  for (int16_t r = 0; r < 3; ++r)
    for (int16_t c = 0; c < 4; ++c) m.SetItem(r + 1, c, Transform->Item(r, c));
  m.WriteData(file);
  file.WriteInt32(GlowColor);
  file.WriteInt32(SrcColor);
  file.WriteInt32(Mirror);
  file.WriteInt32(Info);
}

void CBoundPoint::ReadData(CByteStream& file, const CEntry& en) {
  Unk1 = file.ReadInt32();
  Unk2 = file.ReadInt32();
  if (en.Count < 0) throw DamagedFileError("its count of bound points is negative");
  // An entry Count of 0 simply holds no points.
  file.Require(16 * static_cast<uint64_t>(en.Count));
  points_.assign(static_cast<size_t>(en.Count), Vector4{});
  file.ReadBlock(points_.data(), points_.size() * sizeof(Vector4));
}

void CBoundPoint::WriteData(CByteStream& file) {
  file.WriteInt32(Unk1);
  file.WriteInt32(Unk2);
  file.WriteBlock(points_.data(), points_.size() * sizeof(Vector4));
}
