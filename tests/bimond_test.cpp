#include "monotone/bimond.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/f2p.h"
#include "store/teskfun_internal.h"
#include "support.h"

using namespace tesk;

namespace {

// PCHCE leaves an end with code 0 untouched, so the end derivatives stay as PCHIC's three-point
// formula made them, and the two end values passed along have no effect.
const int kDefaultEnds[2] = {0, 0};
const double kNoEndValues[2] = {0.0, 0.0};

// The line with which the coldstart stops on a fault, or "(no stop)".
std::string StopLine(MonotoneFault fault) {
  const std::vector<std::string> lines = store::MonotoneFaultLines(fault);
  return lines.empty() ? "(no stop)" : lines.back();
}

// The lines the coldstart writes on a fault before it stops, each ended with
// CR LF.
std::string WrittenLines(MonotoneFault fault) {
  const std::vector<std::string> lines = store::MonotoneFaultLines(fault);
  std::string written;
  for (size_t i = 0; i + 1 < lines.size(); ++i) written += lines[i] + "\r\n";
  return written;
}

// The ends changed by a call that must not fail.
int EndsChanged(PchipResult r) {
  EXPECT_EQ(r.fault, MonotoneFault::None);
  return r.endsChanged;
}

// Uniform in (0, 1) from the raw engine, so the numbers do not depend on the
// standard library's distributions.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  // The added half keeps both ends out of the range. The smallest result is 0.5 / 4294967296 and
  // the largest 4294967295.5 / 4294967296, and a double holds both exactly.
  double uniform() { return (static_cast<double>(engine_()) + 0.5) / 4294967296.0; }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // Positive, spread over more than two orders of magnitude.
  double spread() { return std::exp(6.0 * (uniform() - 0.5)); }
  // Both bounds are included: count(4, 9) takes the engine output modulo 6 and adds 4, giving 4 to
  // 9. The divisor hi - lo + 1 must stay positive.
  int count(int lo, int hi) { return lo + static_cast<int>(engine_() % (hi - lo + 1)); }

 private:
  // Each draw advances the engine, so the order of calls decides the numbers. Adding, dropping or
  // reordering a draw changes the data that follow it for a given seed.
  std::mt19937 engine_;
};

// Gaps are at least 0.1, so the knots are strictly increasing as PCHIC demands. The first knot is
// written before the loop, so n must be at least 1.
std::vector<double> RandomKnots(Random& r, int n) {
  std::vector<double> x(n);
  x[0] = r.between(-3.0, 3.0);
  for (int i = 1; i < n; ++i) x[i] = x[i - 1] + r.between(0.1, 3.0);
  return x;
}

// PCHIC with the options every caller of the system uses.
std::vector<double> DefaultDerivatives(const std::vector<double>& x, const std::vector<double>& f,
                                       double switchOption = 1.0) {
  const int n = static_cast<int>(x.size());
  // PCHIC stores n - 1 spacings followed by n - 1 slopes in its work array, which gives the length
  // 2 * (n - 1). A stop inside PCHIC leaves this function as an exception, so callers can wrap it
  // in StopLine.
  std::vector<double> d(n), work(2 * (n - 1));
  PCHIC(kDefaultEnds, kNoEndValues, switchOption, AxisOf(x), f.data(), d.data(), 1, work.data(),
        2 * (n - 1));
  return d;
}

// ---------------------------------------------------------------------------
// Two-dimensional helpers.

struct Grid {
  std::vector<double> x, y, f;  // f at (i-1)*ny + (j-1)
  int nx() const { return static_cast<int>(x.size()); }
  int ny() const { return static_cast<int>(y.size()); }
  // Both indices count from 1 and Y runs fastest: with four Y knots, at(2, 3) is f[1 * 4 + 2] =
  // f[6]. The row length is read from y, so y must have its final size before values are
  // addressed.
  double& at(int i, int j) { return f[(i - 1) * ny() + (j - 1)]; }
  double at(int i, int j) const { return f[(i - 1) * ny() + (j - 1)]; }
};

struct Surface {
  Grid g;
  std::vector<double> fx, fy, fxy;
  MonotoneFault fault = MonotoneFault::None;
  // The Hessian comes back as four entries: d2/dx2, the mixed derivative twice, then d2/dy2. The
  // gradient holds d/dx first, which is why WorstSlope picks entry 0 for X.
  Derivatives<2> eval(double px, double py) const {
    Derivatives<2> out;
    MonotoneBicubicEvaluate(AxisOf(g.x), AxisOf(g.y), g.f.data(), fx.data(), fy.data(),
                            fxy.data(), px, py, out);
    return out;
  }
  double fxAt(int i, int j) const { return fx[(i - 1) * g.ny() + (j - 1)]; }
  double fyAt(int i, int j) const { return fy[(i - 1) * g.ny() + (j - 1)]; }
  double fxyAt(int i, int j) const { return fxy[(i - 1) * g.ny() + (j - 1)]; }
};

// Selects the setup function. BothAxes demands strict monotonicity along X and along Y, while
// EitherAxis is satisfied with one of them.
enum class Kind { BothAxes, EitherAxis };

Surface Prepare(const Grid& g, Kind kind) {
  Surface s{g, std::vector<double>(g.f.size()), std::vector<double>(g.f.size()),
            std::vector<double>(g.f.size())};
  auto setup = kind == Kind::BothAxes ? MonotoneBicubicSetupBothAxes
                                      : MonotoneBicubicSetupEitherAxis;
  s.fault = setup(AxisOf(g.x), AxisOf(g.y), g.f.data(), s.fx.data(), s.fy.data(), s.fxy.data());
  return s;
}

// Exchanges the knots along with the values, so that t.at(j, i) equals g.at(i, j). The tests use
// it to turn a case along X into the same case along Y, and applying it twice gives the first grid
// back.
Grid Transposed(const Grid& g) {
  Grid t{g.y, g.x, std::vector<double>(g.f.size())};
  for (int i = 1; i <= g.nx(); ++i)
    for (int j = 1; j <= g.ny(); ++j) t.at(j, i) = g.at(i, j);
  return t;
}

// Strictly increasing along both axes, with increments that vary widely from
// cell to cell; then reversed along the axes whose direction is -1.
Grid MonotoneGrid(uint32_t seed, int dirX, int dirY) {
  Random r(seed);
  const int nx = r.count(4, 9), ny = r.count(4, 9);
  // Items in a braced list are evaluated from left to right, so the X knots are drawn before the Y
  // knots with any compiler. Ordinary function arguments would not guarantee that.
  Grid g{RandomKnots(r, nx), RandomKnots(r, ny), std::vector<double>(nx * ny)};
  // The rising values need a grid of their own, because reversing in place would overwrite entries
  // that still have to be read.
  Grid up = g;
  // The extra entry allows indexing from 1. Entries 0 and 1 are never added to a value, but
  // drawing them still advances the engine, so trimming these vectors would change the grid of
  // each seed.
  std::vector<double> rowStep(nx + 1), columnStep(ny + 1);
  for (double& v : rowStep) v = r.spread();
  for (double& v : columnStep) v = r.spread();
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      // Taking off the diagonal neighbour makes the step up(i, j) - up(i - 1, j) equal to spread +
      // rowStep[i] + columnStep[j] plus the same step one column earlier. In column 1 the step is
      // spread + rowStep[i], which is positive, so by induction the steps stay positive in the
      // later columns. The same argument holds along Y with the roles exchanged.
      double v = r.spread();
      if (i > 1) v += up.at(i - 1, j) + rowStep[i];
      if (j > 1) v += up.at(i, j - 1) + columnStep[j];
      if (i > 1 && j > 1) v -= up.at(i - 1, j - 1);
      up.at(i, j) = v;
    }
  }
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      // Only the values are reversed, never the knots. With dirX = -1 and nx = 5, row 1 receives
      // row 5 of the rising grid, so the values fall while X still increases.
      g.at(i, j) = up.at(dirX > 0 ? i : nx + 1 - i, dirY > 0 ? j : ny + 1 - j);
    }
  }
  return g;
}

// Strictly monotone along X in direction dir, and along Y up and down by
// more than the steps along X, so not monotone along Y.
Grid MonotoneAlongXOnly(uint32_t seed, int dir) {
  Random r(seed);
  const int nx = r.count(4, 9), ny = r.count(4, 9);
  Grid g{RandomKnots(r, nx), RandomKnots(r, ny), std::vector<double>(nx * ny)};
  for (int j = 1; j <= ny; ++j) {
    // The start alternates in sign between columns, but a random step is added before the first
    // value is stored. Whether the rows really turn along Y therefore depends on the seed, and the
    // test that relies on it asserts it with Monotone.
    double v = (j % 2 == 0 ? 1.0 : -1.0) * r.between(0.0, 3.0);
    for (int i = 1; i <= nx; ++i) {
      v += r.spread();
      // For dir = -1 the rising values are stored from the last row back to the first, which makes
      // the column fall along X.
      g.at(dir > 0 ? i : nx + 1 - i, j) = v;
    }
  }
  return g;
}

