// Two-dimensional gridded evaluation (PCSYZG) through its coefficient table.
#pragma once

#include "grid/gridcell.h"

namespace tesk {

// 16 rows, 16 columns, 112 entries; every entry's denominator divides 6.
extern const CoefficientTable CoefficientTableYZ;

// The value, gradient (x, y) and row-major 2 x 2 Hessian at point (x, y) of
// the bicubic cell polynomial, the cell evaluation of gridcell.h with d = 2.
//
// In:     axes, the x and y knots (nx, ny >= 2, strictly increasing); nodes,
//         f, f_xx, f_xy, f_yy over the nx ny nodes, node (i, j) at
//         (i - 1) ny + j; point, any doubles.
// Out:    out, every element.
// Fails:  as GridCellEvaluate.
// Method: as GridCellEvaluate; with as many data as monomials the table is
//         A^-1, so the cell polynomial is the one bicubic with these data.
void GridYZEvaluate(const Axis (&axes)[2], const NodeArray (&nodes)[4],
                    const double (&point)[2], Derivatives<2>& out);

}  // namespace tesk
