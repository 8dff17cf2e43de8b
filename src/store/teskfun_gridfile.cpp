// The grid-file reader: a function of 2, 3 or 4 arguments as its axes and
// node arrays, read from the binary file that the parameter file names for
// it.
#include <cmath>
#include <cstdint>
#include <string>

#include "store/report.h"
#include "store/gridformat.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"
#include "store/teskfun_text.h"

namespace tesk {

namespace {

namespace gf = gridformat;

// The records of a grid file, one after the other; a file that ends early
// stops with a line that says what was missing, built only then.
class GridFileSource {
 public:
  explicit GridFileSource(const std::string& name) : name_(name), in_(name) {}

  const unsigned char* next(const gf::RecordPlace& place) {
    if (!in_.read(reinterpret_cast<char*>(bytes_), gf::RecordSize))
      StopWith(store::FileLine(name_, "ends after " + DecimalText(records_) + " records, before " +
                                          What(place) + "."));
    ++records_;
    return bytes_;
  }

 private:
  static std::string What(const gf::RecordPlace& place) {
    const bool axis = place.item < place.dimension;
    const std::string letter(1, axis ? gf::AxisLetters(place.dimension)[place.item] : ' ');
    const std::string array = "node array " + DecimalText(place.item - place.dimension);
    switch (place.part) {
      case gf::RecordPlace::Type: return "its type record";
      case gf::RecordPlace::Dimension: return "its dimension record";
      case gf::RecordPlace::Count: return axis ? "the count of the " + letter + " knots"
                                               : "the count of " + array;
      case gf::RecordPlace::Value:
        return axis ? letter + " knot " + DecimalText(place.position) + " of " +
                          DecimalText(place.count)
                    : "value " + DecimalText(place.position) + " of " + array;
    }
    return "";
  }

  std::string name_;
  InputFile in_;
  long long records_ = 0;
  unsigned char bytes_[gf::RecordSize];
};

// The grid file of function n into the registry, with the library's checks;
// a fault stops.
class GridFileContent {
 public:
  GridFileContent(FunctionRegistry& r, int n, int expectedType, int expectedDimension)
      : r_(r),
        n_(n),
        expectedType_(expectedType),
        expectedDimension_(expectedDimension),
        prefix_(store::FileLine(r.ExternalFileName[n], "")) {}

  void type(int type) {
    if (type > gf::TimeGridType)
      StopWith(prefix_ + "has grid type code " + DecimalText(type) +
               "; the codes are 0 (Grid) and 1 (TimeGrid).");
    if (type != expectedType_)
      StopWith(prefix_ + "features a " + gf::TypeNames[type] + "-type function whereas " +
               gf::TypeNames[expectedType_] + " is expected.");
  }

  void dimension(int d) {
    if (d != expectedDimension_)
      StopWith(prefix_ + "features a " + DecimalText(d) + "-argument function whereas " +
               DecimalText(expectedDimension_) + " are expected.");
    if (d < 2 || d > 4)
      StopWith(prefix_ + "features a " + DecimalText(d) +
               "-argument function; grid files have 2, 3 or 4 arguments.");
    d_ = d;
  }

  void count(int item, int count) {
    if (item < d_) {
      const char letter = gf::AxisLetters(d_)[item];
      if (count < 1 || count > KnotCapacity)
        StopWith(prefix_ + "has " + DecimalText(count) + " " + letter +
                 " knots; an axis has 1 to " + DecimalText(KnotCapacity) + ".");
      knots(item) = std::make_unique<KnotArray>();
      knots(item)->count = static_cast<uint16_t>(count);
      return;
    }
    const int k = item - d_;
    // An empty value array leaves the function without data; otherwise every
    // array holds one datum per node, as the evaluators read them.
    const bool empty = k == 0 ? count == 0 : r_.NodeData[0][n_]->count == 0;
    if (!empty && count != nodes_)
      StopWith(prefix_ + "has " + DecimalText(count) + " values in node array " + DecimalText(k) +
               " for a grid of " + DecimalText(nodes_) + " nodes.");
    auto& vector = r_.NodeData[k][n_];
    vector = std::make_unique<BlockVector>();
    vector->count = static_cast<uint16_t>(count);
  }

  void value(int item, int p, double v) {
    if (item < d_) {
      knots(item)->at(p) = v;
      return;
    }
    // An evaluation would turn a NaN or an infinity into results that are not
    // numbers, or into numbers that are wrong.
    if (!std::isfinite(v))
      StopWith(prefix_ + "has node " + DecimalText(p) + " of array " +
               gf::NodeArrayName(d_, item - d_) + " that is not finite, for function " +
               DecimalText(n_) + ".");
    r_.NodeData[item - d_][n_]->set(p, v);
  }

  void end(int item) {
    if (item >= d_) return;
    const KnotArray& axis = *knots(item);
    const char letter = gf::AxisLetters(d_)[item];
    if (const int p = store::FirstKnotOutOfOrder(axis))
      StopWith(prefix_ + "has " + letter + " knots that are not strictly ascending after " +
               letter + "= " + FormatReal(axis.at(p - 1)) + ".");
    // Ascending knots can still end in an infinity, and a single knot be NaN.
    for (int p = 1; p <= axis.count; ++p)
      if (!std::isfinite(axis.at(p)))
        StopWith(prefix_ + "has " + letter + " knot " + DecimalText(p) + " of " +
                 DecimalText(axis.count) + " that is not finite, for function " +
                 DecimalText(n_) + ".");
    nodes_ *= axis.count;
    if (item == d_ - 1 && nodes_ > gf::MaxCount)
      StopWith(prefix_ + "has a grid of " + DecimalText(nodes_) + " nodes; at most " +
               DecimalText(gf::MaxCount) + " are allowed.");
  }

 private:
  std::unique_ptr<KnotArray>& knots(int item) {
    const char letter = gf::AxisLetters(d_)[item];
    return letter == 'w' ? r_.WKnots[n_] : letter == 'x' ? r_.XKnots[n_]
                                         : letter == 'y' ? r_.YKnots[n_] : r_.ZKnots[n_];
  }

  FunctionRegistry& r_;
  const int n_, expectedType_, expectedDimension_;
  const std::string prefix_;
  int d_ = 0;
  long long nodes_ = 1;
};

}  // namespace

void ReadExternalFile(FunctionRegistry& r, int n, int expectedType, int expectedDimension) {
  store::ReadingFile(r.ExternalFileName[n], [&] {
    GridFileSource source(r.ExternalFileName[n]);
    GridFileContent content(r, n, expectedType, expectedDimension);
    gf::WalkRecords(source, content);
  });
}

}  // namespace tesk