// The first step from point (1, 1) fixes the direction, and the remaining steps along the axis
// must share its strict sign. The comparison is written as a negation so that a NaN difference
// counts as not monotone, just as equal neighbours do. The axis tested needs at least two knots.
bool Monotone(const Grid& g, bool alongX) {
  const double sigma = alongX ? (g.at(2, 1) > g.at(1, 1) ? 1.0 : -1.0)
                              : (g.at(1, 2) > g.at(1, 1) ? 1.0 : -1.0);
  for (int i = 1; i <= g.nx(); ++i) {
    for (int j = 1; j <= g.ny(); ++j) {
      if (alongX && i < g.nx() && !(sigma * (g.at(i + 1, j) - g.at(i, j)) > 0.0)) return false;
      if (!alongX && j < g.ny() && !(sigma * (g.at(i, j + 1) - g.at(i, j)) > 0.0)) return false;
    }
  }
  return true;
}

// The most negative value of sigma * (partial derivative) over a dense sample
// of the grid, relative to the largest data slope; >= 0 for a monotone surface.
double WorstSlope(const Surface& s, bool alongX, double sigma) {
  const Grid& g = s.g;
  // The steepest data slope becomes the unit of the result, so the -1e-12 allowed by the tests is
  // relative to the data and not an absolute amount. It is also a divisor, so the grid must not be
  // constant.
  double scale = 0.0;
  for (int i = 1; i <= g.nx(); ++i) {
    for (int j = 1; j <= g.ny(); ++j) {
      if (i < g.nx()) {
        scale = std::max(scale, std::fabs(g.at(i + 1, j) - g.at(i, j)) / (g.x[i] - g.x[i - 1]));
      }
      if (j < g.ny()) {
        scale = std::max(scale, std::fabs(g.at(i, j + 1) - g.at(i, j)) / (g.y[j] - g.y[j - 1]));
      }
    }
  }
  const int steps = 16;
  double worst = std::numeric_limits<double>::infinity();
  for (int k = 1; k < g.nx(); ++k) {
    for (int l = 1; l < g.ny(); ++l) {
      // Both counters include the value steps, so a cell is sampled at 17 by 17 points with its
      // borders and corners. The interior knot lines are thus visited from the cells on both
      // sides.
      for (int a = 0; a <= steps; ++a) {
        for (int b = 0; b <= steps; ++b) {
          const double px = g.x[k - 1] + (g.x[k] - g.x[k - 1]) * a / steps;
          const double py = g.y[l - 1] + (g.y[l] - g.y[l - 1]) * b / steps;
          worst = std::min(worst, sigma * s.eval(px, py).grad[alongX ? 0 : 1] / scale);
        }
      }
    }
  }
  return worst;
}

// Values one sample step apart along the axis never go against sigma.
double WorstStep(const Surface& s, bool alongX, double sigma) {
  const Grid& g = s.g;
  // One loop serves both directions: the position moves over the knots of one axis while the other
  // coordinate is held, and only the argument order of eval differs.
  const std::vector<double>& along = alongX ? g.x : g.y;
  const std::vector<double>& across = alongX ? g.y : g.x;
  const int steps = 16;
  double worst = std::numeric_limits<double>::infinity();
  for (size_t q = 0; q + 1 < across.size(); ++q) {
    for (int b = 0; b <= steps; ++b) {
      const double c = across[q] + (across[q + 1] - across[q]) * b / steps;
      // The comparison restarts for each held coordinate but not for each interval. The first
      // sample of an interval is compared with the last one of the interval before it, at their
      // shared knot, so a downward jump there would show as well.
      double previous = 0.0;
      bool first = true;
      for (size_t p = 0; p + 1 < along.size(); ++p) {
        for (int a = 0; a <= steps; ++a) {
          const double t = along[p] + (along[p + 1] - along[p]) * a / steps;
          const double v = (alongX ? s.eval(t, c) : s.eval(c, t)).value;
          if (!first) worst = std::min(worst, sigma * (v - previous));
          previous = v;
          first = false;
        }
      }
    }
  }
  return worst;
}

}  // namespace

// ---------------------------------------------------------------------------
// Monotone surfaces.

TEST(MonotoneBicubicSurface, BothAxesMonotoneInEveryDirectionCombination) {
  for (int dirX : {1, -1}) {
    for (int dirY : {1, -1}) {
      // The four direction pairs with 24 seeds each give 96 surfaces. The trace names the
      // combination, which is enough to rebuild a failing grid.
      for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("dirX " + std::to_string(dirX) + " dirY " + std::to_string(dirY) +
                     " seed " + std::to_string(seed));
        const Grid g = MonotoneGrid(seed, dirX, dirY);
        const Surface s = Prepare(g, Kind::BothAxes);
        // The direction doubles as sigma, so a slope in the expected direction counts as positive.
        // The computed slopes may dip below zero by a rounding amount, whereas the sampled values
        // below may not go back at all.
        EXPECT_GE(WorstSlope(s, true, dirX), -1e-12);
        EXPECT_GE(WorstSlope(s, false, dirY), -1e-12);
        EXPECT_GE(WorstStep(s, true, dirX), 0.0);
        EXPECT_GE(WorstStep(s, false, dirY), 0.0);
      }
    }
  }
}

// Grids are built along X and transposed for the Y half, so exchanged also tells which axis is
// expected to be monotone. Both properties are asserted before the surface is judged: a grid
// monotone along both axes would not show that the setup chose the right one.
TEST(MonotoneBicubicSurface, EitherAxisMonotoneAlongItsAxis) {
  for (bool exchanged : {false, true}) {
    for (int dir : {1, -1}) {
      for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(std::string(exchanged ? "along Y" : "along X") + " dir " +
                     std::to_string(dir) + " seed " + std::to_string(seed));
        Grid g = MonotoneAlongXOnly(seed, dir);
        if (exchanged) g = Transposed(g);
        ASSERT_EQ(Monotone(g, !exchanged), true);
        ASSERT_EQ(Monotone(g, exchanged), false);
        const Surface s = Prepare(g, Kind::EitherAxis);
        EXPECT_GE(WorstSlope(s, !exchanged, dir), -1e-12);
        EXPECT_GE(WorstStep(s, !exchanged, dir), 0.0);
      }
    }
  }
}


// ---------------------------------------------------------------------------
// Sign transfer.

TEST(TransferSign, NegativeZeroCountsAsPlus) {
  // The result has the magnitude of the first argument and the sign of the second, with a zero of
  // either sign taken as plus. This differs from std::copysign, which would return -3 for this
  // call.
  EXPECT_EQ(TransferSign(3.0, -0.0), 3.0);
  EXPECT_EQ(TransferSign(-3.0, 0.0), 3.0);
  EXPECT_EQ(TransferSign(3.0, -1e-300), -3.0);
  EXPECT_EQ(TransferSign(-3.0, -2.0), -3.0);
}

// ---------------------------------------------------------------------------
// PCHIC and companions.

struct PchicStopCase {
  const char* name;
  int n, stride;
  std::vector<double> x;
  int ic0, ic1;
  // Taken off the required length 2 * (n - 1) when the work length is passed. The buffer itself
  // does not shrink, so the check must rest on the length argument.
  int workShortBy;
  const char* line;
};

