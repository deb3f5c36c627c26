/*
 * Checks the integer, text and rounding helpers at the edges of their ranges, mostly from tables
 * of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "common/errors.h"
#include "core/mdl_main.h"

TEST(BitHelpers, ShiftsAndFields) {
  struct Case {
    int32_t value, first, last, bits;
  };
  EXPECT_EQ(ShiftRight(-8, 2), -2);  // arithmetic: negative stays negative
  EXPECT_EQ(ShiftRight(0x12345678, 8), 0x123456);
  EXPECT_EQ(ShiftLeft(0x123, 8), 0x12300);
  // The result -2^31 still fits an int32_t, while 0x800000 << 8 would be +2^31, one more than the
  // largest value, and throws.
  EXPECT_EQ(ShiftLeft(-1, 31), INT32_MIN);
  EXPECT_THROW(ShiftLeft(0x800000, 8), OverflowError);      // a Length of 2^23
  EXPECT_THROW(ShiftLeft(1 << 26, 5), OverflowError);       // an ObjCount of 2^26
  EXPECT_THROW(ShiftLeft(0x8000, 16), OverflowError);       // an indexed Id of 0x8000
  EXPECT_EQ(ShiftLeft(0x7FFF, 16), 0x7FFF0000);
  EXPECT_EQ(GetBits(0x00012301, 0, 7), 1);
  EXPECT_EQ(GetBits(0x70720105, 0, 15), 0x0105);
  EXPECT_EQ(GetBits(static_cast<int32_t>(0xFFFFFF01), 8, 31), -1);  // no mask up to bit 31
  // Bit 31 lies outside the field, so the sign must not leak into bits 24 to 30.
  EXPECT_EQ(GetBits(static_cast<int32_t>(0x80000000), 24, 30), 0);
}

TEST(BitHelpers, IdToText) {
  // Texts with NULs are built with an explicit length, since a plain literal would end at the
  // first one.
  const struct {
    int32_t id;
    std::string text;
  } cases[] = {
      {0x7472, "tr"},
      {0x42617365, "Base"},
      {0x246E, "$n"},
      {0x41, std::string("\0A", 2)},
      {0x410000, std::string("\0A\0\0", 4)},  // only two leading NULs are dropped
      {0, std::string("\0\0", 2)},
      {0x43617220, "Car "},
  };
  for (const auto& c : cases) EXPECT_EQ(IdToText(c.id), c.text) << std::hex << c.id;
}

TEST(BitHelpers, RoundsHalvesToEven) {
  const double cases[][2] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {1.5, 2}, {0.49, 0}, {-0.5, 0}, {12.5, 12}, {13.5, 14}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c[0]), c[1]) << c[0];
}
