// The grid-file reader: a function of 2, 3 or 4 arguments as its axes and
// node arrays, read from the binary file that the parameter file names for
// it.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "numeric/report.h"
#include "store/teskfun.h"

namespace {

// Reads a grid file record by record; a file that ends early stops with a
// line that says what was missing. `what` describes the record; it is called
// only then, so reading builds no text.
class GridFileReader {
 public:
  explicit GridFileReader(const std::string& name) : name_(name), in_(name, std::ios::binary) {}
  bool opened() const { return static_cast<bool>(in_); }

  template <class What>
  void record(unsigned char bytes[8], What what) {
    if (!in_.read(reinterpret_cast<char*>(bytes), 8))
      StopWith("[TESK] File '" + name_ + "' ends after " + DecimalText(records_) +
               " records, before " + what() + ".");
    ++records_;
  }
  template <class What>
  int count(What what) {
    unsigned char b[8];
    record(b, what);
    return b[0] | (b[1] << 8);
  }
  template <class What>
  double value(What what) {
    unsigned char b[8];
    record(b, what);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    double v;
    static_assert(sizeof v == sizeof bits, "IEEE double");
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

 private:
  std::string name_;
  std::ifstream in_;
  long long records_ = 0;
};

const char* const GridTypeNames[] = {"Grid", "TimeGrid"};
constexpr long long MaxGridNodes = 65535;

}  // namespace

void ReadExternalFile(FunctionRegistry& r, int n, int expectedType, int expectedDimension) {
  const std::string& name = r.ExternalFileName[n];
  GridFileReader file(name);
  if (!file.opened()) StopWith("[TESK] File '" + name + "' not found.");
  const std::string prefix = "[TESK] File '" + name + "' ";

  unsigned char type[8];
  file.record(type, [] { return std::string("its type record"); });
  if (type[0] > 1)
    StopWith(prefix + "has grid type code " + DecimalText(type[0]) +
             "; the codes are 0 (Grid) and 1 (TimeGrid).");
  if (type[0] != expectedType)
    StopWith(prefix + "features a " + GridTypeNames[type[0]] + "-type function whereas " +
             GridTypeNames[expectedType] + " is expected.");
  const int d = file.count([] { return std::string("its dimension record"); });
  if (d != expectedDimension)
    StopWith(prefix + "features a " + DecimalText(d) + "-argument function whereas " +
             DecimalText(expectedDimension) + " are expected.");
  if (d < 2 || d > 4)
    StopWith(prefix + "features a " + DecimalText(d) +
             "-argument function; grid files have 2, 3 or 4 arguments.");

  long long nodes = 1;
  auto readAxis = [&](std::unique_ptr<KnotArray>& axis, const char* letter) {
    const int count =
        file.count([&] { return std::string("the count of the ") + letter + " knots"; });
    if (count < 1 || count > KnotCapacity)
      StopWith(prefix + "has " + DecimalText(count) + " " + letter + " knots; an axis has 1 to " +
               DecimalText(KnotCapacity) + ".");
    axis = std::make_unique<KnotArray>();
    axis->count = static_cast<uint16_t>(count);
    for (int p = 1; p <= count; ++p)
      axis->at(p) = file.value([&] {
        return std::string(letter) + " knot " + DecimalText(p) + " of " + DecimalText(count);
      });
    nodes *= count;
  };
  if (d >= 4) readAxis(r.WKnots[n], "w");
  readAxis(r.XKnots[n], "x");
  readAxis(r.YKnots[n], "y");
  if (d >= 3) readAxis(r.ZKnots[n], "z");
  if (nodes > MaxGridNodes)
    StopWith(prefix + "has a grid of " + DecimalText(nodes) + " nodes; at most " +
             DecimalText(MaxGridNodes) + " are allowed.");

  const int arrays = d * (d + 1) / 2 + 1;
  for (int k = 0; k < arrays; ++k) {
    const std::string array = "node array " + DecimalText(k);
    const int count = file.count([&] { return "the count of " + array; });
    // An empty value array leaves the function without data; otherwise every
    // array holds one datum per node, as the evaluators read them.
    const bool empty = k == 0 ? count == 0 : r.NodeData[0][n]->count == 0;
    if (!empty && count != nodes)
      StopWith(prefix + "has " + DecimalText(count) + " values in " + array + " for a grid of " +
               DecimalText(nodes) + " nodes.");
    auto& vector = r.NodeData[k][n];
    vector = std::make_unique<BlockVector>();
    vector->count = static_cast<uint16_t>(count);
    for (int p = 1; p <= count; ++p)
      vector->set(p, file.value([&] { return "value " + DecimalText(p) + " of " + array; }));
  }
}
