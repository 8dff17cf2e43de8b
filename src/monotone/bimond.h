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
// Switch-point adjustment of D; h and slope hold h(1..N-1) and the slopes.
int PCHCS(double switchOption, int n, const double* h, const double* slope, double* d,
          int stride);
// Limits the excursion of one interval with end derivatives d1, d2.
int PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope);
// End conditions IC on D(1) and D(N).
int PCHCE(const int ic[2], const double endValues[2], int n, const double* x, const double* h,
          const double* slope, double* d, int stride);
// Derivative at xs(k) of the polynomial through k points; ss holds the k-1
// divided differences and is overwritten.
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

// Step limiters on V(1..n), V(k) at element 1 + (k-1)*stride, with bounds
// A(1..n-1) on falls and B(1..n-1) on rises from V(k) to V(k+1).
// For entries of one sign sigma (or zero): limits their magnitudes.
void LimitMagnitudeSteps(double sigma, double* v, int stride, const double* a, const double* b,
                         int n);
// For entries that may change sign.
void LimitSignedSteps(double* v, int stride, const double* a, const double* b, int n);

// One bicubic Hermite patch on [x0, x1] x [y0, y1]. The corner arrays hold
// the corners (0,0), (0,1), (1,0), (1,1); corner (a, b) is at (xa, yb).
void BicubicPatchEvaluate(double x0, double x1, double y0, double y1, const double f[4],
                          const double fx[4], const double fy[4], const double fxy[4], double px,
                          double py, double& value, double grad[2], double hess[4]);
