// The fast evaluation forms against their plain forms (plain_forms.h): every
// output must be the same bits (so -0 against +0 and NaN payloads count), at
// random points inside the grids, exactly on knots, outside and far outside,
// on tame node data and on data whose sums overflow, underflow and meet
// signed zeros.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data_files.h"
#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "grid_units.h"
#include "monotone/bimond.h"
#include "numeric/f2p.h"
#include "numeric/instructionset.h"
#include "store/report.h"
#include "plain_forms.h"
#include "scattered/toms790.h"
#include "spline/cspline.h"
#include "spline/gridspline.h"
#include "store/teskfun.h"
#include "support.h"

using namespace tesk;

namespace {

// 100,000 points per form in optimised builds; an unoptimised build (the
// sanitizer run) or one under ThreadSanitizer runs the same cases on fewer
// points, as it is some fifty times slower, and so does a build that sets
// TESK_POINT_COUNT (the run on an emulated processor, .ci/avx512.sh, over a
// hundred times slower).
#if defined(TESK_POINT_COUNT)
constexpr int PointCount = TESK_POINT_COUNT;
#elif defined(__OPTIMIZE__) && !defined(__SANITIZE_THREAD__)
constexpr int PointCount = 100000;
#else
constexpr int PointCount = 2000;
#endif

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Every fast form is run in each instruction set it is compiled for that the
// processor runs; the others are skipped, saying so.
const char* SetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::Baseline: return "Baseline";
    case InstructionSet::Avx: return "Avx";
    case InstructionSet::Avx512: return "Avx512";
  }
  return "";
}

std::string NotRun(InstructionSet set) {
  const std::string name = set == InstructionSet::Avx ? "AVX" : "AVX-512";
  return name + " form not run: no " + name + " on this machine";
}

// Names of the parameterised tests: a case and a set, or a set alone.
struct CaseAndSetName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::get<0>(info.param).name + SetName(std::get<1>(info.param));
  }
};

struct SetNameOf {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return SetName(info.param);
  }
};

#define SKIP_UNLESS_RUNS(set) \
  if (!Runs(set)) GTEST_SKIP() << NotRun(set)

// Everything an evaluation writes; unwritten entries stay zero in both.
struct Outputs {
  double value = 0.0;
  double grad[4] = {};
  double hess[16] = {};
};

// The first output whose bits differ, or "" when all agree. Out is Outputs
// or Derivatives<d>.
template <typename Out>
// The first output whose bits differ, or "". With anyNaN a NaN matches every
// NaN: where NaNs of both signs meet, the one an operation passes on follows
// the order of operands the compiler picks, which the source does not fix.
std::string Difference(const Out& plain, const Out& fast, int d, bool anyNaN = false) {
  auto differs = [anyNaN](double a, double b) {
    return Bits(a) != Bits(b) && !(anyNaN && a != a && b != b);
  };
  auto show = [](const char* what, int i, double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, "%s[%d]: plain %a (%016llx), fast %a (%016llx)", what, i, a,
                  static_cast<unsigned long long>(Bits(a)), b,
                  static_cast<unsigned long long>(Bits(b)));
    return std::string(text);
  };
  if (differs(plain.value, fast.value)) return show("value", 0, plain.value, fast.value);
  for (int i = 0; i < d; ++i)
    if (differs(plain.grad[i], fast.grad[i])) return show("grad", i, plain.grad[i], fast.grad[i]);
  for (int i = 0; i < d * d; ++i)
    if (differs(plain.hess[i], fast.hess[i])) return show("hess", i, plain.hess[i], fast.hess[i]);
  return "";
}

std::string PointText(const double* p, int d) {
  std::string text = "(";
  for (int a = 0; a < d; ++a) {
    char v[40];
    std::snprintf(v, sizeof v, "%s%a", a ? ", " : "", p[a]);
    text += v;
  }
  return text + ")";
}

// Where a coordinate lies relative to its axis.
enum Where { Inside, OnKnot, Outside, FarOutside };

class Points {
 public:
  explicit Points(uint64_t seed) : rng_(seed) {}

  // Mostly the same kind of place on every axis, sometimes mixed.
  std::vector<Where> places(int d) {
    const int mode = Int(0, 9);
    std::vector<Where> w(d);
    for (int a = 0; a < d; ++a)
      w[a] = mode < 4   ? Inside
             : mode < 6 ? OnKnot
             : mode < 7 ? Outside
                        : static_cast<Where>(Int(0, 3));
    if (mode == 7) w[Int(0, d - 1)] = FarOutside;
    return w;
  }

  double coordinate(const std::vector<double>& k, Where where) {
    const double first = k.front(), last = k.back(), span = last - first;
    switch (where) {
      case Inside:
        return Real(first, last);
      case OnKnot:
        return k[Int(0, static_cast<int>(k.size()) - 1)];
      case Outside:
        return Int(0, 1) ? first - Real(0.0, 3.0 * span) : last + Real(0.0, 3.0 * span);
      case FarOutside: {
        // Magnitudes up to 1e12, the largest an export passes on.
        const double magnitude = std::pow(10.0, Real(2.0, 12.0));
        return Int(0, 1) ? magnitude : -magnitude;
      }
    }
    return 0.0;
  }

  // Node data: tame values, or values chosen to meet every rounding edge.
  double datum(bool wild) {
    if (!wild) return Real(-10.0, 10.0);
    switch (Int(0, 9)) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return Int(0, 1) ? 1e300 : -1e300;
      case 3:
        return Real(-1.0, 1.0) * 1e-310;  // subnormal
      case 4:
        return static_cast<double>(Int(-3, 3));
      default:
        return Real(-1.0, 1.0) * std::pow(10.0, Real(-20.0, 20.0));
    }
  }

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

 private:
  std::mt19937_64 rng_;
};

// Strictly increasing, unevenly spaced knots.
std::vector<double> Knots(Points& r, int n, double first, double spacing) {
  std::vector<double> k(n);
  double x = first;
  for (int i = 0; i < n; ++i, x += spacing * r.Real(0.3, 1.7)) k[i] = x;
  return k;
}

