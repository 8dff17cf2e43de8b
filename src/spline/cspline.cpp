#include "spline/cspline.h"

#include <cassert>
#include <cmath>
#include <string>

#include "numeric/report.h"

namespace {

using Values = OneBased<const double>;

}  // namespace

// Tridiagonal system for the second derivatives, forward elimination then back
// substitution; M holds the decomposition factors until the back substitution.
void SplineSetup(Axis x, const double* yp, double e1, double e2, double* Mp) {
  const int m = x.count;
  if (m < 3) {
    // With fewer than three knots runout ends leave nothing to solve: the
    // spline is the straight line (or the constant) through the points.
    for (int i = 0; i < m; ++i) Mp[i] = 0.0;
    return;
  }
  const Values y{yp};
  const OneBased<double> M{Mp};
  assert(m <= KnotCapacity);
  double u[KnotCapacity + 1];

  if (e1 < -0.99e30) {
    M(1) = 1.0;
    u[1] = 0.0;
  } else if (e1 > 0.99e30) {
    M(1) = 0.0;
    u[1] = 0.0;
  } else {
    M(1) = -0.5;
    u[1] = (3.0 / (x(2) - x(1))) * ((y(2) - y(1)) / (x(2) - x(1)) - e1);
  }
  for (int i = 2; i <= m - 1; ++i) {
    const double sig = (x(i) - x(i - 1)) / (x(i + 1) - x(i - 1));
    const double p = sig * M(i - 1) + 2.0;
    M(i) = (sig - 1.0) / p;
    u[i] = (6.0 * ((y(i + 1) - y(i)) / (x(i + 1) - x(i)) - (y(i) - y(i - 1)) / (x(i) - x(i - 1))) /
                (x(i + 1) - x(i - 1)) -
            sig * u[i - 1]) /
           p;
  }
  double qn, un;
  if (e2 < -0.99e30) {
    qn = -1.0;
    un = 0.0;
  } else if (e2 > 0.99e30) {
    qn = 0.0;
    un = 0.0;
  } else {
    qn = 0.5;
    un = (3.0 / (x(m) - x(m - 1))) * (e2 - (y(m) - y(m - 1)) / (x(m) - x(m - 1)));
  }
  M(m) = (un - qn * u[m - 1]) / (qn * M(m - 1) + 1.0);
  for (int k = m - 1; k >= 1; --k) M(k) = M(k) * M(k + 1) + u[k];
}

Interval LocateInterval(Axis x, double t) {
  int lo = 1, hi = x.count;
  while (hi - lo > 1) {
    const int k = (hi + lo) / 2;
    if (x(k) > t)
      hi = k;
    else
      lo = k;
  }
  // Equal bracketing knots (also a single knot), or NaN knots.
  if (x(hi) == x(lo) || std::isnan(x(hi)) || std::isnan(x(lo)))
    StopWith(std::string("[TESK] ") + BadAbscissa);
  return {lo, hi};
}

namespace {

// The interval and its local coordinates, as every evaluation forms them.
struct Piece {
  int lo, hi;
  double h, a, b;
};

Piece PieceAt(Axis x, double t) {
  const Interval iv = LocateInterval(x, t);
  const double h = x(iv.hi) - x(iv.lo);
  return {iv.lo, iv.hi, h, (x(iv.hi) - t) / h, (t - x(iv.lo)) / h};
}

double ValueOn(const Piece& p, const Values& y, const Values& M) {
  return p.a * y(p.lo) + p.b * y(p.hi) +
         ((p.a * p.a - 1.0) * p.a * M(p.lo) + (p.b * p.b - 1.0) * p.b * M(p.hi)) * (p.h * p.h) /
             6.0;
}

double SlopeOn(const Piece& p, const Values& y, const Values& M) {
  return (y(p.hi) - y(p.lo)) / p.h -
         ((3.0 * (p.a * p.a) - 1.0) * M(p.lo) - (3.0 * (p.b * p.b) - 1.0) * M(p.hi)) * p.h / 6.0;
}

}  // namespace

double SplineValue(Axis x, const double* y, const double* M, double t) {
  return ValueOn(PieceAt(x, t), Values{y}, Values{M});
}

double SplineSlope(Axis x, const double* y, const double* M, double t) {
  return SlopeOn(PieceAt(x, t), Values{y}, Values{M});
}

