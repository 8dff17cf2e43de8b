// Monotone piecewise cubic Hermite interpolation in one dimension: the
// shape-preserving knot derivatives of PCHIP (PCHIC and companions) and the
// one-dimensional interpolant PCHX.
//
// Sources: the PCHIP package of SLATEC (F. N. Fritsch, Lawrence Livermore
// National Laboratory), routines PCHIC, PCHCI, PCHCS, PCHSW, PCHCE and PCHDF;
// F. N. Fritsch and R. E. Carlson, Monotone piecewise cubic interpolation,
// SIAM J. Numer. Anal. 17 (1980) 238-246; F. N. Fritsch and J. Butland, A
// method for constructing local monotone piecewise cubic interpolants, SIAM J.
// Sci. Stat. Comput. 5 (1984) 300-304.
//
// Value arrays are pointers to position 1. A fault is returned as a
// MonotoneFault; the routines write nothing and never stop.
#pragma once

#include "numeric/types.h"

namespace tesk {

// What a routine of the monotone unit met. The PCHIP faults carry the
// routine and its IERR; a fault of PCHSW reaches PCHIC through PCHCS (PCHIC's
// IERR -8), one of PCHDF through PCHCE (IERR -1) and PCHIC (IERR -9).
enum class MonotoneFault {
  None,
  PchicTooFewPoints,         // PCHIC IERR -1: n < 2
  PchicIncrementBelowOne,    // PCHIC IERR -2: stride < 1
  PchicKnotsNotIncreasing,   // PCHIC IERR -3
  PchicFirstEndCode,         // PCHIC IERR -4: |ic(1)| > 5
  PchicLastEndCode,          // PCHIC IERR -5: |ic(2)| > 5
  PchicBothEndCodes,         // PCHIC IERR -6
  PchicWorkTooSmall,         // PCHIC IERR -7
  PchswInvalidDerivatives,   // PCHSW IERR -1
  PchswNegativeRadical,      // PCHSW IERR -2
  PchdfTooFewPoints,         // PCHDF IERR -1: k < 3
  TooFewPoints,              // PCHX: fewer than 4 knots
  NotMonotone,               // PCHX: values not strictly monotone
  TooFewGridPoints,          // PCHXYG: fewer than 4 knots on an axis
  NotMonotoneAlongY,         // PCHXYG, both axes
  NotMonotoneAlongX,         // PCHXYG, both axes
  NotMonotoneAlongEitherAxis,
};

// A fault, or without one the ends that PCHIC or PCHCE changed for
// monotonicity (1 first, 2 last, 3 both; 0 none).
struct PchipResult {
  MonotoneFault fault;
  int endsChanged;
};

// The end codes and values of every caller in this system: the default ends.
constexpr int DefaultEnds[2] = {0, 0};
constexpr double NoEndValues[2] = {0.0, 0.0};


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
//         spacings h, work(n..2n-2) the slopes; no fault, and with end codes
//         below 0 the number of ends changed for monotonicity.
// Fails:  the first fault found, in the order n < 2, stride < 1, knots not
//         strictly increasing (also NaN), codes of magnitude above 5, work too
//         small; then the fault of PCHSW (through PCHCS) or of PCHDF (through
//         PCHCE).
// Method: PCHIC of SLATEC PCHIP. Interior derivatives by Brodlie's
//         modification of the Butland formula, a weighted harmonic mean of the
//         two slopes (Fritsch & Butland 1984), zero where the data change
//         direction; ends by the non-centred three-point formula, set to 0 when
//         its sign disagrees with the end slope and capped at three times it
//         where the slopes switch (the monotonicity region of Fritsch & Carlson
//         1980); n = 2 gives the line.
PchipResult PCHIC(const int ic[2], const double endValues[2], double switchOption, Axis x,
                  const double* f, double* d, int stride, double* work, int workLength);

// Switch-point adjustment of D where the slopes change sign.
//
// In:     switchOption  nonzero (as PCHIC); n >= 3; h(1..n-1) spacings,
//         slope(1..n-1) slopes; D(i) at d[(i - 1) * stride] from the default pass.
// Out:    D at the knots of each interval that holds an extremum moved towards
//         (next to an end: set from) the weighted slope averages, by a factor
//         4 |...| capped at 1; with a
//         positive switchOption the excursion then limited by PCHSW. An
//         up-down-up (or down-up-down) pattern is left alone. Returns None,
//         or the fault of PCHSW at once.
// Fails:  only through PCHSW.
// Method: PCHCS of SLATEC PCHIP.
MonotoneFault PCHCS(double switchOption, int n, const double* h, const double* slope,
                    double* d, int stride);

// Limits the excursion of the cubic on one interval past its extremum.
//
// In:     dfmax  the bound on the excursion (> 0); iextrm  1 measures from the
//         left end, 2 from the right; d1, d2  end derivatives, not both 0 and
//         with -d2/d1 > 0 when both are nonzero; h > 0 the spacing; slope the data
//         slope of the interval.
// Out:    d1, d2 scaled down (keeping their ratio) where the excursion exceeds
//         dfmax; returns None.
// Fails:  PchswInvalidDerivatives for invalid d1, d2; PchswNegativeRadical
//         when the radical is negative.
// Method: PCHSW of SLATEC PCHIP, with the threshold 0.33333 (not 1/3) and
//         100 times the machine epsilon found by halving.
MonotoneFault PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope);