// Runs check(points, i) for i = 0..PointCount-1, split over four threads
// that evaluate at the same time (the evaluators share nothing writable).
// check returns "" or what differs; the result is the first difference and
// its point number.
template <typename Check>
std::string ForEachPoint(uint64_t seed, Check check) {
  constexpr int Threads = 4;
  std::string found[Threads];
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      Points r(seed * 131 + t);
      for (int i = t; i < PointCount && found[t].empty(); i += Threads) {
        const std::string diff = check(r);
        if (!diff.empty()) found[t] = "point " + std::to_string(i) + " " + diff;
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& f : found)
    if (!f.empty()) return f;
  return "";
}

// ---------------------------------------------------------------------------
// Gridded cells in 2, 3 and 4 dimensions.

struct Grid {
  std::vector<std::vector<double>> knots;
  std::vector<std::unique_ptr<BlockVector>> data;
};

Grid MakeGrid(Points& r, const std::vector<int>& counts, bool wild, double spacing) {
  Grid g;
  int nodes = 1;
  for (size_t a = 0; a < counts.size(); ++a) {
    g.knots.push_back(Knots(r, counts[a], (static_cast<double>(a) - 1.0) * 3.0 * spacing, spacing));
    nodes *= counts[a];
  }
  const int d = static_cast<int>(counts.size());
  for (int q = 0; q < 1 + d * (d + 1) / 2; ++q) {
    auto v = std::make_unique<BlockVector>();
    for (int p = 1; p <= nodes; ++p) v->set(p, r.datum(wild));
    v->count = static_cast<uint16_t>(nodes);
    g.data.push_back(std::move(v));
  }
  return g;
}

const CoefficientTable& TableOf(int d) {
  return d == 2 ? CoefficientTableYZ : d == 3 ? CoefficientTableXYZ : CoefficientTableWXYZ;
}

void FastCell(InstructionSet set, const Grid& g, const double* p, Outputs& o) {
  EvaluateGridCellOn(set, g.knots, g.data, p, o.value, o.grad, o.hess);
}

void PlainCell(const Grid& g, const double* p, Outputs& o) {
  const int d = static_cast<int>(g.knots.size());
  const BlockVector* data[11];
  for (size_t k = 0; k < g.data.size(); ++k) data[k] = g.data[k].get();
  const double* knots[4];
  int counts[4];
  for (int a = 0; a < d; ++a) {
    knots[a] = g.knots[a].data();
    counts[a] = static_cast<int>(g.knots[a].size());
  }
  plain::GridCellEvaluate(d, TableOf(d), knots, counts, data, p, o.value, o.grad, o.hess);
}

