#include "grid/gridyz.h"

#include "spline/cspline.h"

#include "grid/gridyz_table.inc"

namespace {

constexpr int MaxDimension = 4;
constexpr int MaxKinds = 11;                // 1 + 4*5/2
constexpr int MaxData = 16 * MaxKinds;      // 2^4 corners
constexpr int MaxMonomials = 256;           // 4^4

// The entry of t^n for an output with `order` derivatives along t:
// t^n, n t^(n-1) or n (n-1) t^(n-2), 0 where the exponent falls below 0.
double MonomialFactor(const double power[4], int n, int order) {
  if (order == 0) return power[n];
  if (order == 1) return n >= 1 ? n * power[n - 1] : 0.0;
  return n >= 2 ? n * (n - 1) * power[n - 2] : 0.0;
}

}  // namespace

void BasisWeights(const CoefficientTable& table, const double* m, double* w) {
  int start = 1;
  for (int j = 1; j <= table.columns; ++j) {
    const int end = table.columnEnds[j - 1];
    double sum = 0.0;
    for (int e = start; e <= end; ++e) {
      const CoefficientEntry& entry = table.entries[e - 1];
      sum = sum + m[entry.row - 1] * entry.value;
    }
    w[j - 1] = sum;
    start = end + 1;
  }
}

void GridCellEvaluate(int d, const CoefficientTable& table, const double* const knots[],
                      const int counts[], const BlockVector* const nodeData[],
                      const double point[], double& value, double* grad, double* hess) {
  // The cell: lower knot index, width and powers of the local coordinate.
  int lower[MaxDimension];
  double h[MaxDimension];
  double power[MaxDimension][4];
  for (int a = 0; a < d; ++a) {
    const double* X = knots[a];
    const int i = LocateInterval(X, counts[a], point[a]).lo;
    lower[a] = i;
    h[a] = X[i] - X[i - 1];
    const double t = (point[a] - X[i - 1]) / h[a];
    power[a][0] = 1.0;
    for (int n = 1; n < 4; ++n) power[a][n] = power[a][n - 1] * t;
  }

  // Data kinds per corner: the value, then the axis pairs a <= b.
  const int kinds = 1 + d * (d + 1) / 2;
  int kindAxes[MaxKinds][2] = {{-1, -1}};
  for (int a = 0, q = 1; a < d; ++a)
    for (int b = a; b < d; ++b, ++q) {
      kindAxes[q][0] = a;
      kindAxes[q][1] = b;
    }

  // Corner data, corners in bit order (last axis fastest).
  const int corners = 1 << d;
  double D[MaxData];
  for (int c = 0; c < corners; ++c) {
    int node = 0;
    for (int a = 0; a < d; ++a) {
      const int bit = (c >> (d - 1 - a)) & 1;
      node = node * counts[a] + (lower[a] + bit - 1);
    }
    for (int q = 0; q < kinds; ++q) D[c * kinds + q] = nodeData[q]->get(node + 1);
  }

  // Outputs: the value, the first derivatives, then the second ones (a <= b).
  const int outputs = 1 + d + d * (d + 1) / 2;
  const int monomials = 1 << (2 * d);
  for (int o = 0; o < outputs; ++o) {
    int order[MaxDimension] = {0, 0, 0, 0};
    int first = -1, second = -1;
    if (o >= 1 && o <= d) {
      first = o - 1;
      order[first] = 1;
    } else if (o > d) {
      first = kindAxes[o - d][0];
      second = kindAxes[o - d][1];
      ++order[first];
      ++order[second];
    }

    // Scaling of each kind: h^kappa / h^alpha with the common powers
    // cancelled, kappa the datum's derivative axes and alpha the output's.
    double scale[MaxKinds];
    for (int q = 0; q < kinds; ++q) {
      int datum[MaxDimension] = {0, 0, 0, 0};
      if (q > 0) {
        ++datum[kindAxes[q][0]];
        ++datum[kindAxes[q][1]];
      }
      double numerator = 1.0, denominator = 1.0;
      for (int a = 0; a < d; ++a) {
        const int common = datum[a] < order[a] ? datum[a] : order[a];
        for (int n = common; n < datum[a]; ++n) numerator = numerator * h[a];
        for (int n = common; n < order[a]; ++n) denominator = denominator * h[a];
      }
      scale[q] = numerator / denominator;
    }

    // The output's derivative of every monomial, exponents last axis fastest.
    double m[MaxMonomials];
    for (int r = 0; r < monomials; ++r) {
      double entry = MonomialFactor(power[0], (r >> (2 * (d - 1))) & 3, order[0]);
      for (int a = 1; a < d; ++a)
        entry = entry * MonomialFactor(power[a], (r >> (2 * (d - 1 - a))) & 3, order[a]);
      m[r] = entry;
    }

    double w[MaxData];
    BasisWeights(table, m, w);
    double sum = 0.0;
    for (int k = 0; k < corners * kinds; ++k) sum = sum + w[k] * D[k] * scale[k % kinds];

    if (o == 0) {
      value = sum;
    } else if (o <= d) {
      grad[first] = sum;
    } else {
      hess[first * d + second] = sum;
      hess[second * d + first] = sum;
    }
  }
}

void GridYZEvaluate(const double* xk, const double* yk, const BlockVector* const nodeData[4],
                    int nx, int ny, double x, double y, double& value, double grad[2],
                    double hess[4]) {
  const double* const knots[2] = {xk, yk};
  const int counts[2] = {nx, ny};
  const double point[2] = {x, y};
  GridCellEvaluate(2, CoefficientTableYZ, knots, counts, nodeData, point, value, grad, hess);
}
