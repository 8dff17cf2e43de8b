/*
 * Checks the one-variable spline and the two-variable grid spline against results that can be
 * worked out by hand, such as polynomials, straight lines and end conditions. Two small fixtures
 * own the knots, the data and the arrays that setup fills. Their constructors run setup once, and
 * at() then evaluates from the stored arrays, so setup has to come first. EXPECT_EQ marks results
 * that must agree exactly, EXPECT_NEAR those where rounding is allowed.
 */
#include "spline/cspline.h"
#include "spline/gridspline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "store/report.h"
#include "support.h"

using namespace tesk;

namespace {

struct Spline {
  // Members are initialised in this order, so x must stand before M: M takes its size from the
  // member x, because xs has already been moved from.
  std::vector<double> x, y, M;
  // The default end argument -1e30 selects runout ends and 1e30 selects natural ends; a value from
  // -0.99e30 to 0.99e30 is the slope at that end.
  Spline(std::vector<double> xs, std::vector<double> ys, double e1 = -1e30, double e2 = -1e30)
      : x(std::move(xs)), y(std::move(ys)), M(x.size()) {
    SplineSetup(AxisOf(x), y.data(), e1, e2, M.data());
  }
  Derivatives<1> at(double t) const {
    Derivatives<1> out;
    SplineEvaluate(AxisOf(x), y.data(), M.data(), t, out);
    return out;
  }
};

double Parabola(double t) { return 2.0 - 3.0 * t + 0.5 * t * t; }

TEST(SplineSetup, RunoutEndsCopyTheNeighbourCurvature) {
  const Spline s({0, 1, 2.5, 3, 4.5, 7}, {1, -2, 0.5, 4, 3, -1});
  EXPECT_EQ(s.M.front(), s.M[1]);
  EXPECT_EQ(s.M.back(), s.M[s.M.size() - 2]);
}

// With runout ends one curvature m serves all three knots, and the interior equation is (1/6 + 3/3
// + 2/6) m = 1.5, the step between the chord slopes -2.5 and -1. So m = 1, the second derivative
// of Parabola.
TEST(SplineSetup, ThreeKnotsGiveTheParabolaThroughThem) {
  const Spline s({0, 1, 3}, {Parabola(0), Parabola(1), Parabola(3)});
  for (double m : s.M) EXPECT_NEAR(m, 1.0, 1e-14);
}

TEST(SplineSetup, NaturalAndClampedEnds) {
  // Natural ends: zero curvature at both end knots.
  const Spline natural({0, 1, 2, 3}, {0, 1, 0, 1}, 1e30, 1e30);
  EXPECT_EQ(natural.M.front(), 0.0);
  EXPECT_EQ(natural.M.back(), 0.0);
  // Clamped ends: the slope at the end knots is the end argument; a cubic
  // with its own end slopes is reproduced exactly.
  auto cubic = [](double t) { return t * t * t - 2 * t; };
  // The derivative 3t² - 2 is 1 at t = -1 and 10 at t = 2, hence the end arguments.
  const Spline clamped({-1, 0, 0.5, 2}, {cubic(-1), cubic(0), cubic(0.5), cubic(2)}, 1.0, 10.0);
  EXPECT_NEAR(clamped.at(-1).grad[0], 1.0, 1e-13);
  EXPECT_NEAR(clamped.at(1.3).value, cubic(1.3), 1e-13);
  // Exactly +-0.99e30 still clamps.
  const Spline edge({0, 1, 2}, {0, 1, 4}, -0.99e30, 0.99e30);
  EXPECT_EQ(edge.at(0).grad[0], -0.99e30);
}

TEST(SplineEvaluate, ReproducesAParabolaEverywhere) {
  std::vector<double> x{-2, -0.5, 0, 1.25, 3, 4};
  std::vector<double> y;
  for (double t : x) y.push_back(Parabola(t));
  const Spline s(x, y);
  for (double t : {-30.0, -2.0, -1.0, 0.0, 0.7, 1.25, 2.9, 4.0, 11.0}) {
    const Derivatives<1> r = s.at(t);
    EXPECT_NEAR(r.value, Parabola(t), 1e-11 * (1 + t * t)) << t;
    EXPECT_NEAR(r.grad[0], -3.0 + t, 1e-11 * (1 + std::fabs(t))) << t;
    EXPECT_NEAR(r.hess[0], 1.0, 1e-12) << t;
  }
}

// The true curvature 6t is 0 at the first knot and 6 at the second, but runout ends make these two
// equal, so the spline must miss 0.5³ = 0.125.
TEST(SplineEvaluate, CubicDataAreNotReproducedInTheEndIntervals) {
  std::vector<double> x{0, 1, 2, 3, 4, 5};
  std::vector<double> y;
  for (double t : x) y.push_back(t * t * t);
  const Spline s(x, y);
  EXPECT_GT(std::fabs(s.at(0.5).value - 0.125), 1e-3);
}

TEST(SplineEvaluate, KnotsGiveTheDataAndSlopeIsContinuous) {
  const Spline s({0, 1, 2.5, 3, 4.5, 7}, {1, -2, 0.5, 4, 3, -1});
  for (size_t k = 0; k < s.x.size(); ++k) EXPECT_NEAR(s.at(s.x[k]).value, s.y[k], 1e-14) << k;
  for (size_t k = 1; k + 1 < s.x.size(); ++k) {
    // nextafter gives the closest double below the knot, so this slope comes from the interval on
    // the left, while the knot itself is evaluated in the interval on its right.
    const double below = s.at(std::nextafter(s.x[k], -1e9)).grad[0];
    EXPECT_NEAR(below, s.at(s.x[k]).grad[0], 1e-12) << k;
  }
}

TEST(SplineEvaluate, BeyondTheLastKnotContinuesItsParabola) {
  const Spline s({0, 1, 2.5, 3, 4.5, 7}, {1, -2, 0.5, 4, 3, -1});
  EXPECT_NEAR(s.at(100).hess[0], s.M.back(), 1e-12);
}

TEST(SplineEvaluate, ValueAndSlopeRoutinesAgreeWithTheFullEvaluation) {
  const Spline s({0, 1, 2.5, 3, 4.5, 7}, {1, -2, 0.5, 4, 3, -1});
  for (double t : {-1.0, 0.3, 2.5, 6.9, 9.0}) {
    const Derivatives<1> r = s.at(t);
    EXPECT_EQ(r.value, SplineValue(AxisOf(s.x), s.y.data(), s.M.data(), t));
    EXPECT_EQ(r.grad[0], SplineSlope(AxisOf(s.x), s.y.data(), s.M.data(), t));
  }
}

TEST(SplineEvaluate, SlopeSquaresBeforeScaling) {
  // 3a² is 3·(a·a); (3·a)·a gives 2.9959999999999996 at this point.
  const Spline s({0, 1, 2, 3}, {0, 1, 0, 5});
  // The curvatures solve to -4, -4, 8, 8 and the slope at 0 to 3, so the slope here is 3 - 4·0.001
  // = 2.996. Only an exact comparison tells the two multiplication orders apart.
  EXPECT_EQ(s.at(0.001).grad[0], 2.9960000000000004);
}

TEST(SplineEvaluate, TwoKnotsGiveTheStraightLine) {
  const Spline s({1, 3}, {2, 6});
  EXPECT_EQ(s.M[0], 0.0);
  EXPECT_EQ(s.M[1], 0.0);
  const Derivatives<1> r = s.at(-1);
  EXPECT_EQ(r.value, -2.0);
  EXPECT_EQ(r.grad[0], 2.0);
  EXPECT_EQ(r.hess[0], 0.0);
}

TEST(LocateInterval, BracketsAsBisectionDoes) {
  const std::vector<double> x{0, 1, 2, 3, 4};
  struct Case {
    double t;
    int lo, hi;
  } cases[] = {{-5, 1, 2}, {0, 1, 2}, {0.5, 1, 2}, {1, 2, 3}, {3.99, 4, 5}, {4, 4, 5}, {9, 4, 5}};
  // Interval ends count from 1. A knot belongs to the interval on its right, so t = 1 gives 2 and
  // 3, except that the last knot stays in the last interval; points outside use the nearest end
  // interval.
  for (const Case& c : cases) {
    const Interval iv = LocateInterval(AxisOf(x), c.t);
    EXPECT_EQ(iv.lo, c.lo) << c.t;
    EXPECT_EQ(iv.hi, c.hi) << c.t;
  }
}

struct Grid {
  std::vector<double> x, y, f, M, sig, d;
  template <class F>
  Grid(std::vector<double> xs, std::vector<double> ys, F fun)
      : x(std::move(xs)), y(std::move(ys)) {
    // The y index runs fastest: node (j, k) is f[j * ny + k], so with three y knots node (2, 1) is
    // f[7]. The setup and evaluation calls are given this same layout.
    for (double xi : x)
      for (double yj : y) f.push_back(fun(xi, yj));
    M.resize(f.size());
    sig.resize(x.size());
    d.resize(x.size());
    GridSplineSetup(AxisOf(x), AxisOf(y), f.data(), M.data(), sig.data(), d.data());
  }
  int nx() const { return static_cast<int>(x.size()); }
  int ny() const { return static_cast<int>(y.size()); }
  Derivatives<2> at(double px, double py) const {
    Derivatives<2> out;
    GridSplineEvaluate(AxisOf(x), AxisOf(y), f.data(), M.data(), sig.data(), d.data(), px, py,
                       out);
    return out;
  }
};

TEST(GridSplineEvaluate, ReproducesBilinearData) {
  const Grid grid({-1, 0, 0.5, 2, 3}, {0, 1, 1.5, 4}, [](double x, double y) {
    return 1.5 - 2 * x + 0.25 * y + 3 * x * y;
  });
  for (double px : {-7.0, -1.0, 0.2, 2.0, 3.0, 12.0})
    for (double py : {-3.0, 0.0, 1.2, 4.0, 6.5}) {
      // The Hessian is a flat 2 by 2 array: h[0] is the second derivative in x, h[1] and h[2] the
      // mixed one, h[3] that in y.
      const auto [v, g, h] = grid.at(px, py);
      const double tol = 1e-11 * (1 + std::fabs(px * py));
      EXPECT_NEAR(v, 1.5 - 2 * px + 0.25 * py + 3 * px * py, tol);
      EXPECT_NEAR(g[0], -2 + 3 * py, tol);
      EXPECT_NEAR(g[1], 0.25 + 3 * px, tol);
      EXPECT_NEAR(h[0], 0.0, tol);
      EXPECT_NEAR(h[1], 3.0, tol);
      EXPECT_NEAR(h[3], 0.0, tol);
      EXPECT_EQ(h[1], h[2]);
    }
}

TEST(GridSplineEvaluate, ReproducesQuadraticDataAlsoOutsideTheGrid) {
  const Grid grid({0, 1, 2.5, 3}, {-2, -1, 0, 2, 5},
                  [](double x, double y) { return x * x + y * y - x * y + x; });
  for (double px : {-4.0, 0.0, 1.7, 3.0, 8.0})
    for (double py : {-9.0, -2.0, 0.3, 5.0, 7.0}) {
      const auto [v, g, h] = grid.at(px, py);
      const double tol = 1e-10 * (1 + px * px + py * py);
      EXPECT_NEAR(v, px * px + py * py - px * py + px, tol);
      EXPECT_NEAR(g[0], 2 * px - py + 1, tol);
      EXPECT_NEAR(g[1], 2 * py - px, tol);
      EXPECT_NEAR(h[0], 2.0, tol);
      EXPECT_NEAR(h[1], -1.0, tol);
      EXPECT_NEAR(h[3], 2.0, tol);
    }
}

TEST(GridSplineEvaluate, NodesGiveTheirValues) {
  const Grid grid({0, 1, 2, 4}, {0, 0.5, 3}, [](double x, double y) {
    return std::sin(x) * std::exp(y);
  });
  for (int j = 0; j < grid.nx(); ++j)
    for (int k = 0; k < grid.ny(); ++k) {
      const Derivatives<2> r = grid.at(grid.x[j], grid.y[k]);
      EXPECT_NEAR(r.value, grid.f[j * grid.ny() + k], 1e-13);
      EXPECT_EQ(r.hess[1], r.hess[2]);
    }
}

}  // namespace