struct CellCase {
  std::string name;
  std::vector<int> counts;
  bool wild;
  double spacing;  // typical knot spacing
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

// The cells' fast form is compiled for the baseline, for AVX and for AVX-512.
const auto CellSets =
    ::testing::Values(InstructionSet::Baseline, InstructionSet::Avx, InstructionSet::Avx512);

class FastCellTest : public ::testing::TestWithParam<std::tuple<CellCase, InstructionSet>> {};

TEST_P(FastCellTest, SameBitsAsOnePassPerOutput) {
  const CellCase& c = std::get<0>(GetParam());
  const InstructionSet set = std::get<1>(GetParam());
  SKIP_UNLESS_RUNS(set);
  Points r(0x5eed + c.counts.size() * 7 + c.wild);
  const Grid g = MakeGrid(r, c.counts, c.wild, c.spacing);
  const int d = static_cast<int>(c.counts.size());
  std::atomic<int> nonFinite{0}, onKnots{0};
  const std::string diff = ForEachPoint(c.counts.size() + c.wild, [&](Points& points) {
    const std::vector<Where> places = points.places(d);
    double p[4];
    for (int a = 0; a < d; ++a) {
      p[a] = points.coordinate(g.knots[a], places[a]);
      onKnots += places[a] == OnKnot;
    }
    Outputs plain, fast;
    PlainCell(g, p, plain);
    FastCell(set, g, p, fast);
    nonFinite += !std::isfinite(plain.value) || !std::isfinite(plain.hess[d * d - 1]);
    const std::string what = Difference(plain, fast, d);
    return what.empty() ? what : PointText(p, d) + ": " + what;
  });
  EXPECT_EQ(diff, "");
  EXPECT_GT(onKnots, PointCount / 10);
  // The wild data and the tiny cells must reach infinities and NaNs.
  if (c.wild) {
    EXPECT_GT(nonFinite, PointCount / 100);
  }
}

// Tiny spacing makes local coordinates of far points overflow to infinity,
// so monomial entries meet inf * 0.
INSTANTIATE_TEST_SUITE_P(
    Grids, FastCellTest,
    ::testing::Combine(::testing::Values(CellCase{"TwoD", {7, 9}, false, 0.5},
                                         CellCase{"ThreeD", {5, 6, 4}, false, 0.4},
                                         CellCase{"FourD", {4, 3, 5, 3}, false, 0.3},
                                         CellCase{"TwoDWild", {6, 5}, true, 1e-200},
                                         CellCase{"ThreeDWild", {4, 3, 5}, true, 1e-100},
                                         CellCase{"FourDWild", {3, 4, 3, 3}, true, 1e-80}),
                       CellSets),
    CaseAndSetName{});

// The library's BasisWeights against the plain pass, on monomial vectors
// with signed zeros and infinities among ordinary numbers (their sums make
// NaNs). No NaN is put in: where two NaNs of different payloads meet, the
// payload that survives is the first operand's in the machine instruction,
// which the compiler picks, not the source; the NaNs that the arithmetic
// makes itself are all the processor's one default NaN.
TEST(FastCell, BasisWeightsSameBitsAsThePlainPass) {
  Points r(11);
  int nans = 0;
  for (int d = 2; d <= 4; ++d) {
    const CoefficientTable& t = TableOf(d);
    std::vector<double> m(t.rows), plain(t.columns), fast(t.columns);
    for (int i = 0; i < PointCount / 20; ++i) {
      for (double& v : m) {
        const int pick = r.Int(0, 19);
        v = pick == 0   ? -0.0
            : pick == 1 ? 0.0
            : pick == 2 ? INFINITY
            : pick == 3 ? -INFINITY
                        : r.datum(true);
      }
      plain::BasisWeights(t, m.data(), plain.data());
      BasisWeights(t, m.data(), fast.data());
      for (int j = 0; j < t.columns; ++j) {
        ASSERT_EQ(Bits(plain[j]), Bits(fast[j])) << d << "D column " << j + 1 << " vector " << i;
        nans += std::isnan(plain[j]);
      }
    }
  }
  EXPECT_GT(nans, 0);
}

// ---------------------------------------------------------------------------
// The gridded cubic spline (PCSXYG).

struct SplineGrid {
  std::vector<double> x, y, f, M, sig, d;
};

SplineGrid MakeSplineGrid(Points& r, int nx, int ny, bool wild, double spacing) {
  SplineGrid g{Knots(r, nx, -2.0 * spacing, spacing), Knots(r, ny, spacing, spacing), {}, {}, {},
               {}};
  for (int i = 0; i < nx * ny; ++i) g.f.push_back(r.datum(wild));
  g.M.resize(g.f.size());
  g.sig.resize(nx);
  g.d.resize(nx);
  GridSplineSetup(AxisOf(g.x), AxisOf(g.y), g.f.data(), g.M.data(), g.sig.data(), g.d.data());
  return g;
}

struct SplineCase {
  std::string name;
  int nx, ny;
  bool wild;
  double spacing;
};

void PrintTo(const SplineCase& c, std::ostream* os) { *os << c.name; }

// PCSXYG's fast form is compiled for the baseline and for AVX.
const auto GridSplineSets = ::testing::Values(InstructionSet::Baseline, InstructionSet::Avx);

class FastGridSplineTest
    : public ::testing::TestWithParam<std::tuple<SplineCase, InstructionSet>> {};

TEST_P(FastGridSplineTest, SameBitsAsTheStepsAsWritten) {
  const SplineCase& c = std::get<0>(GetParam());
  const InstructionSet set = std::get<1>(GetParam());
  SKIP_UNLESS_RUNS(set);
  Points r(0xface + c.nx * 31 + c.ny + c.wild);
  const SplineGrid g = MakeSplineGrid(r, c.nx, c.ny, c.wild, c.spacing);
  std::atomic<int> nonFinite{0};
  const std::string diff = ForEachPoint(c.nx * 31 + c.ny, [&](Points& points) {
    const std::vector<Where> places = points.places(2);
    const double p[2] = {points.coordinate(g.x, places[0]), points.coordinate(g.y, places[1])};
    Derivatives<2> plain{}, fast{};
    plain::GridSplineEvaluate(g.x.data(), g.y.data(), g.f.data(), g.M.data(), c.nx, c.ny, p[0],
                              p[1], plain.value, plain.grad, plain.hess);
    GridSplineEvaluateOn(set, AxisOf(g.x), AxisOf(g.y), g.f.data(), g.M.data(), g.sig.data(),
                         g.d.data(), p[0], p[1], fast);
    nonFinite += !std::isfinite(plain.value);
    const std::string what = Difference(plain, fast, 2);
    return what.empty() ? what : PointText(p, 2) + ": " + what;
  });
  EXPECT_EQ(diff, "");
  if (c.wild) {
    EXPECT_GT(nonFinite, PointCount / 100);
  }
}

// Two knots along x leave the runout solves nothing to do (M = 0); three are
// the least that solve; 1024 nodes the most a grid holds; 512 knots along x
// the longest axis, whose back substitution reads several kept segments.
INSTANTIATE_TEST_SUITE_P(
    Grids, FastGridSplineTest,
    ::testing::Combine(::testing::Values(SplineCase{"Square", 13, 11, false, 0.7},
                                         SplineCase{"TwoAlongX", 2, 6, false, 1.0},
                                         SplineCase{"ThreeAlongX", 3, 4, false, 1.0},
                                         SplineCase{"Long", 100, 10, false, 0.3},
                                         SplineCase{"Largest", 32, 32, false, 1.0},
                                         SplineCase{"LongestAlongX", 512, 2, false, 0.01},
                                         SplineCase{"LongAlongXWild", 300, 3, true, 1e-150},
                                         SplineCase{"Wild", 9, 8, true, 1e-150}),
                       GridSplineSets),
    CaseAndSetName{});

// ---------------------------------------------------------------------------
// The monotone Hermite interval search (PCHX): bisection against the linear
// search from the left.

TEST(FastMonotoneHermite, SameBitsAsTheLinearSearch) {
  for (int n : {4, 5, 6, 7, 8, 9, 17, 33, 1024}) {
    Points r(0xbeef + n);
    const std::vector<double> x = Knots(r, n, -3.0, 0.5);
    std::vector<double> f(n), d(n);
    for (int i = 0; i < n; ++i) f[i] = x[i] * x[i] * x[i] + 2.0 * x[i];  // increasing
    MonotoneHermiteSetup(AxisOf(x), f.data(), d.data());
    const std::string diff = ForEachPoint(n, [&](Points& points) {
      const double p = points.coordinate(x, points.places(1)[0]);
      Derivatives<1> plain{}, fast{};
      plain::MonotoneHermiteEvaluate(x.data(), f.data(), n, d.data(), p, plain.value,
                                     plain.grad[0], plain.hess[0]);
      MonotoneHermiteEvaluate(AxisOf(x), f.data(), d.data(), p, fast);
      const std::string what = Difference(plain, fast, 1);
      return what.empty() ? what : PointText(&p, 1) + ": " + what;
    });
    EXPECT_EQ(diff, "") << n << " knots";
  }
}

// ---------------------------------------------------------------------------
// The interval searches (InteriorKnotsLeft: counting on short axes, halving
// without branches on longer ones) against the bisection and the linear
// search from the left: the same interval at every point, beside every knot,
// at the infinities and for NaN.

// Every short count, the first counted by halving, and counts at which the
// halving takes each of its step counts.
const int SearchCounts[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10,   11,  12, 13,
                            14, 15, 16, 17, 18, 19, 20, 31, 32, 33, 100, 1023, 1024};

// Increasing knots with a knot at 0, and the points to search: random ones of
// every place, each knot, its two neighbours and the midpoint to the next,
// both zeros, the infinities, NaN and points beyond both ends.
std::vector<double> SearchKnots(Points& r, int n) {
  std::vector<double> x = Knots(r, n, -3.0, 0.5);
  const double zero = x[n / 2];
  for (double& k : x) k -= zero;
  return x;
}

std::vector<double> SearchPoints(Points& r, const std::vector<double>& x) {
  std::vector<double> t = {0.0,    -0.0,    INFINITY, -INFINITY, NAN,           -NAN,
                           1e300,  -1e300,  DBL_MAX,  -DBL_MAX,  x.front() - 1, x.back() + 1,
                           5e-324, -5e-324};
  for (size_t i = 0; i < x.size(); ++i) {
    const double k = x[i];
    for (double v : {k, std::nextafter(k, -INFINITY), std::nextafter(k, INFINITY)}) t.push_back(v);
    if (i + 1 < x.size()) t.push_back(0.5 * (k + x[i + 1]));
  }
  for (int i = 0; i < PointCount / 50; ++i) t.push_back(r.coordinate(x, r.places(1)[0]));
  return t;
}

TEST(FastSearch, LocateIntervalFindsTheIntervalOfTheBisection) {
  for (int n : SearchCounts) {
    if (n < 2) continue;  // a single knot never reaches the search
    Points r(0x5ea7c4 + n);
    const std::vector<double> x = SearchKnots(r, n);
    for (double t : SearchPoints(r, x)) {
      Interval plain;
      plain::LocateInterval(x.data(), n, t, plain.lo, plain.hi);
      const Interval fast = LocateInterval(AxisOf(x), t);
      ASSERT_EQ(fast.lo, plain.lo) << n << " knots, t = " << PointText(&t, 1);
      ASSERT_EQ(fast.hi, plain.hi) << n << " knots, t = " << PointText(&t, 1);
    }
  }
}

TEST(FastSearch, IntervalOfFindsTheIntervalOfTheLinearSearch) {
  for (int n : SearchCounts) {
    if (n < 2) continue;  // the monotone forms have two knots at least
    Points r(0x11ea4 + n);
    const std::vector<double> x = SearchKnots(r, n);
    for (double t : SearchPoints(r, x))
      ASSERT_EQ(IntervalOf(AxisOf(x), t), plain::LinearInterval(x.data(), n, t))
          << n << " knots, t = " << PointText(&t, 1);
  }
}

// ---------------------------------------------------------------------------
// The monotone bicubic evaluation (PCHXYG) against its plain form, on grids
// whose points lie on knot lines and crossings (the mean of the cells).

TEST(FastMonotoneBicubic, SameBitsAsTheLinearSearches) {
  for (const auto& [gridX, gridY] :
       std::vector<std::pair<int, int>>{{4, 4}, {5, 9}, {17, 6}, {32, 32}}) {
    // Copies, as C++17 lambdas cannot capture structured bindings.
    const int nx = gridX, ny = gridY;
    Points r(0xb1c0 + nx * 37 + ny);
    const std::vector<double> x = Knots(r, nx, -1.0, 0.7), y = Knots(r, ny, 2.0, 0.4);
    std::vector<double> f, fx(nx * ny), fy(nx * ny), fxy(nx * ny);
    for (double xi : x)
      for (double yj : y) f.push_back(xi + 2.0 * yj + 0.1 * xi * yj + 0.3 * std::sin(yj));
    MonotoneBicubicSetupBothAxes(AxisOf(x), AxisOf(y), f.data(), fx.data(), fy.data(), fxy.data());
    std::atomic<int> onLines{0};
    const std::string diff = ForEachPoint(nx * 37 + ny, [&](Points& points) {
      const std::vector<Where> places = points.places(2);
      const double p[2] = {points.coordinate(x, places[0]), points.coordinate(y, places[1])};
      onLines += places[0] == OnKnot || places[1] == OnKnot;
      Derivatives<2> plain{}, fast{};
      plain::MonotoneBicubicEvaluate(x.data(), y.data(), f.data(), fx.data(), fy.data(),
                                     fxy.data(), nx, ny, p[0], p[1], plain.value, plain.grad,
                                     plain.hess);
      MonotoneBicubicEvaluate(AxisOf(x), AxisOf(y), f.data(), fx.data(), fy.data(), fxy.data(),
                              p[0], p[1], fast);
      const std::string what = Difference(plain, fast, 2);
      return what.empty() ? what : PointText(p, 2) + ": " + what;
    });
    EXPECT_EQ(diff, "") << nx << " x " << ny;
    EXPECT_GT(onLines, PointCount / 10);
  }
}

// ---------------------------------------------------------------------------
// The rounding of function numbers and tasks (RoundHalfEven, inline and free
// of library calls) against floor and fmod: halves of both parities and
// signs, both zeros, the neighbours of integers and halves, the edges at
// 2^52 and 2^53, subnormals, the infinities, NaNs and random bit patterns.

TEST(FastRounding, RoundHalfEvenSameBitsAsFloorAndFmod) {
  std::vector<double> v = {0.0, -0.0, INFINITY, -INFINITY, NAN, 5e-324, -5e-324, 0x1p-1022,
                           0x1p52, -0x1p52, 0x1p53, -0x1p53, 1e300, -1e300};
  for (double k = -70; k <= 70; k += 0.5)
    for (double w : {k, std::nextafter(k, -INFINITY), std::nextafter(k, INFINITY)})
      v.push_back(w);
  for (double e : {0x1p52, 0x1p53, 0x1p62, 0x1p63, 0x1p64})
    for (int i = -6; i <= 6; ++i) {
      const double w = e + 0.5 * i;
      for (double u : {w, -w, std::nextafter(w, 0.0), -std::nextafter(w, 0.0)}) v.push_back(u);
    }
  std::mt19937_64 bits(52);
  for (int i = 0; i < PointCount; ++i) {
    const uint64_t b = bits();
    double w;
    std::memcpy(&w, &b, sizeof w);
    v.push_back(w);
    v.push_back(std::ldexp(static_cast<double>(b >> 11), -static_cast<int>(b % 60)));
  }
  // A NaN comes back a NaN: whether floor quiets a signalling one depends on
  // the build, and no result of the library reads a NaN's bits.
  for (double w : v)
    if (std::isnan(w))
      ASSERT_TRUE(std::isnan(RoundHalfEven(w))) << PointText(&w, 1);
    else
      ASSERT_EQ(Bits(RoundHalfEven(w)), Bits(plain::RoundHalfEven(w))) << PointText(&w, 1);
}

// ---------------------------------------------------------------------------
// The exports of PCSX, PCHX and PCHXYG, each one function with its frame, its
// glue and its evaluation, against the plain forms on the same data: the
// module loaded as a host loads it, the arrays read in-process from the same
// files.

// 1..4 splines of 2, 3, 10 (tiny cells, wild values) and 1024 knots; 5..7
// monotone curves of 4, 10 and 1024 knots; 8, 9 monotone surfaces of 4 x 4
// (both axes) and 32 x 32 (either axis).
struct ExportData {
  std::string files;  // the data file's records
  ExportData() {
    Points r(0xe4);
    const int splines[] = {2, 3, 10, 1024};
    for (int n = 1; n <= 4; ++n) {
      const int m = splines[n - 1];
      const bool wild = m == 10;
      std::vector<double> f(m);
      for (double& v : f) v = r.datum(wild);
      const double spacing = wild ? 1e-150 : 0.5;
      files += Records(n, 'X', Knots(r, m, -2.0 * spacing, spacing)) + Records(n, 'F', f);
    }
    const int curves[] = {4, 10, 1024};
    for (int n = 5; n <= 7; ++n) {
      const std::vector<double> x = Knots(r, curves[n - 5], -2.0, 0.3);
      std::vector<double> f;
      for (double v : x) f.push_back(v + 0.4 * std::sin(v));
      files += Records(n, 'X', x) + Records(n, 'F', f);
    }
    for (const auto& [n, size] : std::vector<std::pair<int, int>>{{8, 4}, {9, 32}}) {
      const std::vector<double> x = Knots(r, size, 0.0, 0.6), y = Knots(r, size, -1.0, 0.3);
      std::vector<double> f;
      for (double xi : x)
        for (double yj : y) f.push_back(xi + 2.0 * yj + 0.1 * xi * yj + 0.3 * std::sin(yj));
      files += Records(n, 'X', x) + Records(n, 'Y', y) + Records(n, 'F', f);
    }
  }
};

class FastExports : public testing::Test {
 public:
  static void SetUpTestSuite() {
    dir = new TempDir;
    dir->write("$teskfun.par", ParameterFile("data.gms", {"1 2 3 4", "", "5 6 7", "8", "9"}));
    dir->write("data.gms", DataBlock(ExportData().files));
    testing::internal::CaptureStdout();
    const std::string stop = ColdstartIn(dir->path());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(stop, "");
    module = new Module;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir->path());
    testing::internal::CaptureStdout();
    module->xcreate(&instance);
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
  }
  static void TearDownTestSuite() {
    module->xfree(&instance);
    delete module;
    delete dir;
  }