TEST(PCHIC, StopsWithTheFirstFaultFound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<PchicStopCase> cases = {
      {"one point, bad stride too", 1, 0, {0, 0, 0}, 0, 0, 0,
       "[TESK] PCHIC NUMBER OF DATA POINTS LESS THAN TWO. IERR=-1"},
      {"stride zero, knots bad too", 3, 0, {0, 0, 1}, 0, 0, 0,
       "[TESK] PCHIC INCREMENT LESS THAN ONE. IERR=-2"},
      {"equal first knots", 3, 1, {0, 0, 1}, 0, 0, 0,
       "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3"},
      {"decreasing knot", 3, 1, {0, 1, 0.5}, 9, 9, 1,
       "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3"},
      {"NaN knot", 3, 1, {0, nan, 1}, 0, 0, 0,
       "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3"},
      {"first code out of range, work short too", 3, 1, {0, 1, 2}, 6, 0, 1,
       "[TESK] PCHIC IC OUT OF RANGE. IERR=-4"},
      {"last code out of range", 3, 1, {0, 1, 2}, 0, -6, 0,
       "[TESK] PCHIC IC OUT OF RANGE. IERR=-5"},
      {"both codes out of range", 3, 1, {0, 1, 2}, 7, -9, 0,
       "[TESK] PCHIC IC OUT OF RANGE. IERR=-6"},
      {"most negative code", 3, 1, {0, 1, 2}, std::numeric_limits<int>::min(), 5, 0,
       "[TESK] PCHIC IC OUT OF RANGE. IERR=-4"},
      {"work one short", 3, 1, {0, 1, 2}, 5, -5, 1,
       "[TESK] PCHIC WORK ARRAY TOO SMALL. IERR=-7"},
  };
  for (const PchicStopCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> f(8, 1.0), d(8, 0.0), work(8);
    const int ic[2] = {c.ic0, c.ic1};
    EXPECT_EQ(StopLine(PCHIC(ic, kNoEndValues, 1.0, Axis{c.x.data(), c.n}, f.data(), d.data(),
                             c.stride, work.data(), 2 * (c.n - 1) - c.workShortBy)
                           .fault),
              c.line);
  }
}

TEST(PCHIC, ReportsAnInvalidSwitchIntervalAndStops) {
  // A flat top whose outer slopes are so unequal that both adjusted end
  // derivatives of the extremum interval underflow to zero.
  const std::vector<double> x{1, 2, 3, 4}, f{-1, 0, 0, -1e-300};
  std::vector<double> d(4), work(6);
  const MonotoneFault fault =
      PCHIC(kDefaultEnds, kNoEndValues, 1.0, AxisOf(x), f.data(), d.data(), 1, work.data(), 6)
          .fault;
  EXPECT_EQ(fault, MonotoneFault::PchswInvalidDerivatives);
  EXPECT_EQ(WrittenLines(fault), "[TESK] PCHSW D1 AND/OR D2 INVALID. IERR=-1\r\n");
  EXPECT_EQ(StopLine(fault), "[TESK] PCHIC ERROR RETURN FROM PCHCS. IERR=-8");
}

TEST(PCHIC, TwoPointsGiveTheLineAndLeaveTheGapsAlone) {
  const std::vector<double> x{1, 3};
  const std::vector<double> f{2, 7, 7, 5};  // F(1), F(2) with stride 3
  std::vector<double> d(4, 99.0), work(2);
  EXPECT_EQ(EndsChanged(PCHIC(kDefaultEnds, kNoEndValues, 1.0, AxisOf(x), f.data(), d.data(), 3,
                              work.data(), 2)),
            0);
  EXPECT_EQ(d, (std::vector<double>{1.5, 99.0, 99.0, 1.5}));
  EXPECT_EQ(work, (std::vector<double>{2.0, 1.5}));
}

TEST(PCHIC, WorkHoldsSpacingsAndSlopes) {
  const std::vector<double> x{0, 1, 3, 3.5}, f{1, 2, 6, 5};
  // The spacings are 1, 2 and 0.5, and the slopes 1 / 1, 4 / 2 and -1 / 0.5. Six entries are
  // needed, so the seventh must keep its -1 although a length of 7 is offered.
  std::vector<double> d(4), work(7, -1.0);
  PCHIC(kDefaultEnds, kNoEndValues, 1.0, AxisOf(x), f.data(), d.data(), 1, work.data(), 7);
  EXPECT_EQ(work, (std::vector<double>{1, 2, 0.5, 1, 2, -2, -1.0}));
}

struct DerivativeCase {
  const char* name;
  std::vector<double> x, f;
  // Zero leaves out the pass that adjusts the derivatives around an extremum. The rise-then-fall
  // data appear with 1 and with 0, and differ only at the third knot: -0.5 with the pass, 0
  // without it.
  double switchOption;
  std::vector<double> d;  // by hand
};

// In the first row, knot 2 gets 2 * 1 * 2 / (1 + 2) = 4/3 and knot 4 gets 2 * 1 * 4 / (1 + 4) =
// 1.6. An end takes 1.5 times its nearest slope less half the next one: 1.5 - 1 = 0.5 at the first
// knot and 6 - 0.5 = 5.5 at the last. Where two neighbouring slopes differ in sign or one is zero,
// the knot between them starts at zero, and only the switch pass can move it.
TEST(PCHIC, DerivativesByHand) {
  const std::vector<DerivativeCase> cases = {
      // Slopes 1, 2, 1, 4: interior 2*d1*d2/(d1+d2), ends by three points.
      {"equally spaced increasing", {0, 1, 2, 3, 4}, {0, 1, 3, 4, 8}, 1.0,
       {0.5, 4.0 / 3.0, 4.0 / 3.0, 1.6, 5.5}},
      {"decreasing", {0, 1, 2, 3, 4}, {0, -1, -3, -4, -8}, 1.0,
       {-0.5, -4.0 / 3.0, -4.0 / 3.0, -1.6, -5.5}},
      // Three-point value 1.5 - 2 < 0 at the first knot.
      {"end value of the wrong sign", {0, 1, 2, 3, 4}, {0, 1, 5, 6, 7}, 1.0,
       {0.0, 1.6, 1.6, 1.0, 1.0}},
      // Slopes 1, 3, 4: the three-point value 1.5 - 1.5 = 0 at the first knot.
      {"end value zero", {0, 1, 2, 3}, {0, 1, 4, 8}, 1.0, {0.0, 1.5, 24.0 / 7.0, 4.5}},
      {"zero slope next to a knot", {0, 1, 2, 3, 4}, {0, 1, 1, 2, 3}, 1.0,
       {1.5, 0.0, 0.0, 1.0, 1.0}},
      // Slopes 1, -10: 1.5 + 5 = 6.5 is capped at 3*1; the last end stays.
      {"capped first end", {0, 1, 2}, {0, 1, -9}, 0.0, {3.0, 0.0, -15.5}},
      {"capped last end", {0, 1, 2}, {-9, 1, 0}, 0.0, {15.5, 0.0, -3.0}},
      // Up, down, up (and the mirror): the switch pass leaves all alone.
      {"up-down-up", {0, 1, 2, 3, 4}, {0, 1, 0.5, 2, 3}, 1.0, {1.75, 0.0, 0.0, 1.2, 0.75}},
      {"down-up-down", {0, 1, 2, 3, 4}, {0, -1, -0.5, -2, -3}, 1.0,
       {-1.75, 0.0, 0.0, -1.2, -0.75}},
      // Rise then fall, slopes 1, 1, -2: the extremum lies in (X(2), X(3));
      // D(3) moves from 0 all the way to the weighted slope average -0.5, D(2)
      // stays (its factor is 0); the excursion is within the bound.
      {"rise then fall", {0, 1, 2, 3}, {0, 1, 2, 0}, 1.0, {1.0, 1.0, -0.5, -3.5}},
      // Slopes 1, 2, 1, -2: extremum in (X(3), X(4)); D(3) = 4/3 moves half
      // way (factor 4 * |-1 * 0.5 * -0.25|) to the average 1.5, D(4) fully to
      // -0.5.
      {"rise then fall, partial move", {0, 1, 2, 3, 4}, {0, 1, 3, 4, 2}, 1.0,
       {0.5, 4.0 / 3.0, 17.0 / 12.0, -0.5, -3.5}},
      {"rise then fall, no switch pass", {0, 1, 2, 3}, {0, 1, 2, 0}, 0.0,
       {1.0, 1.0, 0.0, -3.5}},
      // Flat top, slopes 2, 0, -2: both ends of the flat interval move to
      // the averages 1 and -1.
      {"flat top", {0, 1, 2, 3}, {0, 2, 2, 0}, 1.0, {3.0, 1.0, -1.0, -3.0}},
  };
  for (const DerivativeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> d = DefaultDerivatives(c.x, c.f, c.switchOption);
    ASSERT_EQ(d.size(), c.d.size());
    // EXPECT_DOUBLE_EQ accepts a difference of four units in the last place, so fractions such as
    // 24/7 may be rounded in another order than in PCHIC.
    for (size_t i = 0; i < d.size(); ++i) EXPECT_DOUBLE_EQ(d[i], c.d[i]) << "knot " << i + 1;
  }
}

