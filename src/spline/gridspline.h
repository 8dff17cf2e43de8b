// The two-dimensional gridded spline PCSXYG: the tensor construction of the
// one-dimensional splines of cspline.h, with its fast form in lanes.
#pragma once

#include "numeric/instructionset.h"
#include "numeric/types.h"

namespace tesk {

// Second derivatives along y of every row of a grid.
//
// In:     x, y  knots (x is not read); f  the x.count * y.count grid values,
//               (x(j), y(k)) at position (j - 1) * y.count + k (y fastest).
// Out:    M in the layout of f: the moments of each row's spline along y, both
//         ends parabolic runout.
// Fails:  never; as SplineSetup.
// Method: SplineSetup on every row.
void GridSplineSetup(Axis x, Axis y, const double* f, double* M);

// Value, gradient and Hessian of the tensor spline of a grid at (px, py).
//
// In:     x, y, f, M  as GridSplineSetup made them; each axis as LocateInterval
//         takes it, x.count <= KnotCapacity; px, py any doubles.
// Out:    out.value; out.grad = (d/dx, d/dy); out.hess row-major 2 x 2, the two
//         mixed entries the same number.
// Fails:  never; x.count <= KnotCapacity is asserted in debug builds (the
//         bound of the row buffers).
// Method: each row's spline at py gives values A, slopes B and curvatures C
//         along x; splines along x through A (value, d/dx, d2/dx2), B (d/dy and,
//         by its slope, d2/dxdy) and C (d2/dy2), all with parabolic runout ends:
//         the tensor construction of the one-dimensional spline.
void GridSplineEvaluate(Axis x, Axis y, const double* f, const double* M, double px, double py,
                        Derivatives<2>& out);

// GridSplineEvaluate in the fast form compiled for `set` (baseline or AVX; a
// wider set runs the AVX form), which the processor must run. GridSplineEvaluate
// takes the widest; every form gives the same bits.
void GridSplineEvaluateOn(InstructionSet set, Axis x, Axis y, const double* f, const double* M,
                          double px, double py, Derivatives<2>& out);

}  // namespace tesk
