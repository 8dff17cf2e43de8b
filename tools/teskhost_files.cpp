// The files of a data directory read beside the load, with the store's own
// readers: what each function is, and what in the files is likely not what
// was meant although the load succeeds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "numeric/report.h"
#include "shortest.h"
#include "store/teskfun_text.h"
#include "teskhost.h"

namespace {

// Loading and judging are kept apart: InspectFiles runs the three load steps into one registry and
// notes how far they got, DescribeFunctions turns the registry into facts, and FindWarnings
// compares both with the text of the data file. FindWarnings needs the facts made from the same
// inspection, because it goes back to the registry by their function numbers. After a stop the
// registry may be partly filled, so the code here limits what it reads by what was stored and by
// the step reached.
const char* const ParameterFile = "$teskfun.par";

bool Present(const std::unique_ptr<KnotArray>& a) { return a && a->count > 0; }

// The positions of a node array that can be read: after a stop inside a grid
// file, the count may announce values that were never stored.
int Readable(const BlockVector& v) {
  // The smaller of the announced count and the room in the stored blocks keeps get() within both:
  // the last block may be only partly used, and blocks may be absent after a stop.
  return std::min<int>(v.count, v.blockCount() * BlockSize);
}

AxisFacts Axis(char name, const std::unique_ptr<KnotArray>& knots) {
  // An absent or empty array yields a count of 0 with both bounds 0, so the bounds mean something
  // only when there are knots. Minimum and Maximum are not asked about an empty array.
  if (!Present(knots)) return {name, {}, 0, 0};
  return {name, {knots->data(), knots->data() + knots->count}, Minimum(*knots), Maximum(*knots)};
}

// The direction of the values along one axis of an nx x ny grid (y fastest;
// ny = 1 for one argument): the sign that every step between neighbours has
// where it is not zero.
std::string Direction(const KnotArray& f, int nx, int ny, bool alongX) {
  // A zero step sets neither flag, so 1, 1, 2 is increasing and 1, 2, 1 is not monotone. An axis
  // with a single node has no step at all and comes out as constant.
  bool up = false, down = false;
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j) {
      if (alongX ? i == nx : j == ny) continue;
      // Positions count from 1. With nx = 3 and ny = 4, node (2, 3) is p = 7; its neighbour along
      // x is 11, its neighbour along y is 8. The test above leaves out the last node of the axis,
      // which has no such neighbour.
      const int p = (i - 1) * ny + j;
      const double step = f.at(alongX ? p + ny : p + 1) - f.at(p);
      up = up || step > 0;
      down = down || step < 0;
    }
  return up && down ? "not monotone" : up ? "increasing" : down ? "decreasing" : "constant";
}

// Whether the scattered-data function n, set up, has a value at (x, y): a
// point within no node's radius has none, and the library refuses the call.
bool WithinSomeRadius(const FunctionRegistry& r, int n, double x, double y) {
  // The evaluation needs somewhere to put derivatives, but here only its return code matters: 2
  // means no value at the point, any other code counts as covered. r.Shepard[n] is dereferenced,
  // so the function must be set up before this is called.
  Derivatives<2> ignored;
  return ShepardEvaluate(x, y, r.XKnots[n]->count, r.XKnots[n]->data(), r.YKnots[n]->data(),
                         r.FValues[n]->data(), *r.Shepard[n], ignored) != 2;
}

// Lattice points per side on which the share outside every radius is counted.
constexpr int OutsideLattice = 101;

double OutsideShare(const FunctionRegistry& r, int n, const FunctionFacts& facts) {
  const AxisFacts &x = facts.axes[0], &y = facts.axes[1];
  int outside = 0;
  for (int i = 0; i < OutsideLattice; ++i)
    for (int j = 0; j < OutsideLattice; ++j) {
      // t and u run over 0, 0.01, ..., 1, edges included. Weighting both ends, as below, gives
      // exactly min at 0 and max at 1, so rounding cannot push the last point out of the box. With
      // 101 x 101 = 10201 points, 51 outside give a share of about 0.005.
      const double t = static_cast<double>(i) / (OutsideLattice - 1),
                   u = static_cast<double>(j) / (OutsideLattice - 1);
      if (!WithinSomeRadius(r, n, (1 - t) * x.min + t * x.max, (1 - u) * y.min + u * y.max))
        ++outside;
    }
  return static_cast<double>(outside) / (OutsideLattice * OutsideLattice);
}

