/*
 * Gathers the separate w, x, y, z arguments into per-axis arrays and runs the shared cell
 * evaluation on them with the four-dimensional table.
 */
#include "grid/gridwxyz.h"

#include "grid/gridwxyz_table.inc"

void GridWXYZEvaluate(const double* wk, const double* xk, const double* yk, const double* zk,
                      const BlockVector* const nodeData[11], int nw, int nx, int ny, int nz,
                      double w, double x, double y, double z, double& value, double grad[4],
                      double hess[16]) {
  // The position here is the axis number: z, being last, varies fastest in nodeData, and grad and
  // hess follow the same order.
  const double* const knots[4] = {wk, xk, yk, zk};
  const int counts[4] = {nw, nx, ny, nz};
  const double point[4] = {w, x, y, z};
  GridCellEvaluate(4, CoefficientTableWXYZ, knots, counts, nodeData, point, value, grad, hess);
}
