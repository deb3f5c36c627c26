/*
 * Maps row and column onto sixteen floats and moves them as one block to or from a stream;
 * Position throws before an element is touched.
 */
#include "core/matrix.h"

#include <string>

#include "core/byte_stream.h"
#include "common/errors.h"

namespace {
size_t Position(int16_t row, int16_t col) {
  // The position is computed in 16-bit arithmetic; a result beyond 16 bits is an overflow.
  const int32_t pos = int32_t{row} * 4 + col;
  if (pos < INT16_MIN || pos > INT16_MAX) throw OverflowError("matrix position beyond 16 bits");
  // Row 4, column 0 gives 16 and throws, while row 1, column -1 gives 3 and passes.
  if (pos < 0 || pos > 15) throw OutOfRangeError("matrix position " + std::to_string(pos));
  return static_cast<size_t>(pos);
}
}  // namespace

float CMatrix::Item(int16_t Row, int16_t Col) const { return m_[Position(Row, Col)]; }
void CMatrix::SetItem(int16_t Row, int16_t Col, float Value) { m_[Position(Row, Col)] = Value; }
void CMatrix::ReadData(CByteStream& file) { file.ReadBlock(m_.data(), sizeof m_); }
void CMatrix::WriteData(CByteStream& file) { file.WriteBlock(m_.data(), sizeof m_); }