TEST(PCHIC, InteriorDerivativesAreWeightedHarmonicMeans) {
  // 1/D = w1/del2 + w2/del1 with w1 = (hsum + h1)/(3 hsum), w2 = (hsum + h2)/(3 hsum).
  Random r(7);
  for (double direction : {1.0, -1.0}) {
    const std::vector<double> x = RandomKnots(r, 12);
    std::vector<double> f{0.0};
    // Steps of one sign keep neighbouring slopes from changing direction, so the harmonic mean
    // applies at each interior knot and the zero rule never does.
    for (int i = 1; i < 12; ++i) f.push_back(f.back() + direction * r.spread());
    const std::vector<double> d = DefaultDerivatives(x, f);
    for (int i = 1; i + 1 < 12; ++i) {
      const double h1 = x[i] - x[i - 1], h2 = x[i + 1] - x[i];
      const double del1 = (f[i] - f[i - 1]) / h1, del2 = (f[i + 1] - f[i]) / h2;
      const double hsum = h1 + h2;
      // This is the weighted formula solved for D by multiplying through with 3 * hsum * del1 *
      // del2. For h1 = h2 = 1 it becomes 6 * del1 * del2 / (3 * (del1 + del2)), the same as
      // 2*d1*d2/(d1+d2) in the table of hand-worked cases.
      const double expected = 3.0 * hsum * del1 * del2 / ((hsum + h1) * del1 + (hsum + h2) * del2);
      EXPECT_NEAR(d[i], expected, 1e-13 * std::fabs(expected));
      EXPECT_GT(direction * d[i], 0.0);
    }
  }
}

// The largest amount by which the Hermite interpolant through (x, f, d) rises
// above the largest data value.
double Overshoot(const std::vector<double>& x, const std::vector<double>& f,
                 const std::vector<double>& d) {
  // Sampling 1001 points per interval can miss the exact peak, so the result slightly
  // underestimates the excursion. The knots are sampled too, so a curve that stays below the
  // largest data value gives about zero and not a clearly negative number.
  double top = -std::numeric_limits<double>::infinity();
  const int n = static_cast<int>(x.size());
  for (int k = 0; k + 1 < n; ++k) {
    for (int s = 0; s <= 1000; ++s) {
      const double px = x[k] + (x[k + 1] - x[k]) * s / 1000.0;
      Derivatives<1> out;
      MonotoneHermiteEvaluate(AxisOf(x), f.data(), d.data(), px, out);
      top = std::max(top, out.value);
    }
  }
  return top - *std::max_element(f.begin(), f.end());
}

TEST(PCHIC, SwitchOptionBoundsTheExcursionPastTheExtremum) {
  // The data peak at X(4); the extremum of the interpolant lies in (X(4), X(5)).
  const std::vector<double> x{0, 1, 2, 3, 4, 5}, f{0, 1, 2, 10, 9.5, 0};
  // The spacing cancels in h*|slope|, which leaves the plain data differences 1, 1, 8, 0.5 and
  // 9.5. The largest is 9.5, so an option of 0.01 allows an excursion of 0.095.
  double largestStep = 0.0;  // largest h*|slope|
  for (size_t i = 0; i + 1 < x.size(); ++i) largestStep = std::max(largestStep, std::fabs(f[i + 1] - f[i]));
  const double loose = Overshoot(x, f, DefaultDerivatives(x, f, 1e6));
  const double tight = Overshoot(x, f, DefaultDerivatives(x, f, 0.01));
  // The generous option has to go past the tight limit, otherwise the last check would hold
  // without any limiting. The tight result must still be positive, which shows that the
  // derivatives were reduced and not simply set to zero.
  EXPECT_GT(loose, 0.01 * largestStep);
  EXPECT_GT(tight, 0.0);
  EXPECT_LE(tight, 0.01 * largestStep * (1.0 + 1e-9));
}

struct SwitchCase {
  const char* name;
  // The largest excursion allowed. It is measured from the data value at the left end when iextrm
  // is 1 and from the right end when it is 2.
  double dfmax;
  int iextrm;
  double d1, d2, h, slope;
  double expected1, expected2;
};

TEST(PCHSW, LimitsTheExcursionOfOneInterval) {
  // Expected values from the extremum of the cubic with the given ends.
  // D1 = 0, slope -1, D2 = 1: p = -4t^2 + 3t^3 has its minimum -256/243 at
  // t = 8/9, 13/243 below the right end.
  // D1 = 2, D2 = -1, slope 0: p = 2t - 3t^2 + t^3, maximum at t = 1 - 1/sqrt(3).
  const double tMax = 1.0 - 1.0 / std::sqrt(3.0);
  const double pMax = 2 * tMax - 3 * tMax * tMax + tMax * tMax * tMax;
  // D1 = 1, D2 = -1, slope 0.1: p = t - 0.7t^2 - 0.2t^3, maximum where
  // 1 - 1.4t - 0.6t^2 = 0.
  const double tTop = (-1.4 + std::sqrt(1.96 + 2.4)) / 1.2;
  const double pTop = tTop - 0.7 * tTop * tTop - 0.2 * tTop * tTop * tTop;
  const std::vector<SwitchCase> cases = {
      {"left end flat, from the left", 0.01, 1, 0.0, 1.0, 1.0, -1.0, 0.0, 0.01 * 243 / 256},
      {"left end flat, from the right", 0.01, 2, 0.0, 1.0, 1.0, -1.0, 0.0, 0.01 * 243 / 13},
      {"left end flat, within bound", 2.0, 1, 0.0, 1.0, 1.0, -1.0, 0.0, 1.0},
      {"left end flat, longer interval", 0.02, 1, 0.0, 1.0, 2.0, -1.0, 0.0, 0.01 * 243 / 256},
      // rho = 0.333332 is below 1/3 but not below 0.33333: no extremum inside.
      {"left end flat, rho at the threshold", 0.0, 1, 0.0, 1.0, 1.0, 0.333332, 0.0, 1.0},
      // D2 = 0: p = 27t(1-t)^2 peaks at 4 = 27*4/27.
      {"right end flat", 1.0, 1, 27.0, 0.0, 1.0, 0.0, 6.75, 0.0},
      {"right end flat, rho at the threshold", 0.0, 1, 1.0, 0.0, 1.0, 0.333332, 1.0, 0.0},
      // p = t - t^2 peaks at 1/4 (nu = 0 branch).
      {"symmetric", 0.1, 1, 1.0, -1.0, 1.0, 0.0, 0.4, -0.4},
      {"unequal ends", 0.1, 1, 2.0, -1.0, 1.0, 0.0, 0.2 / pMax, -0.1 / pMax},
      {"unequal ends, within bound", 10.0, 1, 2.0, -1.0, 1.0, 0.0, 2.0, -1.0},
      {"measured from the right end", 0.05, 2, 1.0, -1.0, 1.0, 0.1, 0.05 / (pTop - 0.1),
       -0.05 / (pTop - 0.1)},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    double d1 = c.d1, d2 = c.d2;
    EXPECT_EQ(PCHSW(c.dfmax, c.iextrm, d1, d2, c.h, c.slope), MonotoneFault::None);
    EXPECT_NEAR(d1, c.expected1, 1e-14 * std::fabs(c.expected1));
    EXPECT_NEAR(d2, c.expected2, 1e-14 * std::fabs(c.expected2));
  }
}

TEST(PCHSW, ReportsInvalidEndDerivatives) {
  for (double d2 : {0.0, 1.0}) {  // both zero; or of one sign (lambda < 0)
    double d1 = d2 == 0.0 ? 0.0 : 2.0, d2v = d2;
    const MonotoneFault fault = PCHSW(1.0, 1, d1, d2v, 1.0, 0.0);
    EXPECT_EQ(fault, MonotoneFault::PchswInvalidDerivatives);
    EXPECT_EQ(WrittenLines(fault), "[TESK] PCHSW D1 AND/OR D2 INVALID. IERR=-1\r\n");
  }
}

TEST(PCHSW, StopsOnANegativeRadical) {
  // rho just below 1/3 and a tiny lambda: the radical (3 rho - 1)^2 + ...
  // rounds below zero.
  double d1 = 1.0, d2 = -1e-30;
  EXPECT_EQ(StopLine(PCHSW(1.0, 1, d1, d2, 1.0, 0.33333333333333298)),
            "[TESK] PCHSW NEGATIVE RADICAL. IERR=-2");
}

// Knots, spacings, slopes and exact derivatives of a polynomial.
struct EndData {
  // Laid out as PCHCE takes it: x and d hold one entry per knot, h and slope one per interval, so
  // they are one shorter.
  std::vector<double> x, h, slope, d;
};

EndData SampleOf(const std::vector<double>& x, const std::function<double(double)>& p,
                 const std::function<double(double)>& dp) {
  EndData e{x, {}, {}, {}};
  for (size_t i = 0; i + 1 < x.size(); ++i) {
    e.h.push_back(x[i + 1] - x[i]);
    e.slope.push_back((p(x[i + 1]) - p(x[i])) / e.h.back());
  }
  for (double t : x) e.d.push_back(dp(t));
  return e;
}

