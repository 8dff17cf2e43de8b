/*
 * Gathers the separate x, y, z arguments into per-axis arrays for the shared cell evaluation with
 * the three-dimensional table.
 */
#include "grid/gridxyz.h"

#include "grid/gridxyz_table.inc"

void GridXYZEvaluate(const double* xk, const double* yk, const double* zk,
                     const BlockVector* const nodeData[7], int nx, int ny, int nz, double x,
                     double y, double z, double& value, double grad[3], double hess[9]) {
  const double* const knots[3] = {xk, yk, zk};
  // These counts set the node strides: with 2, 3, 4 a step in x skips 12 nodes, in y 4, in z 1.
  const int counts[3] = {nx, ny, nz};
  const double point[3] = {x, y, z};
  GridCellEvaluate(3, CoefficientTableXYZ, knots, counts, nodeData, point, value, grad, hess);
}
