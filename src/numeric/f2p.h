// Small numeric helpers shared by the numerical units.
#pragma once

#include <cstdint>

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
//         exact difference v - floor(v).
double RoundHalfEven(double v);