// Collects the facts of one function that FunctionExists accepts. The values come from FValues if
// present, otherwise from the first node array of a grid file; the axes must be filled before the
// node count, the directions and the outside share, which all build on them.
FunctionFacts Describe(const FunctionRegistry& r, int n) {
  FunctionFacts facts;
  facts.number = n;
  facts.dimension = FunctionDimension(r, n);
  facts.kind = PreparationFor(r, n);
  // The axes are pushed in argument order, and later code relies on the position: axes[0] is x
  // unless there are four arguments, when it is w.
  if (facts.dimension == 4) facts.axes.push_back(Axis('w', r.WKnots[n]));
  facts.axes.push_back(Axis('x', r.XKnots[n]));
  if (facts.dimension >= 2) facts.axes.push_back(Axis('y', r.YKnots[n]));
  if (facts.dimension >= 3) facts.axes.push_back(Axis('z', r.ZKnots[n]));

  if (Present(r.FValues[n])) {
    const KnotArray& f = *r.FValues[n];
    facts.valueCount = f.count;
    facts.valueMin = Minimum(f);
    facts.valueMax = Maximum(f);
  } else {
    const BlockVector& f = *r.NodeData[0][n];
    // Only values really stored are counted. With none, the extremes are not computed.
    facts.valueCount = Readable(f);
    if (facts.valueCount > 0) {
      // Starting from the first value rather than from 0 keeps the minimum right when all values
      // are positive, and the maximum when all are negative.
      facts.valueMin = facts.valueMax = f.get(1);
      for (int p = 2; p <= facts.valueCount; ++p) {
        facts.valueMin = std::min(facts.valueMin, f.get(p));
        facts.valueMax = std::max(facts.valueMax, f.get(p));
      }
    }
    facts.gridFile = r.ExternalFileName[n];
  }

  // A grid has the product of its knot counts, so 3 x 4 x 5 knots make 60 nodes. Scattered data
  // has one node per x entry: 20 points are 20 nodes, not 20 x 20.
  long nodes = 1;
  for (const AxisFacts& axis : facts.axes) nodes *= axis.count();
  if (facts.kind == Prepared::Scattered) nodes = facts.axes[0].count();
  if (facts.dimension > 1) facts.nodes = nodes;

  const int nx = facts.axes[0].count(), ny = facts.dimension == 2 ? facts.axes[1].count() : 1;
  const bool monotone =
      facts.kind == Prepared::MonotoneHermite || facts.kind == Prepared::MonotoneBicubic;
  // Direction reads all nx * ny values, so a function whose data is incomplete gets no direction.
  // For two arguments the first entry is along x and the second along y.
  if (monotone && nx * ny > 0 && facts.valueCount >= nx * ny) {
    facts.direction.push_back(Direction(*r.FValues[n], nx, ny, true));
    if (facts.dimension == 2) facts.direction.push_back(Direction(*r.FValues[n], nx, ny, false));
  }
  // Here the test is on what was really set up, not on facts.kind, because OutsideShare evaluates
  // the function.
  if (FunctionPreparedAs(r, n) == Prepared::Scattered) facts.outside = OutsideShare(r, n, facts);
  return facts;
}

// ---- warnings ----

const char* const RowTexts[7] = {"",
                                 "row 1 (PCSX and PCSXYS)",
                                 "row 2 (PCSXYG)",
                                 "row 3 (PCHX)",
                                 "row 4 (PCHXYG, monotone along both axes)",
                                 "row 5 (PCHXYG, monotone along at least one axis)",
                                 "row 6 (grid files)"};

// The first kind row that lists function n (row k is line k + 1 of the
// parameter file), 0 if none.
int FirstRow(const FunctionRegistry& r, int n) {
  // The lowest row wins: a function listed in rows 2 and 5 is reported under row 2. The result 0
  // selects the empty text in RowTexts.
  for (int row = 1; row <= 6; ++row)
    if (r.KindMember[row][n]) return row;
  return 0;
}

