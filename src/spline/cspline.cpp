#include "spline/cspline.h"

#include <cassert>
#include <cmath>

namespace tesk {

namespace {

using Values = OneBased<const double>;

}  // namespace

// Tridiagonal system for the second derivatives, forward elimination then back
// substitution; M holds the decomposition factors until the back substitution.
void SplineSetup(Axis x, const double* yp, double e1, double e2, double* Mp) {
  const int m = x.count;
  if (m < 3) {
    // With fewer than three knots runout ends leave nothing to solve: the
    // spline is the straight line (or the constant) through the points.
    for (int i = 0; i < m; ++i) Mp[i] = 0.0;
    return;
  }
  const Values y{yp};
  const OneBased<double> M{Mp};
  assert(m <= KnotCapacity);
  double u[KnotCapacity + 1];

  if (e1 < -0.99e30) {
    M(1) = 1.0;
    u[1] = 0.0;
  } else if (e1 > 0.99e30) {
    M(1) = 0.0;
    u[1] = 0.0;
  } else {
    M(1) = -0.5;
    u[1] = (3.0 / (x(2) - x(1))) * ((y(2) - y(1)) / (x(2) - x(1)) - e1);
  }
  for (int i = 2; i <= m - 1; ++i) {
    const double sig = (x(i) - x(i - 1)) / (x(i + 1) - x(i - 1));
    const double p = sig * M(i - 1) + 2.0;
    M(i) = (sig - 1.0) / p;
    u[i] = (6.0 * ((y(i + 1) - y(i)) / (x(i + 1) - x(i)) - (y(i) - y(i - 1)) / (x(i) - x(i - 1))) /
                (x(i + 1) - x(i - 1)) -
            sig * u[i - 1]) /
           p;
  }
  double qn, un;
  if (e2 < -0.99e30) {
    qn = -1.0;
    un = 0.0;
  } else if (e2 > 0.99e30) {
    qn = 0.0;
    un = 0.0;
  } else {
    qn = 0.5;
    un = (3.0 / (x(m) - x(m - 1))) * (e2 - (y(m) - y(m - 1)) / (x(m) - x(m - 1)));
  }
  M(m) = (un - qn * u[m - 1]) / (qn * M(m - 1) + 1.0);
  for (int k = m - 1; k >= 1; --k) M(k) = M(k) * M(k + 1) + u[k];
}

}  // namespace tesk
