// teskgrid: writes external grid files from a plain text description and
// prints grid files back as that text, so nobody writes the bytes by hand.
//
// The grid file's records, the axis order and the node-array names are those
// of store/gridformat.h.

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/version.h"
#include "store/report.h"
#include "shortest.h"
#include "spline/cspline.h"
#include "spline/notaknot.h"
#include "store/gridformat.h"
#include "store/teskfun_text.h"

namespace tesk::tools {

namespace {

constexpr int64_t MaxNodes = gridformat::MaxCount;

const char* const Usage =
    "usage: teskgrid write TEXT GRIDFILE   write the grid described in TEXT\n"
    "       teskgrid write --ends runout TEXT GRIDFILE\n"
    "                                      the same, deriving with runout ends\n"
    "       teskgrid print GRIDFILE        print a grid file as text\n"
    "       teskgrid --help | --version\n"
    "\n"
    "TEXT: one item per line, '#' starts a comment, a line that begins with\n"
    "a number continues the item above:\n"
    "  dimension 2         first: the number of arguments, 2, 3 or 4\n"
    "  x 0 1 2             the knots of each axis, strictly increasing:\n"
    "  y 0 0.5 1 1.5         w (dimension 4), x, y, z (dimensions 3 and 4)\n"
    "  f 1 2 3 ...         node arrays, one value per node, the last axis\n"
    "  fxx 0 0 0 ...         fastest: f, then the second partials fab for\n"
    "  fxy ...               the axis pairs a <= b (fxx fxy fyy in 2-D,\n"
    "  fyy ...               fxx fxy fxz fyy fyz fzz in 3-D, fww ... fzz in 4-D)\n"
    "\n"
    "Second partials left out are derived from f by cubic splines along the\n"
    "grid lines, not-a-knot at the ends (cubics come out exact); --ends runout\n"
    "takes PCSX's parabolic runout ends instead (--ends notaknot is the default).\n";

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// Axis names in argument order, and the node arrays: f, then f_ab, a <= b.
std::vector<std::string> AxisNames(int d) {
  std::vector<std::string> names;
  for (const char* letter = gridformat::AxisLetters(d); *letter != '\0'; ++letter)
    names.push_back(std::string(1, *letter));
  return names;
}

std::vector<std::string> ArrayNames(int d) {
  std::vector<std::string> names;
  for (int k = 0; k < gridformat::NodeArrayCount(d); ++k)
    names.push_back(gridformat::NodeArrayName(d, k));
  return names;
}

// The items of a grid, in file order: the axes, then the node arrays.
struct Grid {
  int dimension = 0;
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
};

// An input file, opened only when it is a regular file: opening a FIFO waits
// for a writer, and a device may never end.
std::ifstream OpenInput(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::file_status status = std::filesystem::status(path, ignored);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    Fail("'" + EchoText(path) + "' is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open '" + EchoText(path) + "'");
  return in;
}

// ---------------------------------------------------------------------------
// Text

struct Item {
  int line = 0;  // where the item starts; 0 while absent
  std::vector<double> values;
};

bool StartsName(const std::string& token) {
  return std::isalpha(static_cast<unsigned char>(token[0])) != 0;
}

// Decimal only, as the data file's values: no hexadecimal, INF or NaN, and
// every byte of the token read (a NUL too).
double ParseValue(const std::string& token, const std::string& where) {
  double v = 0;
  if (!ParseReal(token, v)) Fail(where + "'" + EchoText(token) + "' is not a number");
  return v;
}

// Every axis and f given, knots strictly increasing, one value per node in
// every node array given: a grid that the library can load and evaluate once
// the missing second derivatives are derived.
// shown: the file as messages name it.
void CheckItems(const std::string& shown, const Grid& grid, const std::vector<Item>& items) {
  const int axes = grid.dimension;
  int64_t nodes = 1;
  for (int a = 0; a < axes; ++a) {
    const Item& item = items[a];
    if (item.line == 0) Fail(shown + ": the knots of axis '" + grid.names[a] + "' are missing");
    const std::string where =
        shown + ":" + std::to_string(item.line) + ": axis '" + grid.names[a] + "' ";
    const size_t n = item.values.size();
    if (n < 2 || n > KnotCapacity)
      Fail(where + "needs 2 to " + std::to_string(KnotCapacity) + " knots, not " + std::to_string(n));
    for (size_t i = 1; i < n; ++i)
      if (!(item.values[i] > item.values[i - 1]))
        Fail(where + "knots must increase strictly (knot " + std::to_string(i + 1) + ")");
    nodes *= static_cast<int64_t>(n);
  }
  if (nodes > MaxNodes)
    Fail(shown + ": the grid has " + std::to_string(nodes) + " nodes; at most " +
         std::to_string(MaxNodes) + " are possible");
  if (items[axes].line == 0) Fail(shown + ": the node array 'f' is missing");
  for (size_t k = axes; k < items.size(); ++k) {
    const Item& item = items[k];
    if (item.line == 0) continue;
    if (static_cast<int64_t>(item.values.size()) != nodes)
      Fail(shown + ":" + std::to_string(item.line) + ": node array '" + grid.names[k] + "' needs " +
           std::to_string(nodes) + " values (one per node), not " +
           std::to_string(item.values.size()));
  }
}

// ---------------------------------------------------------------------------
// Second derivatives derived from f

// The end condition of the splines that derive the missing arrays.
enum class Ends { NotAKnot, Runout };

// The second derivatives at the knots of the spline through one grid line.
void Moments(Ends ends, const std::vector<double>& knots, const std::vector<double>& line,
             std::vector<double>& out) {
  const Axis x{knots.data(), static_cast<int>(knots.size())};
  if (ends == Ends::Runout)
    SplineSetup(x, line.data(), RunoutEnd, RunoutEnd, out.data());
  else
    NotAKnotSetup(x, line.data(), out.data());
}

// The slopes at the knots of the spline through one grid line.
void Slopes(Ends ends, const std::vector<double>& knots, const std::vector<double>& line,
            std::vector<double>& out) {
  const Axis x{knots.data(), static_cast<int>(knots.size())};
  std::vector<double> M(knots.size());
  Moments(ends, knots, line, M);
  for (int i = 0; i < x.count; ++i) out[i] = SplineSlope(x, line.data(), M.data(), knots[i]);
}

using LineRule = void (*)(Ends ends, const std::vector<double>& knots,
                          const std::vector<double>& line, std::vector<double>& out);

// Applies the rule to every grid line along axis a of a node array.
std::vector<double> AlongAxis(const Grid& grid, const std::vector<double>& values, int a,
                              Ends ends, LineRule rule) {
  const std::vector<double>& knots = grid.values[a];
  const size_t n = knots.size();
  size_t stride = 1;  // between neighbours along a: the later axes vary faster
  for (int b = a + 1; b < grid.dimension; ++b) stride *= grid.values[b].size();
  std::vector<double> result(values.size()), line(n), out(n);
  for (size_t start = 0; start < values.size(); ++start) {
    if (start / stride % n != 0) continue;  // not the first node of its line
    for (size_t i = 0; i < n; ++i) line[i] = values[start + i * stride];
    rule(ends, knots, line, out);
    for (size_t i = 0; i < n; ++i) result[start + i * stride] = out[i];
  }
  return result;
}

// Every second-derivative array the text left out, from f by cubic splines
// along the grid lines: faa from the splines along a; fab (a before b) from
// the slopes along b of the slopes along a.
void DeriveMissingArrays(Grid& grid, const std::vector<bool>& given, Ends ends) {
  const int d = grid.dimension;
  const std::vector<double>& f = grid.values[d];
  size_t k = d + 1;
  for (int a = 0; a < d; ++a)
    for (int b = a; b < d; ++b, ++k) {
      if (given[k]) continue;
      grid.values[k] = a == b ? AlongAxis(grid, f, a, ends, Moments)
                              : AlongAxis(grid, AlongAxis(grid, f, a, ends, Slopes), b, ends,
                                          Slopes);
    }
}

// "node 4 (x=1, y=0)": the node's place in its arrays, from 1, and its knots.
std::string NodeText(const Grid& grid, size_t node) {
  std::string knots;
  size_t rest = node;
  for (int a = grid.dimension; a-- > 0;) {
    const std::vector<double>& axis = grid.values[a];
    knots = grid.names[a] + "=" + ShortestText(axis[rest % axis.size()]) +
            (knots.empty() ? "" : ", ") + knots;
    rest /= axis.size();
  }
  return "node " + std::to_string(node + 1) + " (" + knots + ")";
}

// Large values over close knots overflow the splines; the library refuses
// a file holding the infinities and NaNs that result, so none is written.
void CheckDerivedArrays(const std::string& shown, const Grid& grid,
                        const std::vector<bool>& given) {
  for (size_t k = grid.dimension + 1; k < grid.values.size(); ++k) {
    if (given[k]) continue;
    const std::vector<double>& values = grid.values[k];
    for (size_t i = 0; i < values.size(); ++i)
      if (!std::isfinite(values[i]))
        Fail(shown + ": '" + grid.names[k] + "', derived from f, is not finite at " +
             NodeText(grid, i) + ": f is too large for the spacing of its knots");
  }
}

// Items by name: 'dimension' first, then the axes and node arrays in any order.
Grid ReadText(const std::string& path, Ends ends) {
  std::ifstream in = OpenInput(path);
  const std::string shown = EchoText(path);
  Grid grid;
  std::vector<Item> items;
  Item* current = nullptr;
  int lineNumber = 0, dimensionLine = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = shown + ":" + std::to_string(lineNumber) + ": ";
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream tokens(line);
    std::string token;
    bool first = true;
    while (tokens >> token) {
      if (first && StartsName(token)) {
        if (grid.dimension == 0) {
          if (token != "dimension") Fail(where + "the text must begin with 'dimension'");
          std::string value, extra;
          if (!(tokens >> value) || (tokens >> extra))
            Fail(where + "'dimension' takes one value: 2, 3 or 4");
          if (value != "2" && value != "3" && value != "4")
            Fail(where + "dimension '" + EchoText(value) + "': only 2, 3 and 4 are grids");
          grid.dimension = value[0] - '0';
          dimensionLine = lineNumber;
          grid.names = AxisNames(grid.dimension);
          const std::vector<std::string> arrays = ArrayNames(grid.dimension);
          grid.names.insert(grid.names.end(), arrays.begin(), arrays.end());
          items.assign(grid.names.size(), Item{});
          break;
        }
        if (token == "dimension")
          Fail(where + "'dimension' already given on line " + std::to_string(dimensionLine));
        size_t k = 0;
        while (k < grid.names.size() && grid.names[k] != token) ++k;
        if (k == grid.names.size())
          Fail(where + "unknown item '" + EchoText(token) + "' for dimension " +
               std::to_string(grid.dimension));
        if (items[k].line != 0)
          Fail(where + "'" + token + "' already given on line " + std::to_string(items[k].line));
        current = &items[k];
        current->line = lineNumber;
      } else {
        if (current == nullptr) {
          if (grid.dimension == 0) Fail(where + "the text must begin with 'dimension'");
          Fail(where + "value '" + EchoText(token) + "' before the first item name");
        }
        current->values.push_back(ParseValue(token, where));
      }
      first = false;
    }
  }
  if (grid.dimension == 0) Fail(shown + ": no 'dimension' line");
  CheckItems(shown, grid, items);
  std::vector<bool> given;
  for (Item& item : items) {
    given.push_back(item.line != 0);
    grid.values.push_back(std::move(item.values));
  }
  DeriveMissingArrays(grid, given, ends);
  CheckDerivedArrays(shown, grid, given);
  return grid;
}

void PrintText(const Grid& grid) {
  std::printf("dimension %d\n", grid.dimension);
  const int axes = grid.dimension;
  for (int a = 0; a < axes; ++a) {
    std::printf("%s", grid.names[a].c_str());
    for (double v : grid.values[a]) std::printf(" %s", ShortestText(v).c_str());
    std::printf("\n");
  }
  // One line per run of the last axis.
  const size_t run = grid.values[axes - 1].empty() ? 1 : grid.values[axes - 1].size();
  for (size_t k = axes; k < grid.names.size(); ++k) {
    std::printf("%s\n", grid.names[k].c_str());
    const std::vector<double>& values = grid.values[k];
    for (size_t i = 0; i < values.size(); ++i) {
      std::printf(i % run == 0 ? "  %s" : " %s", ShortestText(values[i]).c_str());
      if (i + 1 == values.size() || (i + 1) % run == 0) std::printf("\n");
    }
  }
}

// ---------------------------------------------------------------------------
// Grid file

// Counts fit their records: ReadText has checked the knots and the nodes.
void WriteGridFile(const Grid& grid, const std::string& path) {
  std::string bytes = gridformat::TypeRecord(gridformat::GridType) +
                      gridformat::CountRecord(static_cast<uint16_t>(grid.dimension));
  for (const std::vector<double>& values : grid.values) {
    bytes += gridformat::CountRecord(static_cast<uint16_t>(values.size()));
    for (double v : values) bytes += gridformat::ValueRecord(v);
  }
  std::ofstream out(path, std::ios::binary);
  if (!out) Fail("cannot create '" + EchoText(path) + "'");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write '" + EchoText(path) + "'");
}

// The records of a grid file in turn; every fault names the file and the
// record.
class RecordReader {
 public:
  explicit RecordReader(const std::string& path) : shown_(EchoText(path)) {
    std::ifstream in = OpenInput(path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const unsigned char* next(const gridformat::RecordPlace& place) {
    if (bytes_.size() - offset_ < gridformat::RecordSize)
      Fail(shown_ + ": record " + std::to_string(offset_ / gridformat::RecordSize + 1) +
           ": the file ends before " + What(place));
    const auto* record = reinterpret_cast<const unsigned char*>(bytes_.data() + offset_);
    offset_ += gridformat::RecordSize;
    return record;
  }
  void expectEnd() const {
    if (offset_ != bytes_.size())
      Fail(shown_ + ": " + std::to_string(bytes_.size() - offset_) +
           " bytes follow the last node array");
  }

 private:
  static std::string What(const gridformat::RecordPlace& place) {
    using Place = gridformat::RecordPlace;
    if (place.part == Place::Type) return "the type record";
    if (place.part == Place::Dimension) return "the dimension record";
    const int d = place.dimension;
    const std::string name = place.item < d ? AxisNames(d)[place.item]
                                            : ArrayNames(d)[place.item - d];
    if (place.part == Place::Count) return "the count of '" + name + "'";
    return "value " + std::to_string(place.position) + " of '" + name + "'";
  }

  std::string shown_;  // the file as messages name it
  std::string bytes_;
  size_t offset_ = 0;
};

// What teskgrid takes of the records: a Grid of 2, 3 or 4 arguments, every
// item as it is.
struct GridRecords {
  const std::string& shown;  // the file as messages name it
  Grid& grid;

  void type(int type) {
    if (type != gridformat::GridType)
      Fail(shown + ": grid type code " + std::to_string(type) + (type == 1 ? " (TimeGrid)" : "") +
           "; only Grid files (code 0) are grids");
  }
  void dimension(int d) {
    grid.dimension = d;
    if (d < 2 || d > 4)
      Fail(shown + ": dimension " + std::to_string(d) + ": only 2, 3 and 4 are grids");
    grid.names = AxisNames(d);
    const std::vector<std::string> arrays = ArrayNames(d);
    grid.names.insert(grid.names.end(), arrays.begin(), arrays.end());
  }
  void count(int, int) { grid.values.emplace_back(); }
  // A value that is not finite could not be read back by write (nor loaded
  // by the library), so the file is refused rather than printed.
  void value(int item, int position, double v) {
    if (!std::isfinite(v))
      Fail(shown + ": '" + grid.names[item] + "' is not finite at " +
           (item < grid.dimension ? "knot " : "node ") + std::to_string(position) + " (" +
           ShortestText(v) + ")");
    grid.values[item].push_back(v);
  }
  void end(int) {}
};

Grid ReadGridFile(const std::string& path) {
  RecordReader reader(path);
  Grid grid;
  const std::string shown = EchoText(path);
  GridRecords records{shown, grid};
  gridformat::WalkRecords(reader, records);
  reader.expectEnd();
  return grid;
}

}  // namespace

}  // namespace tesk::tools

using namespace tesk;
using namespace tesk::tools;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::puts(VersionText);
    return 0;
  }
  // write takes "--ends notaknot" or "--ends runout" before its files.
  const bool endsGiven = args.size() == 5 && args[0] == "write" && args[1] == "--ends" &&
                         (args[2] == "notaknot" || args[2] == "runout");
  const bool write = (args.size() == 3 && args[0] == "write") || endsGiven;
  const bool print = args.size() == 2 && args[0] == "print";
  if (!write && !print) {
    std::fputs(Usage, stderr);
    return 2;
  }
  const Ends ends = endsGiven && args[2] == "runout" ? Ends::Runout : Ends::NotAKnot;
  try {
    if (write)
      WriteGridFile(ReadText(args[args.size() - 2], ends), args.back());
    else
      PrintText(ReadGridFile(args[1]));
  } catch (const Failure& failure) {
    std::fprintf(stderr, "teskgrid: %s\n", failure.message.c_str());
    return 1;
  }
  return 0;
}

