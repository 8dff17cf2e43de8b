// The evaluation routines in their plain form, step by step as the system
// describes them: the reference that the library's fast forms must match bit
// for bit (tests/fastform_test.cpp) and the baseline of the benchmarks.
//
// Self-contained on purpose: a change to the library's routines cannot move
// the reference with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "grid/gridcell.h"
#include "numeric/f2p.h"
#include "store/report.h"
#include "scattered/toms790.h"
#include "store/teskfundcl.h"

namespace tesk {

namespace plain {

// Evaluates interpolants at one point and yields values, slopes and second derivatives for gridded
// splines, coefficient-table cells, monotone Hermite patches and the scattered Shepard blend. In
// the gridded families a search picks the cell, local coordinates on the unit interval follow,
// polynomials are formed from the node data, and derivatives are scaled back by the cell widths.
// The spline evaluators expect second derivatives that SplineSetup has solved for. ShepardSetup
// must fill a ShepardData before ShepardEvaluate reads it, and uses the signs of NodeLink as
// temporary marks. Knot, node and cell numbers count from 1 while arrays count from 0, hence the
// many "- 1" offsets, and the order of the floating-point operations is part of the result.
constexpr int MaxPoints = 1024;

// ---------------------------------------------------------------------------
// One-dimensional cubic spline; arrays hold positions 1..m at p[0..m-1].

inline void SplineSetup(const double* xp, const double* yp, int m, double e1, double e2,
                        double* Mp) {
  // With fewer than three knots no system is solved: zero second derivatives make the spline a
  // straight line, and e1 and e2 are ignored.
  if (m < 3) {
    for (int i = 0; i < m; ++i) Mp[i] = 0.0;
    return;
  }
  auto x = [xp](int i) { return xp[i - 1]; };
  auto y = [yp](int i) { return yp[i - 1]; };
  auto M = [Mp](int i) -> double& { return Mp[i - 1]; };
  double u[MaxPoints + 1];
  // e1 is either a flag or a slope. Below -0.99e30 the first second derivative equals the next
  // one, above 0.99e30 it is zero, and a value between is the prescribed slope at the first knot.
  // e2 works the same way at the last knot.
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
  // Forward sweep of the tridiagonal system. Until the back substitution, M(i) holds the factor of
  // M(i + 1) and u[i] the constant part. For y = x * x on knots 0, 1, 2 with both flags at -1e30,
  // sig is 0.5, p is 2.5, M(2) is -0.2 and u[2] is 2.4.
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
  // The last equation closes the system. In the example above qn = -1 gives 2.4 / 1.2 = 2, and the
  // loop below then yields -0.2 * 2 + 2.4 = 2 and 2, the exact second derivative at each knot.
  M(m) = (un - qn * u[m - 1]) / (qn * M(m - 1) + 1.0);
  // Must run downwards, since each M(k) needs the finished M(k + 1).
  for (int k = m - 1; k >= 1; --k) M(k) = M(k) * M(k + 1) + u[k];
}

// Bisection over ascending knots, m at least 2. A point on an interior knot gets the interval to
// its right: with knots 0, 1, 2 and t = 1 the result is lo = 2, hi = 3. Points outside the range
// get the first or last interval, so the evaluators extrapolate its cubic.
inline void LocateInterval(const double* xp, int m, double t, int& lo, int& hi) {
  lo = 1;
  hi = m;
  while (hi - lo > 1) {
    const int k = (hi + lo) / 2;
    if (xp[k - 1] > t)
      hi = k;
    else
      lo = k;
  }
  // Equal knots would give a zero width, by which PieceAt divides.
  assert(xp[lo - 1] < xp[hi - 1]);
}

// h, a and b of the interval of t, each rounded to double.
struct Piece {
  // Knot numbers counted from 1, so the interval runs from x[lo - 1] to x[hi - 1].
  int lo, hi;
  double h, a, b;
};

// a is 1 at the left knot and b is 1 at the right one; outside the interval one of them is
// negative. For the interval 0 to 2 and t = 0.5, h is 2, a is 0.75 and b is 0.25.
inline Piece PieceAt(const double* x, int m, double t) {
  Piece p;
  LocateInterval(x, m, t, p.lo, p.hi);
  p.h = x[p.hi - 1] - x[p.lo - 1];
  p.a = (x[p.hi - 1] - t) / p.h;
  p.b = (t - x[p.lo - 1]) / p.h;
  return p;
}

// The straight line through the two knots plus a cubic correction that vanishes at both. For y = x
// * x on 0 to 2 with both second derivatives 2 and t = 0.5, the line gives 1, the correction
// -0.75, and the value is 0.25.
inline double ValueOn(const Piece& p, const double* y, const double* M) {
  const double ylo = y[p.lo - 1], yhi = y[p.hi - 1], Mlo = M[p.lo - 1], Mhi = M[p.hi - 1];
  return p.a * ylo + p.b * yhi +
         ((p.a * p.a - 1.0) * p.a * Mlo + (p.b * p.b - 1.0) * p.b * Mhi) * (p.h * p.h) / 6.0;
}

// The derivative of ValueOn, where a changes by -1 / h and b by 1 / h per unit of t. In the same
// example the chord slope 2 less the correction 1 gives 1, which is 2 * 0.5.
inline double SlopeOn(const Piece& p, const double* y, const double* M) {
  const double ylo = y[p.lo - 1], yhi = y[p.hi - 1], Mlo = M[p.lo - 1], Mhi = M[p.hi - 1];
  return (yhi - ylo) / p.h -
         ((3.0 * (p.a * p.a) - 1.0) * Mlo - (3.0 * (p.b * p.b) - 1.0) * Mhi) * p.h / 6.0;
}

inline double SplineValue(const double* x, const double* y, const double* M, int m, double t) {
  return ValueOn(PieceAt(x, m, t), y, M);
}

inline double SplineSlope(const double* x, const double* y, const double* M, int m, double t) {
  return SlopeOn(PieceAt(x, m, t), y, M);
}

inline void SplineEvaluate(const double* x, const double* y, const double* M, int m, double t,
                           double& s, double& ds, double& d2s) {
  const Piece p = PieceAt(x, m, t);
  s = ValueOn(p, y, M);
  ds = SlopeOn(p, y, M);
  // The second derivative of a cubic piece is linear, so the knot values are simply blended.
  d2s = p.a * M[p.lo - 1] + p.b * M[p.hi - 1];
}

// The gridded spline: nX evaluations along y, then four solves along x, the
// last one repeating the solve of B.
inline void GridSplineEvaluate(const double* x, const double* y, const double* f, const double* M,
                               int nX, int nY, double px, double py, double& value, double grad[2],
                               double hess[4]) {
  double A[MaxPoints], B[MaxPoints], C[MaxPoints];
  // Row j of f and M starts at j * nY, and M must already hold the second derivatives along y. For
  // each x knot A receives the value at py, B the first and C the second y derivative.
  for (int j = 0; j < nX; ++j) SplineEvaluate(y, f + j * nY, M + j * nY, nY, py, A[j], B[j], C[j]);
  double MA[MaxPoints] = {}, MB[MaxPoints] = {}, MC[MaxPoints] = {}, MB2[MaxPoints] = {};
  // The three columns are themselves splined along x, with -1e30 at both ends selecting equal
  // second derivatives at the last two knots of each end. The count nX may not exceed MaxPoints.
  SplineSetup(x, A, nX, -1e30, -1e30, MA);
  SplineEvaluate(x, A, MA, nX, px, value, grad[0], hess[0]);
  SplineSetup(x, B, nX, -1e30, -1e30, MB);
  grad[1] = SplineValue(x, B, MB, nX, px);
  SplineSetup(x, C, nX, -1e30, -1e30, MC);
  hess[3] = SplineValue(x, C, MC, nX, px);
  SplineSetup(x, B, nX, -1e30, -1e30, MB2);
  // The mixed derivative is the x slope of the spline through the y slopes.
  hess[1] = SplineSlope(x, B, MB2, nX, px);
  hess[2] = hess[1];
}

// ---------------------------------------------------------------------------
// Gridded cells through the coefficient tables: one BasisWeights pass per
// output.

inline void BasisWeights(const CoefficientTable& table, const double* m, double* w) {
  // columnEnds gives the last entry of each column, counted from 1, and a column starts right
  // after the previous one. Ends 2, 2, 5 mean entries 1 and 2, then an empty column with weight 0,
  // then entries 3 to 5.
  int start = 1;
  for (int j = 1; j <= table.columns; ++j) {
    const int end = table.columnEnds[j - 1];
    double sum = 0.0;
    for (int e = start; e <= end; ++e) {
      const CoefficientEntry& entry = table.entries[e - 1];
      sum = sum + m[entry.row - 1] * entry.value;
    }
    w[j - 1] = sum;
    start = end + 1;
  }
}

// The derivative of the given order of t to the n in the local coordinate, read from stored
// powers. The tests on n keep the index from going below 0 where the derivative is zero anyway: n
// = 3 and order 2 give 6 * power[1], n = 1 and order 2 give 0.
inline double MonomialFactor(const double power[4], int n, int order) {
  if (order == 0) return power[n];
  if (order == 1) return n >= 1 ? n * power[n - 1] : 0.0;
  return n >= 2 ? n * (n - 1) * power[n - 2] : 0.0;
}

// A two-dimensional cell as plainly as written, cell (i, j) of knots x and y
// (ny of them) holding (px, py): the scaling table, the monomial derivatives,
// one BasisWeights pass of the library per output and the sum of w D S in order
// from 0. out: the value, d/dx, d/dy, d2/dx2, d2/dxdy, d2/dy2.
inline void GridYZCellAsWritten(const CoefficientTable& table, const double* x, const double* y,
                                int ny, const BlockVector* const (&data)[4], int i, int j,
                                double px, double py, double out[6]) {
  // i and j count from 1 and name the lower knots of the cell.
  const double hx = x[i] - x[i - 1], hy = y[j] - y[j - 1];
  const double hx2 = hx * hx, hy2 = hy * hy;
  const double t = (px - x[i - 1]) / hx, u = (py - y[j - 1]) / hy;
  const double T[4] = {1.0, t, t * t, t * t * t}, U[4] = {1.0, u, u * u, u * u * u};
  double D[16];
  const int corner[4][2] = {{i, j}, {i, j + 1}, {i + 1, j}, {i + 1, j + 1}};
  // Four data per corner, corners varying in y first. Node (2, 3) with ny = 5 is element 8, as get
  // counts from 1.
  for (int c = 0; c < 4; ++c)
    for (int q = 0; q < 4; ++q) D[4 * c + q] = data[q]->get((corner[c][0] - 1) * ny + corner[c][1]);
  // Rows are outputs, columns are data kinds. Each factor is the widths the datum carries divided
  // by those of the output's derivative, with common widths cancelled beforehand: d/dx of the
  // second x derivative needs hx2 / hx, written as hx, which saves roundings.
  const double S[6][4] = {
      {1, hx2, hx * hy, hy2},
      {1 / hx, hx, hy, hy2 / hx},
      {1 / hy, hx2 / hy, hx, hy},
      {1 / hx2, 1, hy / hx, hy2 / hx2},
      {1 / (hx * hy), hx / hy, 1, hy / hx},
      {1 / hy2, hx2 / hy2, hx / hy, 1},
  };
  // The derivative orders in x and y for each of the six outputs, in the order of out.
  const int ax[6] = {0, 1, 0, 2, 1, 0}, ay[6] = {0, 0, 1, 0, 1, 2};
  auto factor = [](const double* P, int n, int k) {
    if (k == 0) return P[n];
    if (k == 1) return n >= 1 ? n * P[n - 1] : 0.0;
    return n >= 2 ? n * (n - 1) * P[n - 2] : 0.0;
  };
  for (int o = 0; o < 6; ++o) {
    double m[16], w[16];
    // The power of t is the slow index and that of u the fast one, which is the row numbering the
    // table's entries refer to.
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) m[4 * a + b] = factor(T, a, ax[o]) * factor(U, b, ay[o]);
    // The outer namespace is named because an unqualified call would find the plain routine of the
    // same name first.
    tesk::BasisWeights(table, m, w);
    double sum = 0.0;
    for (int k = 0; k < 16; ++k) sum = sum + w[k] * D[k] * S[o][k % 4];
    out[o] = sum;
  }
}

// d axes; knots[a] holds counts[a] knots; nodeData the 1 + d(d+1)/2 arrays.
inline void GridCellEvaluate(int d, const CoefficientTable& table, const double* const knots[],
                             const int counts[], const BlockVector* const nodeData[],
                             const double point[], double& value, double* grad, double* hess) {
  // The fixed arrays allow at most four axes: d = 4 gives 11 kinds, 16 corners, 176 data and 256
  // monomials, exactly the sizes used below.
  int lower[4];
  double h[4];
  double power[4][4];
  for (int a = 0; a < d; ++a) {
    const double* X = knots[a];
    int lo, hi;
    LocateInterval(X, counts[a], point[a], lo, hi);
    lower[a] = lo;
    // lo counts from 1, so X[lo] is already the upper knot of the interval.
    h[a] = X[lo] - X[lo - 1];
    const double t = (point[a] - X[lo - 1]) / h[a];
    power[a][0] = 1.0;
    for (int n = 1; n < 4; ++n) power[a][n] = power[a][n - 1] * t;
  }

  const int kinds = 1 + d * (d + 1) / 2;
  // Entry 0 stands for the value and has no axes. The others list the axis pairs of the second
  // derivatives: for d = 2 these are (0, 0), (0, 1), (1, 1) at q = 1, 2, 3.
  int kindAxes[11][2] = {{-1, -1}};
  for (int a = 0, q = 1; a < d; ++a)
    for (int b = a; b < d; ++b, ++q) {
      kindAxes[q][0] = a;
      kindAxes[q][1] = b;
    }

  const int corners = 1 << d;
  double D[176];
  // The bits of c choose the lower or upper knot per axis, axis 0 in the highest bit, and the node
  // number runs fastest along the last axis. With counts 3 and 5, lower knots 2 and 3 and c = 1,
  // node is 1 * 5 + 3 = 8 and get receives 9.
  for (int c = 0; c < corners; ++c) {
    int node = 0;
    for (int a = 0; a < d; ++a) {
      const int bit = (c >> (d - 1 - a)) & 1;
      node = node * counts[a] + (lower[a] + bit - 1);
    }
    for (int q = 0; q < kinds; ++q) D[c * kinds + q] = nodeData[q]->get(node + 1);
  }

  const int outputs = 1 + d + d * (d + 1) / 2;
  const int monomials = 1 << (2 * d);
  // Output 0 is the value, 1 to d are the gradient, and the rest are second derivatives in the
  // order of kindAxes. With d = 2, output 4 has the axes of kind 2 and so is the mixed derivative.
  for (int o = 0; o < outputs; ++o) {
    int order[4] = {0, 0, 0, 0};
    int first = -1, second = -1;
    if (o >= 1 && o <= d) {
      first = o - 1;
      order[first] = 1;
    } else if (o > d) {
      first = kindAxes[o - d][0];
      second = kindAxes[o - d][1];
      // For a pure second derivative both axes are the same, and the two increments give order 2.
      ++order[first];
      ++order[second];
    }

    double scale[11];
    for (int q = 0; q < kinds; ++q) {
      int datum[4] = {0, 0, 0, 0};
      if (q > 0) {
        ++datum[kindAxes[q][0]];
        ++datum[kindAxes[q][1]];
      }
      double numerator = 1.0, denominator = 1.0;
      // Widths common to datum and output are left out rather than multiplied and divided again,
      // which would round differently. For d/dx of the second x derivative, datum 2 and order 1
      // share one width, leaving h[0] / 1.
      for (int a = 0; a < d; ++a) {
        const int common = datum[a] < order[a] ? datum[a] : order[a];
        for (int n = common; n < datum[a]; ++n) numerator = numerator * h[a];
        for (int n = common; n < order[a]; ++n) denominator = denominator * h[a];
      }
      scale[q] = numerator / denominator;
    }

    double m[256];
    // The digits of r in base 4 are the exponents, axis 0 the most significant. For d = 2, r = 6
    // has the digits 1 and 2, so the entry is t times u squared, or its derivative.
    for (int r = 0; r < monomials; ++r) {
      double entry = MonomialFactor(power[0], (r >> (2 * (d - 1))) & 3, order[0]);
      for (int a = 1; a < d; ++a)
        entry = entry * MonomialFactor(power[a], (r >> (2 * (d - 1 - a))) & 3, order[a]);
      m[r] = entry;
    }

    double w[176];
    // Qualified so that lookup through the argument types cannot bring in the library's routine of
    // the same name.
    plain::BasisWeights(table, m, w);
    double sum = 0.0;
    for (int k = 0; k < corners * kinds; ++k) sum = sum + w[k] * D[k] * scale[k % kinds];

    if (o == 0) {
      value = sum;
    } else if (o <= d) {
      grad[first] = sum;
    } else {
      // Both halves of the row-major matrix are filled; on the diagonal the two writes hit the
      // same element.
      hess[first * d + second] = sum;
      hess[second * d + first] = sum;
    }
  }
}

// ---------------------------------------------------------------------------
// One-dimensional monotone Hermite evaluation, its interval found by the
// linear search from the left.

inline void MonotoneHermiteEvaluate(const double* x, const double* f, int n, const double* d,
                                    double px, double& value, double& slope,
                                    double& curvature) {
  // Power coefficients of cell k, between x[k - 1] and x[k], in a local coordinate from 0 to 1.
  // The slopes are multiplied by h to match it. Values 0 and 1 with zero slopes give 0, 0, 3, -2,
  // which is 0.5 at the middle.
  auto cubic = [&](int k, double c[4], double& h) {
    h = x[k] - x[k - 1];
    const double a = h * d[k - 1], b = h * d[k];
    c[0] = f[k - 1];
    c[1] = a;
    c[2] = -2.0 * a - b + 3.0 * f[k] - 3.0 * f[k - 1];
    c[3] = a + b - 2.0 * f[k] + 2.0 * f[k - 1];
  };
  // The last cell is the default and serves points beyond the knots on the right, while points
  // left of them use cell 1. Because of <=, a point on an interior knot belongs to the cell on its
  // left.
  int k = n - 1;
  for (int j = 1; j <= n - 2; ++j)
    if (px <= x[j]) {
      k = j;
      break;
    }
  double c[4], h;
  cubic(k, c, h);
  const double t = (px - x[k - 1]) / h;
  value = ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
  // The polynomial is differentiated in t, so the slope needs one division by h and the curvature
  // two.
  slope = (c[1] + t * (2.0 * c[2] + 3.0 * t * c[3])) / h;
  curvature = (2.0 * c[2] + 6.0 * t * c[3]) / (h * h);
  // The second derivative may jump at an interior knot, so the left cell's value is averaged with
  // the right cell's at its start, where only c[2] counts. A left value of 6 and a right one of 2
  // give 4. The end knots have one cell and keep its value.
  if (px == x[k] && k <= n - 2) {
    double next[4], hn;
    cubic(k + 1, next, hn);
    curvature = (curvature + 2.0 * next[2] / (hn * hn)) / 2.0;
  }
}

// ---------------------------------------------------------------------------
// Two-dimensional monotone Hermite evaluation: each cell index by the linear
// search from the left, the patch through its coefficient matrix, and the
// mean of the Hessians of the cells that meet on interior knot lines. Node
// (i, j) at [(i - 1) * ny + j - 1].

inline void HermiteCoefficients(double v0, double v1, double d0, double d1, double c[4]) {
  // Coefficients of the cubic on the unit interval from end values and end slopes; the caller must
  // have multiplied the slopes by the cell width.
  c[0] = v0;
  c[1] = d0;
  c[2] = -2.0 * d0 - d1 + 3.0 * v1 - 3.0 * v0;
  c[3] = d0 + d1 - 2.0 * v1 + 2.0 * v0;
}

// The patch of cell (k, l) at (px, py): value, gradient, row-major Hessian.
inline void BicubicPatch(const double* x, const double* y, const double* f, const double* fx,
                         const double* fy, const double* fxy, int ny, int k, int l, double px,
                         double py, double& value, double grad[2], double hess[4]) {
  // The first digit of each name is the step in x, the second the step in y; y varies fastest in
  // the arrays.
  const int c00 = (k - 1) * ny + l - 1, c01 = c00 + 1, c10 = c00 + ny, c11 = c10 + 1;
  const double hx = x[k] - x[k - 1], hy = y[l] - y[l - 1];
  const double t = (px - x[k - 1]) / hx, u = (py - y[l - 1]) / hy;
  double p0[4], p1[4], r0[4], r1[4], c[4][4];
  // First the cubics along x: p0 and p1 carry the values on the lower and upper y edge, r0 and r1
  // the y slopes there. The mixed derivative serves as their x slope, hence the factor hx * hy.
  HermiteCoefficients(f[c00], f[c10], hx * fx[c00], hx * fx[c10], p0);
  HermiteCoefficients(f[c01], f[c11], hx * fx[c01], hx * fx[c11], p1);
  HermiteCoefficients(hy * fy[c00], hy * fy[c10], hx * hy * fxy[c00], hx * hy * fxy[c10], r0);
  HermiteCoefficients(hy * fy[c01], hy * fy[c11], hx * hy * fxy[c01], hx * hy * fxy[c11], r1);
  // Each power q of t then gets its own cubic along y, so c[p][q] belongs to u to the p times t to
  // the q.
  for (int q = 0; q < 4; ++q) {
    double column[4];
    HermiteCoefficients(p0[q], p1[q], r0[q], r1[q], column);
    for (int p = 0; p < 4; ++p) c[p][q] = column[p];
  }
  // Collapsing t first leaves three cubics in u, for the value and the first and second t
  // derivatives, from which the outputs below are read.
  double row[4], rowT[4], rowTT[4];
  for (int p = 0; p < 4; ++p) {
    row[p] = ((c[p][3] * t + c[p][2]) * t + c[p][1]) * t + c[p][0];
    rowT[p] = (3.0 * c[p][3] * t + 2.0 * c[p][2]) * t + c[p][1];
    rowTT[p] = 6.0 * c[p][3] * t + 2.0 * c[p][2];
  }
  value = ((row[3] * u + row[2]) * u + row[1]) * u + row[0];
  grad[0] = (((rowT[3] * u + rowT[2]) * u + rowT[1]) * u + rowT[0]) / hx;
  grad[1] = ((3.0 * row[3] * u + 2.0 * row[2]) * u + row[1]) / hy;
  hess[0] = (((rowTT[3] * u + rowTT[2]) * u + rowTT[1]) * u + rowTT[0]) / (hx * hx);
  hess[1] = ((3.0 * rowT[3] * u + 2.0 * rowT[2]) * u + rowT[1]) / (hx * hy);
  hess[2] = hess[1];
  hess[3] = (6.0 * row[3] * u + 2.0 * row[2]) / (hy * hy);
}

// The smallest k in 1..n-2 with v <= knots(k+1), else n-1.
inline int LinearInterval(const double* knots, int n, double v) {
  for (int k = 1; k <= n - 2; ++k)
    if (v <= knots[k]) return k;
  return n - 1;
}

inline void MonotoneBicubicEvaluate(const double* x, const double* y, const double* f,
                                    const double* fx, const double* fy, const double* fxy, int nx,
                                    int ny, double px, double py, double& value, double grad[2],
                                    double hess[4]) {
  const int k = LinearInterval(x, nx, px), l = LinearInterval(y, ny, py);
  BicubicPatch(x, y, f, fx, fy, fxy, ny, k, l, px, py, value, grad, hess);
  // LinearInterval puts a point on a knot into the lower cell, so only the upper knot needs a
  // test, and only if another cell follows. Value and gradient stay those of the first cell; only
  // the Hessian is averaged.
  const bool onX = px == x[k] && k + 1 <= nx - 1;
  const bool onY = py == y[l] && l + 1 <= ny - 1;
  if (!onX && !onY) return;
  double sum[4] = {hess[0], hess[1], hess[2], hess[3]};
  int cells = 1;
  auto add = [&](int kc, int lc) {
    double v, g[2], h[4];
    BicubicPatch(x, y, f, fx, fy, fxy, ny, kc, lc, px, py, v, g, h);
    for (int e = 0; e < 4; ++e) sum[e] = sum[e] + h[e];
    ++cells;
  };
  // A knot line adds one cell and a crossing of two lines three, so the divisor is 2 or 4. The
  // order of the additions is fixed because it affects the rounding.
  if (onX) add(k + 1, l);
  if (onY) add(k, l + 1);
  if (onX && onY) add(k + 1, l + 1);
  for (int e = 0; e < 4; ++e) hess[e] = sum[e] / cells;
}

// ---------------------------------------------------------------------------
// The nearest integer, halves to even, from floor and the exact difference.

inline double RoundHalfEven(double v) {
  // The parity of the lower integer settles a tie: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. The
  // current rounding mode is not consulted. An infinite v makes diff a NaN, so the comparisons
  // fail and r is returned unchanged.
  const double r = std::floor(v);
  const double diff = v - r;
  if (diff > 0.5) return r + 1.0;
  if (diff == 0.5) return std::fmod(r, 2.0) == 0.0 ? r : r + 1.0;
  return r;
}

// ---------------------------------------------------------------------------
// FUNSTAT's scan of count >= 1 values: the first, replaced by every later one
// strictly below (smallest) or above it.

inline double Extreme(const double* v, int count, bool smallest) {
  // On ties the earlier value stays. A NaN in first place remains the result, and a later one is
  // skipped, since comparisons with NaN are false.
  double m = v[0];
  for (int i = 1; i < count; ++i)
    if (smallest ? v[i] < m : v[i] > m) m = v[i];
  return m;
}

// ---------------------------------------------------------------------------
// The cubic Shepard blend (CS2HES): every node of the cells within MaxRadius
// in walk order (rows of cells, columns, each cell's list), one after the
// other, the first node at the point returning its nodal function.

// trunc(q) + 1 of a cell column or row, q clamped first to a little beyond
// the largest table.
inline int32_t ShepardCell(double q) {
  // The clamp comes before the conversion so that a huge quotient cannot leave the integer range.
  // Truncation goes towards zero, so q = 2.7 gives 3 and q = -0.4 still gives 1; the caller clips
  // to the table.
  constexpr double limit = MaxGridSide + 2;
  if (q > limit) {
    q = limit;
  } else if (q < -limit) {
    q = -limit;
  }
  return TruncToInt(q) + 1;
}

// The next node of k's cell list, 0 after the last (which links to itself).
inline int ShepardNext(const ShepardData& data, int k) {
  return data.NodeLink[k - 1] == k ? 0 : data.NodeLink[k - 1];
}

// One node's weight and nodal cubic at the point with their partials.
struct ShepardTerms {
  // The weight w and the nodal cubic ck, each followed by its x, y, xx, xy and yy partials.
  double w, wx, wy, wxx, wxy, wyy;
  double ck, ckx, cky, ckxx, ckxy, ckyy;
  // Radial factors of the weight's first and second derivatives, kept because ShepardEvaluate
  // measures the weights' rate of change with them.
  double t1, t2;
};

// Requires 0 < d < r, which the callers test first. The weight is the cube of 1 / d - 1 / r: for d
// = 1 and r = 2, t is 0.5, w is 0.125, t1 is -0.75 and t2 is 5.25. It grows without bound towards
// the node and fades to zero at the radius.
inline ShepardTerms ShepardNode(double delx, double dely, double d, double r,
                                const ShepardData& data, int k, double fk) {
  ShepardTerms m;
  const double t = 1 / d - 1 / r;
  m.w = t * t * t;
  const double d3 = d * d * d;
  const double d6 = d3 * d3;
  m.t1 = -(3 * t * t / d3);
  m.wx = delx * m.t1;
  m.wy = dely * m.t1;
  m.t2 = 3 * t * (3 * d * t + 2) / d6;
  m.wxx = m.t2 * (delx * delx) + m.t1;
  m.wxy = m.t2 * delx * dely;
  m.wyy = m.t2 * (dely * dely) + m.t1;

  const double a1 = data.Coef[0][k - 1], a2 = data.Coef[1][k - 1];
  const double a3 = data.Coef[2][k - 1], a4 = data.Coef[3][k - 1];
  const double a5 = data.Coef[4][k - 1], a6 = data.Coef[5][k - 1];
  const double a7 = data.Coef[6][k - 1], a8 = data.Coef[7][k - 1];
  const double a9 = data.Coef[8][k - 1];
  // Nested form of the cubic: a1 to a4 belong to the third-degree terms, a5 to a7 to the second,
  // a8 and a9 to the first, and fk is the value at the node. FitRow uses the same column order.
  const double p = a1 * delx + a2 * dely + a5;
  const double q = a4 * dely + a3 * delx + a7;
  m.ck = delx * (p * delx + a6 * dely + a8) + dely * (q * dely + a9) + fk;
  const double p2 = 2 * p + a1 * delx;
  const double q2 = 2 * q + a4 * dely;
  m.ckx = p2 * delx + (a3 * dely + a6) * dely + a8;
  m.cky = q2 * dely + (a2 * delx + a6) * delx + a9;
  m.ckxx = 3 * a1 * delx + p2;
  m.ckxy = 2 * (a2 * delx + a3 * dely) + a6;
  m.ckyy = 3 * a4 * dely + q2;
  return m;
}

// The quotients of the sums; where the weights change by more than 2^27
// times per radius (sum |grad W| R or sum |hess W| R^2 over sum W) the
// derivatives instead from the differences to the cubic of the node of the
// largest weight, and status 3 where even those keep fewer than half of the
// digits of the data's scale or of the result.
inline int ShepardEvaluate(double px, double py, int n, const double* x, const double* y,
                           const double* f, const ShepardData& data, Derivatives<2>& out) {
  const int side = data.GridSide;
  const double dx = data.CellDX;
  const double dy = data.CellDY;
  const double rmax = data.MaxRadius;
  if (n < 10 || side < 1 || side > MaxGridSide || dx <= 0 || dy <= 0 || rmax < 0) return 1;

  // A node can reach the point only from within the largest radius, so the cells of that square
  // suffice. If the square misses the grid, the range is empty, no weight is summed and the status
  // is 2.
  const int imin = std::max<int>(1, ShepardCell((px - data.GridX0 - rmax) / dx));
  const int imax = std::min<int>(side, ShepardCell((px - data.GridX0 + rmax) / dx));
  const int jmin = std::max<int>(1, ShepardCell((py - data.GridY0 - rmax) / dy));
  const int jmax = std::min<int>(side, ShepardCell((py - data.GridY0 + rmax) / dy));

  double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0, swyy = 0;
  double swc = 0, swcx = 0, swcy = 0, swcxx = 0, swcxy = 0, swcyy = 0;
  double change1 = 0, change2 = 0, wref = 0;
  int ref = 0;
  for (int j = jmin; j <= jmax; ++j) {
    for (int i = imin; i <= imax; ++i) {
      for (int k = data.CellHead[i - 1][j - 1]; k != 0; k = ShepardNext(data, k)) {
        const double delx = px - x[k - 1];
        const double dely = py - y[k - 1];
        const double d = std::sqrt(delx * delx + dely * dely);
        const double r = data.Radius[k - 1];
        if (d >= r) continue;
        // Must precede ShepardNode, which divides by d. At the node the offsets vanish, so the
        // gradient is the two linear coefficients, and the pure second derivatives are twice the
        // square coefficients.
        if (d == 0) {
          // The weight of node K is infinite: the blend is its nodal function.
          out.value = f[k - 1];
          out.grad[0] = data.Coef[7][k - 1];
          out.grad[1] = data.Coef[8][k - 1];
          out.hess[0] = 2 * data.Coef[4][k - 1];
          out.hess[1] = data.Coef[5][k - 1];
          out.hess[2] = out.hess[1];
          out.hess[3] = 2 * data.Coef[6][k - 1];
          return 0;
        }
        const ShepardTerms m = ShepardNode(delx, dely, d, r, data, k, f[k - 1]);
        sw += m.w;
        swx += m.wx;
        swy += m.wy;
        swxx += m.wxx;
        swxy += m.wxy;
        swyy += m.wyy;
        // The sums of weight times cubic and of its partials follow the product rule.
        swc += m.w * m.ck;
        swcx = swcx + m.wx * m.ck + m.w * m.ckx;
        swcy = swcy + m.wy * m.ck + m.w * m.cky;
        swcxx = swcxx + m.w * m.ckxx + 2 * m.wx * m.ckx + m.ck * m.wxx;
        swcxy = swcxy + m.w * m.ckxy + m.wx * m.cky + m.wy * m.ckx + m.wxy * m.ck;
        swcyy = swcyy + m.w * m.ckyy + 2 * m.wy * m.cky + m.ck * m.wyy;
        // Bounds for how fast the weights change over one radius, in first and second derivative;
        // compared with sw they tell how much cancellation the quotients suffer.
        change1 += std::fabs(m.t1) * d * r;
        change2 += (std::fabs(m.t2) * (d * d) + std::fabs(m.t1)) * (r * r);
        // The strict comparison keeps the first of several nodes with equal largest weight.
        if (m.w > wref) {
          wref = m.w;
          ref = k;
        }
      }
    }
  }
  // No node's radius covers the point, so there is nothing to divide by: zeros and status 2.
  if (sw == 0) {
    out = Derivatives<2>{0, {0, 0}, {0, 0, 0, 0}};
    return 2;
  }
  out.value = swc / sw;
  // Quotient rule; the finished first derivatives cx and cy are reused for the second ones.
  const double sws = sw * sw;
  const double cx = (swcx * sw - swc * swx) / sws;
  const double cy = (swcy * sw - swc * swy) / sws;
  out.grad[0] = cx;
  out.grad[1] = cy;
  out.hess[0] = ((swcxx - 2 * swx * cx) * sw - swc * swxx) / sws;
  out.hess[1] = ((swcxy - swy * cx - swx * cy) * sw - swc * swxy) / sws;
  out.hess[2] = out.hess[1];
  out.hess[3] = ((swcyy - 2 * swy * cy) * sw - swc * swyy) / sws;
  const double limit = 134217728.0;  // 2^27
  // For one node with radius 1 dominating at distance d, the first ratio is about 3 / d and the
  // second about 18 / (d * d). The gradient therefore switches below roughly 2.2e-8, the Hessian
  // already below roughly 3.7e-4.
  const bool stableGrad = change1 > limit * sw, stableHess = change2 > limit * sw;
  if (!stableGrad && !stableHess) return 0;

  const double u = 0x1p-53;
  const double rdx = px - x[ref - 1], rdy = py - y[ref - 1];
  const double rd = std::sqrt(rdx * rdx + rdy * rdy);
  const double rr = data.Radius[ref - 1];
  const ShepardTerms c = ShepardNode(rdx, rdy, rd, rr, data, ref, f[ref - 1]);
  // Estimated relative rounding error of the reference weight; it grows as the distance approaches
  // the radius, where 1 / d - 1 / r cancels.
  const double refError = 8 * u * rr / (rr - rd);
  double b0 = 0, bx = 0, by = 0, hxx = 0, hxy = 0, hyy = 0;
  double scale = 0, e0 = 0, e1 = 0, e2 = 0;
  // Second pass over the same nodes in the same order. With the reference cubic subtracted, its
  // own node contributes exactly zero to the value differences, so its huge weight derivatives
  // drop out.
  for (int j = jmin; j <= jmax; ++j) {
    for (int i = imin; i <= imax; ++i) {
      for (int k = data.CellHead[i - 1][j - 1]; k != 0; k = ShepardNext(data, k)) {
        const double delx = px - x[k - 1];
        const double dely = py - y[k - 1];
        const double d = std::sqrt(delx * delx + dely * dely);
        const double r = data.Radius[k - 1];
        if (d >= r) continue;
        const ShepardTerms m = ShepardNode(delx, dely, d, r, data, k, f[k - 1]);
        const double dk = m.ck - c.ck, ex = m.ckx - c.ckx, ey = m.cky - c.cky;
        b0 += m.w * dk;
        bx = bx + m.wx * dk + m.w * ex;
        by = by + m.wy * dk + m.w * ey;
        hxx = hxx + m.w * m.ckxx + 2 * m.wx * ex + m.wxx * dk;
        hxy = hxy + m.w * m.ckxy + m.wx * ey + m.wy * ex + m.wxy * dk;
        hyy = hyy + m.w * m.ckyy + 2 * m.wy * ey + m.wyy * dk;
        scale += m.w * std::fabs(m.ck);
        // Differences to itself carry no error, so the reference node adds nothing to the
        // estimates.
        if (k == ref) continue;
        // The errors of both weights combine into one relative error. n0 and n1 bound the rounding
        // of the cubics and their slopes, and e0, e1 and e2 collect the effect on value, gradient
        // and Hessian.
        const double rel = 8 * u * r / (r - d) + refError;
        const double g = std::fabs(m.t1) * d, h = std::fabs(m.t2) * (d * d) + std::fabs(m.t1);
        const double ad = std::fabs(dk), ae = std::fabs(ex) + std::fabs(ey);
        const double n0 = 8 * u * (std::fabs(m.ck) + std::fabs(c.ck));
        const double n1 =
            8 * u * (std::fabs(m.ckx) + std::fabs(m.cky) + std::fabs(c.ckx) + std::fabs(c.cky));
        const double hk = std::fabs(m.ckxx) + std::fabs(m.ckxy) + std::fabs(m.ckyy);
        e0 += rel * m.w * ad + m.w * n0;
        e1 += rel * (g * ad + m.w * ae) + g * n0 + m.w * n1;
        e2 += rel * (h * ad + 2 * g * ae + m.w * hk) + h * n0 + 2 * g * n1;
      }
    }
  }
  // delta is the blend minus the reference cubic, and the next two lines are its partials.
  const double delta = b0 / sw;
  const double deltax = (bx - delta * swx) / sw;
  const double deltay = (by - delta * swy) / sw;
  if (stableGrad) {
    out.grad[0] = c.ckx + deltax;
    out.grad[1] = c.cky + deltay;
  }
  if (stableHess) {
    // The reference's own second derivatives are not added here, because the sums used the full
    // second derivatives of the cubics, not differences.
    out.hess[0] = (hxx - 2 * deltax * swx - delta * swxx) / sw;
    out.hess[1] = (hxy - deltay * swx - deltax * swy - delta * swxy) / sw;
    out.hess[2] = out.hess[1];
    out.hess[3] = (hyy - 2 * deltay * swy - delta * swyy) / sw;
  }
  const double g1 = (std::fabs(swx) + std::fabs(swy)) / sw;
  const double g2 = (std::fabs(swxx) + 2 * std::fabs(swxy) + std::fabs(swyy)) / sw;
  const double err0 = e0 / sw;
  // Errors of lower order pass into higher ones through the weights' relative derivatives g1 and
  // g2.
  const double err1 = e1 / sw + g1 * err0;
  const double err2 = e2 / sw + 2 * g1 * err1 + g2 * err0;
  const double v = scale / sw;
  const double half = 0x1p-26;
  const double gradSize = std::fabs(out.grad[0]) + std::fabs(out.grad[1]);
  const double hessSize = std::fabs(out.hess[0]) + std::fabs(out.hess[1]) + std::fabs(out.hess[3]);
  // Each error may reach 2^-26 of the larger of the data's scale, expressed per radius or radius
  // squared, and the result itself. Beyond that the result is zeroed and the status is 3.
  if (err0 > half * v || err1 > half * std::max(v / rr, gradSize) ||
      err2 > half * std::max(v / (rr * rr), hessSize)) {
    out = Derivatives<2>{0, {0, 0}, {0, 0, 0, 0}};
    return 3;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Scattered data (cubic Shepard): the nearest-node search as a layer scan
// through the cell lists, and the setup's steps one after another. Node k
// at [k - 1].

// The cell column or row of q = offset / cell size, clamped far outside.
inline int CellIndex(double q) { return static_cast<int>(std::max(-20.0, std::min(20.0, q))) + 1; }

// The nearest unmarked node, marked now: square layers of cells outward
// from the point's cell until the square around the circle through the first
// unmarked node met is covered; of equal distances the first met.
inline int NearestUnmarkedNode(double px, double py, const double* x, const double* y,
                               ShepardData& data, double& dsq) {
  const int side = data.GridSide;
  const double dx = data.CellDX, dy = data.CellDY;
  bool first = true;
  int imin = 1, imax = side, jmin = 1, jmax = side;
  const double delx = px - data.GridX0, dely = py - data.GridY0;
  // A point outside the grid starts from the nearest border cell.
  const int i0 = std::max(1, std::min(side, CellIndex(delx / dx)));
  const int j0 = std::max(1, std::min(side, CellIndex(dely / dy)));
  int i1 = i0, i2 = i0, j1 = j0, j2 = j0, lmin = 0;
  double dsmin = 0;
  for (;;) {
    for (int j = j1; j <= j2 && j <= jmax; ++j) {
      if (j < jmin) continue;
      for (int i = i1; i <= i2 && i <= imax; ++i) {
        if (i < imin) continue;
        // Only the border of the current square is visited, since earlier layers covered its
        // inside.
        if (j != j1 && j != j2 && i != i1 && i != i2) continue;
        for (int l = data.CellHead[i - 1][j - 1]; l != 0;) {
          // A negative link marks a node as taken; its absolute value is still the next node, and
          // a link to itself ends the list.
          const int ln = data.NodeLink[l - 1];
          if (ln >= 0) {
            const double ex = x[l - 1] - px, ey = y[l - 1] - py;
            const double rsq = ex * ex + ey * ey;
            if (first) {
              lmin = l;
              dsmin = rsq;
              // A nearer node can only lie in the circle through this one, so the cell range
              // shrinks to the square around it. The loops above see the new bounds at once.
              const double r = std::sqrt(dsmin);
              imin = std::max(1, CellIndex((delx - r) / dx));
              imax = std::min(side, CellIndex((delx + r) / dx));
              jmin = std::max(1, CellIndex((dely - r) / dy));
              jmax = std::min(side, CellIndex((dely + r) / dy));
              first = false;
            } else if (rsq < dsmin) {
              lmin = l;
              dsmin = rsq;
            }
          }
          l = std::abs(ln) == l ? 0 : std::abs(ln);
        }
      }
    }
    // Until a node is found the bounds are the whole grid, so the search also ends when every node
    // is marked.
    if (i1 <= imin && i2 >= imax && j1 <= jmin && j2 >= jmax) break;
    --i1;
    ++i2;
    --j1;
    ++j2;
  }
  // No unmarked node is left; the caller sees node 0 and a squared distance of 0.
  if (first) {
    dsq = 0;
    return 0;
  }
  // The mark makes the next call return the next nearest node; the caller has to remove it later.
  data.NodeLink[lmin - 1] = -data.NodeLink[lmin - 1];
  dsq = dsmin;
  return lmin;
}

// The weighted, scaled equation of node i for node k's fit.
inline void FitRow(double xk, double yk, double fk, double xi, double yi, double fi, double s1,
                   double s2, double s3, double r, double row[10]) {
  const double dx = xi - xk, dy = yi - yk;
  const double dxsq = dx * dx, dysq = dy * dy;
  const double d = std::sqrt(dxsq + dysq);
  // The node itself and nodes at or beyond the radius give a row of zeros, which leaves the fit
  // unchanged.
  if (d <= 0 || d >= r) {
    for (int i = 0; i < 10; ++i) row[i] = 0;
    return;
  }
  // The weight is (r - d) / (r * d), for example 0.5 for r = 2 and d = 1. s1, s2 and s3 bring the
  // first, second and third-degree columns to comparable size.
  const double w = ((r - d) / r) / d;
  const double w1 = s1 * w, w2 = s2 * w, w3 = s3 * w;
  row[0] = dxsq * dx * w3;
  row[1] = dxsq * dy * w3;
  row[2] = dx * dysq * w3;
  row[3] = dysq * dy * w3;
  row[4] = dxsq * w2;
  row[5] = dx * dy * w2;
  row[6] = dysq * w2;
  row[7] = dx * w1;
  row[8] = dy * w1;
  // Only the difference to fk is fitted, so the cubic passes exactly through node k and needs no
  // constant term.
  row[9] = (fi - fk) * w;
}

// The Givens rotation that zeroes b against a (GIVENS), and its application
// to n pairs (ROTATE).
inline void MakeRotation(double& a, double& b, double& c, double& s) {
  // Dividing by the larger of the two keeps the squares from overflowing. a = 3 and b = 4 take the
  // second branch: u = 8, v = 0.375, a becomes 5, s is 0.8 and c is 0.6. b then holds a code for
  // the rotation, not zero.
  if (std::fabs(a) > std::fabs(b)) {
    const double u = a + a;
    const double v = b / u;
    const double r = std::sqrt(0.25 + v * v) * u;
    c = a / r;
    s = v * (c + c);
    b = s;
    a = r;
  } else if (b != 0) {
    const double u = b + b;
    const double v = a / u;
    a = std::sqrt(0.25 + v * v) * u;
    s = b / a;
    c = v * (s + s);
    b = 1;
    if (c != 0) b = 1 / c;
  } else {
    // Both are zero: nothing to rotate, so the identity.
    c = 1;
    s = 0;
  }
}

inline void ApplyRotation(int n, double c, double s, double* x, double* y) {
  for (int i = 0; i < n; ++i) {
    // Both old values are needed for both results, so they are copied before the first is
    // overwritten.
    const double xi = x[i], yi = y[i];
    x[i] = c * xi + s * yi;
    y[i] = -s * xi + c * yi;
  }
}

// CSHEP2: for every node its neighbours one search at a time (each marked
// while the node's searches last), the radii they fix, the fit by Givens
// rotations (widened while ill-conditioned, damped with every neighbour in)
// and the back substitution. Returns the library's statuses.
inline int ShepardSetup(int n, const double* x, const double* y, const double* f, int nc, int nw,
                        ShepardData& data) {
  if (n < 2 || n > KnotCapacity) return 1;
  // At most 40 neighbours, the size of npts, and no more than there are other nodes. The cubic has
  // nine unknowns, hence nc of at least 9.
  const int lmax = std::min(40, n - 1);
  const int ncwmax = std::max(nc, nw);
  if (nc < 9 || nw < 1 || ncwmax > lmax || data.GridSide < 1 || data.GridSide > MaxGridSide)
    return 1;
  const double oldX0 = data.GridX0, oldY0 = data.GridY0, oldDX = data.CellDX,
               oldDY = data.CellDY;
  // Puts the grid's origin and cell sizes back to the caller's values before reporting status 2.
  const auto duplicate = [&] {
    data.GridX0 = oldX0;
    data.GridY0 = oldY0;
    data.CellDX = oldDX;
    data.CellDY = oldDY;
    return 2;
  };
  if (tesk::BuildCellGrid(n, x, y, data) != 0) return 3;
  // Flips the sign of the link, so a second call removes the mark.
  const auto mark = [&](int k) { data.NodeLink[k - 1] = -data.NodeLink[k - 1]; };
  // Folds row r into the upper triangle, one column at a time. Column 10 is the right-hand side
  // and is rotated along.
  const auto rotateRow = [](double (&b)[10][10], int r, int first, int last) {
    for (int j = first; j <= last; ++j) {
      double c, s;
      plain::MakeRotation(b[j - 1][j - 1], b[r - 1][j - 1], c, s);
      plain::ApplyRotation(10 - j, c, s, &b[j - 1][j], &b[r - 1][j]);
    }
  };
  const auto smallestPivot = [](const double (&b)[10][10], int first) {
    double dmin = std::fabs(b[first - 1][first - 1]);
    for (int j = first + 1; j <= 9; ++j)
      if (std::fabs(b[j - 1][j - 1]) < dmin) dmin = std::fabs(b[j - 1][j - 1]);
    return dmin;
  };
  // Reused for every node: at least nine equations are built each time, so rows 1 to 9 are
  // overwritten before they are read.
  double b[10][10] = {};
  double rsmx = 0;
  for (int k = 1; k <= n; ++k) {
    const double xk = x[k - 1], yk = y[k - 1];
    // Node k is marked first so that it cannot be its own neighbour.
    mark(k);
    int npts[40];
    int lnp = 0, neq = 0;
    double rs = 0, rws = 0, rc = 0, sfs = 0, sum = 0;
    // Neighbours until both radii are fixed.
    for (;;) {
      // Adds the previous neighbour's squared distance, so when the radius is fixed by neighbour
      // neq + 1 the sum covers exactly the neq neighbours inside. sfs is then one over their mean
      // squared distance.
      sum += rs;
      // Out of neighbours: a radius still open goes slightly past the last one, by the factor 1.1
      // on the square, so that this one keeps a positive weight.
      if (lnp == lmax) {
        if (rws == 0) rws = 1.1 * rs;
        if (rc == 0) {
          neq = lmax;
          rc = std::sqrt(1.1 * rs);
          sfs = static_cast<double>(neq) / sum;
        }
        break;
      }
      ++lnp;
      const double rsold = rs;
      const int np = plain::NearestUnmarkedNode(xk, yk, x, y, data, rs);
      // Zero means another node at the same place, for which no fit exists.
      if (rs == 0) return duplicate();
      npts[lnp - 1] = np;
      // A radius is set only at a distance clearly larger than the previous one, so equally
      // distant nodes are treated alike. On a square lattice with spacing 1 the four neighbours
      // with rs = 1 stay together.
      if ((rs - rsold) / rs < 1e-5) continue;
      if (rws == 0 && lnp > nw) rws = rs;
      if (rc == 0 && lnp > nc) {
        neq = lnp - 1;
        rc = std::sqrt(rs);
        sfs = static_cast<double>(neq) / sum;
      }
      if (lnp > ncwmax) break;
    }
    data.Radius[k - 1] = std::sqrt(rws);
    if (rws > rsmx) rsmx = rws;
    const double sf = std::sqrt(sfs), sfc = sf * sfs;
    // The fit, widened past the next distinct distance while ill-conditioned.
    int i = 0;
    for (;;) {
      while (i < neq) {
        ++i;
        const int np = npts[i - 1];
        // The first nine equations fill the triangle; from the tenth on, row 10 is a work row that
        // is rotated into it and reused.
        const int irow = std::min(i, 10);
        plain::FitRow(xk, yk, f[k - 1], x[np - 1], y[np - 1], f[np - 1], sf, sfs, sfc, rc,
                      b[irow - 1]);
        if (i > 1) rotateRow(b, irow, 1, irow - 1);
      }
      // The smallest diagonal element, made independent of scale by rc, shows whether the
      // neighbours determine the cubic well enough.
      if (smallestPivot(b, 1) * rc >= 0.01) break;
      // With no neighbour left to add, extra equations pull the four third-degree coefficients
      // towards zero. Status 3 follows if the lower-degree part is still poorly determined, as
      // with nodes on one line.
      if (neq == lmax) {
        const double stf = 1 / rc;
        for (int c = 1; c <= 4; ++c) {
          b[9][c - 1] = stf;
          for (int col = c + 1; col <= 10; ++col) b[9][col - 1] = 0;
          rotateRow(b, 10, c, 9);
        }
        if (smallestPivot(b, 5) * rc < 0.01) return 3;
        break;
      }
      bool widened = false;
      // Takes in neighbours until the next distance is distinct, then makes it the new radius. i
      // is kept, so the equations already folded in are not rebuilt.
      while (!widened) {
        const double rsold = rs;
        ++neq;
        if (neq == lmax) {
          rc = std::sqrt(1.1 * rs);
          break;
        }
        if (neq < lnp) {
          // npts counts from 0, so this is neighbour neq + 1, the first one outside. With neq = 18
          // it is the nineteenth.
          const int np = npts[neq];
          const double ex = x[np - 1] - xk, ey = y[np - 1] - yk;
          rs = ex * ex + ey * ey;
        } else {
          ++lnp;
          const int np = plain::NearestUnmarkedNode(xk, yk, x, y, data, rs);
          if (np == 0) return duplicate();
          npts[lnp - 1] = np;
        }
        if ((rs - rsold) / rs < 1e-5) continue;
        rc = std::sqrt(rs);
        widened = true;
      }
    }
    // Back substitution from the last row upwards, as each row needs the coefficients after it.
    for (int r = 9; r >= 1; --r) {
      double t = 0;
      for (int col = r + 1; col <= 9; ++col) t += b[r - 1][col - 1] * data.Coef[col - 1][k - 1];
      data.Coef[r - 1][k - 1] = (b[r - 1][9] - t) / b[r - 1][r - 1];
    }
    // The columns were scaled in FitRow, so the solution is multiplied by the same factors to fit
    // unscaled offsets.
    for (int c = 0; c < 4; ++c) data.Coef[c][k - 1] *= sfc;
    for (int c = 4; c < 7; ++c) data.Coef[c][k - 1] *= sfs;
    for (int c = 7; c < 9; ++c) data.Coef[c][k - 1] *= sf;
    // Every mark of this node's searches is removed, node k's included; the next node's searches
    // and the walk in ShepardEvaluate need positive links.
    mark(k);
    for (int l = 0; l < lnp; ++l) mark(npts[l]);
  }
  // ShepardEvaluate takes its search square from this radius, so it must be the largest of all
  // nodes.
  data.MaxRadius = std::sqrt(rsmx);
  return 0;
}

}  // namespace plain

}  // namespace tesk
