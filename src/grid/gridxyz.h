// Three-dimensional gridded evaluation (PCSXYZG) through its coefficient table.
#pragma once

#include "grid/gridcell.h"

namespace tesk {

// 64 rows, 56 columns, 1519 entries; every entry's denominator divides 54.
extern const CoefficientTable CoefficientTableXYZ;

// The value, gradient (x, y, z) and row-major 3 x 3 Hessian at point
// (x, y, z), the cell evaluation of gridcell.h with d = 3.
//
// In:     axes, the x, y and z knots (counts >= 2, strictly increasing);
//         nodes, f, f_xx, f_xy, f_xz, f_yy, f_yz, f_zz over the nx ny nz
//         nodes, node (i, j, k) at ((i - 1) ny + (j - 1)) nz + k; point, any
//         doubles.
// Out:    out, every element.
// Fails:  as GridCellEvaluate.
// Method: as GridCellEvaluate: 56 data for 64 monomials, the cell polynomial
//         of least coefficient norm that meets them; it reproduces the
//         polynomials of degree at most 3 per argument none of whose terms
//         holds all of x, y and z.
void GridXYZEvaluate(const Axis (&axes)[3], const NodeArray (&nodes)[7],
                     const double (&point)[3], Derivatives<3>& out);

}  // namespace tesk
