/*
 * Computes the knot derivatives that turn data points into monotone cubic curves and bicubic
 * surfaces, and averages second derivatives where bicubic cells meet. On a line, PCHIC checks its
 * input, fills the work array with spacings and slopes and sets default derivatives; PCHCS and
 * PCHSW then adjust them near extrema, and PCHCE replaces the ends last. On a grid, the setups
 * describe the data, run PCHIC along the grid lines of both directions, limit the first
 * derivatives, and only then form and clip the cross derivatives, because each stage reads the one
 * before. An AxisView lets the same code work along either axis. Results go into arrays the caller
 * owns, and bad input leaves through StopWith, which throws.
 */
#include "monotone/bimond.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "numeric/f2p.h"
#include "numeric/report.h"

namespace {

const double kInfinity = std::numeric_limits<double>::infinity();
// The extremum test of PCHSW uses this value, not 1/3.
const double kThird = 0.33333;

// Zero codes make PCHIC skip PCHCE, so the values in kNoEndValues are never read when the two are
// passed together.
const int kDefaultEnds[2] = {0, 0};
const double kNoEndValues[2] = {0.0, 0.0};

std::string WithCode(const char* text, int ierr) { return text + std::to_string(ierr); }

// +1 for the same strict sign, -1 for opposite strict signs, 0 if either is zero.
double SignTest(double a, double b) {
  // Zero is a case of its own for the callers: a flat interval is neither agreement nor a change
  // of direction.
  if (a == 0.0 || b == 0.0) return 0.0;
  return TransferSign(1.0, a) * TransferSign(1.0, b);
}

// The weights are crossed on purpose, so the slope of the shorter interval counts more. With s1 =
// 1, s2 = 4, h1 = 1, h2 = 3 the result is 0.75 * 1 + 0.25 * 4 = 1.75.
double WeightedSlopeAverage(double s1, double s2, double h1, double h2) {
  const double hsum = h1 + h2;
  return (h2 / hsum) * s1 + (h1 / hsum) * s2;
}

double MachineEpsilon() {
  // The loop ends on the first power of two that no longer changes 1.0, one halving too far; the
  // return doubles it back to the last one that did.
  double e = 1.0;
  while (1.0 + e > 1.0) e = e / 2.0;
  return 2.0 * e;
}

using Values = OneBased<const double>;
using Line = OneBasedStrided<double>;

// PCHCI of PCHIP: Brodlie's modification of the Butland formula inside,
// three-point formulas at the ends (N >= 3).
void DefaultDerivatives(int n, const double* h, const double* slope, const Line& D) {
  double del1 = slope[0];
  double del2 = slope[1];
  double hsum = h[0] + h[1];
  // The end weights sum to 1, but w2 is negative because the formula extrapolates. Equal spacings
  // give 1.5 and -0.5, so slopes 1 and 2 yield 0.5, while slopes 1 and 4 yield -0.5, which the
  // sign test below turns into 0.
  double w1 = (h[0] + hsum) / hsum;
  double w2 = -h[0] / hsum;
  double& first = D(1);
  first = w1 * del1 + w2 * del2;
  if (SignTest(first, del1) <= 0.0) {
    first = 0.0;
  } else if (SignTest(del1, del2) < 0.0 && std::fabs(first) > std::fabs(3.0 * del1)) {
    // The cap is needed only when the slopes differ in sign. With equal signs the second term
    // pulls towards zero and w1 stays below 2, so the magnitude is already under twice the end
    // slope.
    first = 3.0 * del1;
  }
  for (int i = 2; i <= n - 1; ++i) {
    // For i = 2 the values loaded for the first end already fit. Afterwards hsum, del1 and del2
    // slide along, and when the loop ends they describe the last two intervals, which the formula
    // for the last end relies on.
    if (i > 2) {
      hsum = h[i - 2] + h[i - 1];
      del1 = del2;
      del2 = slope[i - 1];
    }
    double& di = D(i);
    // Stays zero when the neighbouring slopes disagree or one is flat; PCHCS later counts on this
    // value at switch points.
    di = 0.0;
    if (SignTest(del1, del2) > 0.0) {
      w1 = (hsum + h[i - 2]) / (3.0 * hsum);
      w2 = (hsum + h[i - 1]) / (3.0 * hsum);
      const double dmax = std::max(std::fabs(del1), std::fabs(del2));
      const double dmin = std::min(std::fabs(del1), std::fabs(del2));
      // Dividing by dmax avoids forming the product of the slopes, which could overflow or
      // underflow. Both weights exceed 1/3 and sum to 1, so the result stays below three times the
      // smaller slope. Equal spacings with slopes 1 and 3 give 1 / (0.5 / 3 + 0.5) = 1.5.
      di = dmin / (w1 * (del1 / dmax) + w2 * (del2 / dmax));
    }
  }
  w1 = -h[n - 2] / hsum;
  w2 = (h[n - 2] + hsum) / hsum;
  double& last = D(n);
  last = w1 * del1 + w2 * del2;
  if (SignTest(last, del2) <= 0.0) {
    last = 0.0;
  } else if (SignTest(del1, del2) < 0.0 && std::fabs(last) > std::fabs(3.0 * del2)) {
    last = 3.0 * del2;
  }
}

// Makes an end derivative agree with the adjacent slope; 1 if it changed.
int MonotoneEndDerivative(double& dEnd, double slope) {
  if (slope == 0.0) {
    if (dEnd == 0.0) return 0;
    dEnd = 0.0;
    return 1;
  }
  if (SignTest(dEnd, slope) < 0.0) {
    dEnd = 0.0;
    return 1;
  }
  // Slope 2 with an end derivative of 7 gives 6 and returns 1, while 5 is left as it is and
  // returns 0.
  if (std::fabs(dEnd) > 3.0 * std::fabs(slope)) {
    dEnd = 3.0 * slope;
    return 1;
  }
  return 0;
}

int EndCodeMagnitude(int code, int n) {
  // Widening first keeps the negation defined even for the smallest int. A code asking for more
  // points than exist becomes 0, so -4 with three points keeps the default end and also skips the
  // monotonicity step.
  const long long k = code < 0 ? -static_cast<long long>(code) : code;
  return k > n ? 0 : static_cast<int>(k);
}

}  // namespace

