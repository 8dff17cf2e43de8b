// Interpolating cubic splines: setup, interval search and evaluation (PCSX).
//
// A spline is held by its second derivatives M(i) at the knots (the moments):
// on [x(i), x(i+1)] it is the cubic through y(i), y(i+1) whose second
// derivative runs linearly from M(i) to M(i+1). Value and data arrays are
// pointers to position 1; the routines read positions 1..count of their axis.
#pragma once

#include <cassert>
#include <cmath>

#include "numeric/instructionset.h"
#include "numeric/types.h"

namespace tesk {

// Bracketing knot positions, 1 <= lo <= hi <= m.
struct Interval {
  int lo;
  int hi;
};

// Second derivatives of the interpolating cubic spline through (x(i), y(i)).
//
// In:     x  knots, strictly increasing (the coldstart checks them), count m with
//            1 <= m <= KnotCapacity; y(1..m) values; e1, e2 the end arguments of
//            the first and the last knot: below -0.99e30 parabolic runout
//            (M(1) = M(2), M(m) = M(m-1)), above 0.99e30 a natural end (M = 0),
//            otherwise the first derivative there (clamped); +-0.99e30 clamp.
// Out:    M(1..m). m < 3 gives M = 0: the straight line through two knots, the
//         constant through one.
// Fails:  never; m <= KnotCapacity is asserted in debug builds (the bound of the
//         elimination buffer).
// Method: the tridiagonal system that makes the first derivative continuous at
//         every interior knot, with the end conditions above, solved by forward
//         elimination and back substitution: routine `spline` of W. H. Press et
//         al., Numerical Recipes, section 3.3 "Cubic Spline Interpolation", with
//         a parabolic runout branch added to its two end conditions.
void SplineSetup(Axis x, const double* y, double e1, double e2, double* M);

// The end argument of SplineSetup for a parabolic runout end, the end every
// spline of this system has.
constexpr double RunoutEnd = -1e30;

// The knot interval of t, the one the bisection finds.
//
// In:     x  knots, strictly increasing and finite, 2 <= count (the coldstart
//            refuses other axes, the glue a single knot; asserted in debug
//            builds); t any double.
// Out:    lo, hi = lo + 1: t < x(2) gives (1, 2), t >= x(count - 1) and a NaN t
//         give (count - 1, count), otherwise x(lo) <= t < x(hi).
// Fails:  never.
// Method: the bisection of routine `splint` of Numerical Recipes, section 3.3,
//         keeps lo where x(k) > t fails and hi where it holds; on increasing
//         knots lo follows the run of interior knots not above t, which
//         InteriorKnotsLeft counts in a number of steps that depends on count
//         alone.
inline Interval LocateInterval(Axis x, double t);

// The spline of SplineSetup at t, and its first derivative.
//
// In:     x  knots as LocateInterval takes them; y and M positions 1..count;
//         t any double.
// Out:    s(t), or s'(t); outside [x(1), x(count)] the end piece is continued.
// Fails:  never (x as LocateInterval takes it).
// Method: with h = x(hi) - x(lo), a = (x(hi) - t)/h, b = (t - x(lo))/h:
//         s = a y(lo) + b y(hi) + ((a^2 - 1) a M(lo) + (b^2 - 1) b M(hi)) h^2/6,
//         s' = (y(hi) - y(lo))/h - ((3a^2 - 1) M(lo) - (3b^2 - 1) M(hi)) h/6,
//         the moment form of the cubic (Numerical Recipes, section 3.3).
inline double SplineValue(Axis x, const double* y, const double* M, double t);
inline double SplineSlope(Axis x, const double* y, const double* M, double t);

// Value, first and second derivative of the spline at t.
//
// In:     as SplineValue.
// Out:    out.value = s(t), out.grad[0] = s'(t), out.hess[0] = s''(t) =
//         a M(lo) + b M(hi).
// Fails:  never (x as LocateInterval takes it).
// Method: the formulas of SplineValue and SplineSlope on one interval search.
inline void SplineEvaluate(Axis x, const double* y, const double* M, double t,
                           Derivatives<1>& out);

// ---------------------------------------------------------------------------
// The search and the one-dimensional evaluation, inline: PCSX's export compiles
// them into itself, with no call between the frame and the formulas.

inline Interval LocateInterval(Axis x, double t) {
  assert(x.count >= 2);
  const int lo = 1 + InteriorKnotsLeft(x, [t](auto knot) { return !(knot > t); });
  assert(x(lo) < x(lo + 1));
  return {lo, lo + 1};
}

// The interval of t and its local coordinates, as every evaluation forms them.
struct Piece {
  int lo, hi;
  double h, a, b;
};

inline Piece PieceAt(Axis x, double t) {
  const Interval iv = LocateInterval(x, t);
  const double h = x(iv.hi) - x(iv.lo);
  return {iv.lo, iv.hi, h, (x(iv.hi) - t) / h, (t - x(iv.lo)) / h};
}

// The piece formulas on the values and moments at the two knots, for a
// double or for lanes of doubles (rows or value sets side by side): every lane
// is formed by the same operations as the double. Always inlined, so no call
// passes lanes across the ABI that -Wpsabi warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <typename T>
[[gnu::always_inline]] inline T ValueOn(const Piece& p, T ylo, T yhi, T Mlo, T Mhi) {
  return p.a * ylo + p.b * yhi +
         ((p.a * p.a - 1.0) * p.a * Mlo + (p.b * p.b - 1.0) * p.b * Mhi) * (p.h * p.h) / 6.0;
}

template <typename T>
[[gnu::always_inline]] inline T SlopeOn(const Piece& p, T ylo, T yhi, T Mlo, T Mhi) {
  return (yhi - ylo) / p.h -
         ((3.0 * (p.a * p.a) - 1.0) * Mlo - (3.0 * (p.b * p.b) - 1.0) * Mhi) * p.h / 6.0;
}

template <typename T>
[[gnu::always_inline]] inline T CurvatureOn(const Piece& p, T Mlo, T Mhi) {
  return p.a * Mlo + p.b * Mhi;
}
#pragma GCC diagnostic pop

inline double SplineValue(Axis x, const double* yp, const double* Mp, double t) {
  const Piece p = PieceAt(x, t);
  const OneBased<const double> y{yp}, M{Mp};
  return ValueOn(p, y(p.lo), y(p.hi), M(p.lo), M(p.hi));
}

inline double SplineSlope(Axis x, const double* yp, const double* Mp, double t) {
  const Piece p = PieceAt(x, t);
  const OneBased<const double> y{yp}, M{Mp};
  return SlopeOn(p, y(p.lo), y(p.hi), M(p.lo), M(p.hi));
}

inline void SplineEvaluate(Axis x, const double* yp, const double* Mp, double t,
                           Derivatives<1>& out) {
  const Piece p = PieceAt(x, t);
  const OneBased<const double> y{yp}, M{Mp};
  out.value = ValueOn(p, y(p.lo), y(p.hi), M(p.lo), M(p.hi));
  out.grad[0] = SlopeOn(p, y(p.lo), y(p.hi), M(p.lo), M(p.hi));
  out.hess[0] = CurvatureOn(p, M(p.lo), M(p.hi));
}

}  // namespace tesk
