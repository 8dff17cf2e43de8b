#include "grid/gridcell.h"

#include <cassert>
#include <cstddef>

#include "numeric/lanes.h"
#include "spline/cspline.h"

namespace tesk {

namespace {

// The entry of t^n for an output with `order` derivatives along t:
// t^n, n t^(n-1) or n (n-1) t^(n-2), 0 where the exponent falls below 0.
double MonomialFactor(const double power[4], int n, int order) {
  if (order == 0) return power[n];
  if (order == 1) return n >= 1 ? n * power[n - 1] : 0.0;
  return n >= 2 ? n * (n - 1) * power[n - 2] : 0.0;
}

// The sums of one column for `lanes` monomial vectors side by side (lanes 1
// or a multiple of 4): vectors V (a double, Lanes4 or Lanes8) as wide as
// the form's registers, and one Lanes4 after them where V is wider than the
// lanes left.
template <int lanes, typename V>
struct ColumnSums {
  static constexpr int width = sizeof(V) / sizeof(double);
  static constexpr int wide = lanes / width;
  static constexpr bool narrow = lanes % width != 0;
  V sum[wide];
  Lanes4 rest;

  [[gnu::always_inline]] void clear() {
    for (V& s : sum) s = V{};
    rest = Lanes4{};
  }
  // Every lane: sum + row * value, rounded as the double expression.
  [[gnu::always_inline]] void add(const double* row, double value) {
    for (int i = 0; i < wide; ++i) sum[i] = sum[i] + LoadLanes<V>(row + i * width) * value;
    if constexpr (narrow) rest = rest + LoadLanes(row + wide * width) * value;
  }
  [[gnu::always_inline]] void store(double* w) const {
    for (int i = 0; i < wide; ++i) StoreLanes(w + i * width, sum[i]);
    if constexpr (narrow) StoreLanes(w + wide * width, rest);
  }
  // Every lane: total + sum * datum * scale, rounded as the double expression.
  [[gnu::always_inline]] void fold(double* total, double datum, const double* scale) const {
    for (int i = 0; i < wide; ++i) {
      const int k = i * width;
      StoreLanes(total + k, LoadLanes<V>(total + k) + sum[i] * datum * LoadLanes<V>(scale + k));
    }
    if constexpr (narrow) {
      const int k = wide * width;
      StoreLanes(total + k, LoadLanes(total + k) + rest * datum * LoadLanes(scale + k));
    }
  }
};

// How a pass of `lanes` monomial vectors in vectors V keeps its sums in the
// registers, beside a loaded row and an entry's value: as many columns at
// once as give eight chains of additions, enough to hide their latency,
// where their sums fit, else fewer; where not even one column's fit, the
// lanes are summed in halves. Sums that do not fit would go to memory and
// back at every addition.
template <int lanes, typename V>
struct PassShape {
  static constexpr int width = sizeof(V) / sizeof(double);
  // The vectors of one column's sums of `group` lanes (ColumnSums).
  static constexpr int Sums(int group) { return group / width + (group % width != 0); }
  static constexpr int Group() {
    int group = lanes;
    while (Sums(group) + 2 > VectorRegisters && group % 8 == 0) group /= 2;
    return group;
  }
  static constexpr int group = Group();
  static constexpr int Columns() {
    int columns = 1;
    while (columns * Sums(group) < 8 && (columns + 1) * Sums(group) + 2 <= VectorRegisters)
      ++columns;
    return columns;
  }
  static constexpr int columns = Columns();
};

// Adds to the sums s[i] of n columns the entries from next[i] up to end[i]:
// all n side by side up to the end of the shortest, then each half of them
// so on, every column's entries in their stored order.
template <int n, int group, typename V, typename Row>
[[gnu::always_inline]] inline void AddColumns(ColumnSums<group, V>* s, int* next, const int* end,
                                              const uint8_t* index, const double* value,
                                              Row row) {
  int steps = end[0] - next[0];
  for (int i = 1; i < n; ++i)
    if (end[i] - next[i] < steps) steps = end[i] - next[i];
  for (int k = 0; k < steps; ++k)
    for (int i = 0; i < n; ++i) s[i].add(row(index[next[i] + k]), value[next[i] + k]);
  if constexpr (n > 1) {
    for (int i = 0; i < n; ++i) next[i] += steps;
    AddColumns<n / 2>(s, next, end, index, value, row);
    AddColumns<n - n / 2>(s + n / 2, next + n / 2, end + n / 2, index, value, row);
  }
}

// BasisWeights for `lanes` monomial vectors at once, m[(row-1)*lanes + l]:
// sink(j, g, sums) takes the sums of column j + 1 for the lanes from g on,
// the columns in order for each group of lanes. Each lane's sums are formed
// exactly as a pass of its own forms them (same products, same order, from
// +0). The lanes are summed in groups (PassShape), one walk over the table
// per group, and several columns at a time (AddColumns), so that their
// chains of additions overlap; the columns beyond the last are empty.
template <int lanes, typename V, typename Sink>
[[gnu::always_inline]] inline void WeightsPass(const CoefficientTable& table, const double* m,
                                               Sink&& sink) {
  constexpr int group = PassShape<lanes, V>::group, columns = PassShape<lanes, V>::columns;
  for (int g = 0; g < lanes; g += group) {
    const double* const rows = m + g;
    const auto row = [rows](uint8_t index) { return rows + std::ptrdiff_t{index} * lanes; };
    int start = 0;
    for (int j = 0; j < table.columns; j += columns) {
      int next[columns], end[columns];
      for (int i = 0; i < columns; ++i) {
        next[i] = i == 0 ? start : end[i - 1];
        end[i] = j + i < table.columns ? table.columnEnds[j + i] : next[i];
      }
      ColumnSums<group, V> s[columns];
      for (ColumnSums<group, V>& sums : s) sums.clear();
      AddColumns<columns>(s, next, end, table.entryRows, table.entryValues, row);
      for (int i = 0; i < columns && j + i < table.columns; ++i) sink(j + i, g, s[i]);
      start = end[columns - 1];
    }
  }
}

// The layout of a cell in d dimensions, fixed when the program is built.
template <int d>
struct Cell {
  static constexpr int kinds = NodeArrayCount(d);  // data per corner
  static constexpr int corners = 1 << d;
  static constexpr int data = corners * kinds;
  static constexpr int monomials = 1 << (2 * d);
  static constexpr int outputs = 1 + d + d * (d + 1) / 2;
  // One lane per output, rounded up to whole vectors; spare lanes repeat
  // the value and are dropped.
  static constexpr int lanes = (outputs + 3) / 4 * 4;
  // The lanes are summed a block at a time, one walk over the table each, so
  // that the monomial rows of a block stay small on the stack (16 KiB in
  // four dimensions).
  static constexpr int block = d == 4 ? 8 : lanes;

