// The monotone bicubic surface PCHXYG: BIMOND's node derivatives over the
// PCHIP routines of pchip.h, its step limiters, and the evaluation.
//
// Source: R. E. Carlson and F. N. Fritsch, An algorithm for monotone piecewise
// bicubic interpolation, SIAM J. Numer. Anal. 26 (1989) 230-238 (BIMOND).
//
// Value arrays are pointers to position 1. A fault is returned as a
// MonotoneFault (pchip.h); the routines write nothing and never stop.
#pragma once

#include <cstddef>

#include "monotone/pchip.h"
#include "numeric/types.h"

namespace tesk {

// Node derivatives of the monotone bicubic surface PCHXYG: monotone along both
// axes, or along one.
//
// In:     x, y  knots, strictly increasing, at least 4 each (the coldstart
//         allows at most 32); f  the x.count * y.count values, node (i, j) at
//         position (i - 1) * y.count + j (y fastest). BothAxes needs f strictly
//         monotone along both axes; EitherAxis along at least one.
// Out:    fx, fy, fxy in the layout of f; returns None. BothAxes limits fx and fy by
//         LimitMagnitudeSteps and fxy by the bounds of both axes. EitherAxis
//         works along X when f is monotone along X, else along Y (the same
//         computation on the transposed grid): the derivatives along that axis
//         are PCHIC's, the others limited by LimitSignedSteps, fxy by that
//         axis's bounds.
// Fails:  TooFewGridPoints for fewer than 4 knots on an axis; NotMonotoneAlongY
//         and then NotMonotoneAlongX (BothAxes) or NotMonotoneAlongEitherAxis
//         (EitherAxis); or the fault of PCHIC.
// Method: BIMOND (Carlson & Fritsch 1989): PCHIC along every grid line, the
//         derivatives limited so that their steps from node to node keep each
//         cell monotone, the cross derivative from index differences of fx
//         and fy bounded cell by cell.
MonotoneFault MonotoneBicubicSetupBothAxes(Axis x, Axis y, const double* f, double* fx,
                                           double* fy, double* fxy);
MonotoneFault MonotoneBicubicSetupEitherAxis(Axis x, Axis y, const double* f, double* fx,
                                             double* fy, double* fxy);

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

}  // namespace tesk