// Changes only the letters A to Z, whatever the locale; other bytes stay as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What the text of the data file holds that the reader skips although it was
// likely meant to be read.
void ScanDataFile(const Inspection& inspection, std::vector<Warning>& warnings) {
  const FunctionRegistry& r = *inspection.registry;
  const std::string& file = r.DataFileName;
  // A line such as "  7.12.x 0.5" matches: number, dot, number, dot, one letter, space. "7.12 0.5"
  // does not, as the letter is missing.
  const std::regex record(R"(^ *[+-]?[0-9]+\.[0-9]+\.[A-Za-z] )");
  bool anyBlock = false, recordsWarned[MaxFunctions + 1] = {};
  int lastEnd = 0;                               // line of the last block end
  int runStart = 0, runLast = 0, runLength = 0;  // outside lines that look like records
  auto endRun = [&] {
    if (runStart == 0) return;
    std::string text = runLength == 1 ? "looks like a record but lies outside every data block, so "
                                        "it is skipped"
                                      : "this line and " + std::to_string(runLength - 1) +
                                            " more up to line " + std::to_string(runLast) +
                                            " look like records but lie outside every data "
                                            "block, so they are skipped";
    if (lastEnd > 0 && lastEnd < runStart)
      text += " (the block before ends on line " + std::to_string(lastEnd) + ")";
    warnings.push_back({file, runStart, text});
    runStart = runLength = 0;
  };
  try {
    TextLines lines(file);
    DataLines kinds;
    std::string line;
    for (int number = 1; lines.next(line); ++number) {
      // Every line passes through kinds once and in file order, ahead of any other test, so that
      // the classification follows the blocks as they open and close.
      const DataLine kind = kinds.next(line);
      if (kind == DataLine::Outside && std::regex_search(line, record)) {
        if (runStart == 0) runStart = number;
        runLast = number;
        ++runLength;
        continue;
      }
      // Blank lines, comment lines and comment regions do not end a run.
      const bool quiet = line.find_first_not_of(' ') == std::string::npos || line[0] == '*' ||
                         kind == DataLine::Comment;
      // The run is closed before the branches below update lastEnd, so its text names the block
      // that ended before the run, not one ending on the current line.
      if (!quiet) endRun();
      if (kind == DataLine::BlockStart) {
        anyBlock = true;
      } else if (kind == DataLine::BlockEnd) {
        lastEnd = number;
      } else if (kind == DataLine::Outside) {
        // A line of tabs alone is not blank for the test above and gets here with no first
        // character found; the minimum then makes substr return an empty text instead of throwing.
        const std::string text =
            Lower(line.substr(std::min(line.find_first_not_of(" \t"), line.size())));
        // Case and indentation are ignored, so an indented or differently cased start line is
        // caught, which the reader has classed as outside.
        if (text.compare(0, 9, "parameter") == 0 && text.find("fun_data_") != std::string::npos)
          warnings.push_back({file, number,
                              std::string("looks like the start of the data block but is not the "
                                          "line the reader takes, which begins exactly '") +
                                  DataBlockStart + "'; the lines after it are skipped"});
      } else if (kind == DataLine::Record) {
        int fun = 0;
        // The function number is the text before the first dot, 12 in "12.3.x". The range is
        // tested before the number is used as an index, and recordsWarned limits the report to one
        // warning per function.
        if (ParseInteger(line.substr(0, line.find('.')), fun) && fun >= 1 &&
            fun <= MaxFunctions && !r.Declared[fun] && !recordsWarned[fun]) {
          recordsWarned[fun] = true;
          warnings.push_back({file, number,
                              "function " + std::to_string(fun) +
                                  " has records but is in no kind row of '" + ParameterFile +
                                  "', so they are skipped"});
        }
      }
    }
  } catch (const FatalStop&) {
    // Warnings found so far are kept, but the pending run and the check for a missing block are
    // dropped, since the text was not seen to its end.
    return;  // the file cannot be read: the load stops there too
  }
  endRun();
  if (!anyBlock)
    warnings.push_back({file, 0,
                        std::string("no line begins with '") + DataBlockStart +
                            "', so no record is read"});
}