int PCHIC(const int ic[2], const double endValues[2], double switchOption, Axis x,
          const double* f, double* d, int stride, double* work, int workLength) {
  const int n = x.count;
  // PCHIP's wording in these lines, kept on purpose: scripts and models match them.
  if (n < 2) StopWith(WithCode("[TESK] PCHIC NUMBER OF DATA POINTS LESS THAN TWO. IERR=", -1));
  if (stride < 1) StopWith(WithCode("[TESK] PCHIC INCREMENT LESS THAN ONE. IERR=", -2));
  for (int i = 2; i <= n; ++i) {
    // Written as a negated comparison so that a NaN knot also fails; x(i) <= x(i - 1) would let it
    // through.
    if (!(x(i) > x(i - 1))) {
      StopWith(WithCode("[TESK] PCHIC X-ARRAY NOT STRICTLY INCREASING. IERR=", -3));
    }
  }
  int ierr = 0;
  // The two faults add up to -1, -2 or -3, and the message subtracts 3 more: both codes out of
  // range give -3 - 3 = -6.
  if (ic[0] < -5 || ic[0] > 5) ierr -= 1;
  if (ic[1] < -5 || ic[1] > 5) ierr -= 2;
  if (ierr < 0) StopWith(WithCode("[TESK] PCHIC IC OUT OF RANGE. IERR=", ierr - 3));
  // The long long factor keeps the required length from overflowing int for very large n.
  if (workLength < 2LL * (n - 1)) {
    StopWith(WithCode("[TESK] PCHIC WORK ARRAY TOO SMALL. IERR=", -7));
  }

  double* h = work;
  double* slope = work + (n - 1);
  const OneBasedStrided<const double> F{f, stride};
  const Line D{d, stride};
  for (int i = 1; i <= n - 1; ++i) {
    h[i - 1] = x(i + 1) - x(i);
    slope[i - 1] = (F(i + 1) - F(i)) / h[i - 1];
  }
  // Two points have a single slope, and DefaultDerivatives would read a second one.
  if (n == 2) {
    D(1) = slope[0];
    D(2) = slope[0];
  } else {
    DefaultDerivatives(n, h, slope, D);
    if (switchOption != 0.0 && PCHCS(switchOption, n, h, slope, d, stride) != 0) {
      StopWith(WithCode("[TESK] PCHIC ERROR RETURN FROM PCHCS. IERR=", -8));
    }
  }
  // The ends are replaced after PCHCS, which can itself write D(1) and D(n) when the extremum
  // interval touches an end. ierr is still 0 here, since a negative one has already stopped.
  if (ic[0] != 0 || ic[1] != 0) {
    ierr = PCHCE(ic, endValues, x, h, slope, d, stride);
    if (ierr < 0) StopWith(WithCode("[TESK] PCHIC ERROR RETURN FROM PCHCE. IERR=", -9));
  }
  return ierr;
}