TEST(PCHCE, EndCodesReproducePolynomials) {
  const std::vector<double> x{-1, 0.5, 1, 2.5, 4};
  auto quadratic = [](double t) { return 2 * t * t - 3 * t + 1; };
  auto dQuadratic = [](double t) { return 4 * t - 3; };
  auto cubic = [](double t) { return t * t * t - 2 * t * t + 0.5 * t + 3; };
  auto dCubic = [](double t) { return 3 * t * t - 4 * t + 0.5; };
  auto ddCubic = [](double t) { return 6 * t - 4; };
  struct Case {
    int code;
    bool useCubic;
    double ev1, ev2;
  };
  // Code 1: the derivative itself; 2: the second derivative; 3: three
  // points (exact for a quadratic); 4: four points; 5: not-a-knot (both exact
  // for a cubic with exact neighbouring derivatives).
  const std::vector<Case> cases = {
      {1, true, dCubic(-1), dCubic(4)},
      {2, true, ddCubic(-1), ddCubic(4)},
      {3, false, 1234, 1234},
      {4, true, 1234, 1234},
      {5, true, 1234, 1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EndData e = c.useCubic ? SampleOf(x, cubic, dCubic) : SampleOf(x, quadratic, dQuadratic);
    const double first = e.d.front(), last = e.d.back();
    e.d.front() = 99.0;
    e.d.back() = 99.0;
    const int ic[2] = {c.code, c.code};
    const double ev[2] = {c.ev1, c.ev2};
    EXPECT_EQ(
        EndsChanged(PCHCE(ic, ev, AxisOf(e.x), e.h.data(), e.slope.data(), e.d.data(), 1)), 0);
    EXPECT_NEAR(e.d.front(), first, 1e-12);
    EXPECT_NEAR(e.d.back(), last, 1e-12);
  }
}

TEST(PCHCE, CodesLargerThanTheKnotCountAreIgnored) {
  auto line = [](double t) { return 2 * t; };
  auto slope = [](double) { return 2.0; };
  EndData e = SampleOf({0, 1, 2}, line, slope);
  e.d = {7, 8, 9};
  const int ic[2] = {4, -5};
  EXPECT_EQ(
      EndsChanged(PCHCE(ic, kNoEndValues, AxisOf(e.x), e.h.data(), e.slope.data(), e.d.data(), 1)),
      0);
  EXPECT_EQ(e.d, (std::vector<double>{7, 8, 9}));
}

TEST(PCHCE, NegativeCodesKeepTheEndsMonotone) {
  struct Case {
    const char* name;
    std::vector<double> f;
    int ic0, ic1;
    double ev1, ev2;
    double d1, dn;
    int ierr;
  };
  // Slopes 1, 2, 1 (or 0, 1, 1 for the flat start); interior derivatives 5.
  const std::vector<Case> cases = {
      {"opposite sign", {0, 1, 3, 4}, -1, 0, -2, 0, 0.0, 5.0, 1},
      {"too steep", {0, 1, 3, 4}, -1, 0, 5, 0, 3.0, 5.0, 1},
      {"compatible", {0, 1, 3, 4}, -1, 0, 2, 0, 2.0, 5.0, 0},
      {"zero slope", {0, 0, 1, 2}, -1, 0, 1, 0, 0.0, 5.0, 1},
      {"zero slope and zero value", {0, 0, 1, 2}, -1, 0, 0, 0, 0.0, 5.0, 0},
      {"last end too steep", {0, 1, 3, 4}, 0, -1, 0, 4, 5.0, 3.0, 2},
      {"both ends", {0, 1, 3, 4}, -1, -1, -1, -1, 0.0, 0.0, 3},
      {"positive codes are not checked", {0, 1, 3, 4}, 1, 1, -1, 9, -1.0, 9.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x{0, 1, 2, 3};
    std::vector<double> h, slope, d{5, 5, 5, 5};
    for (int i = 0; i < 3; ++i) {
      h.push_back(x[i + 1] - x[i]);
      slope.push_back((c.f[i + 1] - c.f[i]) / h.back());
    }
    const int ic[2] = {c.ic0, c.ic1};
    const double ev[2] = {c.ev1, c.ev2};
    EXPECT_EQ(EndsChanged(PCHCE(ic, ev, AxisOf(x), h.data(), slope.data(), d.data(), 1)), c.ierr);
    EXPECT_EQ(d.front(), c.d1);
    EXPECT_EQ(d.back(), c.dn);
  }
}

TEST(PCHIC, EndCodesThroughTheEntry) {
  // Two points on a line of slope 1: both ends made monotone (3 + 0).
  {
    const std::vector<double> x{0, 2}, f{0, 2};
    std::vector<double> d(2), work(2);
    const int ic[2] = {-1, -1};
    const double ev[2] = {5.0, -1.0};
    EXPECT_EQ(EndsChanged(PCHIC(ic, ev, 1.0, AxisOf(x), f.data(), d.data(), 1, work.data(), 2)), 3);
    EXPECT_EQ(d, (std::vector<double>{3.0, 0.0}));
  }
  // Three-point ends reproduce a quadratic.
  {
    const std::vector<double> x{0, 1, 2.5, 3};
    std::vector<double> f, d(4), work(6);
    for (double t : x) f.push_back(t * t + 1);
    const int ic[2] = {3, 3};
    EXPECT_EQ(
        EndsChanged(PCHIC(ic, kNoEndValues, 1.0, AxisOf(x), f.data(), d.data(), 1, work.data(), 6)),
        0);
    EXPECT_NEAR(d.front(), 0.0, 1e-14);
    EXPECT_NEAR(d.back(), 6.0, 1e-13);
  }
}

TEST(PCHDF, DerivativeAtTheLastPoint) {
  // Cubic t^3 through 4 points; divided differences of neighbours.
  const double xs[4] = {3, 1, 0.5, 2};
  double ss[3];
  for (int i = 0; i < 3; ++i) ss[i] = (std::pow(xs[i + 1], 3) - std::pow(xs[i], 3)) / (xs[i + 1] - xs[i]);
  MonotoneFault fault = MonotoneFault::PchdfTooFewPoints;
  EXPECT_NEAR(PCHDF(4, xs, ss, fault), 12.0, 1e-13);
  EXPECT_EQ(fault, MonotoneFault::None);
}

TEST(PCHDF, ReportsTooFewPoints) {
  const double xs[2] = {0, 1};
  double ss[1] = {4.0};
  MonotoneFault fault = MonotoneFault::None;
  const double value = PCHDF(2, xs, ss, fault);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(fault, MonotoneFault::PchdfTooFewPoints);
  // Through PCHCE and PCHIC, each adding its line.
  EXPECT_EQ(WrittenLines(fault),
            "[TESK] PCHDF K LESS THAN THREE. IERR=-1\r\n"
            "[TESK] PCHCE ERROR RETURN FROM PCHDF. IERR=-1\r\n");
  EXPECT_EQ(StopLine(fault), "[TESK] PCHIC ERROR RETURN FROM PCHCE. IERR=-9");
}

// ---------------------------------------------------------------------------
// One dimension.

namespace {

struct Hermite1D {
  // The order of declaration matters: d gets its size from the member x, so x has to be
  // initialized before it. The constructor arguments are moved from and cannot supply the size.
  std::vector<double> x, f, d;
  Hermite1D(std::vector<double> xs, std::vector<double> fs)
      : x(std::move(xs)), f(std::move(fs)), d(x.size()) {
    MonotoneHermiteSetup(AxisOf(x), f.data(), d.data());
  }
  int n() const { return static_cast<int>(x.size()); }
  Derivatives<1> at(double px) const {
    Derivatives<1> out;
    MonotoneHermiteEvaluate(AxisOf(x), f.data(), d.data(), px, out);
    return out;
  }
};

// The cubic of interval k (from 1) through the Hermite basis at px.
double BasisValue(const Hermite1D& m, int k, double px) {
  // Nothing restricts t to 0..1, so the same formula extends the cubic beyond its interval. With
  // knots 0 and 1, px = -2 gives t = -2, as the test of the end cubics needs.
  const double h = m.x[k] - m.x[k - 1], t = (px - m.x[k - 1]) / h;
  return m.f[k - 1] * (2 * t * t * t - 3 * t * t + 1) + m.f[k] * (-2 * t * t * t + 3 * t * t) +
         h * m.d[k - 1] * (t * t * t - 2 * t * t + t) + h * m.d[k] * (t * t * t - t * t);
}

// Second derivative of the cubic of interval k at its left (0) or right (1) end.
double EndCurvature(const Hermite1D& m, int k, int end) {
  const double h = m.x[k] - m.x[k - 1], delta = (m.f[k] - m.f[k - 1]) / h;
  // For t * t * t on 0..1, delta is 1 and the end slopes are 0 and 3. The left end gives 6 - 0 - 6
  // = 0 and the right end -6 + 0 + 12 = 6, which agrees with the second derivative 6t.
  return end == 0 ? (6 * delta - 4 * m.d[k - 1] - 2 * m.d[k]) / h
                  : (-6 * delta + 2 * m.d[k - 1] + 4 * m.d[k]) / h;
}

}  // namespace

TEST(MonotoneHermiteSetup, StopsOnBadData) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> x, f;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"three points", {0, 1, 2}, {0, 0, 0}, "[TESK] Input data must be 1-dimensional with at least 4 points."},
      {"equal neighbours", {0, 1, 2, 3}, {0, 1, 1, 2}, "[TESK] Input function values are not strictly monotone."},
      {"equal first values", {0, 1, 2, 3}, {1, 1, 2, 3}, "[TESK] Input function values are not strictly monotone."},
      {"turn", {0, 1, 2, 3}, {0, 1, 2, 1.5}, "[TESK] Input function values are not strictly monotone."},
      {"NaN value", {0, 1, 2, 3}, {0, nan, 2, 3}, "[TESK] Input function values are not strictly monotone."},
      {"repeated knot", {0, 1, 1, 3}, {0, 1, 2, 3}, "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> d(c.x.size());
    EXPECT_EQ(StopLine(MonotoneHermiteSetup(AxisOf(c.x), c.f.data(), d.data())), c.line);
  }
}

