// The tools' view: the coldstart's steps on a registry of the caller's, and
// the facts of each function read from it.
#include "store/tools_view.h"

#include <algorithm>

#include "store/report.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"

namespace tesk {

namespace {

using store::Present;

// The positions of a node array that can be read: after a stop inside a grid
// file, the count may announce values that were never stored.
int Readable(const BlockVector& v) {
  return std::min<int>(v.count, v.blockCount() * BlockSize);
}

// The smallest and largest of values that are not empty; both NaN when one of
// them is, so that a range never hides a NaN.
void Extremes(const std::vector<double>& values, double& min, double& max) {
  min = max = values[0];
  for (double v : values) {
    if (v != v) {
      min = max = v;
      return;
    }
    min = std::min(min, v);
    max = std::max(max, v);
  }
}

AxisFacts AxisOf(char name, const std::unique_ptr<KnotArray>& knots) {
  AxisFacts axis{name, {}, 0, 0};
  if (!Present(knots)) return axis;
  axis.knots.assign(knots->data(), knots->data() + knots->count);
  Extremes(axis.knots, axis.min, axis.max);
  return axis;
}

// The direction of the values along one axis of an nx x ny grid (y fastest;
// ny = 1 for one argument): the sign that every step between neighbours has
// where it is not zero.
std::string Direction(const KnotArray& f, int nx, int ny, bool alongX) {
  bool up = false, down = false;
  for (int i = 1; i <= nx; ++i)
    for (int j = 1; j <= ny; ++j) {
      if (alongX ? i == nx : j == ny) continue;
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
  Derivatives<2> ignored;
  return ShepardEvaluate(x, y, r.XKnots[n]->count, *r.Shepard[n], ignored) != 2;
}

// Lattice points per side on which the share outside every radius is counted.
constexpr int OutsideLattice = 101;

double OutsideShare(const FunctionRegistry& r, int n, const FunctionFacts& facts) {
  const AxisFacts &x = facts.axes[0], &y = facts.axes[1];
  int outside = 0;
  for (int i = 0; i < OutsideLattice; ++i)
    for (int j = 0; j < OutsideLattice; ++j) {
      const double t = static_cast<double>(i) / (OutsideLattice - 1),
                   u = static_cast<double>(j) / (OutsideLattice - 1);
      if (!WithinSomeRadius(r, n, (1 - t) * x.min + t * x.max, (1 - u) * y.min + u * y.max))
        ++outside;
    }
  return static_cast<double>(outside) / (OutsideLattice * OutsideLattice);
}

bool AllSecondDerivativesZero(const FunctionRegistry& r, int n, int dimension) {
  for (int k = 1; k <= dimension * (dimension + 1) / 2; ++k) {
    const BlockVector* v = r.NodeData[k][n].get();
    if (v == nullptr) return false;
    for (int p = 1; p <= Readable(*v); ++p)
      if (v->get(p) != 0) return false;
  }
  return true;
}

FunctionFacts Describe(const FunctionRegistry& r, int n) {
  FunctionFacts facts;
  facts.number = n;
  facts.dimension = FunctionDimension(r, n);
  facts.kind = PreparationFor(r, n);
  if (facts.dimension == 4) facts.axes.push_back(AxisOf('w', r.WKnots[n]));
  facts.axes.push_back(AxisOf('x', r.XKnots[n]));
  if (facts.dimension >= 2) facts.axes.push_back(AxisOf('y', r.YKnots[n]));
  if (facts.dimension >= 3) facts.axes.push_back(AxisOf('z', r.ZKnots[n]));

  if (Present(r.FValues[n])) {
    const KnotArray& f = *r.FValues[n];
    facts.values.assign(f.data(), f.data() + f.count);
  } else {
    const BlockVector& f = *r.NodeData[0][n];
    for (int p = 1; p <= Readable(f); ++p) facts.values.push_back(f.get(p));
    facts.gridFile = r.ExternalFileName[n];
    facts.secondDerivativesZero = AllSecondDerivativesZero(r, n, facts.dimension);
  }
  facts.valueCount = static_cast<int>(facts.values.size());
  if (facts.valueCount > 0) Extremes(facts.values, facts.valueMin, facts.valueMax);
  facts.valueNaNs = static_cast<int>(
      std::count_if(facts.values.begin(), facts.values.end(), [](double v) { return v != v; }));

  long nodes = 1;
  for (const AxisFacts& axis : facts.axes) nodes *= axis.count();
  if (facts.kind == Prepared::Scattered) nodes = facts.axes[0].count();
  if (facts.dimension > 1) facts.nodes = nodes;

  const int nx = facts.axes[0].count(), ny = facts.dimension == 2 ? facts.axes[1].count() : 1;
  const bool monotone =
      facts.kind == Prepared::MonotoneHermite || facts.kind == Prepared::MonotoneBicubic;
  if (monotone && nx * ny > 0 && facts.valueCount >= nx * ny) {
    facts.direction.push_back(Direction(*r.FValues[n], nx, ny, true));
    if (facts.dimension == 2) facts.direction.push_back(Direction(*r.FValues[n], nx, ny, false));
  }
  if (FunctionPreparedAs(r, n) == Prepared::Scattered) facts.outside = OutsideShare(r, n, facts);
  return facts;
}

}  // namespace

int FunctionCapacity() { return MaxFunctions; }

Inspection InspectFiles() {
  Inspection inspection;
  auto registry = std::make_shared<FunctionRegistry>();
  inspection.registry = registry;
  FunctionRegistry& r = *registry;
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

const std::string& DataFileName(const Inspection& inspection) {
  return inspection.registry->DataFileName;
}

bool Declared(const Inspection& inspection, int n) { return inspection.registry->Declared[n]; }

bool HasData(const Inspection& inspection, int n) {
  return FunctionExists(*inspection.registry, n);
}

std::vector<int> KindRows(const Inspection& inspection, int n) {
  std::vector<int> rows;
  for (int row = 1; row <= 6; ++row)
    if (inspection.registry->KindMember[row][n]) rows.push_back(row);
  return rows;
}

std::vector<std::string> ParameterFileLines() {
  std::vector<std::string> lines;
  try {
    TextLines text(store::ParameterFileName);
    std::string line;
    while (text.next(line)) lines.push_back(line);
  } catch (const FatalStop&) {
    // the load stops there with its own line
  }
  return lines;
}

bool VisitDataFileLines(const Inspection& inspection,
                        const std::function<void(const DataFileLine&)>& visit) {
  try {
    TextLines text(DataFileName(inspection));
    DataLines kinds;
    std::string line;
    while (text.next(line)) {
      DataFileLine l{kinds.next(line), line, 0, -1, 0};
      if (l.kind == DataLine::Record) {
        // fun.index.code value, cut as the reader cuts it
        const size_t dot1 = line.find('.');
        const size_t dot2 = dot1 == std::string::npos ? dot1 : line.find('.', dot1 + 1);
        if (!ParseInteger(line.substr(0, dot1), l.function)) l.function = 0;
        if (dot2 != std::string::npos) {
          if (!ParseInteger(line.substr(dot1 + 1, dot2 - dot1 - 1), l.index)) l.index = -1;
          if (dot2 + 1 < line.size()) l.code = line[dot2 + 1];
        }
      }
      visit(l);
    }
  } catch (const FatalStop&) {
    return false;
  }
  return true;
}

}  // namespace tesk
