#include "grid/gridcell.h"

#include <cassert>

#include "spline/cspline.h"

namespace {

// The entry of t^n for an output with `order` derivatives along t:
// t^n, n t^(n-1) or n (n-1) t^(n-2), 0 where the exponent falls below 0.
double MonomialFactor(const double power[4], int n, int order) {
  if (order == 0) return power[n];
  if (order == 1) return n >= 1 ? n * power[n - 1] : 0.0;
  return n >= 2 ? n * (n - 1) * power[n - 2] : 0.0;
}

// BasisWeights for `lanes` monomial vectors at once: m[(row-1)*lanes + l],
// w[(column-1)*lanes + l]. Each lane's sums are formed exactly as a pass of
// its own forms them (same products, same order, from +0); running the lanes
// side by side lets the compiler keep them in vector registers.
template <int lanes>
[[gnu::always_inline]] inline void WeightsPass(const CoefficientTable& table, const double* m,
                                               double* w) {
  int start = 0;
  for (int j = 0; j < table.columns; ++j) {
    const int end = table.columnEnds[j];
    double sum[lanes];
    for (int l = 0; l < lanes; ++l) sum[l] = 0.0;
    for (int e = start; e < end; ++e) {
      const CoefficientEntry& entry = table.entries[e];
      const double* row = m + (entry.row - 1) * lanes;
      for (int l = 0; l < lanes; ++l) sum[l] = sum[l] + row[l] * entry.value;
    }
    for (int l = 0; l < lanes; ++l) w[j * lanes + l] = sum[l];
    start = end;
  }
}

// On x86 the pass is compiled a second time for AVX, whose registers hold
// four lanes instead of two, and chosen when the processor has it. The bits
// are the same: AVX multiplies and adds by the same IEEE rules and brings no
// fused multiply-add (that is the separate FMA extension, not enabled here).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <int lanes>
__attribute__((noinline)) void WeightsBaseline(const CoefficientTable& table, const double* m,
                                               double* w) {
  WeightsPass<lanes>(table, m, w);
}

template <int lanes>
__attribute__((noinline, target("avx"))) void WeightsAvx(const CoefficientTable& table,
                                                         const double* m, double* w) {
  WeightsPass<lanes>(table, m, w);
}

template <int lanes>
void BasisWeightsLanes(const CoefficientTable& table, const double* m, double* w) {
  if (__builtin_cpu_supports("avx"))
    WeightsAvx<lanes>(table, m, w);
  else
    WeightsBaseline<lanes>(table, m, w);
}
#else
template <int lanes>
void BasisWeightsLanes(const CoefficientTable& table, const double* m, double* w) {
  WeightsPass<lanes>(table, m, w);
}
#endif

// The layout of a cell in d dimensions, fixed when the program is built.
template <int d>
struct Cell {
  static constexpr int kinds = DataKinds(d);  // data per corner
  static constexpr int corners = 1 << d;
  static constexpr int data = corners * kinds;
  static constexpr int monomials = 1 << (2 * d);
  static constexpr int outputs = 1 + d + d * (d + 1) / 2;
  // One lane per output, rounded up to whole vectors; spare lanes repeat
  // the value and are dropped.
  static constexpr int lanes = (outputs + 3) / 4 * 4;

  // Data kinds: the value (no axes), then the axis pairs a <= b in row order.
  int kindAxes[kinds][2] = {};
  // Outputs: the value, the first derivatives, then the second ones in the
  // order of the kinds; order[l][a] derivatives of output l along axis a.
  int order[lanes][d] = {};
  // The scale factor of kind q for output l is h^kappa / h^alpha with the
  // common powers cancelled (kappa the datum's derivative axes, alpha the
  // output's): the product of the widths of the axes up[q][l] divided by
  // that of down[q][l], each list in axis order, -1 where it ends.
  int up[kinds][lanes][2] = {};
  int down[kinds][lanes][2] = {};

  constexpr Cell() {
    kindAxes[0][0] = kindAxes[0][1] = -1;
    for (int a = 0, q = 1; a < d; ++a)
      for (int b = a; b < d; ++b, ++q) {
        kindAxes[q][0] = a;
        kindAxes[q][1] = b;
      }
    for (int l = 1; l < outputs; ++l) {
      if (l <= d) {
        order[l][l - 1] = 1;
      } else {
        ++order[l][kindAxes[l - d][0]];
        ++order[l][kindAxes[l - d][1]];
      }
    }
    for (int q = 0; q < kinds; ++q)
      for (int l = 0; l < lanes; ++l) {
        int datum[d] = {};
        if (q > 0) {
          ++datum[kindAxes[q][0]];
          ++datum[kindAxes[q][1]];
        }
        int nUp = 0, nDown = 0;
        up[q][l][0] = up[q][l][1] = down[q][l][0] = down[q][l][1] = -1;
        for (int a = 0; a < d; ++a) {
          const int common = datum[a] < order[l][a] ? datum[a] : order[l][a];
          for (int n = common; n < datum[a]; ++n) up[q][l][nUp++] = a;
          for (int n = common; n < order[l][a]; ++n) down[q][l][nDown++] = a;
        }
      }
  }
};

// Whether every node array holds one value per node of the grid.
template <int d>
bool OneValuePerNode(const Axis (&axes)[d], const BlockVector* const (&nodes)[DataKinds(d)]) {
  int count = 1;
  for (const Axis& axis : axes) count *= axis.count;
  for (const BlockVector* values : nodes)
    if (values->count != count) return false;
  return true;
}

}  // namespace

