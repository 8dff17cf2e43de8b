#include "spline/gridspline.h"

#include <cassert>

#include "numeric/lanes.h"
#include "spline/cspline.h"

namespace tesk {

void GridSplineSetup(Axis x, Axis y, const double* f, double* M) {
  // Rows are contiguous (y fastest), so each row is solved in place.
  const int nY = y.count;
  for (int j = 0; j < x.count; ++j) SplineSetup(y, f + j * nY, RunoutEnd, RunoutEnd, M + j * nY);
}

namespace {

// The lanes of knot i in an array of four per knot. Inlined like every
// routine that passes lanes, so no call carries them across an ABI.
[[gnu::always_inline]] inline Lanes4 LoadAt(const double* lanes, int i) {
  return LoadLanes(lanes + 4 * (i - 1));
}
[[gnu::always_inline]] inline void StoreAt(double* lanes, int i, Lanes4 v) {
  StoreLanes(lanes + 4 * (i - 1), v);
}

// PCSXYG's fast form, for one instruction set. The rows share the y knots, so
// one search along y serves them all, and four rows are evaluated side by
// side. The three splines along x (through the row values A, slopes B and
// curvatures C) are the parabolic-runout solves of SplineSetup, run as lanes
// of one vector (A, B, C and a spare zero lane): they share the search along
// x and the factors that depend only on the knots, each interval's slope is
// formed once for both equations that use it, and the back substitution stops
// at the interval of px, below which no moment is read. The knot factors'
// recurrence and the three sets' recurrence are independent chains in one
// loop, so their divisions overlap. Every lane is formed by the operations of
// SplineSetup and SplineEvaluate, so the results are the same bits.
[[gnu::always_inline]] inline void GridSplineLanes(Axis x, Axis y, const double* f,
                                                   const double* M, double px, double py,
                                                   Derivatives<2>& out) {
  const int nX = x.count, nY = y.count;
  assert(nX <= KnotCapacity);
  const Piece along = PieceAt(y, py);
  // sets[4 * (j - 1) + s]: set s of knot j; the back substitution replaces the
  // recurrence's values in moments[] by the moments.
  double sets[4 * KnotCapacity], moments[4 * KnotCapacity];
  for (int j = 0; j < nX; j += 4) {
    // Rows past the last repeat it; only the rows that exist are stored.
    Lanes4 ylo, yhi, mlo, mhi;
    for (int l = 0; l < 4; ++l) {
      const int row = (j + l < nX ? j + l : nX - 1) * nY;
      ylo[l] = f[row + along.lo - 1];
      yhi[l] = f[row + along.hi - 1];
      mlo[l] = M[row + along.lo - 1];
      mhi[l] = M[row + along.hi - 1];
    }
    const Lanes4 a = ValueOn(along, ylo, yhi, mlo, mhi), b = SlopeOn(along, ylo, yhi, mlo, mhi),
                 c = CurvatureOn(along, mlo, mhi);
    for (int l = 0; l < 4 && j + l < nX; ++l)
      StoreLanes(sets + 4 * (j + l), Lanes4{a[l], b[l], c[l], 0.0});
  }

  const Piece across = PieceAt(x, px);
  const int m = nX;
  if (m < 3) {
    for (int i = 1; i <= m; ++i) StoreAt(moments, i, Lanes4{});
  } else {
    // sig of four knots side by side; knots past m - 1 repeat it.
    double sigs[KnotCapacity + 3];
    for (int i = 2; i <= m - 1; i += 4) {
      Lanes4 left, span;
      for (int l = 0; l < 4; ++l) {
        const int k = i + l < m - 1 ? i + l : m - 1;
        left[l] = x(k) - x(k - 1);
        span[l] = x(k + 1) - x(k - 1);
      }
      StoreLanes(sigs + i, left / span);
    }
    double d[KnotCapacity + 1];
    d[1] = 1.0;
    Lanes4 u{}, before = (LoadAt(sets, 2) - LoadAt(sets, 1)) / (x(2) - x(1));
    StoreAt(moments, 1, u);
    for (int i = 2; i <= m - 1; ++i) {
      const double sig = sigs[i];
      const double p = sig * d[i - 1] + 2.0;
      d[i] = (sig - 1.0) / p;
      const Lanes4 after = (LoadAt(sets, i + 1) - LoadAt(sets, i)) / (x(i + 1) - x(i));
      u = (6.0 * (after - before) / (x(i + 1) - x(i - 1)) - sig * u) / p;
      StoreAt(moments, i, u);
      before = after;
    }
    const double qn = -1.0, un = 0.0;
    Lanes4 next = (un - qn * u) / (qn * d[m - 1] + 1.0);
    StoreAt(moments, m, next);
    for (int k = m - 1; k >= across.lo; --k) {
      next = d[k] * next + LoadAt(moments, k);
      StoreAt(moments, k, next);
    }
  }

  const Lanes4 ylo = LoadAt(sets, across.lo), yhi = LoadAt(sets, across.hi),
               mlo = LoadAt(moments, across.lo), mhi = LoadAt(moments, across.hi);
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
TESK_TARGET_AVX void GridSplineAvx(Axis x, Axis y, const double* f, const double* M, double px,
                                   double py, Derivatives<2>& out) {
  GridSplineLanes(x, y, f, M, px, py, out);
}
#endif

}  // namespace

void GridSplineEvaluateOn(InstructionSet set, Axis x, Axis y, const double* f, const double* M,
                          double px, double py, Derivatives<2>& out) {
#ifdef TESK_X86_FORMS
  if (set != InstructionSet::Baseline) return GridSplineAvx(x, y, f, M, px, py, out);
#endif
  GridSplineLanes(x, y, f, M, px, py, out);
}

void GridSplineEvaluate(Axis x, Axis y, const double* f, const double* M, double px, double py,
                        Derivatives<2>& out) {
  GridSplineEvaluateOn(WidestInstructionSet(), x, y, f, M, px, py, out);
}

}  // namespace tesk