void SplineEvaluate(Axis x, const double* y, const double* Mp, double t, Derivatives<1>& out) {
  const Piece p = PieceAt(x, t);
  const Values Y{y}, M{Mp};
  out.value = ValueOn(p, Y, M);
  out.grad[0] = SlopeOn(p, Y, M);
  out.hess[0] = p.a * M(p.lo) + p.b * M(p.hi);
}

void GridSplineSetup(Axis x, Axis y, const double* f, double* M) {
  // Rows are contiguous (y fastest), so each row is solved in place.
  const int nY = y.count;
  for (int j = 0; j < x.count; ++j) SplineSetup(y, f + j * nY, -1e30, -1e30, M + j * nY);
}

namespace {

// The three splines along x of a gridded evaluation: the parabolic-runout
// solves of SplineSetup (end arguments -1e30) for the value sets y[0..2] on
// the same knots. The factors that depend only on the knots are formed once
// for the three; each interval's slope is formed once and serves both
// points that use it; the back substitution stops at `lowest`, below which
// no second derivative is read. Every number is formed by the same
// operations as in SplineSetup, so the results are the same bits.
void RunoutSolves(Axis x, const double* const y[3], int lowest, double* const M[3]) {
  const int m = x.count;
  if (m < 3) {
    for (int s = 0; s < 3; ++s)
      for (int i = 0; i < m; ++i) M[s][i] = 0.0;
    return;
  }
  assert(m <= KnotCapacity);
  double sig[KnotCapacity + 1], p[KnotCapacity + 1], d[KnotCapacity + 1];
  d[1] = 1.0;
  for (int i = 2; i <= m - 1; ++i) {
    sig[i] = (x(i) - x(i - 1)) / (x(i + 1) - x(i - 1));
    p[i] = sig[i] * d[i - 1] + 2.0;
    d[i] = (sig[i] - 1.0) / p[i];
  }
  // u[i] at M[s][i - 1], replaced by the second derivative in the back
  // substitution. The three recurrences run side by side: they are
  // independent, so their divisions overlap.
  double before[3];
  for (int s = 0; s < 3; ++s) {
    M[s][0] = 0.0;
    before[s] = (y[s][1] - y[s][0]) / (x(2) - x(1));
  }
  for (int i = 2; i <= m - 1; ++i)
    for (int s = 0; s < 3; ++s) {
      const double after = (y[s][i] - y[s][i - 1]) / (x(i + 1) - x(i));
      M[s][i - 1] =
          (6.0 * (after - before[s]) / (x(i + 1) - x(i - 1)) - sig[i] * M[s][i - 2]) / p[i];
      before[s] = after;
    }
  const double qn = -1.0, un = 0.0;
  for (int s = 0; s < 3; ++s) M[s][m - 1] = (un - qn * M[s][m - 2]) / (qn * d[m - 1] + 1.0);
  for (int k = m - 1; k >= lowest; --k)
    for (int s = 0; s < 3; ++s) M[s][k - 1] = d[k] * M[s][k] + M[s][k - 1];
}

}  // namespace

// The rows share the y knots, so one search along y serves them all; the
// three splines along x share one search and their knot factors.
void GridSplineEvaluate(Axis x, Axis y, const double* f, const double* M, double px, double py,
                        Derivatives<2>& out) {
  const int nX = x.count, nY = y.count;
  assert(nX <= KnotCapacity);
  const Piece along = PieceAt(y, py);
  double A[KnotCapacity], B[KnotCapacity], C[KnotCapacity];
  for (int j = 0; j < nX; ++j) {
    const Values row{f + j * nY}, second{M + j * nY};
    A[j] = ValueOn(along, row, second);
    B[j] = SlopeOn(along, row, second);
    C[j] = along.a * second(along.lo) + along.b * second(along.hi);
  }

  const Piece across = PieceAt(x, px);
  double MA[KnotCapacity], MB[KnotCapacity], MC[KnotCapacity];
  const double* const values[3] = {A, B, C};
  double* const seconds[3] = {MA, MB, MC};
  RunoutSolves(x, values, across.lo, seconds);
  const Values a{A}, b{B}, c{C}, ma{MA}, mb{MB}, mc{MC};
  out.value = ValueOn(across, a, ma);
  out.grad[0] = SlopeOn(across, a, ma);
  out.hess[0] = across.a * ma(across.lo) + across.b * ma(across.hi);
  out.grad[1] = ValueOn(across, b, mb);
  out.hess[3] = ValueOn(across, c, mc);
  // Solving the system of B once more would give MB again.
  out.hess[1] = SlopeOn(across, b, mb);
  out.hess[2] = out.hess[1];
}
