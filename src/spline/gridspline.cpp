#include "spline/gridspline.h"

#include <algorithm>
#include <cassert>

#include "numeric/lanes.h"
#include "spline/cspline.h"

namespace tesk {

void GridSplineSetup(Axis x, Axis y, const double* f, double* M, double* sig, double* d) {
  // Rows are contiguous (y fastest), so each row is solved in place.
  const int nY = y.count;
  for (int j = 0; j < x.count; ++j) SplineSetup(y, f + j * nY, RunoutEnd, RunoutEnd, M + j * nY);
  // The factors of SplineSetup's elimination along x, which depend on the
  // knots alone.
  const int m = x.count;
  if (m < 3) return;
  d[0] = 1.0;
  for (int i = 2; i <= m - 1; ++i) {
    sig[i - 1] = (x(i) - x(i - 1)) / (x(i + 1) - x(i - 1));
    const double p = sig[i - 1] * d[i - 2] + 2.0;
    d[i - 1] = (sig[i - 1] - 1.0) / p;
  }
}

namespace {

// Knots whose recurrence values are kept at a time, and the most segments of
// that many that an axis has.
constexpr int Span = 128;
constexpr int Segments = (KnotCapacity + Span - 1) / Span;

// The forward elimination of the three solves along x after knot k: u_k, the
// slope of interval k (the next knot's "before") and the set of knot k + 1.
struct Elimination {
  Lanes4 u, before, set;
};

// The three parabolic-runout solves along x of PCSXYG, through the sets
// (A, B, C, 0) of the rows: each row's spline at py gives its value A, slope
// B and curvature C. Rows are formed four side by side, a segment at a time;
// the sets of rows lo and hi are kept as they pass. Every lane is formed by
// the operations of SplineSetup and SplineEvaluate.
class Solves {
 public:
  [[gnu::always_inline]] Solves(Axis x, Axis y, const double* f, const double* M,
                                const double* sig, const double* d, double py, int lo, int hi)
      : x_(x), along_(PieceAt(y, py)), f_(f), M_(M), sig_(sig), d_(d), nY_(y.count), lo_(lo),
        hi_(hi) {}

  // The elimination from knot 1 through knots 2..k1 (k1 <= Span + 1), u_k
  // kept at kept[k - 2]; the state after k1.
  [[gnu::always_inline]] Elimination first(int k1, Lanes4* kept) {
    Lanes4 sets[Span + 2];
    rows(1, k1 + 1, sets);
    const Elimination e{Lanes4{}, (sets[1] - sets[0]) / (x_(2) - x_(1)), sets[1]};
    return eliminate(e, sets + 2, 2, k1, kept);
  }

  // The elimination from the state after knot k0 - 1 through knots k0..k1
  // (at most Span), u_k kept at kept[k - k0]; the state after k1.
  [[gnu::always_inline]] Elimination run(const Elimination& e, int k0, int k1, Lanes4* kept) {
    Lanes4 sets[Span];
    rows(k0 + 1, k1 + 1, sets);
    return eliminate(e, sets, k0, k1, kept);
  }

  Lanes4 ylo{}, yhi{};  // the sets of rows lo and hi, once passed

 private:
  // Knots k0..k1 from the state after k0 - 1, the set of knot k + 1 at
  // sets[k - k0].
  [[gnu::always_inline]] Elimination eliminate(Elimination e, const Lanes4* sets, int k0, int k1,
                                               Lanes4* kept) {
    for (int k = k0; k <= k1; ++k) {
      const double sig = sig_[k - 1];
      const double p = sig * d_[k - 2] + 2.0;
      const Lanes4 next = sets[k - k0];
      const Lanes4 after = (next - e.set) / (x_(k + 1) - x_(k));
      e = {(6.0 * (after - e.before) / (x_(k + 1) - x_(k - 1)) - sig * e.u) / p, after, next};
      kept[k - k0] = e.u;
    }
    return e;
  }

  // The sets of rows a..b into sets[0..b - a].
  [[gnu::always_inline]] void rows(int a, int b, Lanes4* sets) {
    for (int j = a; j <= b; j += 4) {
      Lanes4 ylo, yhi, mlo, mhi;
      for (int l = 0; l < 4; ++l) {
        const int row = ((j + l <= b ? j + l : b) - 1) * nY_;
        ylo[l] = f_[row + along_.lo - 1];
        yhi[l] = f_[row + along_.hi - 1];
        mlo[l] = M_[row + along_.lo - 1];
        mhi[l] = M_[row + along_.hi - 1];
      }
      const Lanes4 value = ValueOn(along_, ylo, yhi, mlo, mhi),
                   slope = SlopeOn(along_, ylo, yhi, mlo, mhi),
                   curvature = CurvatureOn(along_, mlo, mhi);
      for (int l = 0; l < 4 && j + l <= b; ++l)
        sets[j - a + l] = Lanes4{value[l], slope[l], curvature[l], 0.0};
    }
    if (lo_ >= a && lo_ <= b) ylo = sets[lo_ - a];
    if (hi_ >= a && hi_ <= b) yhi = sets[hi_ - a];
  }