bool AllSecondDerivativesZero(const FunctionRegistry& r, int n, int dimension) {
  // Array 0 holds the values, so the second derivatives start at 1. There are d(d + 1)/2 of them:
  // 3 for two arguments, 6 for three, 10 for four. A missing array answers false.
  for (int k = 1; k <= dimension * (dimension + 1) / 2; ++k) {
    const BlockVector* v = r.NodeData[k][n].get();
    if (v == nullptr) return false;
    for (int p = 1; p <= Readable(*v); ++p)
      if (v->get(p) != 0) return false;
  }
  return true;
}

// Whether the node values of a grid file are those of an affine function of
// the arguments, up to rounding: its second derivatives are zero indeed.
bool AffineValues(const FunctionRegistry& r, const FunctionFacts& f) {
  // Takes the slope along each axis from the first step and requires every other step along that
  // axis to fit it. For f = x * y this fails, because the slope along y changes with x.
  const BlockVector& v = *r.NodeData[0][f.number];
  const KnotArray* const all[] = {r.WKnots[f.number].get(), r.XKnots[f.number].get(),
                                  r.YKnots[f.number].get(), r.ZKnots[f.number].get()};
  const KnotArray* const* knots = all + (f.dimension == 4 ? 0 : 1);  // in argument order
  if (Readable(v) != f.nodes) return false;
  double scale = 0;
  for (int p = 1; p <= f.nodes; ++p) scale = std::max(scale, std::fabs(v.get(p)));
  // Relative to the largest value: with values up to 1000 the steps may differ by 1e-6. If all
  // values are zero the tolerance is 0, and the zero steps still pass.
  const double tolerance = 1e-9 * scale;
  long stride = f.nodes;
  for (int a = 0; a < f.dimension; ++a) {
    const int count = knots[a]->count;
    // For 3 x 4 x 5 knots the stride goes 60, 20, 5, 1. It must be divided before an axis with a
    // single knot is skipped, or the strides of the later axes would be wrong.
    stride /= count;  // between neighbours along a: the later axes vary faster
    if (count < 2) continue;
    const double slope = (v.get(1 + stride) - v.get(1)) / (knots[a]->at(2) - knots[a]->at(1));
    for (long p = 0; p + stride < f.nodes; ++p) {
      // The knot index along this axis, from 1. With stride 5 and count 4, p = 17 gives 17 / 5 % 4
      // + 1 = 4, the last knot, so p + 5 already belongs to the next line of the grid and is no
      // neighbour.
      const int i = static_cast<int>(p / stride % count) + 1;
      if (i == count) continue;
      const double step = v.get(static_cast<int>(p + stride) + 1) - v.get(static_cast<int>(p) + 1);
      // Written as a negated <= so that a NaN fails the test too.
      if (!(std::fabs(step - slope * (knots[a]->at(i + 1) - knots[a]->at(i))) <= tolerance))
        return false;
    }
  }
  return true;
}

std::string Range(const AxisFacts& axis) {
  return "[" + ShortestText(axis.min) + ", " + ShortestText(axis.max) + "]";
}

}  // namespace

// Moves reached on only after a step has returned, so after a stop it names the step that failed.
// The registry is handed back in either case, with whatever was read until then.
Inspection InspectFiles() {
  Inspection inspection;
  inspection.registry = std::make_unique<FunctionRegistry>();
  FunctionRegistry& r = *inspection.registry;
  // Lives until the function returns, so standard output is silent during all three steps and is
  // restored after a stop as well.
  const QuietOutput quiet;
  try {
    ReadParameterFile(r);
    inspection.reached = Inspection::DataFile;
    ReadDataFile(r);
    inspection.reached = Inspection::Setup;
    PrepareFunctions(r);
    inspection.reached = Inspection::Done;
  } catch (const FatalStop& stop) {
    inspection.stop = stop.line;
  }
  return inspection;
}

std::vector<FunctionFacts> DescribeFunctions(const Inspection& inspection) {
  std::vector<FunctionFacts> functions;
  for (int n = 1; n <= MaxFunctions; ++n)
    if (FunctionExists(*inspection.registry, n))
      functions.push_back(Describe(*inspection.registry, n));
  return functions;
}