  // The export's outputs at point (mode 2), in the layout of Derivatives<d>;
  // "" or the callback's message.
  template <int D>
  static std::string Call(const char* name, int n, const double* point, Derivatives<D>& out) {
    double x[D + 1], g[D + 1], h[(D + 1) * (D + 1)];
    std::copy(point, point + D, x);
    x[D] = n;
    CallbackRecord callback;
    if (module->evaluation(name)(nullptr, 2, D + 1, x, &out.value, g, h, RecordingCallback,
                                 &callback) != 0)
      return "refused: " + callback.message;
    for (int i = 0; i < D; ++i) {
      out.grad[i] = g[i];
      for (int j = 0; j < D; ++j) out.hess[i * D + j] = h[i * (D + 1) + j];
    }
    return "";
  }

  static TempDir* dir;
  static Module* module;
  static void* instance;
};

TempDir* FastExports::dir;
Module* FastExports::module;
void* FastExports::instance;

TEST_F(FastExports, PcsxSameBitsAsThePlainSpline) {
  const FunctionRegistry& r = Registry();
  for (int n = 1; n <= 4; ++n) {
    const KnotArray& x = *r.XKnots[n];
    const std::vector<double> knots(x.data(), x.data() + x.count);
    std::atomic<int> nonFinite{0};
    const std::string diff = ForEachPoint(n, [&](Points& points) {
      const double p = points.coordinate(knots, points.places(1)[0]);
      Derivatives<1> plain{}, fast{};
      plain::SplineEvaluate(x.data(), r.FValues[n]->data(), r.Prep1[n]->data(), x.count, p,
                            plain.value, plain.grad[0], plain.hess[0]);
      // The export refuses what it cannot give as numbers, and gives the rest.
      const bool finite = std::isfinite(plain.value) && std::isfinite(plain.grad[0]) &&
                          std::isfinite(plain.hess[0]);
      nonFinite += !finite;
      const std::string refused = Call("pcsx", n, &p, fast);
      const std::string what =
          !finite ? (refused == "refused: PCSX(:," + std::to_string(n) + ") result is not finite"
                         ? ""
                         : "not refused: " + refused)
          : refused.empty() ? Difference(plain, fast, 1)
                            : refused;
      return what.empty() ? what : PointText(&p, 1) + ": " + what;
    });
    EXPECT_EQ(diff, "") << "function " << n;
    if (n == 3) {
      EXPECT_GT(nonFinite, PointCount / 100);
    }
  }
}

