#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Numbers typed by the user are read leniently, the same way in every view and
// dialog: blanks anywhere are ignored, the longest leading number is taken (an
// optional sign, digits, a decimal point and an exponent, or hexadecimal
// digits after "&H"), and a text that does not begin with a number reads as 0.
// Qt-free so that it can be tested and used anywhere.

// The value of the text's leading number, or 0 when it has none. A decimal
// number too large for a double reads as +/-infinity (callers reject it by
// range); hexadecimal digits after "&H" are read as an unsigned number.
double ReadNumberText(std::string_view text);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2,
// 3.5 -> 4, -0.5 -> 0). False, leaving out untouched, when the result lies
// outside [lo, hi] or the value is not finite.
bool RoundToInt(double value, int64_t lo, int64_t hi, int64_t& out);

// Converts to a 32-bit float with ordinary rounding. False, leaving out
// untouched, when the value is not finite or too large for a float.
bool ToFloat32(double value, float& out);

// A float in the pattern "#####0.0######": at least one digit before the point,
// one to seven decimals (rounded, trailing zeros dropped after the first), a
// leading "-" for negative values, no grouping, "." as the point.
// 1 -> "1.0", 0.5 -> "0.5", -12.25 -> "-12.25", 0.123456789 -> "0.1234568".
std::string FormatFloatDecimals(float value);