// Returns null for Prepared::Nothing, so a caller has to test the result before printing it.
const char* KindName(Prepared kind) {
  switch (kind) {
    case Prepared::Spline: return "spline";
    case Prepared::GriddedSpline: return "gridded spline";
    case Prepared::Scattered: return "scattered";
    case Prepared::MonotoneHermite: return "monotone";
    case Prepared::MonotoneBicubic: return "monotone bicubic";
    case Prepared::GridFile: return "grid file";
    case Prepared::Nothing: break;
  }
  return nullptr;
}

// Among grid files the number of arguments picks the export; anything other than 2 or 3 is taken
// as 4. The names are upper case, and Prepared::Nothing gives null.
const char* ExportName(Prepared kind, int dimension) {
  switch (kind) {
    case Prepared::Spline: return "PCSX";
    case Prepared::GriddedSpline: return "PCSXYG";
    case Prepared::Scattered: return "PCSXYS";
    case Prepared::MonotoneHermite: return "PCHX";
    case Prepared::MonotoneBicubic: return "PCHXYG";
    case Prepared::GridFile:
      return dimension == 2 ? "PCSYZG" : dimension == 3 ? "PCSXYZG" : "PCSWXYZG";
    case Prepared::Nothing: break;
  }
  return nullptr;
}

std::vector<Warning> FindWarnings(const Inspection& inspection,
                                  const std::vector<FunctionFacts>& functions) {
  const FunctionRegistry& r = *inspection.registry;
  std::vector<Warning> warnings;
  // Everything below needs the data file's name and the declared functions, which cannot be relied
  // on if the parameter file stopped the load.
  if (inspection.reached == Inspection::ParameterFile) return warnings;
  ScanDataFile(inspection, warnings);

  // Relies on the order of the steps in the enumeration. Unless the data file was read to its end,
  // a function without values proves nothing.
  if (inspection.reached > Inspection::DataFile)
    for (int n = 1; n <= MaxFunctions; ++n)
      if (r.Declared[n] && !FunctionExists(r, n)) {
        const int row = FirstRow(r, n);
        warnings.push_back({ParameterFile, row + 1,
                            "function " + std::to_string(n) + " is listed in " + RowTexts[row] +
                                " but '" + r.DataFileName +
                                "' gives it no values, so every call of it is refused"});
      }
  for (const FunctionFacts& f : functions) {
    const std::string name = "function " + std::to_string(f.number);
    if (f.kind == Prepared::Nothing && inspection.reached > Inspection::DataFile) {
      const int row = FirstRow(r, f.number);
      warnings.push_back({ParameterFile, row + 1,
                          name + " has " + std::to_string(f.dimension) +
                              "-argument data, which " + RowTexts[row] +
                              " does not take: the library writes \"Oops, unknown format "
                              "detected for iFun = " +
                              std::to_string(f.number) + ".\" and refuses every call of it"});
    }
    // The kind is tested first because both checks look into the node arrays of a grid file.
    if (f.kind == Prepared::GridFile && AllSecondDerivativesZero(r, f.number, f.dimension) &&
        !AffineValues(r, f))
      warnings.push_back({f.gridFile, 0,
                          name +
                              ": every second-derivative array is zero although the values "
                              "are not linear, so along every grid line the cells are linear "
                              "between the knots; leave the arrays out of the text and teskgrid "
                              "write derives them from f"});
    // Describe computes the share for set-up scattered functions, whose axes are x and y, so
    // axes[1] exists here.
    if (f.outside > 0) {
      char share[32];
      std::snprintf(share, sizeof share, "%.3g%%", 100 * f.outside);
      warnings.push_back({r.DataFileName, 0,
                          name + ": about " + share + " of the nodes' box " + Range(f.axes[0]) +
                              " x " + Range(f.axes[1]) +
                              " lies outside every node's radius, where every call is refused "
                              "(\"Argument is not within the radius for any node.\")"});
    }
  }
  // The parameter file first, then the data file, then the grid files; each by line.
  auto rank = [&r](const Warning& w) {
    return w.file == ParameterFile ? 0 : w.file == r.DataFileName ? 1 : 2;
  };
  std::stable_sort(warnings.begin(), warnings.end(), [&](const Warning& a, const Warning& b) {
    return std::make_pair(rank(a), a.line) < std::make_pair(rank(b), b.line);
  });
  return warnings;
}
