/*
 * Holds the in-memory form of two payloads, an effect and a list of bound points. The effect reads
 * itself from the stream alone, while the bound points also need their entry, which carries their
 * number.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/matrix.h"
#include "core/payload.h"
#include "core/vectors.h"

class CEntry;

// An effect record ("ef"): 88 bytes; the transform is stored with its fourth row first.
class CEffect : public CPayload {
 public:
  int32_t Unk1 = 0;
  int32_t Unk2 = 0;
  // Must not be null: GetCopy, WriteData and the reader's row loops use it unchecked.
  std::shared_ptr<CMatrix> Transform = std::make_shared<CMatrix>();
  int32_t GlowColor = 0;
  int32_t SrcColor = 0;
  int32_t Mirror = 0;
  int32_t Info = 0;

  std::shared_ptr<CEffect> GetCopy() const;
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file);
  void WriteData(class CByteStream& file) override;
  // Two integers, the 4 by 4 float matrix and four integers: 8 + 64 + 16.
  uint64_t WrittenSize() const override { return 88; }
};

// Bound points ("BndP"): two numbers and the entry's Count four-float points.
class CBoundPoint : public CPayload {
 public:
  int32_t Unk1 = 0;
  int32_t Unk2 = 0;

  int32_t Count() const { return static_cast<int32_t>(points_.size()); }
  const std::vector<Vector4>& Points() const { return points_; }
  std::vector<Vector4>& Points() { return points_; }

  // The points are held by value, so the member-wise copy is already independent.
  std::shared_ptr<CBoundPoint> GetCopy() const { return std::make_shared<CBoundPoint>(*this); }
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file, const CEntry& en);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override { return 8 + points_.size() * sizeof(Vector4); }

 private:
  std::vector<Vector4> points_;
};