TEST_F(FastExports, PchxSameBitsAsThePlainHermiteCurve) {
  const FunctionRegistry& r = Registry();
  for (int n = 5; n <= 7; ++n) {
    const KnotArray& x = *r.XKnots[n];
    const std::vector<double> knots(x.data(), x.data() + x.count);
    const std::string diff = ForEachPoint(n, [&](Points& points) {
      const double p = points.coordinate(knots, points.places(1)[0]);
      Derivatives<1> plain{}, fast{};
      plain::MonotoneHermiteEvaluate(x.data(), r.FValues[n]->data(), x.count, r.Prep1[n]->data(),
                                     p, plain.value, plain.grad[0], plain.hess[0]);
      const std::string refused = Call("pchx", n, &p, fast);
      const std::string what = refused.empty() ? Difference(plain, fast, 1) : refused;
      return what.empty() ? what : PointText(&p, 1) + ": " + what;
    });
    EXPECT_EQ(diff, "") << "function " << n;
  }
}

TEST_F(FastExports, PchxygSameBitsAsThePlainHermiteSurface) {
  const FunctionRegistry& r = Registry();
  for (int n = 8; n <= 9; ++n) {
    const KnotArray &x = *r.XKnots[n], &y = *r.YKnots[n];
    const std::vector<double> xs(x.data(), x.data() + x.count), ys(y.data(), y.data() + y.count);
    const std::string diff = ForEachPoint(n, [&](Points& points) {
      const std::vector<Where> places = points.places(2);
      const double p[2] = {points.coordinate(xs, places[0]), points.coordinate(ys, places[1])};
      Derivatives<2> plain{}, fast{};
      plain::MonotoneBicubicEvaluate(x.data(), y.data(), r.FValues[n]->data(), r.Prep1[n]->data(),
                                     r.Prep2[n]->data(), r.Prep3[n]->data(), x.count, y.count,
                                     p[0], p[1], plain.value, plain.grad, plain.hess);
      const std::string refused = Call("pchxyg", n, p, fast);
      const std::string what = refused.empty() ? Difference(plain, fast, 2) : refused;
      return what.empty() ? what : PointText(p, 2) + ": " + what;
    });
    EXPECT_EQ(diff, "") << "function " << n;
  }
}

