// The two-dimensional gridded spline PCSXYG: the tensor construction of the
// one-dimensional splines of cspline.h, with its fast form in lanes.
#pragma once

#include "numeric/instructionset.h"
#include "numeric/types.h"

namespace tesk {

// Second derivatives along y of every row of a grid, and the factors of the
// solves along x that depend on the x knots alone.
//
// In:     x, y  knots; f  the x.count * y.count grid values, (x(j), y(k)) at
//               position (j - 1) * y.count + k (y fastest).
// Out:    M in the layout of f: the moments of each row's spline along y, both
//         ends parabolic runout; for x.count >= 3, sig[i - 1] (i = 2..x.count-1)
//         and d[i - 1] (i = 1..x.count-1): the ratio of knot i's left interval
//         to its span and the elimination factor of SplineSetup along x
//         (nothing is written for fewer knots).
// Fails:  never; as SplineSetup.
// Method: SplineSetup on every row; SplineSetup's elimination on the x knots.
void GridSplineSetup(Axis x, Axis y, const double* f, double* M, double* sig, double* d);

// Value, gradient and Hessian of the tensor spline of a grid at (px, py).
//
// In:     x, y, f, M, sig, d  as GridSplineSetup made them; each axis as
//         LocateInterval takes it, x.count <= KnotCapacity; px, py any doubles.
// Out:    out.value; out.grad = (d/dx, d/dy); out.hess row-major 2 x 2, the two
//         mixed entries the same number.
// Fails:  never; x.count <= KnotCapacity is asserted in debug builds (the
//         bound of the kept recurrence states).
// Method: each row's spline at py gives values A, slopes B and curvatures C
//         along x; splines along x through A (value, d/dx, d2/dx2), B (d/dy and,
//         by its slope, d2/dxdy) and C (d2/dy2), all with parabolic runout ends:
//         the tensor construction of the one-dimensional spline.
void GridSplineEvaluate(Axis x, Axis y, const double* f, const double* M, const double* sig,
                        const double* d, double px, double py, Derivatives<2>& out);

// GridSplineEvaluate in the fast form compiled for `set` (baseline or AVX; a
// wider set runs the AVX form), which the processor must run. GridSplineEvaluate
// takes the widest; every form gives the same bits.
void GridSplineEvaluateOn(InstructionSet set, Axis x, Axis y, const double* f, const double* M,
                          const double* sig, const double* d, double px, double py,
                          Derivatives<2>& out);

}  // namespace tesk
