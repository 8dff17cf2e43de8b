// The not-a-knot end condition for the cubic splines of cspline.h, for tools
// that derive second derivatives from tabulated values: unlike the parabolic
// runout of PCSX it reproduces cubics and keeps the spline's fourth order up
// to the ends.
#pragma once

#include "numeric/types.h"

namespace tesk {

// Second derivatives of the not-a-knot cubic spline through (x(i), y(i)).
//
// In:     x  knots, strictly increasing, count m with 2 <= m <= KnotCapacity;
//         y(1..m) values.
// Out:    M(1..m), the moments of the interpolating spline whose third
//         derivative is continuous at x(2) and x(m-1) (one cubic on the first
//         two and on the last two intervals): cubic data give the cubic. m = 3
//         gives the parabola through the three points, m = 2 the line (M = 0).
// Fails:  never.
// Method: the spline clamped at both ends (SplineSetup with end slopes) has
//         moments affine in the two slopes; three clamped solves give that
//         map, and the two conditions on the third derivative, a 2 x 2 system,
//         give the slopes.
void NotAKnotSetup(Axis x, const double* y, double* M);

}  // namespace tesk
