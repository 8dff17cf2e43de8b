#include "numeric/f2p.h"

#include <cmath>

namespace tesk {

double TransferSign(double a, double b) {
  // b >= 0 is true for -0.0, so a negative zero transfers a plus sign.
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double IntToDouble(int32_t v) { return static_cast<double>(v); }

}  // namespace tesk
