#include "spline/cspline.h"

#include <cmath>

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
    StopWith("[TESK] Oops, bad abscissa in bisection.");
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
         ((3.0 * p.a * p.a - 1.0) * M(p.lo) - (3.0 * p.b * p.b - 1.0) * M(p.hi)) * p.h / 6.0;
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

void GridSplineEvaluate(const double* x, const double* y, const double* f, const double* M,
                        int nX, int nY, double px, double py, double& value, double grad[2],
                        double hess[4]) {
  double A[MaxPoints], B[MaxPoints], C[MaxPoints];
  for (int j = 0; j < nX; ++j)
    SplineEvaluate(y, f + j * nY, M + j * nY, nY, py, A[j], B[j], C[j]);

  double MA[MaxPoints], MB[MaxPoints], MC[MaxPoints];
  SplineSetup(x, A, nX, -1e30, -1e30, MA);
  SplineEvaluate(x, A, MA, nX, px, value, grad[0], hess[0]);
  SplineSetup(x, B, nX, -1e30, -1e30, MB);
  grad[1] = SplineValue(x, B, MB, nX, px);
  SplineSetup(x, C, nX, -1e30, -1e30, MC);
  hess[3] = SplineValue(x, C, MC, nX, px);
  // The last step would solve the system of B once more; its result is MB.
  hess[1] = SplineSlope(x, B, MB, nX, px);
  hess[2] = hess[1];
}