// ---------------------------------------------------------------------------
// FUNSTAT in constant time: the ranges that NoteRanges notes against the scan
// of every array, for every task and function number. The arrays meet the
// scan's edges: a NaN first (it stays) and later (it is passed over), signed
// zeros in both orders (the first of equals stays), the infinities,
// subnormals, and extremes in the second and last block of node data beyond
// 1024 values. The load refuses NaN and infinities, so the registry is filled
// here as a load would fill it.

// Node values of a grid function: wild values with the smallest and the
// largest placed at given positions (1-based, 0 for none) and the given
// first value.
std::vector<double> NodeValues(Points& r, int count, double first, int smallestAt,
                               int largestAt) {
  std::vector<double> v(count);
  for (double& value : v) value = r.datum(true);
  for (int i = 0; i < count; i += 97) v[i] = NAN;
  for (int i = 5; i < count; i += 89) v[i] = i % 2 ? -0.0 : 0.0;
  v[0] = first;
  if (smallestAt > 0) v[smallestAt - 1] = -INFINITY;
  if (largestAt > 0) v[largestAt - 1] = INFINITY;
  return v;
}

double At(const KnotArray& a, int p) { return a.at(p); }
double At(const BlockVector& v, int p) { return v.get(p); }

std::unique_ptr<KnotArray> ArrayOf(const std::vector<double>& values) {
  auto array = std::make_unique<KnotArray>();
  array->count = static_cast<uint16_t>(values.size());
  std::copy(values.begin(), values.end(), array->data());
  return array;
}

// Function n of a grid file with these axes (in file order) and node values.
void PutGridFunction(FunctionRegistry& reg, int n, const std::vector<std::vector<double>>& axes,
                     const std::vector<double>& values) {
  const int d = static_cast<int>(axes.size());
  for (int a = 0; a < d; ++a) {
    const char letter = gridformat::AxisLetters(d)[a];
    (letter == 'w' ? reg.WKnots : letter == 'x' ? reg.XKnots : letter == 'y' ? reg.YKnots
                                                                              : reg.ZKnots)[n] =
        ArrayOf(axes[a]);
  }
  auto& nodes = reg.NodeData[0][n];
  nodes = std::make_unique<BlockVector>();
  nodes->count = static_cast<uint16_t>(values.size());
  for (int p = 1; p <= nodes->count; ++p) nodes->set(p, values[p - 1]);
}

