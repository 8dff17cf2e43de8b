// Interpolating cubic splines: setup, bisection search, evaluation, and the
// two-dimensional gridded spline built from them.
//
// Arrays are passed as pointers to their first element (position 1) with a
// count; the routines only read positions 1..count.
#pragma once

// Bracketing knot positions, 1 <= lo <= hi <= m.
struct Interval {
  int lo;
  int hi;
};

// Second derivatives M[1..m] of the spline through (x, y). An end argument
// below -0.99e30 gives parabolic runout, above 0.99e30 a natural end, anything
// else a clamped first derivative. Two knots give the straight line (M = 0),
// one knot M = 0.
void SplineSetup(const double* x, const double* y, int m, double e1, double e2, double* M);

// The bisection's fault: equal bracketing knots (also a single knot), or NaN.
constexpr const char* BadAbscissa = "Oops, bad abscissa in bisection.";

// Bisection search for the interval of t; stops with "[TESK] " and
// BadAbscissa when the bracketing knots are equal (or NaN).
Interval LocateInterval(const double* x, int m, double t);

double SplineValue(const double* x, const double* y, const double* M, int m, double t);
double SplineSlope(const double* x, const double* y, const double* M, int m, double t);
void SplineEvaluate(const double* x, const double* y, const double* M, int m, double t,
                    double& s, double& ds, double& d2s);

// Second derivatives along y of every row of the nX x nY grid f (y fastest).
void GridSplineSetup(const double* x, const double* y, const double* f, int nX, int nY,
                     double* M);

// Value, gradient (d/dx, d/dy) and row-major 2 x 2 Hessian at (px, py).
void GridSplineEvaluate(const double* x, const double* y, const double* f, const double* M,
                        int nX, int nY, double px, double py, double& value, double grad[2],
                        double hess[4]);