  // Data kinds: the value (no axes), then the axis pairs a <= b in row order.
  int kindAxes[kinds][2] = {};
  // Outputs: the value, the first derivatives, then the second ones in the
  // order of the kinds; order[l][a] derivatives of output l along axis a.
  int order[lanes][d] = {};
  // The scale factor of kind q for output l is h^kappa / h^alpha with the
  // common powers cancelled (kappa the datum's derivative axes, alpha the
  // output's): the product of the widths of the axes up[q][l] divided by
  // that of down[q][l], each list in axis order, d where it ends (the width
  // of no axis: 1).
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
        up[q][l][0] = up[q][l][1] = down[q][l][0] = down[q][l][1] = d;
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
bool OneValuePerNode(const Axis (&axes)[d], const NodeArray (&nodes)[NodeArrayCount(d)]) {
  int count = 1;
  for (const Axis& axis : axes) count *= axis.count;
  for (const NodeArray& values : nodes)
    if (values.count != count) return false;
  return true;
}

template <int d, typename V>
[[gnu::always_inline]] inline void EvaluateCell(const CoefficientTable& table,
                                                const Axis (&axes)[d],
                                                const NodeArray (&nodes)[NodeArrayCount(d)],
                                                const double (&point)[d], Derivatives<d>& out) {
  using C = Cell<d>;
  constexpr int lanes = C::lanes, kinds = C::kinds;
  static constexpr C cell{};
  // m below holds the rows of a table of d dimensions, the sums fold in its
  // columns, and the gather reads the node arrays up to the grid's node count.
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
    for (int q = 0; q < kinds; ++q) D[c * kinds + q] = nodes[q](node + 1);
  }

  // Scale factors: the widths multiplied in axis order, starting from 1; a
  // factor of no axis multiplies by 1, which changes no bits. The divisions
  // run four lanes at a time.
  double width[d + 1];
  for (int a = 0; a < d; ++a) width[a] = h[a];
  width[d] = 1.0;
  double scale[kinds * lanes];
  for (int q = 0; q < kinds; ++q)
    for (int l = 0; l < lanes; l += 4) {
      Lanes4 numerator, denominator;
      for (int i = 0; i < 4; ++i) {
        const int(&up)[2] = cell.up[q][l + i], (&down)[2] = cell.down[q][l + i];
        numerator[i] = 1.0 * width[up[0]] * width[up[1]];
        denominator[i] = 1.0 * width[down[0]] * width[down[1]];
      }
      StoreLanes(scale + q * lanes + l, numerator / denominator);
    }

