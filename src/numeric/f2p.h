// Small numeric helpers shared by the numerical units.
#pragma once

#include <cstdint>

// |a| when b >= 0 (a negative zero counts as >= 0), -|a| otherwise.
double TransferSign(double a, double b);

// Truncation toward zero to a 32-bit integer. Values beyond the 32-bit range
// saturate and NaN gives 0, so no conversion is ever undefined.
int32_t TruncToInt(double v);

double IntToDouble(int32_t v);

// Nearest integer, halves to even, whatever the rounding mode; the result is a
// double so that no value is out of range.
double RoundHalfEven(double v);
