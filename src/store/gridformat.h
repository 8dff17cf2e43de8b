// The grid file's byte layout, in one place: the library's reader, teskgrid,
// the tests, the benchmarks and the fuzz seed generator all read and write
// grid files through these definitions. Bytes only: no registry, no files.
//
// A grid file is a sequence of 8-byte records, least significant byte first
// whatever the host's byte order:
//   the type record           byte 0 the type code, 0 = Grid, 1 = TimeGrid
//   the dimension record      a count record: d, the number of arguments
//   the axes, in file order   w (d = 4), x, y, z (d >= 3): each a count
//                             record, then one value record per knot
//   the node arrays           NodeArrayCount(d) of them, named f, then f_ab
//                             for the axis pairs a <= b in axis order: each
//                             a count record, then one value record per node,
//                             the last axis fastest
// A count record holds an unsigned 16-bit count in bytes 0 and 1; the other
// bytes of a count or type record are written as zero and ignored when read.
// A value record holds the bits of an IEEE 754 double.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/types.h"

namespace tesk {

namespace gridformat {

constexpr int RecordSize = 8;

// Type codes of the first record.
constexpr int GridType = 0;
constexpr int TimeGridType = 1;
inline const char* const TypeNames[] = {"Grid", "TimeGrid"};  // by code

// The largest count a count record holds, and so the most nodes of a grid.
constexpr int MaxCount = 65535;

// ---------------------------------------------------------------------------
// Records: put into and get from RecordSize bytes.

inline void PutType(unsigned char* record, uint8_t code) {
  record[0] = code;
  std::memset(record + 1, 0, RecordSize - 1);
}
inline int GetType(const unsigned char* record) { return record[0]; }

inline void PutCount(unsigned char* record, uint16_t count) {
  record[0] = static_cast<unsigned char>(count & 0xFF);
  record[1] = static_cast<unsigned char>(count >> 8);
  std::memset(record + 2, 0, RecordSize - 2);
}
inline int GetCount(const unsigned char* record) { return record[0] | (record[1] << 8); }

inline void PutValue(unsigned char* record, double v) {
  uint64_t bits;
  static_assert(sizeof v == sizeof bits, "IEEE double");
  std::memcpy(&bits, &v, sizeof bits);
  for (int b = 0; b < RecordSize; ++b) record[b] = static_cast<unsigned char>(bits >> (8 * b));
}
inline double GetValue(const unsigned char* record) {
  uint64_t bits = 0;
  for (int b = RecordSize - 1; b >= 0; --b) bits = (bits << 8) | record[b];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The same records as byte strings, for writers that build a file in memory.
inline std::string TypeRecord(uint8_t code) {
  unsigned char record[RecordSize];
  PutType(record, code);
  return std::string(reinterpret_cast<const char*>(record), RecordSize);
}
inline std::string CountRecord(uint16_t count) {
  unsigned char record[RecordSize];
  PutCount(record, count);
  return std::string(reinterpret_cast<const char*>(record), RecordSize);
}
inline std::string ValueRecord(double v) {
  unsigned char record[RecordSize];
  PutValue(record, v);
  return std::string(reinterpret_cast<const char*>(record), RecordSize);
}

// An axis or a node array: its count record, then one value record per value
// (at most MaxCount values).
inline std::string CountedRecords(const std::vector<double>& values) {
  std::string bytes = CountRecord(static_cast<uint16_t>(values.size()));
  for (double v : values) bytes += ValueRecord(v);
  return bytes;
}

// ---------------------------------------------------------------------------
// What the records hold, by dimension d = 2, 3, 4.

// The axis letters in file order, which is the argument order: "xy", "xyz",
// "wxyz".
inline const char* AxisLetters(int d) { return d == 4 ? "wxyz" : d == 3 ? "xyz" : "xy"; }

// The node arrays: f and the second partials of the axis pairs a <= b.
using tesk::NodeArrayCount;

// The name of node array k = 0..NodeArrayCount(d) - 1: "f", then "f" and the
// letters of its axis pair: fxx fxy fyy; fxx fxy fxz fyy fyz fzz; fww fwx fwy
// fwz fxx fxy fxz fyy fyz fzz.
inline const char* NodeArrayName(int d, int k) {
  static const char* const Names2[] = {"f", "fxx", "fxy", "fyy"};
  static const char* const Names3[] = {"f", "fxx", "fxy", "fxz", "fyy", "fyz", "fzz"};
  static const char* const Names4[] = {"f",   "fww", "fwx", "fwy", "fwz", "fxx",
                                       "fxy", "fxz", "fyy", "fyz", "fzz"};
  return d == 4 ? Names4[k] : d == 3 ? Names3[k] : Names2[k];
}

// The axis pair (a, b), positions in AxisLetters(d), of node array k >= 1.
inline void NodeArrayAxes(int d, int k, int& a, int& b) {
  int q = 1;
  for (a = 0; a < d; ++a)
    for (b = a; b < d; ++b, ++q)
      if (q == k) return;
}

// ---------------------------------------------------------------------------
// The walk through a file's records, which every reader shares; each adds its
// own checks and keeps what it reads.

// Where a record lies, for the reader's line when the file ends before it.
struct RecordPlace {
  enum Part { Type, Dimension, Count, Value } part;
  int dimension;  // Count and Value
  int item;       // Count and Value: the axes in file order, then the node arrays
  int position;   // Value: 1..count
  int count;      // Value
};

// Walks the records in file order. source.next(place) gives the RecordSize
// bytes of the record at place; when the file ends first it reports so and
// does not return. The reader sees each record's content in turn:
// type(code), dimension(d), then per item count(item, n), n times
// value(item, p, v), end(item). A reader that does not stop on a dimension
// outside 2..4 ends the walk there.
template <class Source, class Reader>
void WalkRecords(Source& source, Reader& reader) {
  reader.type(GetType(source.next(RecordPlace{RecordPlace::Type, 0, 0, 0, 0})));
  const int d = GetCount(source.next(RecordPlace{RecordPlace::Dimension, 0, 0, 0, 0}));
  reader.dimension(d);
  if (d < 2 || d > 4) return;
  const int items = d + NodeArrayCount(d);
  for (int item = 0; item < items; ++item) {
    const int count = GetCount(source.next(RecordPlace{RecordPlace::Count, d, item, 0, 0}));
    reader.count(item, count);
    for (int p = 1; p <= count; ++p)
      reader.value(item, p,
                   GetValue(source.next(RecordPlace{RecordPlace::Value, d, item, p, count})));
    reader.end(item);
  }
}

}  // namespace gridformat

}  // namespace tesk
