/*
 * Turns knots and values into one derivative per knot, so that the piecewise cubic Hermite curve
 * keeps the shape of the data. MonotoneHermiteSetup checks the values, supplies the workspace and
 * calls PCHIC, which checks its arguments and then works in a fixed order: spacings and slopes,
 * default derivatives, switch points, end conditions. Later steps overwrite entries of d that
 * earlier ones set, and they share h and slope, which live in the caller's work array. Faults are
 * passed up at once, so d may then be partly filled.
 */
#include "monotone/pchip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/f2p.h"

namespace tesk {

namespace {

// The extremum test of PCHSW uses this value, not 1/3.
const double kThird = 0.33333;

// +1 for the same strict sign, -1 for opposite strict signs, 0 if either is zero.
double SignTest(double a, double b) {
  if (a == 0.0 || b == 0.0) return 0.0;
  return TransferSign(1.0, a) * TransferSign(1.0, b);
}

// The weights are crossed, so the slope of the shorter interval counts more: h1 = 1 and h2 = 3
// give 0.75 * s1 + 0.25 * s2.
double WeightedSlopeAverage(double s1, double s2, double h1, double h2) {
  const double hsum = h1 + h2;
  return (h2 / hsum) * s1 + (h1 / hsum) * s2;
}

double MachineEpsilon() {
  // The loop stops at the first power of two that no longer changes 1.0, so the result is twice
  // that value.
  double e = 1.0;
  while (1.0 + e > 1.0) e = e / 2.0;
  return 2.0 * e;
}

using Values = OneBased<const double>;
using Line = OneBasedStrided<double>;

// PCHCI of PCHIP: Brodlie's modification of the Butland formula inside,
// three-point formulas at the ends (N >= 3).
void DefaultDerivatives(int n, const double* h, const double* slope, const Line& D) {
  // hsum, del1 and del2 move along with the loop below. After it they describe the last two
  // intervals, which the formula for D(n) relies on; with n = 3 they are still these first values.
  double del1 = slope[0];
  double del2 = slope[1];
  double hsum = h[0] + h[1];
  double w1 = (h[0] + hsum) / hsum;
  double w2 = -h[0] / hsum;
  double& first = D(1);
  // The weights add up to 1 and extrapolate to the end. With equal spacing they are 1.5 and -0.5:
  // slopes 1 and 4 give -0.5, which is set to 0, and slopes 1 and -4 give 3.5, which is capped at
  // 3.
  first = w1 * del1 + w2 * del2;
  if (SignTest(first, del1) <= 0.0) {
    first = 0.0;
  } else if (SignTest(del1, del2) < 0.0 && std::fabs(first) > std::fabs(3.0 * del1)) {
    first = 3.0 * del1;
  }
  for (int i = 2; i <= n - 1; ++i) {
    if (i > 2) {
      hsum = h[i - 2] + h[i - 1];
      del1 = del2;
      del2 = slope[i - 1];
    }
    double& di = D(i);
    di = 0.0;
    if (SignTest(del1, del2) > 0.0) {
      // w1 + w2 = 1, and the longer interval gets the larger weight.
      w1 = (hsum + h[i - 2]) / (3.0 * hsum);
      w2 = (hsum + h[i - 1]) / (3.0 * hsum);
      const double dmax = std::max(std::fabs(del1), std::fabs(del2));
      const double dmin = std::min(std::fabs(del1), std::fabs(del2));
      // Dividing by dmax keeps the quotients within 1 in magnitude, and their sign gives di the
      // common sign of the slopes. Equal spacing with slopes 1 and 3 gives 1 / (0.5 / 3 + 0.5) =
      // 1.5.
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
  // A derivative of exactly 0 beside a nonzero slope passes this test and the next, and counts as
  // unchanged.
  if (SignTest(dEnd, slope) < 0.0) {
    dEnd = 0.0;
    return 1;
  }
  if (std::fabs(dEnd) > 3.0 * std::fabs(slope)) {
    dEnd = 3.0 * slope;
    return 1;
  }
  return 0;
}

int EndCodeMagnitude(int code, int n) {
  // Widened before negation, because the negative of the smallest int does not fit in an int.
  const long long k = code < 0 ? -static_cast<long long>(code) : code;
  // A code larger than n becomes 0, so the end formulas in PCHCE do not reach past the points
  // there are. With n = 3, code 4 leaves the default end in place.
  return k > n ? 0 : static_cast<int>(k);
}

// The first fault of PCHIC's arguments, in PCHIP's order.
MonotoneFault PchicArgumentFault(const int ic[2], Axis x, int stride, int workLength) {
  const int n = x.count;
  if (n < 2) return MonotoneFault::PchicTooFewPoints;
  if (stride < 1) return MonotoneFault::PchicIncrementBelowOne;
  // The negated comparison also rejects a NaN knot, which x(i) <= x(i - 1) would let through.
  for (int i = 2; i <= n; ++i)
    if (!(x(i) > x(i - 1))) return MonotoneFault::PchicKnotsNotIncreasing;
  const bool first = ic[0] < -5 || ic[0] > 5, last = ic[1] < -5 || ic[1] > 5;
  if (first && last) return MonotoneFault::PchicBothEndCodes;
  if (first) return MonotoneFault::PchicFirstEndCode;
  if (last) return MonotoneFault::PchicLastEndCode;
  // The long long product cannot overflow for a large n.
  if (workLength < 2LL * (n - 1)) return MonotoneFault::PchicWorkTooSmall;
  return MonotoneFault::None;
}

}  // namespace

PchipResult PCHIC(const int ic[2], const double endValues[2], double switchOption, Axis x,
                  const double* f, double* d, int stride, double* work, int workLength) {
  const int n = x.count;
  if (const MonotoneFault fault = PchicArgumentFault(ic, x, stride, workLength);
      fault != MonotoneFault::None)
    return {fault, 0};

  double* h = work;
  double* slope = work + (n - 1);
  const OneBasedStrided<const double> F{f, stride};
  const Line D{d, stride};
  for (int i = 1; i <= n - 1; ++i) {
    h[i - 1] = x(i + 1) - x(i);
    slope[i - 1] = (F(i + 1) - F(i)) / h[i - 1];
  }
  if (n == 2) {
    D(1) = slope[0];
    D(2) = slope[0];
  } else {
    DefaultDerivatives(n, h, slope, D);
    if (switchOption != 0.0)
      if (const MonotoneFault fault = PCHCS(switchOption, n, h, slope, d, stride);
          fault != MonotoneFault::None)
        return {fault, 0};
  }
  // The end conditions come last because some of them read the finished derivatives at
  // neighbouring knots.
  if (ic[0] != 0 || ic[1] != 0) return PCHCE(ic, endValues, x, h, slope, d, stride);
  return {MonotoneFault::None, 0};
}

MonotoneFault PCHCS(double switchOption, int n, const double* h, const double* slope,
                    double* d, int stride) {
  const Values H{h}, S{slope};
  const Line D{d, stride};
  const int nless1 = n - 1;
  for (int i = 2; i <= nless1; ++i) {
    const double s = SignTest(S(i - 1), S(i));
    if (s > 0.0) continue;
    int k;
    double wtave[2] = {0.0, 0.0};
    if (s < 0.0) {
      // An up-down-up or down-up-down pattern is left alone.
      if (i > 2 && SignTest(S(i - 2), S(i)) > 0.0) continue;
      if (i < nless1 && SignTest(S(i + 1), S(i - 1)) > 0.0) continue;
      // dext estimates the slope at knot i, and its sign tells on which side the extremum lies.
      // Equal spacing with slopes 3 and -1 gives dext = 1: the curve still rises at the knot, so
      // the extremum is in interval i. A dext against the left slope places it in interval i - 1.
      const double dext = WeightedSlopeAverage(S(i - 1), S(i), H(i - 1), H(i));
      const double t = SignTest(dext, S(i - 1));
      if (t == 0.0) continue;
      if (t < 0.0) {
        // From here on k is the interval holding the extremum; wtave[0] belongs to knot k and
        // wtave[1] to knot k + 1.
        k = i - 1;
        wtave[1] = dext;
        if (k > 1) wtave[0] = WeightedSlopeAverage(S(k - 1), S(k), H(k - 1), H(k));
      } else {
        k = i;
        wtave[0] = dext;
        if (k < nless1) wtave[1] = WeightedSlopeAverage(S(k), S(k + 1), H(k), H(k + 1));
      }
    } else {
      // A flat interval is handled from its left knot only: when S(i - 1) is the zero slope, the
      // sign test gives 0 and the knot is skipped. The test on nless1 comes first because S(i + 1)
      // does not exist there.
      if (i == nless1 || SignTest(S(i - 1), S(i + 1)) >= 0.0) continue;
      // Flat-topped extremum on (X(i), X(i+1)).
      k = i;
      wtave[0] = WeightedSlopeAverage(S(k - 1), S(k), H(k - 1), H(k));
      wtave[1] = WeightedSlopeAverage(S(k), S(k + 1), H(k), H(k + 1));
    }

    // slmax cannot be 0: S(k) is nonzero where the slopes switch sign, and both neighbours are
    // nonzero around a flat interval.
    double slmax = std::fabs(S(k));
    if (k > 1 && std::fabs(S(k - 1)) > slmax) slmax = std::fabs(S(k - 1));
    if (k < nless1 && std::fabs(S(k + 1)) > slmax) slmax = std::fabs(S(k + 1));
    double e1 = 0.0, e3 = 0.0;
    if (k > 1) e1 = S(k - 1) / slmax;
    const double e2 = S(k) / slmax;
    if (k < nless1) e3 = S(k + 1) / slmax;

    if (k > 1 && k < nless1) {
      // A factor of 0 keeps D(k) and 1 replaces it by the average. Slopes 1, 0, -1 with equal
      // spacing give averages 0.5 and -0.5 and a factor of 2, capped at 1, so the derivatives
      // become 0.5 and -0.5.
      double fact = 4.0 * std::fabs(e3 * (e1 - e2) * (wtave[1] / slmax));
      D(k) = D(k) + std::min(fact, 1.0) * (wtave[0] - D(k));
      fact = 4.0 * std::fabs(e1 * (e3 - e2) * (wtave[0] / slmax));
      D(k + 1) = D(k + 1) + std::min(fact, 1.0) * (wtave[1] - D(k + 1));
    } else {
      // In the first or last interval only the interior knot i is set. The index i - k picks dext
      // whether that knot is the right or the left end of interval k.
      D(i) = std::min(4.0 * std::fabs(e2), 1.0) * wtave[i - k];
    }

    if (switchOption > 0.0) {
      // dfloc is the largest change of the data over interval k and its existing neighbours.
      double dfloc = H(k) * std::fabs(S(k));
      if (k > 1 && H(k - 1) * std::fabs(S(k - 1)) > dfloc) dfloc = H(k - 1) * std::fabs(S(k - 1));
      if (k < nless1 && H(k + 1) * std::fabs(S(k + 1)) > dfloc) {
        dfloc = H(k + 1) * std::fabs(S(k + 1));
      }
      // The index i - k + 1 is 1 when knot i is the left end of interval k and 2 when it is the
      // right end, so the excursion is measured from knot i.
      const MonotoneFault fault =
          PCHSW(switchOption * dfloc, i - k + 1, D(k), D(k + 1), H(k), S(k));
      if (fault != MonotoneFault::None) return fault;
    }
  }
  return MonotoneFault::None;
}

MonotoneFault PCHSW(double dfmax, int iextrm, double& d1, double& d2, double h, double slope) {
  const double small = 100.0 * MachineEpsilon();
  if (d1 == 0.0) {
    if (d2 == 0.0) return MonotoneFault::PchswInvalidDerivatives;
    const double rho = slope / d2;
    if (rho >= kThird) return MonotoneFault::None;  // the extremum lies outside the interval
    // With d1 = 0 the cubic in units of h * d2 is (3 rho - 1) t^2 + (1 - 2 rho) t^3; that is its
    // turning point and phi its height above the left end. Subtracting rho measures from the right
    // end instead. For rho = 0, that = 2/3 and phi = -4/27.
    const double that = (2.0 * (3.0 * rho - 1.0)) / (3.0 * (2.0 * rho - 1.0));
    double phi = that * that * ((3.0 * rho - 1.0) / 3.0);
    if (iextrm != 1) phi = phi - rho;
    const double hphi = h * std::fabs(phi);
    // hphi is held at its old value while d2 is scaled, although rho depends on d2.
    if (std::fabs(d2) * hphi > dfmax) d2 = TransferSign(dfmax / hphi, d2);
    return MonotoneFault::None;
  }
  const double rho = slope / d1;
  const double lambda = -d2 / d1;
  double nu, cp, that;
  if (d2 == 0.0) {
    if (rho >= kThird) return MonotoneFault::None;
    cp = 2.0 - 3.0 * rho;
    nu = 1.0 - 2.0 * rho;
    // With d2 = 0 the derivative has one root at t = 1; this is the other one.
    that = 1.0 / (3.0 * nu);
  } else {
    if (lambda <= 0.0) return MonotoneFault::PchswInvalidDerivatives;
    // In units of h * d1 the cubic is t - cp t^2 + nu t^3, so its turning points solve 3 nu t^2 -
    // 2 cp t + 1 = 0.
    nu = 1.0 - lambda - 2.0 * rho;
    const double sigma = 1.0 - rho;
    cp = nu + sigma;
    if (std::fabs(nu) > small) {
      const double radcal = (nu - (2.0 * rho + 1.0)) * nu + sigma * sigma;
      if (radcal < 0.0) return MonotoneFault::PchswNegativeRadical;
      that = (cp - std::sqrt(radcal)) / (3.0 * nu);
    } else {
      // When nu is nearly 0 the quadratic becomes linear, and the general formula would divide by
      // almost nothing. For d1 = 1, d2 = -1 and slope 0, that = 0.5 and phi = 0.25.
      that = 1.0 / (2.0 * sigma);
    }
  }
  double phi = that * ((nu * that - cp) * that + 1.0);
  if (iextrm != 1) phi = phi - rho;
  const double hphi = h * std::fabs(phi);
  if (std::fabs(d1) * hphi > dfmax) {
    d1 = TransferSign(dfmax / hphi, d1);
    d2 = -lambda * d1;
  }
  return MonotoneFault::None;
}

PchipResult PCHCE(const int ic[2], const double endValues[2], Axis x, const double* h,
                  const double* slope, double* d, int stride) {
  const int n = x.count;
  const Line D{d, stride};
  int changed = 0;

  const int kBeg = EndCodeMagnitude(ic[0], n);
  if (kBeg != 0) {
    double& dBeg = D(1);
    if (kBeg == 1) {
      dBeg = endValues[0];
    } else if (kBeg == 2) {
      // Solves h * second derivative = 6 slope - 4 D(1) - 2 D(2) for D(1).
      dBeg = 0.5 * ((3.0 * slope[0] - D(2)) - 0.5 * endValues[0] * h[0]);
    } else if (kBeg < 5) {
      // The first k points in reverse order.
      double xs[4], ss[3];
      // PCHDF differentiates at the last point it is given, so x(1) has to come last. Reversing
      // two points leaves their divided difference unchanged, so the slopes need no sign change.
      for (int j = 1; j <= kBeg; ++j) {
        xs[j - 1] = x(kBeg - j + 1);
        if (j < kBeg) ss[j - 1] = slope[kBeg - j - 1];
      }
      MonotoneFault fault;
      dBeg = PCHDF(kBeg, xs, ss, fault);
      if (fault != MonotoneFault::None) return {fault, 0};
    } else {
      // Not-a-knot.
      dBeg = (3.0 * (h[0] * slope[1] + h[1] * slope[0]) - 2.0 * (h[0] + h[1]) * D(2) -
              h[0] * D(3)) /
             h[1];
    }
    if (ic[0] < 0) changed += MonotoneEndDerivative(dBeg, slope[0]);
  }

  const int kEnd = EndCodeMagnitude(ic[1], n);
  if (kEnd != 0) {
    double& dEnd = D(n);
    if (kEnd == 1) {
      dEnd = endValues[1];
    } else if (kEnd == 2) {
      // The mirror image of the first end, with the sign of the second derivative term reversed.
      // For n = 2, D(n - 1) is D(1) as the first end has just set it, so the order of the two ends
      // matters.
      dEnd = 0.5 * ((3.0 * slope[n - 2] - D(n - 1)) + 0.5 * endValues[1] * h[n - 2]);
    } else if (kEnd < 5) {
      // The last k points in order.
      double xs[4], ss[3];
      for (int j = 1; j <= kEnd; ++j) {
        xs[j - 1] = x(n - kEnd + j);
        if (j < kEnd) ss[j - 1] = slope[n - kEnd + j - 1];
      }
      MonotoneFault fault;
      dEnd = PCHDF(kEnd, xs, ss, fault);
      if (fault != MonotoneFault::None) return {fault, 0};
    } else {
      // Chooses D(n) so that the second derivatives of the last two cubics agree at x(n - 1).
      dEnd = (3.0 * (h[n - 2] * slope[n - 3] + h[n - 3] * slope[n - 2]) -
              2.0 * (h[n - 2] + h[n - 3]) * D(n - 1) - h[n - 2] * D(n - 2)) /
             h[n - 3];
    }
    if (ic[1] < 0) changed += 2 * MonotoneEndDerivative(dEnd, slope[n - 2]);
  }
  return {MonotoneFault::None, changed};
}

double PCHDF(int k, const double* xs, double* ss, MonotoneFault& fault) {
  if (k < 3) {
    fault = MonotoneFault::PchdfTooFewPoints;
    return 0.0;
  }
  for (int j = 2; j <= k - 1; ++j) {
    // Ascending i reads ss[i] before it is overwritten. Each pass leaves its last entry behind, so
    // ss ends with the highest order first and the plain slope of the last two points at the end.
    for (int i = 1; i <= k - j; ++i) ss[i - 1] = (ss[i] - ss[i - 1]) / (xs[i + j - 1] - xs[i - 1]);
  }
  double value = ss[0];
  // For t^2 at 0, 1, 2 the slopes 1 and 3 become ss = {1, 3}, and the result is 3 + 1 * (2 - 1) =
  // 4, the derivative at 2.
  for (int i = 2; i <= k - 1; ++i) value = ss[i - 1] + value * (xs[k - 1] - xs[i - 1]);
  fault = MonotoneFault::None;
  return value;
}

// ---------------------------------------------------------------------------
// The interpolant PCHX.

MonotoneFault MonotoneHermiteSetup(Axis x, const double* f, double* d) {
  const int n = x.count;
  if (n < 4) return MonotoneFault::TooFewPoints;
  // The first two values fix the direction. If they are equal or one is NaN, s is -1 and the first
  // pass of the loop reports the fault.
  const double s = f[1] > f[0] ? 1.0 : -1.0;
  for (int i = 1; i <= n - 1; ++i)
    if (!((f[i] - f[i - 1]) * s > 0.0)) return MonotoneFault::NotMonotone;
  std::vector<double> work(2 * static_cast<std::size_t>(n - 1));
  // Monotone values give no two slopes of opposite sign, so PCHCS changes nothing here. The order
  // of the knots is checked only inside PCHIC.
  return PCHIC(DefaultEnds, NoEndValues, 1.0, x, f, d, 1, work.data(), 2 * (n - 1)).fault;
}

}  // namespace tesk