TEST(MonotoneHermite, LineOnEqualSpacingIsReproducedEverywhere) {
  std::vector<double> x;
  // Multiples of 0.25 and slopes of 1 are exact in binary, which permits comparison without a
  // tolerance. The knots end at -1 and 0.5, so -3, 2 and 5.5 test the extension on both sides.
  for (int i = 0; i < 7; ++i) x.push_back(-1.0 + 0.25 * i);
  const Hermite1D m(x, x);
  for (double d : m.d) EXPECT_EQ(d, 1.0);
  for (double px : {-3.0, -1.0, -0.875, -0.5, 0.0, 0.3125, 0.5, 2.0, 5.5}) {
    const Derivatives<1> r = m.at(px);
    EXPECT_EQ(r.value, px);
    EXPECT_EQ(r.grad[0], 1.0);
    EXPECT_EQ(r.hess[0], 0.0);
  }
}

TEST(MonotoneHermite, MonotoneBetweenTheKnots) {
  for (double direction : {1.0, -1.0}) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::to_string(direction) + " seed " + std::to_string(seed));
      Random r(seed);
      const int n = r.count(4, 30);
      std::vector<double> f{r.between(-5, 5)};
      for (int i = 1; i < n; ++i) f.push_back(f.back() + direction * r.spread());
      const Hermite1D m(RandomKnots(r, n), f);
      // Carried from one interval to the next, so a step against the direction at a knot is caught
      // as well as one inside an interval.
      double previous = f.front();
      for (int k = 1; k < n; ++k) {
        for (int s = 0; s <= 50; ++s) {
          const double px = m.x[k - 1] + (m.x[k] - m.x[k - 1]) * s / 50.0;
          const Derivatives<1> r = m.at(px);
          EXPECT_GE(direction * r.grad[0], -1e-12);
          EXPECT_GE(direction * (r.value - previous), -1e-12 * std::fabs(r.value));
          previous = r.value;
        }
      }
    }
  }
}

TEST(MonotoneHermite, ValuesSlopesAndCurvaturesAtTheKnots) {
  const Hermite1D m({-2, -1.5, 0, 0.25, 1, 3}, {5, 4, 1, 0.5, -2, -2.5});
  for (int j = 1; j <= m.n(); ++j) {
    SCOPED_TRACE(j);
    const Derivatives<1> r = m.at(m.x[j - 1]);
    EXPECT_NEAR(r.value, m.f[j - 1], 1e-14 * 5);
    EXPECT_NEAR(r.grad[0], m.d[j - 1], 1e-13);
    // Interior knots: the mean of both sides; end knots: their own interval.
    const double expected = j == 1         ? EndCurvature(m, 1, 0)
                            : j == m.n()   ? EndCurvature(m, m.n() - 1, 1)
                                           : (EndCurvature(m, j - 1, 1) + EndCurvature(m, j, 0)) / 2;
    // At the third knot, for example, the expected value is the mean of the right end of interval
    // 2 and the left end of interval 3.
    EXPECT_NEAR(r.hess[0], expected, 1e-12);
  }
  // The one-sided values really differ at the interior knots checked.
  EXPECT_GT(std::fabs(EndCurvature(m, 2, 1) - EndCurvature(m, 3, 0)), 0.1);
}

TEST(MonotoneHermite, PointsUseTheirIntervalAndTheEndCubicsExtend) {
  const Hermite1D m({0, 1, 2.5, 3, 4.5}, {0, 0.5, 2, 2.2, 5});
  // Interval k holds (X(k), X(k+1)]; x <= X(2) uses 1, x > X(N-1) uses N-1.
  struct Point {
    double x;
    int k;
  };
  for (const Point& p : std::vector<Point>{{-2.0, 1}, {0.0, 1}, {0.7, 1}, {1.0, 1}, {1.1, 2},
                                           {2.5, 2}, {2.75, 3}, {3.0, 3}, {3.5, 4}, {4.5, 4},
                                           {6.0, 4}}) {
    SCOPED_TRACE(p.x);
    // At a shared knot the cubics on both sides have the same value, so the rows on interior knots
    // cannot tell the intervals apart. The points between the knots do that, and -2.0 and 6.0 show
    // that intervals 1 and 4 are extended.
    EXPECT_NEAR(m.at(p.x).value, BasisValue(m, p.k, p.x), 1e-13);
  }
  // Outside the knots the extension leaves the data range.
  EXPECT_GT(m.at(8.0).value, 5.0);
}

// ---------------------------------------------------------------------------
// Step limiters.

TEST(LimitMagnitudeSteps, LimitsRisesForwardAndFallsBackward) {
  // Magnitudes 6, 1, 5, 2, 2 with sign -1, stored with stride 2.
  std::vector<double> v{-6, 0, -1, 0, -5, 0, -2, 0, -2};
  // Entry k of a bounds the fall and entry k of b the rise from magnitude k to the next, so both
  // hold one entry fewer than the five magnitudes. The zeros in v are the gaps of the stride and
  // must stay.
  const std::vector<double> a{1, 1, 0.5, 1}, b{2, 2, 2, 2};
  LimitMagnitudeSteps(-1.0, v.data(), 2, a.data(), b.data(), 5);
  // Forward: 1 -> 5 rises by more than 2, so 3. Backward: 3 -> 2 falls by
  // more than 0.5, so 2.5; 6 -> 1 falls by more than 1, so 2.
  EXPECT_EQ(v, (std::vector<double>{-2, 0, -1, 0, -2.5, 0, -2, 0, -2}));
}

TEST(LimitMagnitudeSteps, InfiniteBoundsLeaveMagnitudes) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v{1, -0.0, 30, 2};
  const std::vector<double> a(3, inf), b(3, inf);
  LimitMagnitudeSteps(1.0, v.data(), 1, a.data(), b.data(), 4);
  // Zero compares equal to negative zero, so the second entry is checked for its magnitude only
  // and not for its sign.
  EXPECT_EQ(v, (std::vector<double>{1, 0, 30, 2}));
}

