// Monotone piecewise cubic Hermite interpolation: shape-preserving knot
// derivatives (PCHIC and companions), the one-dimensional interpolant and the
// monotone bicubic surface.
//
// Sources: the PCHIP package of SLATEC (F. N. Fritsch, Lawrence Livermore
// National Laboratory), routines PCHIC, PCHCI, PCHCS, PCHSW, PCHCE and PCHDF;
// F. N. Fritsch and R. E. Carlson, Monotone piecewise cubic interpolation,
// SIAM J. Numer. Anal. 17 (1980) 238-246; F. N. Fritsch and J. Butland, A
// method for constructing local monotone piecewise cubic interpolants, SIAM J.
// Sci. Stat. Comput. 5 (1984) 300-304; R. E. Carlson and F. N. Fritsch, An
// algorithm for monotone piecewise bicubic interpolation, SIAM J. Numer. Anal.
// 26 (1989) 230-238 (BIMOND).
//
// Value arrays are pointers to position 1. A routine's stop throws FatalStop
// (numeric/report.h) with its line; the message lines name the routine as
// PCHIP does.
#pragma once

#include <cstddef>

#include "numeric/types.h"

// Shape-preserving derivatives D of the piecewise cubic Hermite interpolant
// through (x(i), F(i)), i = 1..n.
//
// In:     ic  end codes for D(1) and D(n), -5..5 (0 keeps the default ends; see
//             PCHCE); endValues  used by codes of magnitude 1 and 2;
//         switchOption  0 leaves switch points alone, nonzero adjusts them
//             (PCHCS), positive also bounds the excursion past an extremum by
//             switchOption times the local h |slope| (PCHSW);
//         x  knots, n = x.count >= 2, strictly increasing; F(i) at
//             f[(i - 1) * stride], stride >= 1; work of workLength >= 2(n - 1).
// Out:    D(i) at d[(i - 1) * stride], nothing between them; work(1..n-1) the
//         spacings h, work(n..2n-2) the slopes; returns 0, or with end codes
//         below 0 the number of ends changed for monotonicity (1 first, 2 last,
//         3 both).
// Fails:  stops with "[TESK] PCHIC ... IERR=" and the code: -1 n < 2, -2
//         stride < 1, -3 knots not strictly increasing (also NaN), -4/-5/-6 the
//         first/last/both codes of magnitude above 5, -7 work too small, -8 PCHCS
//         failed, -9 PCHCE failed.
// Method: PCHIC of SLATEC PCHIP. Interior derivatives by Brodlie's
//         modification of the Butland formula, a weighted harmonic mean of the
//         two slopes (Fritsch & Butland 1984), zero where the data change
//         direction; ends by the non-centred three-point formula, set to 0 when
//         its sign disagrees with the end slope and capped at three times it
//         where the slopes switch (the monotonicity region of Fritsch & Carlson
//         1980); n = 2 gives the line.
int PCHIC(const int ic[2], const double endValues[2], double switchOption, Axis x,
          const double* f, double* d, int stride, double* work, int workLength);

// Switch-point adjustment of D where the slopes change sign.
//
// In:     switchOption  nonzero (as PCHIC); n >= 3; h(1..n-1) spacings,
//         slope(1..n-1) slopes; D(i) at d[(i - 1) * stride] from the default pass.
// Out:    D at the knots of each interval that holds an extremum moved towards
//         (next to an end: set from) the weighted slope averages, by a factor
//         4 |...| capped at 1; with a
//         positive switchOption the excursion then limited by PCHSW. An
//         up-down-up (or down-up-down) pattern is left alone. Returns 0, or the
//         nonzero code of PCHSW at once.
// Fails:  only through PCHSW.
// Method: PCHCS of SLATEC PCHIP.
int PCHCS(double switchOption, int n, const double* h, const double* slope, double* d,
          int stride);

// Limits the excursion of the cubic on one interval past its extremum.
//
// In:     dfmax  the bound on the excursion (> 0); iextrm  1 measures from the
//         left end, 2 from the right; d1, d2  end derivatives, not both 0 and
//         with -d2/d1 > 0 when both are nonzero; h > 0 the spacing; slope the data
//         slope of the interval.
// Out:    d1, d2 scaled down (keeping their ratio) where the excursion exceeds
//         dfmax; returns 0, or -1 for invalid d1, d2.
// Fails:  invalid d1, d2: writes "[TESK] PCHSW D1 AND/OR D2 INVALID. IERR=-1"
//         and returns -1; a negative radical stops with
//         "[TESK] PCHSW NEGATIVE RADICAL. IERR=-2".
// Method: PCHSW of SLATEC PCHIP, with the threshold 0.33333 (not 1/3) and
//         100 times the machine epsilon found by halving.
int PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope);