int PCHCS(double switchOption, int n, const double* h, const double* slope, double* d,
          int stride) {
  const Values H{h}, S{slope};
  const Line D{d, stride};
  const int nless1 = n - 1;
  // Visits each interior knot i, between slopes S(i - 1) and S(i). When the data turn there, k
  // becomes the interval that holds the extremum, and wtave the target derivatives at its two
  // ends.
  for (int i = 2; i <= nless1; ++i) {
    const double s = SignTest(S(i - 1), S(i));
    if (s > 0.0) continue;
    int k;
    double wtave[2] = {0.0, 0.0};
    if (s < 0.0) {
      // An up-down-up or down-up-down pattern is left alone.
      if (i > 2 && SignTest(S(i - 2), S(i)) > 0.0) continue;
      if (i < nless1 && SignTest(S(i + 1), S(i - 1)) > 0.0) continue;
      // The averaged slope at knot i tells on which side the curve turns. If it already has the
      // sign opposite to S(i - 1), the turn came earlier, in interval i - 1; otherwise it lies in
      // interval i. Slopes 1 and -3 with equal spacing average to -1, so k = i - 1.
      const double dext = WeightedSlopeAverage(S(i - 1), S(i), H(i - 1), H(i));
      const double t = SignTest(dext, S(i - 1));
      // The extremum sits on the knot itself, and the default derivative of zero is already right.
      if (t == 0.0) continue;
      if (t < 0.0) {
        k = i - 1;
        wtave[1] = dext;
        if (k > 1) wtave[0] = WeightedSlopeAverage(S(k - 1), S(k), H(k - 1), H(k));
      } else {
        k = i;
        wtave[0] = dext;
        if (k < nless1) wtave[1] = WeightedSlopeAverage(S(k), S(k + 1), H(k), H(k + 1));
      }
    } else {
      // Continues unless S(i) is the flat slope and its neighbours have opposite signs. A plateau
      // is thus handled once, from its left knot; from its right knot S(i - 1) is zero and the
      // test gives 0.
      if (i == nless1 || SignTest(S(i - 1), S(i + 1)) >= 0.0) continue;
      // Flat-topped extremum on (X(i), X(i+1)).
      k = i;
      wtave[0] = WeightedSlopeAverage(S(k - 1), S(k), H(k - 1), H(k));
      wtave[1] = WeightedSlopeAverage(S(k), S(k + 1), H(k), H(k + 1));
    }

    // slmax cannot be zero: either S(k) is one of two slopes of opposite sign, or it is flat
    // between two that are not. The ratios e1, e2 and e3 therefore lie in [-1, 1].
    double slmax = std::fabs(S(k));
    if (k > 1 && std::fabs(S(k - 1)) > slmax) slmax = std::fabs(S(k - 1));
    if (k < nless1 && std::fabs(S(k + 1)) > slmax) slmax = std::fabs(S(k + 1));
    double e1 = 0.0, e3 = 0.0;
    if (k > 1) e1 = S(k - 1) / slmax;
    const double e2 = S(k) / slmax;
    if (k < nless1) e3 = S(k + 1) / slmax;

    if (k > 1 && k < nless1) {
      // A factor near 0 keeps the old derivative and 1 takes the target. For slopes 1, 0, -1 with
      // unit spacing the targets are 0.5 and -0.5, both factors come to 2 and are capped at 1, so
      // D becomes 0.5 and -0.5.
      double fact = 4.0 * std::fabs(e3 * (e1 - e2) * (wtave[1] / slmax));
      D(k) = D(k) + std::min(fact, 1.0) * (wtave[0] - D(k));
      fact = 4.0 * std::fabs(e1 * (e3 - e2) * (wtave[0] / slmax));
      D(k + 1) = D(k + 1) + std::min(fact, 1.0) * (wtave[1] - D(k + 1));
    } else {
      // Next to a boundary only knot i is interior, so it alone is set, and i - k picks its
      // target: 1 when k is the first interval, 0 when it is the last. D(i) was zero, so there is
      // nothing to blend with.
      D(i) = std::min(4.0 * std::fabs(e2), 1.0) * wtave[i - k];
    }

    if (switchOption > 0.0) {
      // The largest data change over interval k and its existing neighbours is the vertical scale
      // against which switchOption measures the overshoot.
      double dfloc = H(k) * std::fabs(S(k));
      if (k > 1 && H(k - 1) * std::fabs(S(k - 1)) > dfloc) dfloc = H(k - 1) * std::fabs(S(k - 1));
      if (k < nless1 && H(k + 1) * std::fabs(S(k + 1)) > dfloc) {
        dfloc = H(k + 1) * std::fabs(S(k + 1));
      }
      // i - k + 1 is 1 when knot i is the left end of the interval and 2 when it is the right, so
      // the excursion is measured from the data value at knot i. D(k) and D(k + 1) are changed in
      // place.
      const int ierr = PCHSW(switchOption * dfloc, i - k + 1, D(k), D(k + 1), H(k), S(k));
      if (ierr != 0) return ierr;
    }
  }
  return 0;
}

int PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope) {
  const double small = 100.0 * MachineEpsilon();
  // PCHIP's wording in these lines, kept on purpose: scripts and models match them.
  auto invalid = [] {
    WriteLine(WithCode("[TESK] PCHSW D1 AND/OR D2 INVALID. IERR=", -1));
    return -1;
  };
  if (d1 == 0.0) {
    if (d2 == 0.0) return invalid();
    const double rho = slope / d2;
    if (rho >= kThird) return 0;  // the extremum lies outside the interval
    // On a unit interval, with values 0 and rho and end slopes 0 and 1, the derivative vanishes at
    // this fraction of h. For rho = 0 that is 2/3, and phi becomes 4/9 * (-1/3) = -4/27.
    const double that = (2.0 * (3.0 * rho - 1.0)) / (3.0 * (2.0 * rho - 1.0));
    double phi = that * that * ((3.0 * rho - 1.0) / 3.0);
    if (iextrm != 1) phi = phi - rho;
    const double hphi = h * std::fabs(phi);
    // The new size makes |d2| * hphi equal to dfmax, with phi kept as computed for the old d2. For
    // a nonnegative dfmax the test also keeps a zero hphi out of the division.
    if (std::fabs(d2) * hphi > dfmax) d2 = TransferSign(dfmax / hphi, d2);
    return 0;
  }
  // Everything is scaled by d1, so the unit cubic starts with slope 1, ends with slope -lambda and
  // rises by rho. Its coefficients are 1, -cp and nu for t, t^2 and t^3.
  const double rho = slope / d1;
  const double lambda = -d2 / d1;
  double nu, cp, that;
  if (d2 == 0.0) {
    if (rho >= kThird) return 0;
    cp = 2.0 - 3.0 * rho;
    nu = 1.0 - 2.0 * rho;
    // With d2 = 0 one root of the derivative is t = 1, and this is the other. For rho = 0 it is
    // 1/3, where phi is 4/27.
    that = 1.0 / (3.0 * nu);
  } else {
    // End slopes of equal sign do not mark a single turning point inside the interval, so the
    // formulas below would not apply.
    if (lambda <= 0.0) return invalid();
    nu = 1.0 - lambda - 2.0 * rho;
    const double sigma = 1.0 - rho;
    cp = nu + sigma;
    if (std::fabs(nu) > small) {
      // This is cp * cp - 3 * nu rearranged, a quarter of the discriminant of the derivative 1 - 2
      // * cp * t + 3 * nu * t^2.
      const double radcal = (nu - (2.0 * rho + 1.0)) * nu + sigma * sigma;
      if (radcal < 0.0) StopWith(WithCode("[TESK] PCHSW NEGATIVE RADICAL. IERR=", -2));
      that = (cp - std::sqrt(radcal)) / (3.0 * nu);
    } else {
      // With nu near zero the derivative is practically linear and the general formula would
      // divide by almost nothing; the root of 1 - 2 * sigma * t is used instead.
      that = 1.0 / (2.0 * sigma);
    }
  }
  double phi = that * ((nu * that - cp) * that + 1.0);
  if (iextrm != 1) phi = phi - rho;
  const double hphi = h * std::fabs(phi);
  if (std::fabs(d1) * hphi > dfmax) {
    d1 = TransferSign(dfmax / hphi, d1);
    // Must follow the update of d1: taking d2 from the new d1 is what preserves the ratio lambda.
    d2 = -lambda * d1;
  }
  return 0;
}

int PCHCE(const int ic[2], const double endValues[2], Axis x, const double* h,
          const double* slope, double* d, int stride) {
  const int n = x.count;
  const Line D{d, stride};
  auto pchdfFailed = [] {
    // PCHIP's wording, kept on purpose: scripts and models match this exact line.
    WriteLine(WithCode("[TESK] PCHCE ERROR RETURN FROM PCHDF. IERR=", -1));
    return -1;
  };
  int ierr = 0;

  const int kBeg = EndCodeMagnitude(ic[0], n);
  if (kBeg != 0) {
    double& dBeg = D(1);
    if (kBeg == 1) {
      dBeg = endValues[0];
    } else if (kBeg == 2) {
      // Solves the cubic's second derivative at the left knot, (6 * slope - 4 * D(1) - 2 * D(2)) /
      // h, for D(1). At the right end the same step flips the sign of the endValues term.
      dBeg = 0.5 * ((3.0 * slope[0] - D(2)) - 0.5 * endValues[0] * h[0]);
    } else if (kBeg < 5) {
      // The first k points in reverse order.
      double xs[4], ss[3];
      // PCHDF differentiates at its last point, so the first knot must come last. For three points
      // xs is x(3), x(2), x(1) and ss is slope[1], slope[0]; the copy also protects slope, since
      // PCHDF overwrites ss.
      for (int j = 1; j <= kBeg; ++j) {
        xs[j - 1] = x(kBeg - j + 1);
        if (j < kBeg) ss[j - 1] = slope[kBeg - j - 1];
      }
      int ierf;
      dBeg = PCHDF(kBeg, xs, ss, ierf);
      if (ierf != 0) return pchdfFailed();
    } else {
      // Not-a-knot.
      dBeg = (3.0 * (h[0] * slope[1] + h[1] * slope[0]) - 2.0 * (h[0] + h[1]) * D(2) -
              h[0] * D(3)) /
             h[1];
    }
    if (ic[0] < 0) ierr += MonotoneEndDerivative(dBeg, slope[0]);
  }

  // The last end is done after the first, and with few points it can read a derivative just
  // replaced: for n = 2, code 2 uses the new D(1).
  const int kEnd = EndCodeMagnitude(ic[1], n);
  if (kEnd != 0) {
    double& dEnd = D(n);
    if (kEnd == 1) {
      dEnd = endValues[1];
    } else if (kEnd == 2) {
      dEnd = 0.5 * ((3.0 * slope[n - 2] - D(n - 1)) + 0.5 * endValues[1] * h[n - 2]);
    } else if (kEnd < 5) {
      // The last k points in order.
      double xs[4], ss[3];
      for (int j = 1; j <= kEnd; ++j) {
        xs[j - 1] = x(n - kEnd + j);
        if (j < kEnd) ss[j - 1] = slope[n - kEnd + j - 1];
      }
      int ierf;
      dEnd = PCHDF(kEnd, xs, ss, ierf);
      if (ierf != 0) return pchdfFailed();
    } else {
      dEnd = (3.0 * (h[n - 2] * slope[n - 3] + h[n - 3] * slope[n - 2]) -
              2.0 * (h[n - 2] + h[n - 3]) * D(n - 1) - h[n - 2] * D(n - 2)) /
             h[n - 3];
    }
    // A change here counts 2 and one at the first end counts 1, so the sum tells which ends moved.
    if (ic[1] < 0) ierr += 2 * MonotoneEndDerivative(dEnd, slope[n - 2]);
  }
  return ierr;
}