TEST(LimitSignedSteps, LimitsEveryPair) {
  struct Case {
    const char* name;
    std::vector<double> v, a, b, expected;
  };
  // In the positive run the forward pass cuts 4 to 1 + 1 = 2 and 4.5 to 2 + 1 = 3. Going back, 3
  // may lie at most 1 above 0.5 and becomes 1.5, while 2 is already within 1 of that.
  const std::vector<Case> cases = {
      // The first pair changes sign and falls by 6 > 1: both scaled by 1/6.
      {"first pair", {3, -3, -3, -3}, {1, 10, 10}, {10, 10, 10}, {0.5, -0.5, -3, -3}},
      // The sign change 1 -> -1 is scaled to -0.5 .. 0.5; the negative run
      // then starts at that entry, so -0.5 -> -10 is limited as well.
      {"run after a sign change", {1, 1, -1, -10, -10}, {1, 1, 1, 1}, {1, 1, 1, 1},
       {1, 0.5, -0.5, -1.5, -2.5}},
      {"positive run", {1, 4, 4.5, 0.5}, {1, 1, 1}, {1, 1, 1}, {1, 2, 1.5, 0.5}},
      {"negative run", {-1, -4, -4.5, -0.5}, {1, 1, 1}, {1, 1, 1}, {-1, -2, -1.5, -0.5}},
      // A zero takes the sign opposite to its neighbour: rises into and out
      // of it are scaled.
      {"zero between", {-1, -4, 0, 3}, {1, 1, 1}, {1, 1, 1}, {-1, -1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v;
    // The 77s fill the places that a stride of 3 skips, so an entry written with a wrong step
    // shows up in the second check below.
    for (double e : c.v) {  // stride 3
      v.push_back(e);
      v.push_back(77);
      v.push_back(77);
    }
    LimitSignedSteps(v.data(), 3, c.a.data(), c.b.data(), static_cast<int>(c.v.size()));
    for (size_t k = 0; k < c.v.size(); ++k) {
      EXPECT_EQ(v[3 * k], c.expected[k]) << "entry " << k + 1;
      EXPECT_EQ(v[3 * k + 1], 77.0);
    }
  }
}

// ---------------------------------------------------------------------------
// Two-dimensional setups.

namespace {

// Y has to be the inner loop, because Grid::at expects it to run fastest. The loops read the
// members of g, since the parameters have been moved from.
Grid PlaneGrid(std::vector<double> x, std::vector<double> y) {
  Grid g{std::move(x), std::move(y), {}};
  for (double xi : g.x)
    for (double yj : g.y) g.f.push_back(xi + yj);
  return g;
}

// FX along every X line (and FY along every Y line) as PCHIC gives them.
std::vector<double> LineDerivatives(const Grid& g, bool alongX) {
  std::vector<double> out(g.f.size());
  const int lines = alongX ? g.ny() : g.nx(), n = alongX ? g.nx() : g.ny();
  for (int q = 1; q <= lines; ++q) {
    std::vector<double> values(n);
    for (int p = 1; p <= n; ++p) values[p - 1] = alongX ? g.at(p, q) : g.at(q, p);
    const std::vector<double> d = DefaultDerivatives(alongX ? g.x : g.y, values);
    // Here p moves along the line and q selects it, so the target is row p, column q for lines
    // along X and row q, column p for lines along Y. The result has the layout of Surface::fx and
    // fy and can be compared with them directly.
    for (int p = 1; p <= n; ++p) out[alongX ? (p - 1) * g.ny() + q - 1 : (q - 1) * g.ny() + p - 1] = d[p - 1];
  }
  return out;
}

}  // namespace

TEST(MonotoneBicubicSetup, StopsOnBadData) {
  const char* small =
      "[TESK] Input data must be 2-dimensional with at least 4 points along each input axis.";
  const char* notY = "[TESK] Input function values are not strictly monotone along Y-axis.";
  const char* notX = "[TESK] Input function values are not strictly monotone along X-axis.";
  const char* neither = "[TESK] Input function values are not strictly monotone along either axis.";
  const Grid plane = PlaneGrid({0, 1, 2, 3}, {0, 1, 2, 3});
  Grid steep = plane;  // F = 10 x + y
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) steep.at(i, j) = 10 * steep.x[i - 1] + steep.y[j - 1];
  Grid downInOneRow = steep;  // Y decreasing in row 2, X still increasing
  for (int j = 1; j <= 4; ++j) downInOneRow.at(2, j) = 11.5 - 0.1 * j;
  Grid downInOneColumn = Transposed(downInOneRow);
  Grid neitherAxis = downInOneRow;
  neitherAxis.at(3, 4) = -5;  // X falls from row 2 to row 3 in column 4
  Grid flatBoth = plane;
  for (double& v : flatBoth.f) v = 1.0;
  Grid repeatedKnot = plane;
  repeatedKnot.x = {0, 1, 1, 2};  // values still rise along both axes
  struct Case {
    const char* name;
    Grid g;
    const char* both;
    const char* either;
  };
  const std::vector<Case> cases = {
      {"4 x 3", PlaneGrid({0, 1, 2, 3}, {0, 1, 2}), small, small},
      {"3 x 4", PlaneGrid({0, 1, 2}, {0, 1, 2, 3}), small, small},
      {"down along Y in one row", downInOneRow, notY, "(no stop)"},
      {"down along X in one column", downInOneColumn, notX, "(no stop)"},
      {"monotone along neither axis", neitherAxis, notY, neither},
      {"constant", flatBoth, notY, neither},
      {"repeated X knot", repeatedKnot, "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3",
       "[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StopLine(Prepare(c.g, Kind::BothAxes).fault), c.both);
    EXPECT_EQ(StopLine(Prepare(c.g, Kind::EitherAxis).fault), c.either);
  }
}

TEST(MonotoneBicubicSetup, PlaneIsReproducedExactly) {
  for (Kind kind : {Kind::BothAxes, Kind::EitherAxis}) {
    // Unit spacing, unit slopes and sample points that are multiples of 0.25 keep the arithmetic
    // exact, so no tolerance is used. The samples reach beyond the knots -2..2 and 3..6 to cover
    // the extension too.
    const Surface s = Prepare(PlaneGrid({-2, -1, 0, 1, 2}, {3, 4, 5, 6}), kind);
    for (size_t k = 0; k < s.fx.size(); ++k) {
      EXPECT_EQ(s.fx[k], 1.0);
      EXPECT_EQ(s.fy[k], 1.0);
      EXPECT_EQ(s.fxy[k], 0.0);
    }
    for (double px : {-4.0, -2.0, -1.5, -1.0, 0.25, 2.0, 3.5}) {
      for (double py : {0.0, 3.0, 3.75, 5.0, 5.5, 6.0, 9.0}) {
        const auto [v, grad, hess] = s.eval(px, py);
        EXPECT_EQ(v, px + py);
        EXPECT_EQ(grad[0], 1.0);
        EXPECT_EQ(grad[1], 1.0);
        for (double e : hess) EXPECT_EQ(e, 0.0);
      }
    }
  }
}

TEST(MonotoneBicubicSetup, BothAxesDerivativesFollowTheDirections) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const Surface s = Prepare(MonotoneGrid(seed, -1, 1), Kind::BothAxes);
    for (size_t k = 0; k < s.fx.size(); ++k) {
      // Zero has to be allowed although the data are strictly monotone: an end derivative whose
      // three-point value has the wrong sign is set to 0.
      EXPECT_LE(s.fx[k], 0.0);
      EXPECT_GE(s.fy[k], 0.0);
    }
  }
}

TEST(MonotoneBicubicSetup, EitherAxisKeepsTheDerivativesAlongItsAxis) {
  // Monotone along X only, and monotone along both axes: the X derivatives
  // are the plain line derivatives.
  for (const Grid& g : {MonotoneAlongXOnly(3, 1), MonotoneAlongXOnly(4, -1), MonotoneGrid(5, 1, -1)}) {
    const Surface s = Prepare(g, Kind::EitherAxis);
    // The comparison is exact, so the derivatives along the monotone axis must leave the setup
    // without any adjustment. The third grid is monotone along both axes, and there X is expected
    // to be the axis kept.
    EXPECT_EQ(s.fx, LineDerivatives(g, true));
  }
  // Along Y the derivatives of a line that changes direction are limited.
  const Grid g = MonotoneAlongXOnly(3, 1);
  EXPECT_NE(Prepare(g, Kind::EitherAxis).fy, LineDerivatives(g, false));
}

