// Four-dimensional gridded evaluation (PCSWXYZG) through its coefficient table.
#pragma once

#include "grid/gridcell.h"

namespace tesk {

// 256 rows, 176 columns, 16451 entries; every entry's denominator divides 162.
extern const CoefficientTable CoefficientTableWXYZ;

// The value, gradient (w, x, y, z) and row-major 4 x 4 Hessian at point
// (w, x, y, z), the cell evaluation of gridcell.h with d = 4.
//
// In:     axes, the w, x, y and z knots in argument order (counts >= 2,
//         strictly increasing); nodes, f, f_ww, f_wx, f_wy, f_wz, f_xx,
//         f_xy, f_xz, f_yy, f_yz, f_zz over the nw nx ny nz nodes, node
//         (iw, ix, iy, iz) at (((iw - 1) nx + (ix - 1)) ny + (iy - 1)) nz + iz;
//         point, any doubles.
// Out:    out, every element.
// Fails:  as GridCellEvaluate.
// Method: as GridCellEvaluate: 176 data for 256 monomials, the cell
//         polynomial of least coefficient norm that meets them; it
//         reproduces the polynomials of degree at most 3 per argument each
//         of whose terms holds at most two of the four arguments.
void GridWXYZEvaluate(const Axis (&axes)[4], const NodeArray (&nodes)[11],
                      const double (&point)[4], Derivatives<4>& out);

}  // namespace tesk
