// The grid-file reader: a function of 2, 3 or 4 arguments as its axes and
// node arrays, read from the binary file that the parameter file names for
// it.
#include <cstdint>
#include <string>

#include "numeric/report.h"
#include "store/gridformat.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"
#include "store/teskfun_text.h"

namespace {

namespace gf = gridformat;

// Reads a grid file record by record; a file that ends early stops with a
// line that says what was missing. `what` describes the record; it is called
// only then, so reading builds no text.
class GridFileReader {
 public:
  explicit GridFileReader(const std::string& name) : name_(name), in_(name) {}

  template <class What>
  void record(unsigned char bytes[gf::RecordSize], What what) {
    if (!in_.read(reinterpret_cast<char*>(bytes), gf::RecordSize))
      StopWith(store::FileLine(name_, "ends after " + DecimalText(records_) + " records, before " +
                                          what() + "."));
    ++records_;
  }
  template <class What>
  int type(What what) {
    unsigned char b[gf::RecordSize];
    record(b, what);
    return gf::GetType(b);
  }
  template <class What>
  int count(What what) {
    unsigned char b[gf::RecordSize];
    record(b, what);
    return gf::GetCount(b);
  }
  template <class What>
  double value(What what) {
    unsigned char b[gf::RecordSize];
    record(b, what);
    return gf::GetValue(b);
  }

 private:
  std::string name_;
  InputFile in_;
  long long records_ = 0;
};

// Reads the grid file of function n; a fault stops.
void ReadGridFile(FunctionRegistry& r, int n, int expectedType, int expectedDimension) {
  const std::string& name = r.ExternalFileName[n];
  GridFileReader file(name);
  const std::string prefix = store::FileLine(name, "");

  const int type = file.type([] { return std::string("its type record"); });
  if (type > gf::TimeGridType)
    StopWith(prefix + "has grid type code " + DecimalText(type) +
             "; the codes are 0 (Grid) and 1 (TimeGrid).");
  if (type != expectedType)
    StopWith(prefix + "features a " + gf::TypeNames[type] + "-type function whereas " +
             gf::TypeNames[expectedType] + " is expected.");
  const int d = file.count([] { return std::string("its dimension record"); });
  if (d != expectedDimension)
    StopWith(prefix + "features a " + DecimalText(d) + "-argument function whereas " +
             DecimalText(expectedDimension) + " are expected.");
  if (d < 2 || d > 4)
    StopWith(prefix + "features a " + DecimalText(d) +
             "-argument function; grid files have 2, 3 or 4 arguments.");

  long long nodes = 1;
  auto readAxis = [&](std::unique_ptr<KnotArray>& axis, char letter) {
    const int count =
        file.count([&] { return std::string("the count of the ") + letter + " knots"; });
    if (count < 1 || count > KnotCapacity)
      StopWith(prefix + "has " + DecimalText(count) + " " + letter + " knots; an axis has 1 to " +
               DecimalText(KnotCapacity) + ".");
    axis = std::make_unique<KnotArray>();
    axis->count = static_cast<uint16_t>(count);
    for (int p = 1; p <= count; ++p)
      axis->at(p) = file.value([&] {
        return std::string(1, letter) + " knot " + DecimalText(p) + " of " + DecimalText(count);
      });
    if (const int p = store::FirstKnotOutOfOrder(*axis))
      StopWith(prefix + "has " + letter + " knots that are not strictly ascending after " +
               letter + "= " + FormatReal(axis->at(p - 1)) + ".");
    nodes *= count;
  };
  auto knots = [&r, n](char letter) -> std::unique_ptr<KnotArray>& {
    return letter == 'w' ? r.WKnots[n] : letter == 'x' ? r.XKnots[n]
                                       : letter == 'y' ? r.YKnots[n] : r.ZKnots[n];
  };
  for (const char* letter = gf::AxisLetters(d); *letter != '\0'; ++letter)
    readAxis(knots(*letter), *letter);
  if (nodes > gf::MaxCount)
    StopWith(prefix + "has a grid of " + DecimalText(nodes) + " nodes; at most " +
             DecimalText(gf::MaxCount) + " are allowed.");

  const int arrays = gf::NodeArrayCount(d);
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

}  // namespace

void ReadExternalFile(FunctionRegistry& r, int n, int expectedType, int expectedDimension) {
  store::ReadingFile(r.ExternalFileName[n],
                     [&] { ReadGridFile(r, n, expectedType, expectedDimension); });
}
