#include "spline/notaknot.h"

#include <vector>

#include "spline/cspline.h"

namespace tesk {

namespace {

// The jump of the third derivative at knot i, times 6: the change of the
// moments' slope between the intervals on either side.
double ThirdDerivativeJump(Axis x, const std::vector<double>& M, int i) {
  return (M[i] - M[i - 1]) / (x(i + 1) - x(i)) - (M[i - 1] - M[i - 2]) / (x(i) - x(i - 1));
}

}  // namespace

void NotAKnotSetup(Axis x, const double* y, double* M) {
  const int m = x.count;
  if (m < 3) {
    for (int i = 0; i < m; ++i) M[i] = 0.0;
    return;
  }
  if (m == 3) {
    // Both conditions fall on the middle knot: the parabola through the points.
    const double c = 2.0 * ((y[2] - y[1]) / (x(3) - x(2)) - (y[1] - y[0]) / (x(2) - x(1))) /
                     (x(3) - x(1));
    for (int i = 0; i < 3; ++i) M[i] = c;
    return;
  }
  // Moments (0-based here) of the data with both end slopes 0, and of zero
  // data with a unit slope at the first and at the last knot.
  std::vector<double> base(m), first(m), last(m);
  const std::vector<double> zeros(m, 0.0);
  SplineSetup(x, y, 0.0, 0.0, base.data());
  SplineSetup(x, zeros.data(), 1.0, 0.0, first.data());
  SplineSetup(x, zeros.data(), 0.0, 1.0, last.data());
  const double a11 = ThirdDerivativeJump(x, first, 2), a12 = ThirdDerivativeJump(x, last, 2),
               a21 = ThirdDerivativeJump(x, first, m - 1),
               a22 = ThirdDerivativeJump(x, last, m - 1);
  const double r1 = -ThirdDerivativeJump(x, base, 2), r2 = -ThirdDerivativeJump(x, base, m - 1);
  const double det = a11 * a22 - a12 * a21;
  const double s1 = (r1 * a22 - a12 * r2) / det, s2 = (a11 * r2 - r1 * a21) / det;
  for (int i = 0; i < m; ++i) M[i] = base[i] + s1 * first[i] + s2 * last[i];
}

}  // namespace tesk
