/*
 * Packs and unpacks bit fields, turns Ids into text and rounds numbers. GetBits builds on
 * ShiftRight, and both shifts refuse counts outside 0 to 31.
 */
#include "core/mdl_main.h"

#include <cmath>

#include "common/errors.h"

int32_t ShiftRight(int32_t Value, int32_t Bits) {
  if (Bits < 0 || Bits > 31) throw OutOfRangeError("shift by " + std::to_string(Bits) + " bits");
  return Value >> Bits;
}

int32_t ShiftLeft(int32_t Value, int32_t Bits) {
  if (Bits < 0 || Bits > 31) throw OutOfRangeError("shift by " + std::to_string(Bits) + " bits");
  // The 64-bit product is exact, so lost bits show up as a range error: 40000 shifted by 16 gives
  // 2621440000 and throws.
  const int64_t product = static_cast<int64_t>(Value) * (int64_t{1} << Bits);
  if (product < INT32_MIN || product > INT32_MAX)
    throw OverflowError("the value " + std::to_string(Value) + " does not fit its " + std::to_string(32 - Bits) +
                        "-bit field");
  return static_cast<int32_t>(product);
}

int32_t GetBits(int32_t Value, int32_t FirstBit, int32_t LastBit) {
  const int32_t shifted = ShiftRight(Value, FirstBit);
  if (LastBit >= 31) return shifted;
  // Bits 0 to 7 give the mask 255, which also cuts off sign bits the shift brought down.
  const int64_t mask = (int64_t{1} << (LastBit - FirstBit + 1)) - 1;
  return static_cast<int32_t>(shifted & mask);
}

std::string IdToText(int32_t Id) {
  const auto u = static_cast<uint32_t>(Id);
  std::string text{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                   static_cast<char>(u)};
  // 0x7072 becomes "pr" instead of two NULs and "pr".
  if (text[0] == '\0' && text[1] == '\0') text.erase(0, 2);
  return text;
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4; nearbyint follows the current mode.
double RoundHalfEven(double value) { return std::nearbyint(value); }