TEST(MonotoneBicubicSetup, EitherAxisAlongYIsTheTransposedComputation) {
  for (int dir : {1, -1}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      const Grid alongX = MonotoneAlongXOnly(seed, dir);
      const Grid alongY = Transposed(alongX);
      const Surface sx = Prepare(alongX, Kind::EitherAxis);
      const Surface sy = Prepare(alongY, Kind::EitherAxis);
      for (int i = 1; i <= alongY.nx(); ++i) {
        for (int j = 1; j <= alongY.ny(); ++j) {
          // Exact equality requires the Y case to carry out the same operations in the same order
          // as the X case. The two first derivatives trade places, while the mixed one only
          // changes its indices.
          EXPECT_EQ(sy.fxAt(i, j), sx.fyAt(j, i));
          EXPECT_EQ(sy.fyAt(i, j), sx.fxAt(j, i));
          EXPECT_EQ(sy.fxyAt(i, j), sx.fxyAt(j, i));
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Two-dimensional evaluation.

TEST(MonotoneBicubicEvaluate, NodesGiveTheirValuesAndDerivatives) {
  for (Kind kind : {Kind::BothAxes, Kind::EitherAxis}) {
    const Surface s = Prepare(MonotoneGrid(11, 1, -1), kind);
    const Grid& g = s.g;
    for (int i = 1; i <= g.nx(); ++i) {
      for (int j = 1; j <= g.ny(); ++j) {
        const auto [v, grad, hess] = s.eval(g.x[i - 1], g.y[j - 1]);
        // The allowance is absolute for values near zero and grows with large ones, since the sums
        // in MonotoneGrid build up from row to row and column to column.
        const double tol = 1e-12 * (1.0 + std::fabs(g.at(i, j)));
        EXPECT_NEAR(v, g.at(i, j), tol);
        EXPECT_NEAR(grad[0], s.fxAt(i, j), tol);
        EXPECT_NEAR(grad[1], s.fyAt(i, j), tol);
        // At an interior node the Hessian is averaged over the adjoining cells. Their mixed
        // derivatives all equal the stored one at that corner, so the average still returns it.
        EXPECT_NEAR(hess[1], s.fxyAt(i, j), tol);
        EXPECT_EQ(hess[1], hess[2]);
      }
    }
  }
}

TEST(MonotoneBicubicEvaluate, KnotLinesAndCrossingsAverageTheHessian) {
  const Surface s = Prepare(MonotoneGrid(2, 1, 1), Kind::BothAxes);
  const Grid& g = s.g;
  ASSERT_GE(g.nx(), 4);
  ASSERT_GE(g.ny(), 4);
  const double xk = g.x[1], yl = g.y[2];  // interior knots
  const double xm = 0.3 * g.x[1] + 0.7 * g.x[2], ym = 0.6 * g.y[0] + 0.4 * g.y[1];  // between
  // Knot gaps are at least 0.1, so a shift of this size lands just inside the neighbouring cell.
  // The Hessian changes a little over the shift, which is why the tolerance is 1e-4 of the largest
  // mixed derivative and not a rounding amount.
  const double eps = 1e-7;
  auto hessianAt = [&](double px, double py, double hess[4]) {
    const Derivatives<2> out = s.eval(px, py);
    std::copy(out.hess, out.hess + 4, hess);
  };
  double scale = 0.0;
  for (double v : s.fxy) scale = std::max(scale, std::fabs(v));
  const double tol = 1e-4 * scale;

  // On an X knot line: d2/dx2 is the mean of both sides; the other entries
  // are the same from both sides.
  {
    double on[4], left[4], right[4];
    hessianAt(xk, ym, on);
    hessianAt(xk - eps, ym, left);
    hessianAt(xk + eps, ym, right);
    // The jump must exceed 100 tolerances, which puts either side at least 50 tolerances from the
    // mean. Returning one side in place of the mean would then fail the next check.
    EXPECT_GT(std::fabs(left[0] - right[0]), 100 * tol);
    EXPECT_NEAR(on[0], (left[0] + right[0]) / 2, tol);
    EXPECT_NEAR(on[1], left[1], tol);
    EXPECT_NEAR(on[1], right[1], tol);
    EXPECT_NEAR(on[3], left[3], tol);
    EXPECT_EQ(on[1], on[2]);
  }
  // On a Y knot line: d2/dy2 is the mean.
  {
    double on[4], below[4], above[4];
    hessianAt(xm, yl, on);
    hessianAt(xm, yl - eps, below);
    hessianAt(xm, yl + eps, above);
    EXPECT_GT(std::fabs(below[3] - above[3]), 100 * tol);
    EXPECT_NEAR(on[3], (below[3] + above[3]) / 2, tol);
    EXPECT_NEAR(on[0], below[0], tol);
    EXPECT_NEAR(on[1], above[1], tol);
  }
  // At a crossing: every entry is the mean over the four cells.
  {
    double on[4], sum[4] = {0, 0, 0, 0};
    hessianAt(xk, yl, on);
    for (double dx : {-eps, eps}) {
      for (double dy : {-eps, eps}) {
        double h[4];
        hessianAt(xk + dx, yl + dy, h);
        for (int e = 0; e < 4; ++e) sum[e] += h[e] / 4;
      }
    }
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(on[e], sum[e], tol) << "entry " << e;
    // The knots g.x[1] and g.y[2] count from 0, which makes this node (2, 3) in the numbering from
    // 1.
    EXPECT_NEAR(on[1], s.fxyAt(2, 3), tol);
  }
  // On the outer boundary there is nothing to average with.
  for (double px : {g.x.front(), g.x.back()}) {
    double on[4], inside[4];
    hessianAt(px, ym, on);
    // The shift goes inward from either end, so the comparison is with the single cell that
    // adjoins this boundary.
    hessianAt(px == g.x.front() ? px + eps : px - eps, ym, inside);
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(on[e], inside[e], tol);
  }
}

TEST(BicubicPatchEvaluate, MatchesTheHermiteBasisForm) {
  // phi0, phi1, psi0, psi1 with first and second derivatives.
  auto basis = [](double s, int which, int order) {
    // The first two rows carry the corner values and the last two the corner slopes. At s = 0 the
    // first row has value 1 and the third has slope 1, while the other values and slopes there are
    // 0.
    const double v[4][3] = {{2 * s * s * s - 3 * s * s + 1, 6 * s * s - 6 * s, 12 * s - 6},
                            {-2 * s * s * s + 3 * s * s, -6 * s * s + 6 * s, -12 * s + 6},
                            {s * s * s - 2 * s * s + s, 3 * s * s - 4 * s + 1, 6 * s - 4},
                            {s * s * s - s * s, 3 * s * s - 2 * s, 6 * s - 2}};
    return v[which][order];
  };
  Random r(21);
  for (int trial = 0; trial < 20; ++trial) {
    const double x0 = r.between(-2, 2), x1 = x0 + r.between(0.2, 3);
    const double y0 = r.between(-2, 2), y1 = y0 + r.between(0.2, 3);
    double f[4], fx[4], fy[4], fxy[4];
    for (int c = 0; c < 4; ++c) {
      f[c] = r.between(-3, 3);
      fx[c] = r.between(-3, 3);
      fy[c] = r.between(-3, 3);
      fxy[c] = r.between(-3, 3);
    }
    // Points may lie up to one unit outside the patch, so t and u can leave 0..1. Both forms are
    // the same polynomial, so they must agree there as well.
    const double px = r.between(x0 - 1, x1 + 1), py = r.between(y0 - 1, y1 + 1);
    const double hx = x1 - x0, hy = y1 - y0, t = (px - x0) / hx, u = (py - y0) / hy;
    // Sum over the corners of the basis form, for derivative orders (ot, ou).
    auto form = [&](int ot, int ou) {
      double sum = 0.0;
      for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
          // Corners are numbered with Y fastest, like the grid: 0 is (x0, y0), 1 is (x0, y1), 2 is
          // (x1, y0) and 3 is (x1, y1).
          const int c = 2 * a + b;
          // The corner derivatives are per unit of x and y, but the basis works in t and u. Each x
          // derivative therefore needs a factor hx, each y derivative hy and the mixed one both.
          sum += f[c] * basis(t, a, ot) * basis(u, b, ou) +
                 hx * fx[c] * basis(t, 2 + a, ot) * basis(u, b, ou) +
                 hy * fy[c] * basis(t, a, ot) * basis(u, 2 + b, ou) +
                 hx * hy * fxy[c] * basis(t, 2 + a, ot) * basis(u, 2 + b, ou);
        }
      }
      // Converts from derivatives in t and u back to x and y. For orders (2, 0) the sum is divided
      // by hx squared, and for (1, 1) by hx * hy.
      return sum / (std::pow(hx, ot) * std::pow(hy, ou));
    };
    Derivatives<2> out;
    BicubicPatchEvaluate(x0, x1, y0, y1, f, fx, fy, fxy, px, py, out);
    const auto& [v, grad, hess] = out;
    const double tol = 1e-11;
    EXPECT_NEAR(v, form(0, 0), tol);
    EXPECT_NEAR(grad[0], form(1, 0), tol);
    EXPECT_NEAR(grad[1], form(0, 1), tol);
    EXPECT_NEAR(hess[0], form(2, 0), tol);
    EXPECT_NEAR(hess[1], form(1, 1), tol);
    // The mixed derivative is stored twice, and the two copies must be equal and not merely close.
    EXPECT_EQ(hess[2], hess[1]);
    EXPECT_NEAR(hess[3], form(0, 2), tol);
  }
}