double PCHDF(int k, const double* xs, double* ss, int& ierr) {
  if (k < 3) {
    ierr = -1;
    // PCHIP's wording, kept on purpose: scripts and models match this exact line.
    WriteLine(WithCode("[TESK] PCHDF K LESS THAN THREE. IERR=", ierr));
    return 0.0;
  }
  // Each pass raises the order by one, and going upwards in i is what lets it work in place,
  // because ss[i] still holds the previous order. Afterwards ss[i - 1] is the difference over
  // points i to k.
  for (int j = 2; j <= k - 1; ++j) {
    for (int i = 1; i <= k - j; ++i) ss[i - 1] = (ss[i] - ss[i - 1]) / (xs[i + j - 1] - xs[i - 1]);
  }
  double value = ss[0];
  // For the square function at 0, 1, 2 the slopes 1 and 3 reduce ss[0] to 1, and one step gives 3
  // + 1 * (2 - 1) = 4, the derivative at 2.
  for (int i = 2; i <= k - 1; ++i) value = ss[i - 1] + value * (xs[k - 1] - xs[i - 1]);
  ierr = 0;
  return value;
}

// ---------------------------------------------------------------------------
// One dimension.

void MonotoneHermiteSetup(Axis x, const double* f, double* d) {
  const int n = x.count;
  if (n < 4) StopWith("[TESK] Input data must be 1-dimensional with at least 4 points.");
  // The first pair sets the direction for all. A tie there picks -1 and then fails the strict test
  // below, as a NaN does.
  const double s = f[1] > f[0] ? 1.0 : -1.0;
  for (int i = 1; i <= n - 1; ++i) {
    if (!((f[i] - f[i - 1]) * s > 0.0)) {
      StopWith("[TESK] Input function values are not strictly monotone.");
    }
  }
  std::vector<double> work(2 * static_cast<std::size_t>(n - 1));
  PCHIC(kDefaultEnds, kNoEndValues, 1.0, x, f, d, 1, work.data(), 2 * (n - 1));
}

// ---------------------------------------------------------------------------
// Two dimensions: setup.

void LimitMagnitudeSteps(double sigma, double* v, int stride, const double* a, const double* b,
                         int n) {
  const Line V{v, stride};
  for (int k = 1; k <= n; ++k) V(k) = std::fabs(V(k));
  for (int k = 1; k <= n - 1; ++k) {
    // Both passes only lower magnitudes. With nonnegative bounds the backward pass cannot undo the
    // forward one: a lowered V(k) still is not below V(k + 1), so no new rise appears there.
    // Magnitudes 1, 6, 0 with all bounds 2 become 1, 3, 0 and then 1, 2, 0.
    if (V(k + 1) - V(k) > b[k - 1]) V(k + 1) = V(k) + b[k - 1];
  }
  for (int k = n - 1; k >= 1; --k) {
    if (V(k) - V(k + 1) > a[k - 1]) V(k) = V(k + 1) + a[k - 1];
  }
  for (int k = 1; k <= n; ++k) V(k) = sigma * V(k);
}

