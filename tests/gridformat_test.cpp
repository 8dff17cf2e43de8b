// The grid-file codec against literal bytes: every writer and reader of grid
// files goes through it, so its bytes are pinned here.
#include "store/gridformat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

using namespace tesk;

namespace {

namespace gf = gridformat;

// The array bound admits only literals of exactly eight characters plus the terminator, so a
// record spelled with a byte too few or too many does not compile. The explicit length keeps
// embedded zero bytes, where a string built from the bare pointer would end at the first one.
std::string Bytes(const char (&literal)[9]) { return std::string(literal, 8); }

TEST(GridFormat, RecordsAreEightLittleEndianBytes) {
  EXPECT_EQ(gf::TypeRecord(gf::GridType), Bytes("\0\0\0\0\0\0\0\0"));
  EXPECT_EQ(gf::TypeRecord(gf::TimeGridType), Bytes("\1\0\0\0\0\0\0\0"));
  // 0x0102 has two different bytes, so a swapped byte order would show: the low byte 2 comes
  // first, then the high byte 1, then six zeros.
  EXPECT_EQ(gf::CountRecord(0x0102), Bytes("\2\1\0\0\0\0\0\0"));
  EXPECT_EQ(gf::CountRecord(65535), Bytes("\xff\xff\0\0\0\0\0\0"));
  // As an IEEE 754 double 1.0 is 3FF0000000000000 in hexadecimal, so stored low byte first it ends
  // in f0 3f; -2.5 is C004000000000000 and ends in 04 c0.
  EXPECT_EQ(gf::ValueRecord(1.0), Bytes("\0\0\0\0\0\0\xf0\x3f"));
  EXPECT_EQ(gf::ValueRecord(-2.5), Bytes("\0\0\0\0\0\0\x04\xc0"));
  EXPECT_EQ(gf::ValueRecord(-0.0), Bytes("\0\0\0\0\0\0\0\x80"));
  EXPECT_EQ(gf::CountedRecords({1.0}), gf::CountRecord(1) + gf::ValueRecord(1.0));
}

TEST(GridFormat, ReadingIgnoresTheRestOfCountAndTypeRecords) {
  // Only the first two bytes make the count, 7 + 1 * 256 = 263, and only the first makes the type.
  // A reader that took in more bytes would pick up the 1 or the 0xff filling.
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
    // Comparing records instead of doubles is what makes the check bitwise: NaN never equals
    // itself, and -0.0 equals 0.0 although their sign bits differ.
    EXPECT_EQ(gf::ValueRecord(back), gf::ValueRecord(v));
  }
}

TEST(GridFormat, AxesAndNodeArraysByDimension) {
  EXPECT_STREQ(gf::AxisLetters(2), "xy");
  EXPECT_STREQ(gf::AxisLetters(3), "xyz");
  EXPECT_STREQ(gf::AxisLetters(4), "wxyz");
  // The rows for two and three dimensions are shorter than eleven, and their unused places hold
  // null pointers. The loop over k stops at the dimension's own count, 4, 7 or 11, before it
  // reaches them.
  const char* const expected[][11] = {
      {"f", "fxx", "fxy", "fyy"},
      {"f", "fxx", "fxy", "fxz", "fyy", "fyz", "fzz"},
      {"f", "fww", "fwx", "fwy", "fwz", "fxx", "fxy", "fxz", "fyy", "fyz", "fzz"}};
  for (int d = 2; d <= 4; ++d) {
    EXPECT_EQ(gf::NodeArrayCount(d), 1 + d * (d + 1) / 2);
    for (int k = 0; k < gf::NodeArrayCount(d); ++k) {
      EXPECT_STREQ(gf::NodeArrayName(d, k), expected[d - 2][k]) << d << " " << k;
      if (k == 0) continue;
      int a = -1, b = -1;
      gf::NodeArrayAxes(d, k, a, b);
      // The name is rebuilt from the axis pair, which ties the three functions together: in three
      // dimensions array 5 has a = 1 and b = 2, giving "fyz".
      const std::string name = {'f', gf::AxisLetters(d)[a], gf::AxisLetters(d)[b]};
      EXPECT_EQ(name, gf::NodeArrayName(d, k));
    }
  }
}

