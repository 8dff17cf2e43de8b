// Three-dimensional gridded evaluation through its coefficient table.
#pragma once

#include "grid/gridyz.h"

extern const CoefficientTable CoefficientTableXYZ;

// nodeData: f, f_xx, f_xy, f_xz, f_yy, f_yz, f_zz; node (i, j, k) at
// ((i-1)*ny + (j-1))*nz + k. Outputs value, gradient (3), Hessian (3 x 3).
void GridXYZEvaluate(const double* xk, const double* yk, const double* zk,
                     const BlockVector* const nodeData[7], int nx, int ny, int nz, double x,
                     double y, double z, double& value, double grad[3], double hess[9]);