namespace {

int Sgn(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

}  // namespace

void LimitSignedSteps(double* v, int stride, const double* a, const double* b, int n) {
  const Line V{v, stride};
  // Sign changes: scale both entries of every pair that jumps too far.
  for (int k = 1; k <= n - 1; ++k) {
    int s1 = Sgn(V(k));
    const int s2 = Sgn(V(k + 1));
    if (s1 == s2) continue;
    // A zero start counts as the sign opposite to its neighbour, so the step out of zero is tested
    // in the direction it takes.
    if (s1 == 0) s1 = -s2;
    if (s1 == 1 && V(k) - V(k + 1) > a[k - 1]) {
      // One common factor brings the jump down to the bound and keeps both signs: 3 and -3 with a
      // bound of 2 get r = 2 / 6 and become 1 and -1.
      const double r = a[k - 1] / (V(k) - V(k + 1));
      V(k) = V(k) * r;
      V(k + 1) = V(k + 1) * r;
    } else if (s1 == -1 && V(k + 1) - V(k) > b[k - 1]) {
      const double r = b[k - 1] / (V(k + 1) - V(k));
      V(k) = V(k) * r;
      V(k + 1) = V(k + 1) * r;
    }
  }
  // Runs of one sign, each from its first entry up to the first entry of the
  // next run, so that every pair is visited.
  int m = 1;
  while (m < n) {
    const int s = Sgn(V(m));
    // V(m) matches its own sign, so e moves at least one past m and the outer loop ends. The scan
    // stops at n even if the run reaches it, so e is always a valid entry to pair with.
    int e = m;
    while (e < n && Sgn(V(e)) == s) ++e;
    if (s == 1) {
      for (int k = m; k <= e - 1; ++k) {
        if (V(k + 1) - V(k) > b[k - 1]) V(k + 1) = V(k) + b[k - 1];
      }
      for (int k = e - 1; k >= m; --k) {
        if (V(k) - V(k + 1) > a[k - 1]) V(k) = V(k + 1) + a[k - 1];
      }
    } else {
      // The mirror image for negative or zero runs: growth in magnitude is now a fall, bounded by
      // a, and its shrinking a rise, bounded by b. From -1 to -6 with a = 2 the second entry
      // becomes -3.
      for (int k = m; k <= e - 1; ++k) {
        if (V(k) - V(k + 1) > a[k - 1]) V(k + 1) = V(k) - a[k - 1];
      }
      for (int k = e - 1; k >= m; --k) {
        if (V(k + 1) - V(k) > b[k - 1]) V(k) = V(k + 1) - b[k - 1];
      }
    }
    m = e;
  }
}

namespace {

// Spacings, data slopes and directions of an nx x ny grid; node arrays in the
// flat layout (y index fastest).
struct GridSlopes {
  std::vector<double> hx, hy;  // hx[i-1] = X(i+1) - X(i)
  std::vector<double> sx, sy;  // sx at node (i, j) for i < nx, sy for j < ny
  // Either 1 or -1, taken from the first pair of nodes along the axis; the flags below say whether
  // every step of the grid strictly follows it.
  double sigmaX, sigmaY;
  bool monotoneX, monotoneY;
};

GridSlopes DescribeGrid(Axis x, Axis y, const double* f) {
  const int nx = x.count, ny = y.count;
  GridSlopes g;
  g.hx.resize(nx - 1);
  g.hy.resize(ny - 1);
  for (int i = 1; i <= nx - 1; ++i) g.hx[i - 1] = x(i + 1) - x(i);
  for (int j = 1; j <= ny - 1; ++j) g.hy[j - 1] = y(j + 1) - y(j);
  g.sigmaX = f[Node(2, 1, ny)] > f[Node(1, 1, ny)] ? 1.0 : -1.0;
  g.sigmaY = f[Node(1, 2, ny)] > f[Node(1, 1, ny)] ? 1.0 : -1.0;
  // The last node's offset plus one is the node count. Slopes at the final node of each line have
  // no interval and stay 0.
  g.sx.assign(Node(nx, ny, ny) + 1, 0.0);
  g.sy.assign(Node(nx, ny, ny) + 1, 0.0);
  g.monotoneX = true;
  g.monotoneY = true;
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      if (i < nx) {
        const double delta = f[Node(i + 1, j, ny)] - f[Node(i, j, ny)];
        if (!(g.sigmaX * delta > 0.0)) g.monotoneX = false;
        g.sx[Node(i, j, ny)] = delta / g.hx[i - 1];
      }
      if (j < ny) {
        const double delta = f[Node(i, j + 1, ny)] - f[Node(i, j, ny)];
        if (!(g.sigmaY * delta > 0.0)) g.monotoneY = false;
        g.sy[Node(i, j, ny)] = delta / g.hy[j - 1];
      }
    }
  }
  return g;
}

// The grid seen from one axis ("along", node index p) with the other axis
// across it (node index q). Derivative arrays: "along" is the partial along
// this axis, "across" the partial along the other one.
struct AxisView {
  Axis along, across;        // the knots along and across, nodes p and q
  const double* h;           // h[p-1]: spacing along
  const double* hAcross;     // hAcross[q-1]
  const double* s;           // data slopes along, node layout
  double sigma;              // direction of the data along
  int strideAlong, strideAcross;
  // Maps both views to the same flat node. With four y knots, node (3, 2) is At(3, 2) = 2 * 4 + 1
  // = 9 along X and At(2, 3) = 1 + 2 * 4 = 9 along Y.
  std::size_t At(int p, int q) const {
    return static_cast<std::size_t>(p - 1) * static_cast<std::size_t>(strideAlong) +
           static_cast<std::size_t>(q - 1) * static_cast<std::size_t>(strideAcross);
  }
};

// The view keeps pointers into g's vectors, so g must outlive it and its vectors must not be
// resized.
AxisView AlongX(const GridSlopes& g, Axis x, Axis y) {
  return {x, y, g.hx.data(), g.hy.data(), g.sx.data(), g.sigmaX, y.count, 1};
}

AxisView AlongY(const GridSlopes& g, Axis x, Axis y) {
  return {y, x, g.hy.data(), g.hx.data(), g.sy.data(), g.sigmaY, 1, y.count};
}

// PCHIC on every line along the view's axis, then on every line across it.
void InitialDerivatives(const AxisView& v, const double* f, double* along, double* across) {
  const int n = v.along.count, m = v.across.count;
  // One buffer sized for the longer axis serves both loops, since PCHIC refills it on each call.
  std::vector<double> work(2 * static_cast<std::size_t>(std::max(n, m) - 1));
  const int workLength = static_cast<int>(work.size());
  for (int q = 1; q <= m; ++q) {
    PCHIC(kDefaultEnds, kNoEndValues, 1.0, v.along, f + v.At(1, q), along + v.At(1, q),
          v.strideAlong, work.data(), workLength);
  }
  for (int p = 1; p <= n; ++p) {
    PCHIC(kDefaultEnds, kNoEndValues, 1.0, v.across, f + v.At(p, 1), across + v.At(p, 1),
          v.strideAcross, work.data(), workLength);
  }
}

