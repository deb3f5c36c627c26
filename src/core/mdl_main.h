#pragma once
#include <cstdint>
#include <string>

// Bit helpers of the file format, and the text form of entry Ids.

// Value / 2^Bits, rounded down (arithmetic shift).
int32_t ShiftRight(int32_t Value, int32_t Bits);
// Value * 2^Bits; raises OverflowError when the product leaves the int32 range.
int32_t ShiftLeft(int32_t Value, int32_t Bits);
// Bits FirstBit..LastBit of Value as a number; LastBit 31 keeps the sign.
int32_t GetBits(int32_t Value, int32_t FirstBit, int32_t LastBit);
// The four bytes of Id from the most significant down, one character each
// (single-byte code page); two leading NULs are dropped.
std::string IdToText(int32_t Id);

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);
