#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "core/payload.h"

// A 4x4 float matrix, element (Row, Col) at position Row*4+Col, stored row by
// row; a new matrix is the identity.
class CMatrix : public CPayload {
 public:
  // Only the position Row*4+Col (16-bit arithmetic) is range-tested, so Item(0, 5) is (1, 1).
  float Item(int16_t Row, int16_t Col) const;
  void SetItem(int16_t Row, int16_t Col, float Value);
  std::shared_ptr<CMatrix> GetCopy() const { return std::make_shared<CMatrix>(*this); }
  std::shared_ptr<CPayload> GetPayloadCopy() const override { return GetCopy(); }
  void ReadData(class CByteStream& file);
  void WriteData(class CByteStream& file) override;
  uint64_t WrittenSize() const override { return 64; }

  const std::array<float, 16>& Elements() const { return m_; }

 private:
  std::array<float, 16> m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