// Bounds A (falls) and B (rises) for the across-derivative on line q from
// node p to p+1. When the limiter works on values of the sign opposite to
// the data's direction along the axis, a rise of the limited values is a fall
// of the across-derivative times sigma, so A and B trade places.
void StepBounds(const AxisView& v, const double* along0, int q, bool exchanged, double* a,
                double* b) {
  for (int p = 1; p <= v.along.count - 1; ++p) {
    // What is left of three times the data slope after the larger of the two node derivatives.
    // With slope 2 and derivatives 2 and 3 it is 6 - 3 = 3; a spacing of 1 along and 0.5 across
    // turns this into a bound of 6. Outer lines have no neighbour on one side and so no bound from
    // it.
    const double num = 3.0 * v.sigma * v.s[v.At(p, q)] -
                       std::max(v.sigma * along0[v.At(p, q)], v.sigma * along0[v.At(p + 1, q)]);
    const double above = q == v.across.count ? kInfinity : num * v.h[p - 1] / v.hAcross[q - 1];
    const double below = q == 1 ? kInfinity : num * v.h[p - 1] / v.hAcross[q - 2];
    a[p - 1] = exchanged ? below : above;
    b[p - 1] = exchanged ? above : below;
  }
}

// Derivative of v along a line with respect to the node index.
double IndexDerivative(const double* v, std::ptrdiff_t stride, int p, int n) {
  const OneBasedStrided<const double> V{v, stride};
  // One-sided differences at the ends, exact for quadratics: values 1, 4, 9 give (16 - 9 - 3) / 2
  // = 2. They need three nodes, which the grid size check guarantees.
  if (p == 1) return (4.0 * V(2) - V(3) - 3.0 * V(1)) / 2.0;
  if (p == n) return -(4.0 * V(n - 1) - V(n - 2) - 3.0 * V(n)) / 2.0;
  return (V(p + 1) - V(p - 1)) / 2.0;
}

void InitialCrossDerivatives(const double* fx, const double* fy, int nx, int ny, double* fxy) {
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      // Two estimates of the same mixed derivative, fx stepped along y and fy stepped along x, are
      // averaged. Steps are per node, not per unit of the knots, so this is only a starting value
      // for LimitCrossDerivatives.
      const double q1 = IndexDerivative(fx + Node(i, 1, ny), 1, j, ny);
      const double q2 = IndexDerivative(fy + Node(1, j, ny), ny, i, nx);
      fxy[Node(i, j, ny)] = (q1 + q2) / 2.0;
    }
  }
}

// Keeps the cross derivative within the bounds that make the surface
// monotone along the view's axis.
void LimitCrossDerivatives(const AxisView& v, const double* along, const double* across,
                           double* fxy) {
  const double sigma = v.sigma;
  const int n = v.along.count, m = v.across.count;
  // R, and E with the spacing below (-) or above (+) node q, for p < n.
  auto r = [&](int p, int q) {
    return (across[v.At(p + 1, q)] - across[v.At(p, q)]) / v.h[p - 1];
  };
  auto eBelow = [&](int p, int q) {
    return sigma * (r(p, q) - 3.0 * v.s[v.At(p, q)] / v.hAcross[q - 2]);
  };
  auto eAbove = [&](int p, int q) {
    return sigma * (r(p, q) + 3.0 * v.s[v.At(p, q)] / v.hAcross[q - 1]);
  };
  for (int p = 1; p <= n; ++p) {
    for (int q = 1; q <= m; ++q) {
      const double fa = along[v.At(p, q)];
      // The interval starts unlimited and shrinks with each adjoining cell. The guards on p and q
      // skip cells beyond the grid and keep the spacing indices valid.
      double lower = -kInfinity;
      double upper = kInfinity;
      auto raise = [&lower](double t) {
        if (t > lower) lower = t;
      };
      auto cut = [&upper](double t) {
        if (t < upper) upper = t;
      };
      if (q < m) {
        // With sigma * fa = 2 and unit spacing on both sides, these terms alone confine sigma
        // times the cross derivative to -6 to 6; the e terms can narrow that further.
        const double w1 = sigma * fa / v.hAcross[q - 1];
        raise(-3.0 * w1);
        if (p < n) cut(3.0 * (eAbove(p, q) - w1));
        if (p > 1) cut(3.0 * (eAbove(p - 1, q) - w1));
      }
      if (q > 1) {
        const double w2 = sigma * fa / v.hAcross[q - 2];
        if (p < n) raise(3.0 * (eBelow(p, q) + w2));
        if (p > 1) raise(3.0 * (eBelow(p - 1, q) + w2));
        cut(3.0 * w2);
      }
      double& c = fxy[v.At(p, q)];
      // The negated test also replaces a NaN by the lower bound. The upper test runs second, so it
      // decides if the two bounds ever cross.
      if (!(sigma * c >= lower)) c = sigma * lower;
      if (sigma * c > upper) c = sigma * upper;
    }
  }
}

void CheckGridSize(int nx, int ny) {
  if (nx < 4 || ny < 4) {
    StopWith(
        "[TESK] Input data must be 2-dimensional with at least 4 points along each input "
        "axis.");
  }
}

}  // namespace

