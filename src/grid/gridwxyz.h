// Four-dimensional gridded evaluation through its coefficient table.
#pragma once

#include "grid/gridyz.h"

extern const CoefficientTable CoefficientTableWXYZ;

// nodeData: f, f_ww, f_wx, f_wy, f_wz, f_xx, f_xy, f_xz, f_yy, f_yz, f_zz;
// node (iw, ix, iy, iz) at (((iw-1)*nx + (ix-1))*ny + (iy-1))*nz + iz.
// Outputs value, gradient (4), Hessian (4 x 4), axes in the order w, x, y, z.
void GridWXYZEvaluate(const double* wk, const double* xk, const double* yk, const double* zk,
                      const BlockVector* const nodeData[11], int nw, int nx, int ny, int nz,
                      double w, double x, double y, double z, double& value, double grad[4],
                      double hess[16]);
