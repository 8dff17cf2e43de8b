// The per-kind checks and setup: for each function with F values, the first
// kind row and dimension that fit decide what it is prepared as
// (PreparationFor); a function read from a grid file needs no setup.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "monotone/bimond.h"
#include "store/report.h"
#include "spline/cspline.h"
#include "spline/gridspline.h"
#include "store/teskfun.h"
#include "store/teskfun_internal.h"

namespace tesk {

namespace {

using store::Count;
using store::FirstKnotOutOfOrder;
using store::Present;

// Covers one axis per call, with 'X' picking XKnots and any other letter YKnots. An absent array
// passes here, so missing knots have to be caught by CheckCurveData or CheckGridData.
void CheckKnotsAscending(const FunctionRegistry& r, int n, char axis) {
  const KnotArray* knots = (axis == 'X' ? r.XKnots[n] : r.YKnots[n]).get();
  if (!knots) return;
  // Zero lets the function through. Any other result is a position, and the message shows the knot
  // one place before it.
  if (const int i = FirstKnotOutOfOrder(*knots))
    // Spelling kept: scripts and models match this exact line.
    StopWith(std::string("[TESK] ") + axis + "-knots are not stricly ascending for function " +
             DecimalText(n) + " at " + axis + "= " + FormatReal(knots->at(i - 1)));
}

// A new prepared array with the count of the F values.
std::unique_ptr<KnotArray> NewPrepared(const FunctionRegistry& r, int n) {
  auto array = std::make_unique<KnotArray>();
  // The count follows the F values, not the knots: 10 knots with 12 values give a count of 12.
  array->count = r.FValues[n]->count;
  return array;
}

// One-dimensional kinds read positions 1..m of the values for m knots.
void CheckCurveData(const FunctionRegistry& r, int n) {
  const int knots = Count(r.XKnots[n]), values = r.FValues[n]->count;
  if (knots == 0) StopWith("[TESK] Function " + DecimalText(n) + " has F values but no X knots.");
  // Surplus values pass: 5 knots with 7 values are accepted, 5 knots with 4 values stop.
  if (values < knots)
    StopWith("[TESK] Function " + DecimalText(n) + " has " + DecimalText(knots) +
             " X knots but only " + DecimalText(values) + " F values.");
}

// Two-dimensional grids read positions 1..nX*nY of the values.
void CheckGridData(const FunctionRegistry& r, int n) {
  // The Y knots are dereferenced without a test, so call this only for a function that has them.
  const int nx = Count(r.XKnots[n]), ny = r.YKnots[n]->count, values = r.FValues[n]->count;
  if (nx == 0) StopWith("[TESK] Function " + DecimalText(n) + " has Y knots but no X knots.");
  const std::string grid = DecimalText(nx) + " x " + DecimalText(ny) + " grid of " +
                           DecimalText(nx * ny) + " nodes";
  // The prepared arrays are KnotArrays too and hold no more than KnotCapacity values, one per
  // node. With 1024 as the capacity, a 32 x 32 grid just fits and a 40 x 30 grid, 1200 nodes,
  // stops.
  if (nx * ny > KnotCapacity)
    StopWith("[TESK] Function " + DecimalText(n) + " has a " + grid + "; at most " +
             DecimalText(KnotCapacity) + " are allowed.");
  if (values < nx * ny)
    StopWith("[TESK] Function " + DecimalText(n) + " has " + DecimalText(values) +
             " F values for a " + grid + ".");
}

// Stops the coldstart with the lines of a monotone setup's fault.
void CheckMonotoneSetup(MonotoneFault fault) {
  // This return has to come first: the line list for None is empty, and back() on an empty vector
  // is undefined.
  if (fault == MonotoneFault::None) return;
  const std::vector<std::string> lines = store::MonotoneFaultLines(fault);
  // All lines but the last are only written. The last one goes to StopWith, so a fault with three
  // lines prints two and stops with the third.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) WriteLine(lines[i]);
  StopWith(lines.back());
}

// Returns null for a status without a text of its own; PrepareScattered then reports the bare
// number.
const char* ShepardSetupReason(int status) {
  switch (status) {
    case 1: return "Parameters out of their valid range.";
    case 2: return "Duplicate nodes were encountered.";
    case 3: return "All nodes are collinear.";
    default: return nullptr;
  }
}

// Takes the three arrays as nx points (x, y, f), matched by position. There is no ascending check,
// since scattered points need no order.
void PrepareScattered(FunctionRegistry& r, int n) {
  const int nx = Count(r.XKnots[n]), ny = Count(r.YKnots[n]), nf = r.FValues[n]->count;
  if (std::min({nx, ny, nf}) < ScatteredLeastPoints)
    StopWith("[TESK] Minimum number of knots is 10 for XY-scattered data.");
  // The X count sets the number of points. Longer Y or F arrays pass, shorter ones would leave
  // points without a coordinate or value.
  if (ny < nx || nf < nx)
    StopWith("[TESK] Function " + DecimalText(n) + " has " + DecimalText(nx) + " X knots but " +
             DecimalText(ny) + " Y knots and " + DecimalText(nf) + " F values.");
  // A node has at most nx - 1 others around it, so both neighbour counts are capped there. 10
  // points give 9 and 9, 20 points give 17 and 19, and from 31 points on it is 17 and 30.
  const int fitNeighbours = std::min(17, nx - 1);
  const int weightNeighbours = std::min(30, nx - 1);
  r.Shepard[n] = std::make_unique<ShepardData>();
  // The side is the square root of a third of the points, rounded down: 12 points give 2, 100
  // points give 5. It is stored before ShepardSetup, which receives the same structure.
  r.Shepard[n]->GridSide = static_cast<int32_t>(std::floor(std::sqrt(nx / 3.0)));
  const int status = ShepardSetup(nx, r.XKnots[n]->data(), r.YKnots[n]->data(),
                                  r.FValues[n]->data(), fitNeighbours, weightNeighbours,
                                  *r.Shepard[n]);
  if (status != 0) {
    const char* reason = ShepardSetupReason(status);
    StopWith("[TESK] Interpolation with XY-scattered data failed during initialization. " +
             (reason ? std::string(reason) : "Return code is " + DecimalText(status) + "."));
  }
}

// Sets up function n, which has F values, as `kind` (PreparationFor).
void PrepareFunction(FunctionRegistry& r, int n, Prepared kind) {
  // Needs F values to be present; PrepareFunctions tests that before it calls.
  const double* f = r.FValues[n]->data();

  if (kind == Prepared::GriddedSpline) {
    CheckKnotsAscending(r, n, 'X');
    CheckKnotsAscending(r, n, 'Y');
    // Besides the sizes, this makes sure that there are X knots before XKnots[n] is dereferenced
    // for the setup below.
    CheckGridData(r, n);
    r.Prep1[n] = NewPrepared(r, n);
    r.Prep2[n] = NewPrepared(r, n);
    r.Prep3[n] = NewPrepared(r, n);
    GridSplineSetup(r.XKnots[n]->axis(), r.YKnots[n]->axis(), f, r.Prep1[n]->data(),
                    r.Prep2[n]->data(), r.Prep3[n]->data());
  } else if (kind == Prepared::Spline) {
    CheckKnotsAscending(r, n, 'X');
    CheckCurveData(r, n);
    r.Prep1[n] = NewPrepared(r, n);
    SplineSetup(r.XKnots[n]->axis(), f, RunoutEnd, RunoutEnd, r.Prep1[n]->data());
  } else if (kind == Prepared::Scattered) {
    PrepareScattered(r, n);
  } else if (kind == Prepared::MonotoneHermite) {
    CheckKnotsAscending(r, n, 'X');
    CheckCurveData(r, n);
    r.Prep1[n] = NewPrepared(r, n);
    CheckMonotoneSetup(MonotoneHermiteSetup(r.XKnots[n]->axis(), f, r.Prep1[n]->data()));
  } else if (kind == Prepared::MonotoneBicubic) {
    // The limit holds per axis and comes on top of the node limit: 33 x 10 is only 330 nodes and
    // still stops here.
    if (Count(r.XKnots[n]) > MonotoneBicubicMostKnots ||
        r.YKnots[n]->count > MonotoneBicubicMostKnots)
      StopWith("[TESK] Maximum number of knots is 32 along X- and 32 along Y-axes.");
    CheckKnotsAscending(r, n, 'X');
    CheckKnotsAscending(r, n, 'Y');
    CheckGridData(r, n);
    r.Prep1[n] = NewPrepared(r, n);
    r.Prep2[n] = NewPrepared(r, n);
    r.Prep3[n] = NewPrepared(r, n);
    // A function listed in both monotone rows is set up with the stricter demand, monotone along
    // both axes.
    auto setup = r.KindMember[MonotoneBothAxes][n] ? MonotoneBicubicSetupBothAxes
                                                   : MonotoneBicubicSetupEitherAxis;
    CheckMonotoneSetup(setup(r.XKnots[n]->axis(), r.YKnots[n]->axis(), f, r.Prep1[n]->data(),
                             r.Prep2[n]->data(), r.Prep3[n]->data()));
  } else {
    // Kept as the system has it: no prefix, and not a stop.
    WriteLine("Oops, unknown format detected for iFun = " + DecimalText(n) + ".");
  }
}

// The view of function n, prepared as `prepared`.
FunctionView ViewOf(const FunctionRegistry& r, int n, Prepared prepared) {
  // An absent array becomes an empty axis or a null pointer, so one routine serves each kind and
  // dimension. The view owns nothing: its pointers lead into the registry's arrays and hold only
  // while those arrays stay in place.
  auto axis = [](const std::unique_ptr<KnotArray>& a) { return a ? a->axis() : Axis{}; };
  auto data = [](const std::unique_ptr<KnotArray>& a) -> const double* {
    return a ? a->data() : nullptr;
  };
  FunctionView v;
  v.prepared = prepared;
  v.dimension = FunctionDimension(r, n);
  v.x = axis(r.XKnots[n]);
  v.y = axis(r.YKnots[n]);
  v.z = axis(r.ZKnots[n]);
  v.w = axis(r.WKnots[n]);
  v.f = data(r.FValues[n]);
  v.prep[0] = data(r.Prep1[n]);
  v.prep[1] = data(r.Prep2[n]);
  v.prep[2] = data(r.Prep3[n]);
  v.shepard = r.Shepard[n].get();
  // Runs over the arrays of the largest dimension, 4, whatever this function has; a missing array
  // leaves its entry as constructed. The node data must be complete by now, because adding a block
  // later can invalidate what nodes() lends.
  for (int k = 0; k < NodeArrayCount(4); ++k)
    if (r.NodeData[k][n]) v.nodes[k] = r.NodeData[k][n]->nodes();
  return v;
}

}  // namespace

// The order of the lines matters to CheckMonotoneSetup, which stops with the last one. Nested
// faults therefore go from the inner routine outwards.
std::vector<std::string> store::MonotoneFaultLines(MonotoneFault fault) {
  // PCHIP's wording in these lines, kept on purpose: scripts and models match them.
  const std::string pchic = "[TESK] PCHIC ";
  // There is no default label, so a compiler that checks enum switches can point out a new fault
  // that has no lines yet.
  switch (fault) {
    case MonotoneFault::None: break;
    case MonotoneFault::PchicTooFewPoints:
      return {pchic + "NUMBER OF DATA POINTS LESS THAN TWO. IERR=-1"};
    case MonotoneFault::PchicIncrementBelowOne: return {pchic + "INCREMENT LESS THAN ONE. IERR=-2"};
    case MonotoneFault::PchicKnotsNotIncreasing:
      return {pchic + "X-ARRAY NOT STRICTLY INCREASING. IERR=-3"};
    // The three end-code faults share their wording, and only the IERR number tells them apart.
    case MonotoneFault::PchicFirstEndCode: return {pchic + "IC OUT OF RANGE. IERR=-4"};
    case MonotoneFault::PchicLastEndCode: return {pchic + "IC OUT OF RANGE. IERR=-5"};
    case MonotoneFault::PchicBothEndCodes: return {pchic + "IC OUT OF RANGE. IERR=-6"};
    case MonotoneFault::PchicWorkTooSmall: return {pchic + "WORK ARRAY TOO SMALL. IERR=-7"};
    case MonotoneFault::PchswInvalidDerivatives:
      return {"[TESK] PCHSW D1 AND/OR D2 INVALID. IERR=-1",
              pchic + "ERROR RETURN FROM PCHCS. IERR=-8"};
    case MonotoneFault::PchswNegativeRadical: return {"[TESK] PCHSW NEGATIVE RADICAL. IERR=-2"};
    case MonotoneFault::PchdfTooFewPoints:
      return {"[TESK] PCHDF K LESS THAN THREE. IERR=-1",
              "[TESK] PCHCE ERROR RETURN FROM PCHDF. IERR=-1",
              pchic + "ERROR RETURN FROM PCHCE. IERR=-9"};
    case MonotoneFault::TooFewPoints:
      return {"[TESK] Input data must be 1-dimensional with at least 4 points."};
    case MonotoneFault::NotMonotone:
      return {"[TESK] Input function values are not strictly monotone."};
    case MonotoneFault::TooFewGridPoints:
      return {"[TESK] Input data must be 2-dimensional with at least 4 points along each input "
              "axis."};
    case MonotoneFault::NotMonotoneAlongY:
      return {"[TESK] Input function values are not strictly monotone along Y-axis."};
    case MonotoneFault::NotMonotoneAlongX:
      return {"[TESK] Input function values are not strictly monotone along X-axis."};
    case MonotoneFault::NotMonotoneAlongEitherAxis:
      return {"[TESK] Input function values are not strictly monotone along either axis."};
  }
  return {};
}

// The tests run in a fixed order and the first fit wins, so a function listed in several rows gets
// one preparation. F values take precedence over node data: the grid file counts only when there
// are none.
Prepared PreparationFor(const FunctionRegistry& r, int n) {
  if (!Present(r.FValues[n]))
    return Present(r.NodeData[0][n]) ? Prepared::GridFile : Prepared::Nothing;
  const int d = FunctionDimension(r, n);
  auto member = [&r, n](FunctionKind row) { return r.KindMember[row][n]; };
  // A function in this row that is not two-dimensional falls through, so a one-dimensional one
  // that is also in the NaturalSpline row becomes a Spline.
  if (member(GriddedSpline) && d == 2) return Prepared::GriddedSpline;
  // This row always decides: one dimension gives a spline, anything else scattered data. A
  // two-dimensional function also listed in a monotone row never reaches the tests below.
  if (member(NaturalSpline)) return d == 1 ? Prepared::Spline : Prepared::Scattered;
  if (member(MonotoneHermite) && d == 1) return Prepared::MonotoneHermite;
  if ((member(MonotoneBothAxes) || member(MonotoneEitherAxis)) && d == 2)
    return Prepared::MonotoneBicubic;
  return Prepared::Nothing;
}

// Expects the parameter file and the data file to have been read into r, in that order, as
// InspectFiles does.
void PrepareFunctions(FunctionRegistry& r) {
  for (int n = 1; n <= r.FunctionCount; ++n) {
    const Prepared prepared = PreparationFor(r, n);
    // A grid file's function needs no setup; one with F values always has
    // one, which for the unknown format writes its line.
    if (Present(r.FValues[n])) {
      // Setup allocates the prepared arrays and the Shepard data. Catching the failure here lets
      // the stop name the function it happened in.
      try {
        PrepareFunction(r, n, prepared);
      } catch (const std::bad_alloc&) {
        StopWith("[TESK] Out of memory while setting up function " + DecimalText(n) + ".");
      }
    }
    // Built after the setup, because the view copies the pointers to the arrays allocated there.
    // With Nothing the entry in Views is left as it was.
    if (prepared != Prepared::Nothing) r.Views[n] = ViewOf(r, n, prepared);
  }
}

}  // namespace tesk