// End conditions on D(1) and D(n).
//
// In:     ic, endValues  as PCHIC; a code whose magnitude exceeds n counts as 0;
//         x  knots, n = x.count >= 2; h, slope as PCHCS; D at d[(i - 1) * stride].
// Out:    |code| 1 the derivative endValues, 2 from the second derivative
//         endValues, 3 and 4 the derivative of the polynomial through the first
//         (last) 3 or 4 points (PCHDF), 5 and above not-a-knot; a negative code then makes
//         the end monotone (0 on a sign disagreement, capped at 3 |slope|).
//         Returns the ends changed (1 first, 2 last, 3 both), or -1.
// Fails:  PCHDF failed: writes "[TESK] PCHCE ERROR RETURN FROM PCHDF. IERR=-1"
//         and returns -1.
// Method: PCHCE of SLATEC PCHIP.
int PCHCE(const int ic[2], const double endValues[2], Axis x, const double* h,
          const double* slope, double* d, int stride);

// Derivative at xs(k) of the polynomial through k points.
//
// In:     k  3 or 4; xs(1..k) distinct abscissae; ss(1..k-1) the divided
//         differences of neighbouring points (overwritten).
// Out:    the derivative; ierr = 0.
// Fails:  k < 3: writes "[TESK] PCHDF K LESS THAN THREE. IERR=-1", ierr = -1,
//         returns 0.
// Method: PCHDF of SLATEC PCHIP: Newton divided differences built in place,
//         then the derivative of the Newton form at the last point.
double PCHDF(int k, const double* xs, double* ss, int& ierr);

// Derivatives of the monotone Hermite interpolant PCHX.
//
// In:     x  knots, strictly increasing, n = x.count >= 4; f(1..n) strictly
//         increasing or strictly decreasing values.
// Out:    d(1..n).
// Fails:  stops with its line for n < 4 and for values not strictly monotone
//         (also a NaN), or with a PCHIC line.
// Method: PCHIC with default ends and switchOption 1: on monotone data the
//         weighted harmonic means inside and the three-point ends.
void MonotoneHermiteSetup(Axis x, const double* f, double* d);

// Value, first and second derivative of the monotone Hermite interpolant.
//
// In:     x, f, d  as MonotoneHermiteSetup left them; px any double.
// Out:    out.value, out.grad[0], out.hess[0] of the cubic of interval k, the
//         smallest k in 1..n-2 with px <= x(k+1), else n-1 (outside the knots
//         the end cubic is continued). At an interior knot the second
//         derivative is the mean of both sides.
// Fails:  never.
// Method: the cubic Hermite form on the interval, in Horner form; the
//         interval of the linear search from the left, found by halving.
inline void MonotoneHermiteEvaluate(Axis x, const double* f, const double* d, double px,
                                    Derivatives<1>& out);

// Node derivatives of the monotone bicubic surface PCHXYG: monotone along both
// axes, or along one.
//
// In:     x, y  knots, strictly increasing, at least 4 each (the coldstart
//         allows at most 32); f  the x.count * y.count values, node (i, j) at
//         position (i - 1) * y.count + j (y fastest). BothAxes needs f strictly
//         monotone along both axes; EitherAxis along at least one.
// Out:    fx, fy, fxy in the layout of f. BothAxes limits fx and fy by
//         LimitMagnitudeSteps and fxy by the bounds of both axes. EitherAxis
//         works along X when f is monotone along X, else along Y (the same
//         computation on the transposed grid): the derivatives along that axis
//         are PCHIC's, the others limited by LimitSignedSteps, fxy by that
//         axis's bounds.
// Fails:  stops with its line for fewer than 4 knots on an axis, for values not
//         strictly monotone along Y and then along X (BothAxes) or along neither
//         axis (EitherAxis), or with a PCHIC line.
// Method: BIMOND (Carlson & Fritsch 1989): PCHIC along every grid line, the
//         derivatives limited so that their steps from node to node keep each
//         cell monotone, the cross derivative from index differences of fx
//         and fy bounded cell by cell.
void MonotoneBicubicSetupBothAxes(Axis x, Axis y, const double* f, double* fx, double* fy,
                                  double* fxy);
void MonotoneBicubicSetupEitherAxis(Axis x, Axis y, const double* f, double* fx, double* fy,
                                    double* fxy);

// Value, gradient and Hessian of the monotone bicubic surface at (px, py).
//
// In:     x, y, f, fx, fy, fxy  as the setups left them; px, py any doubles.
// Out:    out.value, out.grad (d/dx, d/dy), out.hess row-major 2 x 2, from the
//         patch of cell (k, l), each index chosen as in MonotoneHermiteEvaluate.
//         On interior knot lines the Hessian is the mean over the two (on a
//         crossing, four) cells that meet there.
// Fails:  never.
// Method: BicubicPatchEvaluate on the cell of the point.
inline void MonotoneBicubicEvaluate(Axis x, Axis y, const double* f, const double* fx,
                                    const double* fy, const double* fxy, double px, double py,
                                    Derivatives<2>& out);