TEST(FastFunstat, RangesSameBitsAsTheScans) {
  Points r(0xf57a7);
  // 1 to 3: grid functions of 4, 3 and 2 arguments with 1452, 1100 and 30
  // nodes; 4, 5: F values with signed zeros in both orders; 6: F values, the
  // smallest first; 7: knots and values absent.
  // The first knot of two axes is -0.
  std::vector<std::vector<double>> axes4 = {Knots(r, 3, -1.0, 1.0), Knots(r, 4, 0.0, 1.0),
                                            Knots(r, 11, 2.0, 0.1), Knots(r, 11, -5.0, 0.2)},
                                   axes3 = {Knots(r, 10, 0.0, 1.0), Knots(r, 10, 0.0, 1.0),
                                            Knots(r, 11, -1.0, 1.0)},
                                   axes2 = {Knots(r, 5, 0.0, 1.0), Knots(r, 6, 0.0, 1.0)};
  axes3[1][0] = -0.0;
  axes2[0][0] = -0.0;
  auto filled = std::make_unique<FunctionRegistry>();
  FunctionRegistry& reg = *filled;
  PutGridFunction(reg, 1, axes4, NodeValues(r, 1452, -0.0, 1100, 1452));
  PutGridFunction(reg, 2, axes3, NodeValues(r, 1100, NAN, 1030, 2));
  PutGridFunction(reg, 3, axes2, NodeValues(r, 30, 0.0, 0, 0));
  reg.XKnots[4] = ArrayOf({-2, -1, 0, 1});
  reg.FValues[4] = ArrayOf({0.0, -0.0, 5e-324, -0.0});
  reg.XKnots[5] = ArrayOf({0, 1, 2, 3});
  reg.FValues[5] = ArrayOf({-0.0, 0.0, -5e-324, 0.0});
  reg.XKnots[6] = ArrayOf({0, 1, 2});
  reg.FValues[6] = ArrayOf({-1e300, 1e300, 1e300});
  reg.FunctionCount = 7;
  NoteRanges(reg);

  auto scanned = [](const auto& array, bool smallest) {
    std::vector<double> v;
    if (array)
      for (int p = 1; p <= array->count; ++p) v.push_back(At(*array, p));
    return v.empty() ? 0.0 : plain::Extreme(v.data(), static_cast<int>(v.size()), smallest);
  };
  int nans = 0, negativeZeros = 0;
  for (int n = 0; n <= MaxFunctions + 1; ++n)
    for (int task = -5; task <= 5; ++task) {
      if (task == 0) continue;
      const bool smallest = task < 0;
      double expected = 0.0;
      if (n >= 1 && n <= MaxFunctions) {
        const std::unique_ptr<KnotArray>* knots[] = {nullptr, nullptr, reg.ZKnots, reg.YKnots,
                                                     reg.XKnots, reg.WKnots};
        const int which = task < 0 ? -task : task;
        if (which > 1)
          expected = scanned(knots[which][n], smallest);
        else
          expected = reg.NodeData[0][n] ? scanned(reg.NodeData[0][n], smallest)
                                        : scanned(reg.FValues[n], smallest);
      }
      const double fast = FunctionStatistic(reg, n, task);
      ASSERT_EQ(Bits(fast), Bits(expected)) << "function " << n << " task " << task;
      nans += std::isnan(fast);
      negativeZeros += fast == 0.0 && std::signbit(fast);
    }
  EXPECT_EQ(nans, 2);
  EXPECT_GE(negativeZeros, 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// The scattered-data nearest-node search (the setup's and NearestUnmarkedNode)
// against the layer scan through the cell lists, step by step as the
// algorithm states it.


// The searches the setup makes: for every node, itself marked, its 40
// nearest in turn; then from points off the nodes, inside and outside the
// nodes' box, until every node is found. Random nodes, nodes on a square
// grid (many equal distances), clustered nodes and a handful of nodes.
TEST(FastNearestNode, SameNodesInTheSameOrderAsTheLayerScan) {
  struct Set {
    const char* name;
    int n;
    int shape;  // 0 random, 1 square grid, 2 clusters
  };
  for (const Set& set : {Set{"random", KnotCapacity, 0}, Set{"grid", 1024, 1},
                         Set{"clusters", 300, 2}, Set{"few", 12, 0}}) {
    Points r(0x5ca7 + set.n + set.shape);
    std::vector<double> x, y;
    for (int k = 0; k < set.n; ++k) {
      if (set.shape == 1) {
        x.push_back(k % 32);
        y.push_back(k / 32);
      } else if (set.shape == 2) {
        const double cx = (k % 5) * 0.2, cy = (k % 3) * 0.3;
        x.push_back(cx + r.Real(0.0, 1e-3));
        y.push_back(cy + r.Real(0.0, 1e-3));
      } else {
        x.push_back(r.Real(0.0, 1.0));
        y.push_back(r.Real(0.0, 1.0));
      }
    }
    auto fast = std::make_unique<ShepardData>(), plain = std::make_unique<ShepardData>();
    fast->GridSide = static_cast<int>(std::floor(std::sqrt(set.n / 3.0)));
    ASSERT_EQ(BuildCellGrid(set.n, x.data(), y.data(), *fast), 0) << set.name;
    *plain = *fast;
    const auto compare = [&](double px, double py, int call) {
      double fastDsq = -1, plainDsq = -1;
      const int f = NearestUnmarkedNode(px, py, x.data(), y.data(), *fast, fastDsq);
      const int p = plain::NearestUnmarkedNode(px, py, x.data(), y.data(), *plain, plainDsq);
      EXPECT_EQ(f, p) << set.name << " from (" << px << ", " << py << ") call " << call;
      EXPECT_EQ(Bits(fastDsq), Bits(plainDsq));
      return f;
    };
    const auto toggle = [&](int k) {
      fast->NodeLink[k - 1] = -fast->NodeLink[k - 1];
      plain->NodeLink[k - 1] = -plain->NodeLink[k - 1];
    };
    for (int k = 1; k <= set.n; ++k) {
      toggle(k);
      std::vector<int> found;
      for (int call = 1; call <= std::min(40, set.n - 1); ++call)
        found.push_back(compare(x[k - 1], y[k - 1], call));
      toggle(k);
      for (int f : found)
        if (f > 0) toggle(f);
      ASSERT_FALSE(HasFailure()) << set.name << " node " << k;
    }
    for (int point = 0; point < 20; ++point) {
      const double px = r.Real(-0.5, 1.5) * x.back(), py = r.Real(-0.5, 1.5) * y.back();
      std::vector<int> found;
      for (int call = 1; call <= set.n + 1; ++call) found.push_back(compare(px, py, call));
      EXPECT_EQ(found.back(), 0);
      for (int f : found)
        if (f > 0) toggle(f);
      ASSERT_FALSE(HasFailure()) << set.name << " point " << point;
    }
  }
}

// ---------------------------------------------------------------------------
// The scattered-data evaluation (ShepardEvaluate) against the plain blend of
// every node in walk order, on 100 and 1024 random nodes and on nodes of a
// square grid (equal distances, points on many radii): points inside, on
// nodes, near nodes and radii's edges, between grid nodes, outside the
// nodes' box, beyond every radius, infinite and NaN.

// PCSXYS's fast form is compiled for the baseline and for AVX.
const auto ShepardSets = ::testing::Values(InstructionSet::Baseline, InstructionSet::Avx);

class FastShepardTest : public ::testing::TestWithParam<InstructionSet> {};

TEST_P(FastShepardTest, SameBitsAsTheBlendInWalkOrder) {
  const InstructionSet form = GetParam();
  SKIP_UNLESS_RUNS(form);
  struct Set {
    const char* name;
    int n;
    bool grid;
  };
  for (const Set& set : {Set{"random", 100, false}, Set{"random", KnotCapacity, false},
                         Set{"grid", 400, true}}) {
    Points r(0x5e9a + set.n);
    std::vector<double> x, y, f;
    for (int k = 0; k < set.n; ++k) {
      x.push_back(set.grid ? k % 20 : r.Real(0.0, 1.0));
      y.push_back(set.grid ? k / 20 : r.Real(0.0, 1.0));
      f.push_back(std::sin(3.0 * x.back()) * std::cos(2.0 * y.back()) + x.back() * y.back());
    }
    auto data = std::make_unique<ShepardData>();
    data->GridSide = static_cast<int>(std::floor(std::sqrt(set.n / 3.0)));
    ASSERT_EQ(ShepardSetup(set.n, x.data(), y.data(), f.data(), 17, 30, *data), 0) << set.name;
    const double span = set.grid ? 19.0 : 1.0;
    std::atomic<int> statuses[4] = {{0}, {0}, {0}, {0}};
    const std::string diff = ForEachPoint(set.n + set.grid, [&](Points& points) {
      double p[2];
      const int kind = points.Int(0, 10);
      for (double& c : p) {
        if (kind < 4) {
          c = points.Real(-0.05, 1.05) * span;
        } else if (kind == 4) {
          c = 0.5 * points.Int(0, 38) * span / 19.0;  // grid nodes and the midpoints between
        } else if (kind == 5) {
          c = points.Int(0, 1) ? points.Real(1.5, 3.0) * span : -points.Real(0.5, 2.0) * span;
        } else if (kind == 6) {
          const double special[] = {INFINITY, -INFINITY, NAN, 1e300, -1e300, 0.0, -0.0};
          c = special[points.Int(0, 6)];
        } else {
          c = points.Real(-0.5, 1.5) * span;
        }
      }
      if (kind == 7) {
        const int k = points.Int(0, set.n - 1);
        p[0] = x[k];
        p[1] = y[k];
      }
      if (kind == 10) {
        // Within 1e-3 .. 1e-15 of the radius from a node or from its radius's
        // edge, where the derivatives come from the differences of the cubics.
        const int k = points.Int(0, set.n - 1);
        const double angle = points.Real(0.0, 6.283185307179586);
        const double near = std::pow(10.0, -points.Int(3, 15)) * data->Radius[k];
        const double d = points.Int(0, 1) ? near : data->Radius[k] - near;
        p[0] = x[k] + d * std::cos(angle);
        p[1] = y[k] + d * std::sin(angle);
      }
      Derivatives<2> plain{}, fast{};
      const int ps = plain::ShepardEvaluate(p[0], p[1], set.n, x.data(), y.data(), f.data(),
                                            *data, plain);
      const int fs = ShepardEvaluateOn(form, p[0], p[1], set.n, *data, fast);
      if (ps >= 0 && ps < 4) ++statuses[ps];
      if (ps != fs)
        return PointText(p, 2) + ": status " + std::to_string(ps) + " / " + std::to_string(fs);
      // A NaN point makes NaNs of both signs in the blend's sums (no export
      // passes one on: the frame refuses a result that is not finite).
      const std::string what = Difference(plain, fast, 2, true);
      return what.empty() ? what : PointText(p, 2) + ": " + what;
    });
    EXPECT_EQ(diff, "") << set.name << ", " << set.n << " nodes";
    EXPECT_GT(statuses[0], PointCount / 2) << set.name;
    EXPECT_GT(statuses[2], PointCount / 20) << set.name << ": points beyond every radius";
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, FastShepardTest, ShepardSets, SetNameOf());

// The whole setup against its steps one after another (plain_forms.h): the
// status and every array it writes, bit for bit, from the same record. Random
// nodes, a square grid (equal distances everywhere), clusters, nodes along a
// few lines (ill-conditioned fits, widened and damped), nodes on one line and
// a duplicate node (the failures), with the neighbour counts of the coldstart
// and at their limits.
TEST(FastShepardSetup, SameArraysAsTheStepsOneAfterAnother) {
  struct Set {
    const char* name;
    int n;
    int shape;  // 0 random, 1 square grid, 2 clusters, 3 few lines, 4 one line, 5 duplicate
    int fit, weight;
  };
  const Set sets[] = {{"random", KnotCapacity, 0, 17, 30}, {"random9", 400, 0, 9, 1},
                      {"random40", 100, 0, 40, 40},         {"grid", 1024, 1, 17, 30},
                      {"clusters", 300, 2, 17, 30},         {"lines", 200, 3, 17, 30},
                      {"lines40", 120, 3, 40, 12},          {"few", 12, 0, 11, 11},
                      {"oneLine", 50, 4, 17, 30},           {"duplicate", 80, 5, 17, 30}};
  for (const Set& set : sets) {
    Points r(0x5e7 + set.n + set.shape);
    std::vector<double> x, y, f;
    for (int k = 0; k < set.n; ++k) {
      double px = r.Real(0.0, 1.0), py = r.Real(0.0, 1.0);
      if (set.shape == 1) {
        px = k % 32;
        py = k / 32;
      } else if (set.shape == 2) {
        px = (k % 5) * 0.2 + r.Real(0.0, 1e-3);
        py = (k % 3) * 0.3 + r.Real(0.0, 1e-3);
      } else if (set.shape == 3) {
        px = (k % 4) * 0.3 + r.Real(0.0, 0.005);
      } else if (set.shape == 4) {
        py = 2 * px + 1;
      } else if (set.shape == 5 && k == set.n - 1) {
        px = x[7];
        py = y[7];
      }
      x.push_back(px);
      y.push_back(py);
      f.push_back(std::sin(3 * px) * std::cos(2 * py) + r.datum(false));
    }
    auto fast = std::make_unique<ShepardData>(), plain = std::make_unique<ShepardData>();
    fast->GridSide = static_cast<int>(std::floor(std::sqrt(set.n / 3.0)));
    fast->GridX0 = fast->GridY0 = fast->CellDX = fast->CellDY = fast->MaxRadius = -77;
    std::fill(std::begin(fast->Radius), std::end(fast->Radius), -7.0);
    for (auto& row : fast->Coef) std::fill(std::begin(row), std::end(row), -8.0);
    *plain = *fast;
    const int status =
        ShepardSetup(set.n, x.data(), y.data(), f.data(), set.fit, set.weight, *fast);
    EXPECT_EQ(status, plain::ShepardSetup(set.n, x.data(), y.data(), f.data(), set.fit,
                                          set.weight, *plain))
        << set.name;
    const auto same = [&](const char* what, const auto* a, const auto* b, int count) {
      for (int i = 0; i < count; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) {
          ADD_FAILURE() << set.name << ": " << what << "[" << i << "]: fast " << a[i] << ", plain "
                        << b[i];
          return;
        }
    };
    const double fastScalars[] = {fast->GridX0, fast->GridY0, fast->CellDX, fast->CellDY,
                                  fast->MaxRadius};
    const double plainScalars[] = {plain->GridX0, plain->GridY0, plain->CellDX, plain->CellDY,
                                   plain->MaxRadius};
    same("GridX0, GridY0, CellDX, CellDY, MaxRadius", fastScalars, plainScalars, 5);
    same("CellHead", &fast->CellHead[0][0], &plain->CellHead[0][0], MaxGridSide * MaxGridSide);
    same("NodeLink", fast->NodeLink, plain->NodeLink, KnotCapacity);
    same("Radius", fast->Radius, plain->Radius, KnotCapacity);
    for (int i = 0; i < 9; ++i) same("Coef", fast->Coef[i], plain->Coef[i], KnotCapacity);
    const int expected = set.shape == 4 ? 3 : set.shape == 5 ? 2 : 0;
    EXPECT_EQ(status, expected) << set.name;
  }
}