// A source over bytes in memory and a reader that notes what the walk hands
// it, both as text: where each record was asked for, and what it held.
struct MemorySource {
  explicit MemorySource(std::string file) : bytes(std::move(file)) {}
  std::string bytes;
  size_t offset = 0;
  std::string places;
  // Hands out the next record and notes where the walk says it stands. The place is only recorded,
  // never used to find the bytes, so the records must be asked for in file order.
  const unsigned char* next(const gf::RecordPlace& place) {
    places += std::to_string(place.part) + ":" + std::to_string(place.dimension) + ":" +
              std::to_string(place.item) + ":" + std::to_string(place.position) + ":" +
              std::to_string(place.count) + " ";
    // The offset moves on first and the pointer steps back by one record, so the offset is at all
    // times the number of bytes handed out.
    offset += gf::RecordSize;
    return reinterpret_cast<const unsigned char*>(bytes.data() + offset - gf::RecordSize);
  }
};
// Axes and node arrays share one item numbering, and positions start at 1: "0.2=" is the second
// knot of the first axis.
struct NotingReader {
  std::string seen;
  void type(int code) { seen += "type " + std::to_string(code) + "; "; }
  void dimension(int d) { seen += "d " + std::to_string(d) + "; "; }
  void count(int item, int n) { seen += std::to_string(item) + "#" + std::to_string(n) + " "; }
  void value(int item, int p, double v) {
    seen += std::to_string(item) + "." + std::to_string(p) + "=" + std::to_string(v) + " ";
  }
  void end(int item) { seen += "end " + std::to_string(item) + "; "; }
};

TEST(GridFormat, WalkVisitsEveryRecordInFileOrder) {
  // A 2 x 1 grid: x knots 0, 1; y knot 5; f and the three second-derivative
  // arrays of two nodes, the last one empty.
  MemorySource source{gf::TypeRecord(gf::TimeGridType) + gf::CountRecord(2) +
                      gf::CountedRecords({0, 1}) + gf::CountedRecords({5}) +
                      gf::CountedRecords({7, 8}) + gf::CountedRecords({0, 0}) +
                      gf::CountedRecords({-1, 2}) + gf::CountedRecords({})};
  NotingReader reader;
  gf::WalkRecords(source, reader);
  // All 17 records were taken and none was asked for beyond them.
  EXPECT_EQ(source.offset, source.bytes.size());
  // Items 0 and 1 are the axes, 2 is f, and 3 to 5 are the derivative arrays. The empty array
  // still gets its count and its end call.
  EXPECT_EQ(reader.seen,
            "type 1; d 2; 0#2 0.1=0.000000 0.2=1.000000 end 0; 1#1 1.1=5.000000 end 1; "
            "2#2 2.1=7.000000 2.2=8.000000 end 2; 3#2 3.1=0.000000 3.2=0.000000 end 3; "
            "4#2 4.1=-1.000000 4.2=2.000000 end 4; 5#0 end 5; ");
  // Each of these first five places takes ten characters, hence 50: type, dimension, count of x
  // knots, knot 1, knot 2. The count record carries position 0 and count 0, since the count is
  // known only once it is read.
  EXPECT_EQ(source.places.substr(0, 50), "0:0:0:0:0 1:0:0:0:0 2:2:0:0:0 3:2:0:1:2 3:2:0:2:2 ");

  // A dimension the walk has no layout for ends it after the dimension record.
  for (int d : {0, 1, 5}) {
    MemorySource bad{gf::TypeRecord(gf::GridType) + gf::CountRecord(static_cast<uint16_t>(d)) +
                     gf::CountedRecords({1, 2})};
    NotingReader noted;
    gf::WalkRecords(bad, noted);
    // Further records follow in the bytes, so an offset of two records shows that the walk stopped
    // by itself and not for want of input.
    EXPECT_EQ(bad.offset, 2u * gf::RecordSize) << d;
    EXPECT_EQ(noted.seen, "type 0; d " + std::to_string(d) + "; ");
  }
}

}  // namespace