void MonotoneBicubicSetupBothAxes(Axis x, Axis y, const double* f, double* fx, double* fy,
                                  double* fxy) {
  const int nx = x.count, ny = y.count;
  CheckGridSize(nx, ny);
  const GridSlopes g = DescribeGrid(x, y, f);
  if (!g.monotoneY) StopWith("[TESK] Input function values are not strictly monotone along Y-axis.");
  if (!g.monotoneX) StopWith("[TESK] Input function values are not strictly monotone along X-axis.");
  const AxisView alongX = AlongX(g, x, y);
  const AxisView alongY = AlongY(g, x, y);

  InitialDerivatives(alongX, f, fx, fy);
  const std::size_t nodes = Node(nx, ny, ny) + 1;
  // The loop over i overwrites fx, yet the loop over j must still take its bounds from the
  // derivatives PCHIC gave, hence the copies.
  const std::vector<double> fx0(fx, fx + nodes);
  const std::vector<double> fy0(fy, fy + nodes);

  const bool opposite = g.sigmaX * g.sigmaY < 0.0;
  std::vector<double> a(std::max(nx, ny) - 1), b(a.size());
  for (int i = 1; i <= nx; ++i) {
    // Along line i the entries of fx step in y, so their bounds come from the Y view, with fy as
    // the derivative along it.
    StepBounds(alongY, fy0.data(), i, opposite, a.data(), b.data());
    LimitMagnitudeSteps(g.sigmaX, fx + Node(i, 1, ny), 1, a.data(), b.data(), ny);
  }
  for (int j = 1; j <= ny; ++j) {
    StepBounds(alongX, fx0.data(), j, opposite, a.data(), b.data());
    LimitMagnitudeSteps(g.sigmaY, fy + Node(1, j, ny), ny, a.data(), b.data(), nx);
  }

  InitialCrossDerivatives(fx, fy, nx, ny, fxy);
  // Runs after fx and fy have their final values, since the bounds are built from them. Each call
  // clips to its own axis, the second starting from the result of the first.
  LimitCrossDerivatives(alongY, fy, fx, fxy);
  LimitCrossDerivatives(alongX, fx, fy, fxy);
}

void MonotoneBicubicSetupEitherAxis(Axis x, Axis y, const double* f, double* fx, double* fy,
                                    double* fxy) {
  const int nx = x.count, ny = y.count;
  CheckGridSize(nx, ny);
  const GridSlopes g = DescribeGrid(x, y, f);
  if (!g.monotoneX && !g.monotoneY) {
    StopWith("[TESK] Input function values are not strictly monotone along either axis.");
  }
  // Monotone along X wins; otherwise Y takes the role of the first axis.
  const AxisView v = g.monotoneX ? AlongX(g, x, y) : AlongY(g, x, y);
  // Only the roles of fx and fy are swapped, not their storage; the view's strides find the right
  // nodes, so fxy needs no transposing.
  double* along = g.monotoneX ? fx : fy;
  double* across = g.monotoneX ? fy : fx;

  InitialDerivatives(v, f, along, across);
  // The derivatives along the monotone axis are not limited: along0 = along.
  const bool decreasing = v.sigma < 0.0;
  const int n = v.along.count;
  std::vector<double> a(n - 1), b(n - 1);
  for (int q = 1; q <= v.across.count; ++q) {
    // LimitSignedSteps works on the raw values, not on magnitudes, so the direction along the axis
    // alone decides whether the bounds trade places.
    StepBounds(v, along, q, decreasing, a.data(), b.data());
    LimitSignedSteps(across + v.At(1, q), v.strideAlong, a.data(), b.data(), n);
  }

  InitialCrossDerivatives(fx, fy, nx, ny, fxy);
  LimitCrossDerivatives(v, along, across, fxy);
}

// ---------------------------------------------------------------------------
// Two dimensions: evaluation on knot lines.

void AverageOnKnotLines(Axis x, Axis y, const double* f, const double* fx, const double* fy,
                        const double* fxy, int k, int l, bool onX, bool onY, double px,
                        double py, Derivatives<2>& out) {
  // Starts from the Hessian already in out, so cell (k, l) counts as the first. Value and gradient
  // are left alone, because neighbouring patches share them on their common edge.
  double sum[4] = {out.hess[0], out.hess[1], out.hess[2], out.hess[3]};
  int cells = 1;
  auto add = [&](int kc, int lc) {
    Derivatives<2> cell;
    CellPatch(x, y, f, fx, fy, fxy, kc, lc, px, py, cell);
    for (int e = 0; e < 4; ++e) sum[e] = sum[e] + cell.hess[e];
    ++cells;
  };
  // The flags must be set only on interior knot lines; otherwise k + 1 or l + 1 would name a cell
  // outside the grid.
  if (onX) add(k + 1, l);
  if (onY) add(k, l + 1);
  if (onX && onY) add(k + 1, l + 1);
  // Divides by 2 on a single line and by 4 on a crossing, so entries 2 and 6 from two cells give
  // 4.
  for (int e = 0; e < 4; ++e) out.hess[e] = sum[e] / cells;
}
