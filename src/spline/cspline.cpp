#include "spline/cspline.h"

#include <cmath>
#include <string>

#include "numeric/report.h"

namespace {

constexpr int MaxPoints = 1024;

// Positions 1..m of a pointer to position 1.
struct OneBased {
  const double* p;
  double operator()(int i) const { return p[i - 1]; }
};

}  // namespace

// Tridiagonal system for the second derivatives, forward elimination then back
// substitution; M holds the decomposition factors until the back substitution.
void SplineSetup(const double* xp, const double* yp, int m, double e1, double e2, double* Mp) {
  if (m < 3) {
    // With fewer than three knots runout ends leave nothing to solve: the
    // spline is the straight line (or the constant) through the points.
    for (int i = 0; i < m; ++i) Mp[i] = 0.0;
    return;
  }
  const OneBased x{xp}, y{yp};
  auto M = [Mp](int i) -> double& { return Mp[i - 1]; };
  double u[MaxPoints + 1];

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

Interval LocateInterval(const double* xp, int m, double t) {
  const OneBased x{xp};
  int lo = 1, hi = m;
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

Piece PieceAt(const double* xp, int m, double t) {
  const Interval iv = LocateInterval(xp, m, t);
  const OneBased x{xp};
  const double h = x(iv.hi) - x(iv.lo);
  return {iv.lo, iv.hi, h, (x(iv.hi) - t) / h, (t - x(iv.lo)) / h};
}

double ValueOn(const Piece& p, const OneBased& y, const OneBased& M) {
  return p.a * y(p.lo) + p.b * y(p.hi) +
         ((p.a * p.a - 1.0) * p.a * M(p.lo) + (p.b * p.b - 1.0) * p.b * M(p.hi)) * (p.h * p.h) /
             6.0;
}

double SlopeOn(const Piece& p, const OneBased& y, const OneBased& M) {
  return (y(p.hi) - y(p.lo)) / p.h -
         ((3.0 * (p.a * p.a) - 1.0) * M(p.lo) - (3.0 * (p.b * p.b) - 1.0) * M(p.hi)) * p.h / 6.0;
}

}  // namespace

double SplineValue(const double* x, const double* y, const double* M, int m, double t) {
  return ValueOn(PieceAt(x, m, t), OneBased{y}, OneBased{M});
}

double SplineSlope(const double* x, const double* y, const double* M, int m, double t) {
  return SlopeOn(PieceAt(x, m, t), OneBased{y}, OneBased{M});
}

void SplineEvaluate(const double* x, const double* y, const double* Mp, int m, double t,
                    double& s, double& ds, double& d2s) {
  const Piece p = PieceAt(x, m, t);
  const OneBased Y{y}, M{Mp};
  s = ValueOn(p, Y, M);
  ds = SlopeOn(p, Y, M);
  d2s = p.a * M(p.lo) + p.b * M(p.hi);
}

void GridSplineSetup(const double*, const double* y, const double* f, int nX, int nY,
                     double* M) {
  // Rows are contiguous (y fastest), so each row is solved in place.
  for (int j = 0; j < nX; ++j) SplineSetup(y, f + j * nY, nY, -1e30, -1e30, M + j * nY);
}

namespace {

// The three splines along x of a gridded evaluation: the parabolic-runout
// solves of SplineSetup (end arguments -1e30) for the value sets y[0..2] on
// the same knots. The factors that depend only on the knots are formed once
// for the three; each interval's slope is formed once and serves both
// points that use it; the back substitution stops at `lowest`, below which
// no second derivative is read. Every number is formed by the same
// operations as in SplineSetup, so the results are the same bits.
void RunoutSolves(const double* xp, const double* const y[3], int m, int lowest,
                  double* const M[3]) {
  if (m < 3) {
    for (int s = 0; s < 3; ++s)
      for (int i = 0; i < m; ++i) M[s][i] = 0.0;
    return;
  }
  const OneBased x{xp};
  double sig[MaxPoints + 1], p[MaxPoints + 1], d[MaxPoints + 1];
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
void GridSplineEvaluate(const double* x, const double* y, const double* f, const double* M,
                        int nX, int nY, double px, double py, double& value, double grad[2],
                        double hess[4]) {
  const Piece along = PieceAt(y, nY, py);
  double A[MaxPoints], B[MaxPoints], C[MaxPoints];
  for (int j = 0; j < nX; ++j) {
    const OneBased row{f + j * nY}, second{M + j * nY};
    A[j] = ValueOn(along, row, second);
    B[j] = SlopeOn(along, row, second);
    C[j] = along.a * second(along.lo) + along.b * second(along.hi);
  }

  const Piece across = PieceAt(x, nX, px);
  double MA[MaxPoints], MB[MaxPoints], MC[MaxPoints];
  const double* const values[3] = {A, B, C};
  double* const seconds[3] = {MA, MB, MC};
  RunoutSolves(x, values, nX, across.lo, seconds);
  const OneBased a{A}, b{B}, c{C}, ma{MA}, mb{MB}, mc{MC};
  value = ValueOn(across, a, ma);
  grad[0] = SlopeOn(across, a, ma);
  hess[0] = across.a * ma(across.lo) + across.b * ma(across.hi);
  grad[1] = ValueOn(across, b, mb);
  hess[3] = ValueOn(across, c, mc);
  // Solving the system of B once more would give MB again.
  hess[1] = SlopeOn(across, b, mb);
  hess[2] = hess[1];
}