  // Per block of lanes: each output's derivative of every monomial
  // (exponents last axis fastest), the product of one factor per axis taken
  // in axis order. The rows of the first k axes' monomials are shared
  // prefixes of the products, so they are formed once, widening m in place
  // from the last row down. Then the weights of each column, as the pass
  // gives them, go straight into the sums of w * D * S.
  constexpr int block = C::block;
  double sum[lanes];
  for (int l = 0; l < lanes; ++l) sum[l] = 0.0;
  for (int first = 0; first < lanes; first += block) {
    double factor[d][4][block];
    for (int a = 0; a < d; ++a)
      for (int n = 0; n < 4; ++n)
        for (int l = 0; l < block; ++l)
          factor[a][n][l] = MonomialFactor(power[a], n, cell.order[first + l][a]);
    alignas(64) double m[C::monomials * block];
    for (int r = 0; r < 4; ++r)
      for (int l = 0; l < block; ++l) m[r * block + l] = factor[0][r][l];
    for (int a = 1, rows = 16; a < d; ++a, rows *= 4)
      for (int r = rows - 1; r >= 0; --r) {
        const double* prefix = m + (r >> 2) * block;
        const double* f = factor[a][r & 3];
        double product[block];  // read all of the prefix before row 0 overwrites it
        for (int l = 0; l < block; ++l) product[l] = prefix[l] * f[l];
        for (int l = 0; l < block; ++l) m[r * block + l] = product[l];
      }
    WeightsPass<block, V>(table, m, [&](int j, int g, const auto& sums) {
      const int l = first + g;
      sums.fold(sum + l, D[j], scale + (j % kinds) * lanes + l);
    });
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

// Each form is compiled for the baseline instruction set (SSE2 on x86, two
// lanes per register), for AVX (four lanes) and for AVX-512 (eight lanes),
// and the caller's set is chosen. The bits are the same: every lane
// multiplies and adds by the same IEEE rules, and the build contracts no
// multiplication and addition into a fused multiply-add (AVX has none;
// AVX-512 has them, but they are never emitted).
template <int d>
[[gnu::noinline]] void CellBaseline(const CoefficientTable& table, const Axis (&axes)[d],
                                    const NodeArray (&nodes)[NodeArrayCount(d)],
                                    const double (&point)[d], Derivatives<d>& out) {
  EvaluateCell<d, Lanes2>(table, axes, nodes, point, out);
}

#ifdef TESK_X86_FORMS
template <int d>
[[gnu::noinline]] TESK_TARGET_AVX void CellAvx(const CoefficientTable& table,
                                               const Axis (&axes)[d],
                                               const NodeArray (&nodes)[NodeArrayCount(d)],
                                               const double (&point)[d], Derivatives<d>& out) {
  EvaluateCell<d, Lanes4>(table, axes, nodes, point, out);
}

template <int d>
[[gnu::noinline]] TESK_TARGET_AVX512 void CellAvx512(
    const CoefficientTable& table, const Axis (&axes)[d],
    const NodeArray (&nodes)[NodeArrayCount(d)], const double (&point)[d],
    Derivatives<d>& out) {
  EvaluateCell<d, Lanes8>(table, axes, nodes, point, out);
}
#endif

}  // namespace

void BasisWeights(const CoefficientTable& table, const double* m, double* w) {
  WeightsPass<1, double>(table, m, [w](int j, int, const ColumnSums<1, double>& sums) {
    sums.store(w + j);
  });
}

template <int d>
void GridCellEvaluateOn(InstructionSet set, const CoefficientTable& table, const Axis (&axes)[d],
                        const NodeArray (&nodes)[NodeArrayCount(d)],
                        const double (&point)[d], Derivatives<d>& out) {
#ifdef TESK_X86_FORMS
  if (set == InstructionSet::Avx512) return CellAvx512(table, axes, nodes, point, out);
  if (set == InstructionSet::Avx) return CellAvx(table, axes, nodes, point, out);
#endif
  CellBaseline(table, axes, nodes, point, out);
}

template void GridCellEvaluateOn<2>(InstructionSet, const CoefficientTable&, const Axis (&)[2],
                                    const NodeArray (&)[NodeArrayCount(2)],
                                    const double (&)[2], Derivatives<2>&);
template void GridCellEvaluateOn<3>(InstructionSet, const CoefficientTable&, const Axis (&)[3],
                                    const NodeArray (&)[NodeArrayCount(3)],
                                    const double (&)[3], Derivatives<3>&);
template void GridCellEvaluateOn<4>(InstructionSet, const CoefficientTable&, const Axis (&)[4],
                                    const NodeArray (&)[NodeArrayCount(4)],
                                    const double (&)[4], Derivatives<4>&);

}  // namespace tesk