void BasisWeights(const CoefficientTable& table, const double* m, double* w) {
  BasisWeightsLanes<1>(table, m, w);
}

template <int d>
void GridCellEvaluate(const CoefficientTable& table, const Axis (&axes)[d],
                      const BlockVector* const (&nodes)[DataKinds(d)], const double (&point)[d],
                      Derivatives<d>& out) {
  using C = Cell<d>;
  constexpr int lanes = C::lanes, kinds = C::kinds;
  static constexpr C cell{};
  // m and w below hold the rows and columns of a table of d dimensions, and
  // the gather reads the node arrays up to the grid's node count.
  assert(table.rows == C::monomials && table.columns == C::data);
  assert(OneValuePerNode(axes, nodes));

  // The cell: lower knot index, width and powers of the local coordinate.
  int lower[d];
  double h[d];
  double power[d][4];
  for (int a = 0; a < d; ++a) {
    const Axis& X = axes[a];
    const int i = LocateInterval(X, point[a]).lo;
    lower[a] = i;
    h[a] = X(i + 1) - X(i);
    const double t = (point[a] - X(i)) / h[a];
    power[a][0] = 1.0;
    for (int n = 1; n < 4; ++n) power[a][n] = power[a][n - 1] * t;
  }

  // Corner data, corners in bit order (last axis fastest).
  double D[C::data];
  for (int c = 0; c < C::corners; ++c) {
    int node = 0;
    for (int a = 0; a < d; ++a) {
      const int bit = (c >> (d - 1 - a)) & 1;
      node = node * axes[a].count + (lower[a] + bit - 1);
    }
    for (int q = 0; q < kinds; ++q) D[c * kinds + q] = nodes[q]->get(node + 1);
  }

  // Scale factors: the widths multiplied in axis order, starting from 1.
  double scale[kinds * lanes];
  for (int q = 0; q < kinds; ++q)
    for (int l = 0; l < lanes; ++l) {
      double numerator = 1.0, denominator = 1.0;
      for (int f = 0; f < 2; ++f) {
        if (cell.up[q][l][f] >= 0) numerator = numerator * h[cell.up[q][l][f]];
        if (cell.down[q][l][f] >= 0) denominator = denominator * h[cell.down[q][l][f]];
      }
      scale[q * lanes + l] = numerator / denominator;
    }

  // Each output's derivative of every monomial (exponents last axis
  // fastest): the product of one factor per axis, taken in axis order. The
  // rows of the first k axes' monomials are shared prefixes of the products,
  // so they are formed once, widening m in place from the last row down.
  double factor[d][4][lanes];
  for (int a = 0; a < d; ++a)
    for (int n = 0; n < 4; ++n)
      for (int l = 0; l < lanes; ++l)
        factor[a][n][l] = MonomialFactor(power[a], n, cell.order[l][a]);
  alignas(64) double m[C::monomials * lanes];
  for (int r = 0; r < 4; ++r)
    for (int l = 0; l < lanes; ++l) m[r * lanes + l] = factor[0][r][l];
  for (int a = 1, rows = 16; a < d; ++a, rows *= 4)
    for (int r = rows - 1; r >= 0; --r) {
      const double* prefix = m + (r >> 2) * lanes;
      const double* f = factor[a][r & 3];
      double product[lanes];  // read all of the prefix before row 0 overwrites it
      for (int l = 0; l < lanes; ++l) product[l] = prefix[l] * f[l];
      for (int l = 0; l < lanes; ++l) m[r * lanes + l] = product[l];
    }

  alignas(64) double w[C::data * lanes];
  BasisWeightsLanes<lanes>(table, m, w);
  double sum[lanes];
  for (int l = 0; l < lanes; ++l) sum[l] = 0.0;
  for (int k = 0; k < C::data; ++k) {
    const double* s = scale + (k % kinds) * lanes;
    for (int l = 0; l < lanes; ++l) sum[l] = sum[l] + w[k * lanes + l] * D[k] * s[l];
  }

  // Stored through three names: GCC 12 would otherwise merge the stores of
  // out and pull their shuffles into the loop above.
  double& value = out.value;
  double* grad = out.grad;
  double* hess = out.hess;
  value = sum[0];
  for (int a = 0; a < d; ++a) grad[a] = sum[1 + a];
  for (int l = 1 + d; l < C::outputs; ++l) {
    const int a = cell.kindAxes[l - d][0], b = cell.kindAxes[l - d][1];
    hess[a * d + b] = sum[l];
    hess[b * d + a] = sum[l];
  }
}

template void GridCellEvaluate<2>(const CoefficientTable&, const Axis (&)[2],
                                  const BlockVector* const (&)[DataKinds(2)],
                                  const double (&)[2], Derivatives<2>&);
template void GridCellEvaluate<3>(const CoefficientTable&, const Axis (&)[3],
                                  const BlockVector* const (&)[DataKinds(3)],
                                  const double (&)[3], Derivatives<3>&);
template void GridCellEvaluate<4>(const CoefficientTable&, const Axis (&)[4],
                                  const BlockVector* const (&)[DataKinds(4)],
                                  const double (&)[4], Derivatives<4>&);