// Step limiters of BIMOND on V(1..n), V(k) at v[(k - 1) * stride], with bounds
// A(1..n-1) on falls and B(1..n-1) on rises from V(k) to V(k+1) (+inf: none).
//
// LimitMagnitudeSteps, for entries of one sign sigma (+1 or -1) or zero: the
// magnitudes may rise by at most B (forward pass) and fall by at most A
// (backward pass); the results carry the sign sigma.
// LimitSignedSteps, for entries that may change sign: each pair that changes
// sign and jumps too far is scaled down together, then every run of one sign
// is limited as above from its first entry to the first entry of the next run.
//
// Fails:  never.
// Method: the derivative limiting steps of BIMOND (Carlson & Fritsch 1989).
void LimitMagnitudeSteps(double sigma, double* v, int stride, const double* a, const double* b,
                         int n);
void LimitSignedSteps(double* v, int stride, const double* a, const double* b, int n);

// One bicubic Hermite patch on [x0, x1] x [y0, y1].
//
// In:     x0 < x1, y0 < y1; the corner arrays hold the corners (0,0), (0,1),
//         (1,0), (1,1), corner (a, b) at (xa, yb): values, x-, y- and cross
//         partials; px, py any doubles (outside the cell the patch continues).
// Out:    out.value, out.grad, out.hess (row-major, the mixed entries equal).
// Fails:  never.
// Method: the tensor product of the cubic Hermite basis on the local
//         coordinates t = (px - x0)/hx, u = (py - y0)/hy, formed as its 4 x 4
//         coefficient matrix in powers of u and t and read by Horner's rule;
//         derivatives scaled by hx, hy.
inline void BicubicPatchEvaluate(double x0, double x1, double y0, double y1, const double f[4],
                                 const double fx[4], const double fy[4], const double fxy[4],
                                 double px, double py, Derivatives<2>& out);

// ---------------------------------------------------------------------------
// The evaluations, inline: the exports of PCHX and PCHXYG compile the searches
// and the cubics into themselves, with no call between the frame and the
// formulas.

// The offset of node (i, j) in a grid of ny nodes along y (y fastest).
inline std::size_t Node(int i, int j, int ny) {
  return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(ny) +
         static_cast<std::size_t>(j - 1);
}

// The smallest k in 1..n-2 with v <= x(k+1), else n-1 (also for NaN), for
// n = x.count >= 2 ascending knots: the interval the linear search from the
// left finds, one more than the interior knots below v.
inline int IntervalOf(Axis x, double v) {
  return 1 + InteriorKnotsLeft(x, [v](double knot) { return !(v <= knot); });
}

// The cubic c0 + c1*t + c2*t^2 + c3*t^3 of interval k, t = (x - X(k))/h.
struct IntervalCubic {
  double c0, c1, c2, c3, h;
};

inline IntervalCubic CubicOf(Axis x, const OneBased<const double>& F,
                             const OneBased<const double>& D, int k) {
  const double h = x(k + 1) - x(k);
  const double a = h * D(k);
  const double b = h * D(k + 1);
  return {F(k), a, -2.0 * a - b + 3.0 * F(k + 1) - 3.0 * F(k),
          a + b - 2.0 * F(k + 1) + 2.0 * F(k), h};
}

inline void MonotoneHermiteEvaluate(Axis x, const double* f, const double* d, double px,
                                    Derivatives<1>& out) {
  const OneBased<const double> F{f}, D{d};
  const int k = IntervalOf(x, px);
  const IntervalCubic c = CubicOf(x, F, D, k);
  const double t = (px - x(k)) / c.h;
  out.value = ((c.c3 * t + c.c2) * t + c.c1) * t + c.c0;
  out.grad[0] = (c.c1 + t * (2.0 * c.c2 + 3.0 * t * c.c3)) / c.h;
  double& curvature = out.hess[0];
  curvature = (2.0 * c.c2 + 6.0 * t * c.c3) / (c.h * c.h);
  if (k <= x.count - 2 && px == x(k + 1)) {
    // The curvature jumps at an interior knot: take the mean of both sides.
    const IntervalCubic next = CubicOf(x, F, D, k + 1);
    curvature = (curvature + 2.0 * next.c2 / (next.h * next.h)) / 2.0;
  }
}

// Coefficients in s of the cubic with values v0, v1 and (scaled) slopes d0, d1
// at s = 0 and s = 1.
inline void HermiteCoefficients(double v0, double v1, double d0, double d1, double c[4]) {
  c[0] = v0;
  c[1] = d0;
  c[2] = -2.0 * d0 - d1 + 3.0 * v1 - 3.0 * v0;
  c[3] = d0 + d1 - 2.0 * v1 + 2.0 * v0;
}

