// Small numeric helpers shared by the numerical units.
#pragma once

#include <cmath>
#include <cstdint>

namespace tesk {

// The magnitude of a with the sign of b.
//
// In:     a, b any doubles.
// Out:    |a| when b >= 0 (a negative zero counts as >= 0), -|a| otherwise
//         (also for a NaN b).
// Fails:  never.
// Method: the SIGN(A, B) intrinsic of Fortran 77, which the PCHIP routines use.
double TransferSign(double a, double b);

// Truncation toward zero to a 32-bit integer.
//
// In:     v any double.
// Out:    v without its fraction; values at or beyond the 32-bit range
//         saturate to INT32_MIN or INT32_MAX, and NaN gives 0, so no conversion
//         is ever undefined.
// Fails:  never.
// Method: the conversion of C++ (and INT of Fortran) inside the range.
int32_t TruncToInt(double v);

// The double of a 32-bit integer; exact for every value.
double IntToDouble(int32_t v);

// The nearest integer, halves to even, whatever the rounding mode.
//
// In:     v any double.
// Out:    the integer as a double, so that no value is out of range; NaN and
//         infinities come back as they are.
// Fails:  never.
// Method: roundToIntegralTiesToEven of IEEE 754-2008, from floor and the
//         exact difference v - floor(v). Inline and without library calls,
//         as every evaluation export rounds its function number: below 2^52
//         floor is the exact truncation to a 64-bit integer, one less below
//         zero when a fraction was cut, and an integer (-0 too) is its own
//         result, at once.
inline double RoundHalfEven(double v) {
  // From 2^52 on every double is an integer.
  if (!(std::fabs(v) < 4503599627370496.0)) return v;
  const double whole = static_cast<double>(static_cast<int64_t>(v));
  if (whole == v) return v;
  const double r = whole > v ? whole - 1.0 : whole;
  const double diff = v - r;  // exact
  if (diff > 0.5) return r + 1.0;
  if (diff == 0.5) return static_cast<int64_t>(r) % 2 == 0 ? r : r + 1.0;
  return r;
}

}  // namespace tesk