  const Axis x_;
  const Piece along_;
  const double *f_, *M_, *sig_, *d_;
  const int nY_, lo_, hi_;
};

// PCSXYG's fast form, for one instruction set. The rows share the y knots, so
// one search along y serves them all, and four rows are evaluated side by
// side. The three splines along x (through the row values A, slopes B and
// curvatures C) are the parabolic-runout solves of SplineSetup, run as lanes
// of one vector (A, B, C and a spare zero lane): they share the search along
// x and the knot factors that the setup prepared, each interval's slope is
// formed once for both equations that use it, and the back substitution stops
// at the interval of px, below which no moment is read. The recurrence values
// are kept a segment of Span knots at a time, so that the stack holds a few
// KiB whatever the axis: the forward pass keeps the last segment and the state
// before each, and the back substitution forms each lower segment again from
// its state, by the same operations. Every lane is formed by the operations
// of SplineSetup and SplineEvaluate, so the results are the same bits.
[[gnu::always_inline]] inline void GridSplineLanes(Axis x, Axis y, const double* f,
                                                   const double* M, const double* sig,
                                                   const double* d, double px, double py,
                                                   Derivatives<2>& out) {
  const int m = x.count;
  assert(m <= KnotCapacity);
  const Piece across = PieceAt(x, px);
  const int lo = across.lo, hi = across.hi;
  Solves solves(x, y, f, M, sig, d, py, lo, hi);
  Lanes4 mlo{}, mhi{};
  Lanes4 kept[Span];
  if (m < 3) {
    solves.first(1, kept);
  } else {
    // Segment s holds knots 2 + s * Span .. on to the last interior knot; the
    // back substitution reads the segments from the top down to lo's.
    auto start = [](int segment) { return 2 + segment * Span; };
    auto end = [m](int segment) { return std::min(2 + (segment + 1) * Span, m) - 1; };
    const int top = (m - 3) / Span, bottom = (std::max(lo, 2) - 2) / Span;
    Elimination marks[Segments];  // the state before each segment but the first
    Elimination e = solves.first(end(0), kept);
    for (int segment = 1; segment <= top; ++segment) {
      marks[segment] = e;
      e = solves.run(e, start(segment), end(segment), kept);
    }
    const double qn = -1.0, un = 0.0;
    Lanes4 next = (un - qn * e.u) / (qn * d[m - 2] + 1.0);
    if (hi == m) mhi = next;
    for (int segment = top; segment >= bottom; --segment) {
      if (segment != top) {
        if (segment == 0)
          solves.first(end(0), kept);
        else
          solves.run(marks[segment], start(segment), end(segment), kept);
      }
      for (int k = end(segment); k >= std::max(start(segment), lo); --k) {
        next = d[k - 1] * next + kept[k - start(segment)];
        if (k == hi) mhi = next;
        if (k == lo) mlo = next;
      }
    }
    // Knot 1's recurrence value is zero.
    if (lo == 1) mlo = d[0] * next + Lanes4{};
  }

  const Lanes4 ylo = solves.ylo, yhi = solves.yhi;
  const Lanes4 value = ValueOn(across, ylo, yhi, mlo, mhi),
               slope = SlopeOn(across, ylo, yhi, mlo, mhi);
  out.value = value[0];
  out.grad[0] = slope[0];
  out.hess[0] = CurvatureOn(across, mlo[0], mhi[0]);
  out.grad[1] = value[1];
  out.hess[3] = value[2];
  // Solving the system of B once more would give its moments again.
  out.hess[1] = slope[1];
  out.hess[2] = out.hess[1];
}

#ifdef TESK_X86_FORMS
TESK_TARGET_AVX void GridSplineAvx(Axis x, Axis y, const double* f, const double* M,
                                   const double* sig, const double* d, double px, double py,
                                   Derivatives<2>& out) {
  GridSplineLanes(x, y, f, M, sig, d, px, py, out);
}
#endif

}  // namespace

void GridSplineEvaluateOn(InstructionSet set, Axis x, Axis y, const double* f, const double* M,
                          const double* sig, const double* d, double px, double py,
                          Derivatives<2>& out) {
#ifdef TESK_X86_FORMS
  if (set != InstructionSet::Baseline) return GridSplineAvx(x, y, f, M, sig, d, px, py, out);
#endif
  GridSplineLanes(x, y, f, M, sig, d, px, py, out);
}

void GridSplineEvaluate(Axis x, Axis y, const double* f, const double* M, const double* sig,
                        const double* d, double px, double py, Derivatives<2>& out) {
  GridSplineEvaluateOn(WidestInstructionSet(), x, y, f, M, sig, d, px, py, out);
}

}  // namespace tesk
