// Monotone piecewise cubic Hermite interpolation: shape-preserving knot
// derivatives (PCHIC and companions), the one-dimensional interpolant and the
// monotone bicubic surface.
//
// Arrays are passed as pointers to their first element (position 1). Every
// error that the routines name as a stop throws FatalStop (numeric/report.h).
#pragma once

// Derivatives D of the monotone Hermite interpolant through (X, F). F(i) and
// D(i) live at element 1 + (i-1)*stride. Work receives h (1..N-1) and the
// slopes (N..2N-2). Returns IERR >= 0; negative outcomes stop.
int PCHIC(const int ic[2], const double endValues[2], double switchOption, int n,
          const double* x, const double* f, double* d, int stride, double* work,
          int workLength);
int PCHCS(double switchOption, int n, const double* h, const double* slope, double* d,
          int stride);
int PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope);
int PCHCE(const int ic[2], const double endValues[2], int n, const double* x, const double* h,
          const double* slope, double* d, int stride);
double PCHDF(int k, const double* xs, double* ss, int& ierr);

// One dimension (PCHX).
void MonotoneHermiteSetup(const double* x, const double* f, int n, double* d);
void MonotoneHermiteEvaluate(const double* x, const double* f, int n, const double* d,
                             double px, double& value, double& slope, double& curvature);

// Two dimensions (PCHXYG). f, fx, fy, fxy: nx*ny values, node (i, j) at
// position (i-1)*ny + j. nx and ny at most 32.
void MonotoneBicubicSetupBothAxes(const double* x, const double* y, const double* f, int nx,
                                  int ny, double* fx, double* fy, double* fxy);
void MonotoneBicubicSetupEitherAxis(const double* x, const double* y, const double* f, int nx,
                                    int ny, double* fx, double* fy, double* fxy);
// Value, gradient (d/dx, d/dy), row-major 2 x 2 Hessian at (px, py).
void MonotoneBicubicEvaluate(const double* x, const double* y, const double* f,
                             const double* fx, const double* fy, const double* fxy, int nx,
                             int ny, double px, double py, double& value, double grad[2],
                             double hess[4]);