inline void BicubicPatchEvaluate(double x0, double x1, double y0, double y1, const double f[4],
                                 const double fx[4], const double fy[4], const double fxy[4],
                                 double px, double py, Derivatives<2>& out) {
  const double hx = x1 - x0;
  const double hy = y1 - y0;
  const double t = (px - x0) / hx;
  const double u = (py - y0) / hy;
  // Along t on the edges u = 0 and u = 1: the values (p) and the scaled
  // u-derivatives (r).
  double p0[4], p1[4], r0[4], r1[4];
  HermiteCoefficients(f[0], f[2], hx * fx[0], hx * fx[2], p0);
  HermiteCoefficients(f[1], f[3], hx * fx[1], hx * fx[3], p1);
  HermiteCoefficients(hy * fy[0], hy * fy[2], hx * hy * fxy[0], hx * hy * fxy[2], r0);
  HermiteCoefficients(hy * fy[1], hy * fy[3], hx * hy * fxy[1], hx * hy * fxy[3], r1);
  // c[p][q]: coefficient of u^p t^q.
  double c[4][4];
  for (int q = 0; q < 4; ++q) {
    double column[4];
    HermiteCoefficients(p0[q], p1[q], r0[q], r1[q], column);
    for (int p = 0; p < 4; ++p) c[p][q] = column[p];
  }
  // Each row as a cubic in t with its first two t-derivatives.
  double row[4], rowT[4], rowTT[4];
  for (int p = 0; p < 4; ++p) {
    row[p] = ((c[p][3] * t + c[p][2]) * t + c[p][1]) * t + c[p][0];
    rowT[p] = (3.0 * c[p][3] * t + 2.0 * c[p][2]) * t + c[p][1];
    rowTT[p] = 6.0 * c[p][3] * t + 2.0 * c[p][2];
  }
  out.value = ((row[3] * u + row[2]) * u + row[1]) * u + row[0];
  const double sT = ((rowT[3] * u + rowT[2]) * u + rowT[1]) * u + rowT[0];
  const double sTT = ((rowTT[3] * u + rowTT[2]) * u + rowTT[1]) * u + rowTT[0];
  const double sU = (3.0 * row[3] * u + 2.0 * row[2]) * u + row[1];
  const double sUU = 6.0 * row[3] * u + 2.0 * row[2];
  const double sTU = (3.0 * rowT[3] * u + 2.0 * rowT[2]) * u + rowT[1];
  out.grad[0] = sT / hx;
  out.grad[1] = sU / hy;
  out.hess[0] = sTT / (hx * hx);
  out.hess[1] = sTU / (hx * hy);
  out.hess[2] = out.hess[1];
  out.hess[3] = sUU / (hy * hy);
}

// The patch of cell (k, l) at (px, py).
inline void CellPatch(Axis x, Axis y, const double* f, const double* fx, const double* fy,
                      const double* fxy, int k, int l, double px, double py,
                      Derivatives<2>& out) {
  const int ny = y.count;
  const std::size_t corner[4] = {Node(k, l, ny), Node(k, l + 1, ny), Node(k + 1, l, ny),
                                 Node(k + 1, l + 1, ny)};
  double cf[4], cfx[4], cfy[4], cfxy[4];
  for (int c = 0; c < 4; ++c) {
    cf[c] = f[corner[c]];
    cfx[c] = fx[corner[c]];
    cfy[c] = fy[corner[c]];
    cfxy[c] = fxy[corner[c]];
  }
  BicubicPatchEvaluate(x(k), x(k + 1), y(l), y(l + 1), cf, cfx, cfy, cfxy, px, py, out);
}

// The Hessian of MonotoneBicubicEvaluate on interior knot lines: out holds
// cell (k, l)'s; it becomes the mean over the cells that meet at (px, py).
// Out of line: points on knot lines are rare, and the inline evaluation stays
// small.
void AverageOnKnotLines(Axis x, Axis y, const double* f, const double* fx, const double* fy,
                        const double* fxy, int k, int l, bool onX, bool onY, double px,
                        double py, Derivatives<2>& out);

inline void MonotoneBicubicEvaluate(Axis x, Axis y, const double* f, const double* fx,
                                    const double* fy, const double* fxy, double px, double py,
                                    Derivatives<2>& out) {
  const int k = IntervalOf(x, px);
  const int l = IntervalOf(y, py);
  CellPatch(x, y, f, fx, fy, fxy, k, l, px, py, out);
  // Second derivatives jump across interior knot lines.
  const bool onX = px == x(k + 1) && k + 1 <= x.count - 1;
  const bool onY = py == y(l + 1) && l + 1 <= y.count - 1;
  if (onX || onY) AverageOnKnotLines(x, y, f, fx, fy, fxy, k, l, onX, onY, px, py, out);
}
