// The grid-file codec against literal bytes: every writer and reader of grid
// files goes through it, so its bytes are pinned here.
#include "store/gridformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

namespace gf = gridformat;

// The reference to an array of nine accepts only a literal of eight characters and its terminating
// zero, so a record typed one byte short or long does not compile. The explicit length keeps the
// zero bytes, at the first of which a plain conversion would stop.
std::string Bytes(const char (&literal)[9]) { return std::string(literal, 8); }

TEST(GridFormat, RecordsAreEightLittleEndianBytes) {
  EXPECT_EQ(gf::TypeRecord(gf::GridType), Bytes("\0\0\0\0\0\0\0\0"));
  EXPECT_EQ(gf::TypeRecord(gf::TimeGridType), Bytes("\1\0\0\0\0\0\0\0"));
  // The two bytes of 0x0102 differ, so a swapped order would show: the low byte 2 comes first.
  EXPECT_EQ(gf::CountRecord(0x0102), Bytes("\2\1\0\0\0\0\0\0"));
  EXPECT_EQ(gf::CountRecord(65535), Bytes("\xff\xff\0\0\0\0\0\0"));
  EXPECT_EQ(gf::ValueRecord(1.0), Bytes("\0\0\0\0\0\0\xf0\x3f"));
  EXPECT_EQ(gf::ValueRecord(-2.5), Bytes("\0\0\0\0\0\0\x04\xc0"));
  EXPECT_EQ(gf::ValueRecord(-0.0), Bytes("\0\0\0\0\0\0\0\x80"));
  EXPECT_EQ(gf::CountedRecords({1.0}), gf::CountRecord(1) + gf::ValueRecord(1.0));
}

TEST(GridFormat, ReadingIgnoresTheRestOfCountAndTypeRecords) {
  // The count is 7 + 256 * 1 = 263, while the type is the first byte alone.
  const unsigned char count[8] = {7, 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(gf::GetCount(count), 263);
  EXPECT_EQ(gf::GetType(count), 7);
}

TEST(GridFormat, ValuesRoundTripBitForBit) {
  const double values[] = {0.0, -0.0, 1.0 / 3, -1e300, 5e-324, HUGE_VAL, std::nan("")};
  for (double v : values) {
    unsigned char record[8];
    gf::PutValue(record, v);
    const double back = gf::GetValue(record);
    // The records are compared, not the doubles: a NaN is unequal to itself, and -0.0 == 0.0 would
    // hide a lost sign.
    EXPECT_EQ(gf::ValueRecord(back), gf::ValueRecord(v));
  }
}

TEST(GridFormat, AxesAndNodeArraysByDimension) {
  EXPECT_STREQ(gf::AxisLetters(2), "xy");
  EXPECT_STREQ(gf::AxisLetters(3), "xyz");
  EXPECT_STREQ(gf::AxisLetters(4), "wxyz");
  const char* const expected[][11] = {
      {"f", "fxx", "fxy", "fyy"},
      {"f", "fxx", "fxy", "fxz", "fyy", "fyz", "fzz"},
      {"f", "fww", "fwx", "fwy", "fwz", "fxx", "fxy", "fxz", "fyy", "fyz", "fzz"}};
  for (int d = 2; d <= 4; ++d) {
    EXPECT_EQ(gf::NodeArrayCount(d), 1 + d * (d + 1) / 2);
    for (int k = 0; k < gf::NodeArrayCount(d); ++k) {
      EXPECT_STREQ(gf::NodeArrayName(d, k), expected[d - 2][k]) << d << " " << k;
      // Array 0 holds the values and has no pair of axes; the others must spell their own name, as
      // fxz from axes 0 and 2 of xyz.
      if (k == 0) continue;
      int a = -1, b = -1;
      gf::NodeArrayAxes(d, k, a, b);
      const std::string name = {'f', gf::AxisLetters(d)[a], gf::AxisLetters(d)[b]};
      EXPECT_EQ(name, gf::NodeArrayName(d, k));
    }
  }
}

}  // namespace