// End conditions on D(1) and D(n).
//
// In:     ic, endValues  as PCHIC; a code whose magnitude exceeds n counts as 0;
//         x  knots, n = x.count >= 2; h, slope as PCHCS; D at d[(i - 1) * stride].
// Out:    |code| 1 the derivative endValues, 2 from the second derivative
//         endValues, 3 and 4 the derivative of the polynomial through the first
//         (last) 3 or 4 points (PCHDF), 5 and above not-a-knot; a negative code then makes
//         the end monotone (0 on a sign disagreement, capped at 3 |slope|).
//         Returns the ends changed.
// Fails:  the fault of PCHDF.
// Method: PCHCE of SLATEC PCHIP.
PchipResult PCHCE(const int ic[2], const double endValues[2], Axis x, const double* h,
                  const double* slope, double* d, int stride);

// Derivative at xs(k) of the polynomial through k points.
//
// In:     k  3 or 4; xs(1..k) distinct abscissae; ss(1..k-1) the divided
//         differences of neighbouring points (overwritten).
// Out:    the derivative; fault = None.
// Fails:  k < 3: fault = PchdfTooFewPoints, returns 0.
// Method: PCHDF of SLATEC PCHIP: Newton divided differences built in place,
//         then the derivative of the Newton form at the last point.
double PCHDF(int k, const double* xs, double* ss, MonotoneFault& fault);

// Derivatives of the monotone Hermite interpolant PCHX.
//
// In:     x  knots, strictly increasing, n = x.count >= 4; f(1..n) strictly
//         increasing or strictly decreasing values.
// Out:    d(1..n); returns None.
// Fails:  TooFewPoints for n < 4, NotMonotone for values not strictly
//         monotone (also a NaN), or the fault of PCHIC.
// Method: PCHIC with default ends and switchOption 1: on monotone data the
//         weighted harmonic means inside and the three-point ends.
MonotoneFault MonotoneHermiteSetup(Axis x, const double* f, double* d);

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


// ---------------------------------------------------------------------------
// The evaluations, inline: the exports of PCHX and PCHXYG compile the searches
// and the cubics into themselves, with no call between the frame and the
// formulas.

// The smallest k in 1..n-2 with v <= x(k+1), else n-1 (also for NaN), for
// n = x.count >= 2 ascending knots: the interval the linear search from the
// left finds, one more than the interior knots below v.
inline int IntervalOf(Axis x, double v) {
  return 1 + InteriorKnotsLeft(x, [v](auto knot) { return !(v <= knot); });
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

}  // namespace tesk
