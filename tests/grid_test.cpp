// Coefficient tables and the gridded evaluators in two, three and four
// dimensions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "plain_forms.h"
#include "grid_units.h"
#include "store/report.h"
#include "store/teskfundcl.h"

using namespace tesk;

namespace {

// ---------------------------------------------------------------------------
// The cell layout, rebuilt here from its definition.

int Kinds(int d) { return 1 + d * (d + 1) / 2; }

// Axis pair of data kind q >= 1 (value = kind 0): (0,0), (0,1), ..., (d-1,d-1).
void KindAxes(int d, int q, int& a, int& b) {
  for (int i = 0; i < d; ++i)
    for (int j = i; j < d; ++j)
      if (--q == 0) {
        a = i;
        b = j;
        return;
      }
  a = b = -1;  // not a second partial
}

// The derivatives along each axis of data kind q: none for the value.
void KindOrder(int d, int q, int order[4]) {
  for (int a = 0; a < 4; ++a) order[a] = 0;
  if (q == 0) return;
  int a, b;
  KindAxes(d, q, a, b);
  ++order[a];
  ++order[b];
}

int CornerBit(int d, int corner, int axis) { return (corner >> (d - 1 - axis)) & 1; }
int Exponent(int d, int row0, int axis) { return (row0 >> (2 * (d - 1 - axis))) & 3; }

// Falling factorial n (n-1) ... (n-k+1).
int64_t Falling(int n, int k) {
  int64_t f = 1;
  for (int i = 0; i < k; ++i) f *= n - i;
  return f;
}

// A[datum][monomial]: the datum's operator applied to the monomial at its
// corner (0-based indices).
std::vector<std::vector<int64_t>> ConstraintMatrix(int d) {
  const int K = Kinds(d), data = (1 << d) * K, monomials = 1 << (2 * d);
  std::vector<std::vector<int64_t>> A(data, std::vector<int64_t>(monomials));
  for (int c = 0; c < (1 << d); ++c)
    for (int q = 0; q < K; ++q)
      for (int r = 0; r < monomials; ++r) {
        int order[4];
        KindOrder(d, q, order);
        int64_t v = 1;
        for (int axis = 0; axis < d; ++axis) {
          const int n = Exponent(d, r, axis);
          const int rest = n - order[axis];
          // n!/(n-k)! t^(n-k) at t = 0 or 1.
          const bool atCorner = rest == 0 || CornerBit(d, c, axis) == 1;
          v *= rest < 0 || !atCorner ? 0 : Falling(n, order[axis]);
        }
        A[c * K + q][r] = v;
      }
  return A;
}

struct TableCase {
  int d;
  const CoefficientTable* table;
  int entries;
  int denominator;
  std::vector<int> firstEnds;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.d << "D"; }

std::vector<TableCase> TableCases() {
  const std::vector<int> endsYZ = {11, 20, 29, 38, 47,  53,  59,  65,
                                   74, 80, 86, 92, 100, 104, 108, 112};
  const std::vector<int> endsXYZ = {55, 97, 133, 169, 211, 247, 289, 333, 366, 393, 417, 450};
  const std::vector<int> endsWXYZ = {242,  425,  569,  713,  857,  1040,
                                     1184, 1328, 1511, 1655, 1838, 2025};
  return {{2, &CoefficientTableYZ, 112, 6, endsYZ},
          {3, &CoefficientTableXYZ, 1519, 54, endsXYZ},
          {4, &CoefficientTableWXYZ, 16451, 162, endsWXYZ}};
}

// The stored value times the denominator, as the integer it must be.
int64_t Numerator(double value, int denominator) {
  return static_cast<int64_t>(std::llround(value * denominator));
}

// The table entry at (row, column), 1-based; 0 when not stored.
double Entry(const CoefficientTable& t, int row, int column) {
  for (int e = 0; e < t.count; ++e)
    if (t.entries[e].row == row && t.entries[e].column == column) return t.entries[e].value;
  return 0.0;
}

int RowEntries(const CoefficientTable& t, int row) {
  int n = 0;
  for (int e = 0; e < t.count; ++e) n += t.entries[e].row == row;
  return n;
}

// 1-based column of datum kind q at corner c, and row of exponents n.
int Column(int d, int corner, int q) { return corner * Kinds(d) + q + 1; }
int Row(int d, const std::vector<int>& n) {
  int r = 0;
  for (int a = 0; a < d; ++a) r = 4 * r + n[a];
  return r + 1;
}
int Kind(int d, int a, int b) {
  for (int q = 1; q < Kinds(d); ++q) {
    int qa, qb;
    KindAxes(d, q, qa, qb);
    if (qa == a && qb == b) return q;
  }
  return -1;
}

class TableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableTest, LayoutCountsAndColumnEnds) {
  const TableCase& c = GetParam();
  const CoefficientTable& t = *c.table;
  EXPECT_EQ(t.rows, 1 << (2 * c.d));
  EXPECT_EQ(t.columns, (1 << c.d) * Kinds(c.d));
  ASSERT_EQ(t.count, c.entries);
  for (size_t j = 0; j < c.firstEnds.size(); ++j) EXPECT_EQ(t.columnEnds[j], c.firstEnds[j]) << j;
  EXPECT_EQ(t.columnEnds[t.columns - 1], t.count);
  // Sorted by column then row; the column fields agree with the ends.
  int column = 1;
  for (int e = 1; e <= t.count; ++e) {
    while (e > t.columnEnds[column - 1]) ++column;
    const CoefficientEntry& entry = t.entries[e - 1];
    EXPECT_EQ(entry.column, column) << e;
    ASSERT_GE(entry.row, 1);
    ASSERT_LE(entry.row, t.rows);
    if (e > 1 && t.entries[e - 2].column == entry.column) {
      EXPECT_LT(t.entries[e - 2].row, entry.row);
    }
  }
}

// The rows and values that the passes walk are the entries, one for one.
TEST_P(TableTest, StreamsHoldTheEntries) {
  const CoefficientTable& t = *GetParam().table;
  for (int e = 0; e < t.count; ++e) {
    EXPECT_EQ(t.entryRows[e] + 1, t.entries[e].row) << e;
    EXPECT_EQ(t.entryValues[e], t.entries[e].value) << e;
  }
}

TEST_P(TableTest, ValuesAreNearestDoublesOfTheirRationals) {
  const TableCase& c = GetParam();
  const CoefficientTable& t = *c.table;
  for (int e = 0; e < t.count; ++e) {
    const double v = t.entries[e].value;
    const int64_t n = Numerator(v, c.denominator);
    EXPECT_NE(n, 0) << "zero entries are not stored";
    EXPECT_NEAR(v * c.denominator, static_cast<double>(n), 1e-9) << e;
    // n and the denominator are exact doubles, so the division is the nearest double.
    EXPECT_EQ(v, static_cast<double>(n) / c.denominator) << e;
  }
}

// A M = I and M A symmetric, exactly: with the other two Penrose conditions
// that follow from A M = I, this makes M the pseudo-inverse of A.
TEST_P(TableTest, IsThePseudoInverseExactly) {
  const TableCase& c = GetParam();
  const CoefficientTable& t = *c.table;
  const auto A = ConstraintMatrix(c.d);
  const int data = t.columns, monomials = t.rows;
  std::vector<std::vector<int64_t>> AM(data, std::vector<int64_t>(data, 0));
  std::vector<std::vector<int64_t>> MA(monomials, std::vector<int64_t>(monomials, 0));
  for (int e = 0; e < t.count; ++e) {
    const int r = t.entries[e].row - 1, j = t.entries[e].column - 1;
    const int64_t n = Numerator(t.entries[e].value, c.denominator);
    for (int i = 0; i < data; ++i) AM[i][j] += A[i][r] * n;
    for (int s = 0; s < monomials; ++s) MA[r][s] += n * A[j][s];
  }
  for (int i = 0; i < data; ++i)
    for (int j = 0; j < data; ++j) ASSERT_EQ(AM[i][j], i == j ? c.denominator : 0) << i << "," << j;
  for (int r = 0; r < monomials; ++r)
    for (int s = 0; s < r; ++s) ASSERT_EQ(MA[r][s], MA[s][r]) << r << "," << s;
}

// The rows that any correct table must have: the constant, the 1-D cubic
// segment along each axis and the pure mixed terms.
TEST_P(TableTest, OneAndTwoVariableRows) {
  const TableCase& c = GetParam();
  const CoefficientTable& t = *c.table;
  const int d = c.d;
  std::vector<int> n(d, 0);
  EXPECT_EQ(RowEntries(t, Row(d, n)), 1);
  EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, 0)), 1.0);
  for (int a = 0; a < d; ++a) {
    const int ua = 1 << (d - 1 - a), qaa = Kind(d, a, a);
    n.assign(d, 0);
    n[a] = 1;
    EXPECT_EQ(RowEntries(t, Row(d, n)), 4);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, 0)), -1.0);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, qaa)), -1.0 / 3);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, ua, 0)), 1.0);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, ua, qaa)), -1.0 / 6);
    n[a] = 2;
    EXPECT_EQ(RowEntries(t, Row(d, n)), 1);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, qaa)), 0.5);
    n[a] = 3;
    EXPECT_EQ(RowEntries(t, Row(d, n)), 2);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, qaa)), -1.0 / 6);
    EXPECT_EQ(Entry(t, Row(d, n), Column(d, ua, qaa)), 1.0 / 6);
    for (int b = a + 1; b < d; ++b) {
      n.assign(d, 0);
      n[a] = n[b] = 1;
      EXPECT_EQ(RowEntries(t, Row(d, n)), 1);
      EXPECT_EQ(Entry(t, Row(d, n), Column(d, 0, Kind(d, a, b))), 1.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TableTest, ::testing::ValuesIn(TableCases()),
                         [](const auto& info) { return std::to_string(info.param.d) + "D"; });

TEST(TableRows, HighestAndAllVariableRows) {
  // 2-D: t1^3 t2^3 at corners 00, 01, 10, 11 for f, F11, F12, F22.
  const CoefficientTable& yz = CoefficientTableYZ;
  const double expected[4][4] = {{-4, -1.0 / 3, 1, -1.0 / 3},
                                 {4, 1.0 / 3, 1, 1.0 / 3},
                                 {4, 1.0 / 3, 1, 1.0 / 3},
                                 {-4, -1.0 / 3, 1, -1.0 / 3}};
  EXPECT_EQ(RowEntries(yz, 16), 16);
  for (int c = 0; c < 4; ++c)
    for (int q = 0; q < 4; ++q) EXPECT_EQ(Entry(yz, 16, Column(2, c, q)), expected[c][q]);

  EXPECT_EQ(RowEntries(CoefficientTableXYZ, Row(3, {1, 1, 1})), 38);
  EXPECT_EQ(Entry(CoefficientTableXYZ, Row(3, {1, 1, 1}), 1), 8.0 / 27);
  EXPECT_EQ(RowEntries(CoefficientTableXYZ, 64), 56);
  EXPECT_EQ(Entry(CoefficientTableXYZ, 64, 1), 107.0 / 27);

  EXPECT_EQ(RowEntries(CoefficientTableWXYZ, Row(4, {1, 1, 1, 1})), 104);
  EXPECT_EQ(Entry(CoefficientTableWXYZ, Row(4, {1, 1, 1, 1}), 1), -7.0 / 27);
  EXPECT_EQ(RowEntries(CoefficientTableWXYZ, 256), 176);
  EXPECT_EQ(Entry(CoefficientTableWXYZ, 256, 1), -71.0 / 27);
}

// With m a row of A (a datum's operator on every monomial at its corner) the
// weights are that datum's unit vector; at corner 0 exactly for the value.
TEST(BasisWeights, DatumRowsGiveUnitVectors) {
  for (const TableCase& c : TableCases()) {
    const auto A = ConstraintMatrix(c.d);
    const int data = c.table->columns;
    std::vector<double> m(c.table->rows), w(data);
    for (int i = 0; i < data; ++i) {
      for (int r = 0; r < c.table->rows; ++r) m[r] = static_cast<double>(A[i][r]);
      BasisWeights(*c.table, m.data(), w.data());
      for (int j = 0; j < data; ++j) {
        if (i == 0)
          ASSERT_EQ(w[j], j == 0 ? 1.0 : 0.0) << c.d << "D " << j;
        else
          ASSERT_NEAR(w[j], i == j ? 1.0 : 0.0, 1e-12) << c.d << "D datum " << i << " weight " << j;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Grids and the evaluators.

struct Grid {
  int d;
  std::vector<std::vector<double>> knots;  // per axis
  std::vector<std::unique_ptr<BlockVector>> data;
  int nodes() const {
    int n = 1;
    for (const auto& k : knots) n *= static_cast<int>(k.size());
    return n;
  }
};

// datum(q, x) gives data kind q at the point x; nodes numbered last axis fastest.
template <typename Datum>
Grid MakeGrid(const std::vector<std::vector<double>>& knots, Datum datum) {
  Grid g{static_cast<int>(knots.size()), knots, {}};
  const int n = g.nodes();
  for (int q = 0; q < Kinds(g.d); ++q) {
    auto v = std::make_unique<BlockVector>();
    for (int p = 1; p <= n; ++p) {
      double x[4];
      int rest = p - 1;
      for (int a = g.d - 1; a >= 0; --a) {
        const int size = static_cast<int>(knots[a].size());
        x[a] = knots[a][rest % size];
        rest /= size;
      }
      v->set(p, datum(q, x));
    }
    v->count = static_cast<uint16_t>(n);
    g.data.push_back(std::move(v));
  }
  return g;
}

struct Result {
  double value;
  double grad[4];
  double hess[16];
};

Result Evaluate(const Grid& g, const double* p) {
  Result r{};
  EvaluateGridUnit(g.knots, g.data, p, r.value, r.grad, r.hess);
  return r;
}

// A polynomial as a sum of c * prod x_a^n_a.
struct Term {
  double c;
  int n[4];
};
using Polynomial = std::vector<Term>;

// The derivative of the given orders per axis; with absolute values when
// magnitude is set (a scale for the rounding tolerance).
double Derivative(const Polynomial& p, int d, const int order[4], const double* x,
                  bool magnitude = false) {
  double sum = 0.0;
  for (const Term& t : p) {
    double v = t.c;
    for (int a = 0; a < d; ++a) {
      if (t.n[a] < order[a]) {
        v = 0.0;
        break;
      }
      v *= static_cast<double>(Falling(t.n[a], order[a])) * std::pow(x[a], t.n[a] - order[a]);
    }
    sum += magnitude ? std::fabs(v) : v;
  }
  return sum;
}

// Node data of a polynomial: the value, then the second partials (a, b).
auto PolynomialData(const Polynomial& p, int d) {
  return [p, d](int q, const double* x) {
    int order[4];
    KindOrder(d, q, order);
    return Derivative(p, d, order, x);
  };
}

// Every monomial of degree <= 3 per variable in at most `variables` of the
// d variables, with assorted coefficients.
Polynomial MixedPolynomial(int d, int variables) {
  Polynomial p;
  for (int r = 0; r < (1 << (2 * d)); ++r) {
    Term t{0.0, {0, 0, 0, 0}};
    int used = 0;
    for (int a = 0; a < d; ++a) {
      t.n[a] = Exponent(d, r, a);
      used += t.n[a] > 0;
    }
    if (used > variables) continue;
    t.c = static_cast<double>((r * 7) % 11 - 5) / (1 + r % 4);
    p.push_back(t);
  }
  return p;
}

// Uneven knots, a different count on every axis.
std::vector<std::vector<double>> Knots(int d) {
  const std::vector<std::vector<double>> all = {
      {-1.5, -0.25, 0.5, 2.0},
      {0.0, 0.75, 1.0, 2.25, 3.0},
      {-2.0, -1.0, -0.6, 0.5, 0.8, 1.4, 2.0},
      {1.0, 1.5, 2.5, 2.75, 4.0, 4.5},
  };
  return std::vector<std::vector<double>>(all.begin(), all.begin() + d);
}

// Points inside cells, on first, interior and last knots, and outside the
// knot range below and above, mixed over the axes.
std::vector<std::vector<double>> Points(const std::vector<std::vector<double>>& knots) {
  std::vector<std::vector<double>> points;
  const int d = static_cast<int>(knots.size());
  for (int p = 0; p < 14; ++p) {
    std::vector<double> x(d);
    for (int a = 0; a < d; ++a) {
      const std::vector<double>& k = knots[a];
      const double first = k.front(), last = k.back();
      const double choices[7] = {first - 0.7, first, 0.3 * k[0] + 0.7 * k[1], k[1],
                                 0.5 * (k[k.size() - 2] + last), last, last + 0.6};
      x[a] = choices[(p * (a + 1) + a) % 7];
    }
    points.push_back(x);
  }
  return points;
}

// Checks value, gradient and Hessian against the polynomial; the Hessian's
// mirrored entries must be equal.
void ExpectReproduces(const Grid& g, const Polynomial& p, const std::vector<double>& x) {
  const int d = g.d;
  const Result r = Evaluate(g, x.data());
  auto check = [&](double got, const int order[4], const std::string& what) {
    const double exact = Derivative(p, d, order, x.data());
    const double scale = 1.0 + Derivative(p, d, order, x.data(), true);
    EXPECT_NEAR(got, exact, 1e-10 * scale) << what << " at point " << ::testing::PrintToString(x);
  };
  int order[4] = {0, 0, 0, 0};
  check(r.value, order, "value");
  for (int a = 0; a < d; ++a) {
    int o1[4] = {0, 0, 0, 0};
    o1[a] = 1;
    check(r.grad[a], o1, "gradient " + std::to_string(a));
    for (int b = a; b < d; ++b) {
      int o2[4] = {0, 0, 0, 0};
      ++o2[a];
      ++o2[b];
      check(r.hess[a * d + b], o2, "Hessian " + std::to_string(a) + std::to_string(b));
      EXPECT_EQ(r.hess[a * d + b], r.hess[b * d + a]);
    }
  }
}

class Evaluator : public ::testing::TestWithParam<int> {};

// Degree <= 3 per variable: every term in 2-D; in 3-D and 4-D terms of at
// most two variables, which the minimum-norm cells still reproduce.
TEST_P(Evaluator, ReproducesPolynomialsInsideAndOutside) {
  const int d = GetParam();
  const Polynomial p = MixedPolynomial(d, 2);
  const Grid g = MakeGrid(Knots(d), PolynomialData(p, d));
  for (const auto& x : Points(g.knots)) ExpectReproduces(g, p, x);
}

// Node values come back exactly; the second partials up to rounding. The
// node data are not smooth, so each node must be read from its own place.
TEST_P(Evaluator, NodeDataAtInteriorNodes) {
  const int d = GetParam();
  auto datum = [](int q, const double* x) {
    return 100.0 * q + std::sin(3.0 * x[0] + 5.0 * x[1] + 7.0 * x[2] * x[2] + x[3] * x[3] * x[3]);
  };
  auto padded = [&](int q, const double* x) {
    double full[4] = {0, 0, 0, 0};
    for (int a = 0; a < d; ++a) full[a] = x[a];
    return datum(q, full);
  };
  const Grid g = MakeGrid(Knots(d), padded);
  // Every node whose indices are interior (below the last knot).
  std::vector<int> index(d, 0);
  for (;;) {
    double x[4] = {0, 0, 0, 0};
    for (int a = 0; a < d; ++a) x[a] = g.knots[a][index[a]];
    const Result r = Evaluate(g, x);
    EXPECT_EQ(r.value, datum(0, x));
    for (int q = 1; q < Kinds(d); ++q) {
      int a, b;
      KindAxes(d, q, a, b);
      EXPECT_NEAR(r.hess[a * d + b], datum(q, x), 1e-11 * 100.0 * q);
    }
    int a = d - 1;
    while (a >= 0 && ++index[a] == static_cast<int>(g.knots[a].size()) - 1) index[a--] = 0;
    if (a < 0) break;
  }
}

// Node data that are one polynomial on the nodes of the last cell of an axis
// and another elsewhere: the last knot and beyond use the last cell, an
// interior knot the cell to its right, below the first knot the first cell.
TEST_P(Evaluator, CellOfEveryPointAlongEachAxis) {
  const int d = GetParam();
  const Polynomial high = MixedPolynomial(d, 2), low = {{2.0, {1, 0, 0, 0}}, {-1.0, {0, 0, 3, 0}}};
  for (int axis = 0; axis < d; ++axis) {
    const auto knots = Knots(d);
    const std::vector<double>& k = knots[axis];
    const double split = k[k.size() - 2];
    auto highData = PolynomialData(high, d), lowData = PolynomialData(low, d);
    const Grid g = MakeGrid(knots, [&](int q, const double* x) {
      return x[axis] >= split ? highData(q, x) : lowData(q, x);
    });
    std::vector<double> x(d);
    for (int a = 0; a < d; ++a) x[a] = 0.4 * knots[a][0] + 0.6 * knots[a][1];
    for (double along : {split, k.back(), k.back() + 1.3}) {
      x[axis] = along;
      ExpectReproduces(g, high, x);
    }
    for (double along : {k[0] - 0.9, k[0]}) {
      x[axis] = along;
      ExpectReproduces(g, low, x);
    }
  }
}

// Terms in three or more variables are not reproduced: the cell picks the
// minimum-norm polynomial among those that meet the data. A reproduced term
// would be off by rounding only (about 1e-15 here).
TEST(CellPolynomial, TermsOfThreeVariablesAreNotReproduced) {
  const std::vector<std::pair<int, Polynomial>> cases = {
      {3, {{1.0, {1, 1, 1, 0}}}},  // x y z
      {4, {{1.0, {1, 1, 1, 0}}}},  // w x y
      {4, {{1.0, {0, 1, 1, 1}}}},  // x y z
      {4, {{1.0, {1, 1, 1, 1}}}},  // w x y z
  };
  for (const auto& [d, p] : cases) {
    const Grid g = MakeGrid(Knots(d), PolynomialData(p, d));
    std::vector<double> x(d);
    for (int a = 0; a < d; ++a) x[a] = 0.5 * (g.knots[a][1] + g.knots[a][2]);
    const int value[4] = {0, 0, 0, 0};
    EXPECT_GT(std::fabs(Evaluate(g, x.data()).value - Derivative(p, d, value, x.data())), 1e-6)
        << d << "D";
  }
}

// More than 1024 nodes: node data come from the later blocks.
TEST_P(Evaluator, GridAcrossBlocks) {
  const int d = GetParam();
  std::vector<std::vector<double>> knots;
  const int sizes[3][4] = {{40, 30}, {12, 10, 11}, {7, 6, 4, 8}};
  for (int a = 0; a < d; ++a) {
    std::vector<double> k;
    for (int i = 0; i < sizes[d - 2][a]; ++i) k.push_back(i + 0.1 * i * i / sizes[d - 2][a]);
    knots.push_back(k);
  }
  const Polynomial p = MixedPolynomial(d, 2);
  const Grid g = MakeGrid(knots, PolynomialData(p, d));
  ASSERT_GT(g.nodes(), 1024);
  ASSERT_GE(g.data[0]->blockCount(), 2);
  // Beyond the far corner of the grid: every corner node lies beyond node 1024.
  std::vector<double> x(d);
  for (int a = 0; a < d; ++a) x[a] = knots[a].back() + 0.3;
  ExpectReproduces(g, p, x);
  for (int a = 0; a < d; ++a) x[a] = knots[a][knots[a].size() / 2];
  ExpectReproduces(g, p, x);
}

INSTANTIATE_TEST_SUITE_P(Dimensions, Evaluator, ::testing::Values(2, 3, 4),
                         [](const auto& info) { return std::to_string(info.param) + "D"; });

// Node numbering with every argument on an interior knot of its own axis:
// the value is f of that node, element (((iw-1) nx + ix-1) ny + iy-1) nz + iz.
TEST(GridWXYZ, ArgumentsLocatedOnTheirOwnAxes) {
  const auto knots = Knots(4);
  const int nx = 5, ny = 7, nz = 6;
  Grid g{4, knots, {}};
  for (int q = 0; q < 11; ++q) {
    auto v = std::make_unique<BlockVector>();
    for (int p = 1; p <= g.nodes(); ++p) v->set(p, q == 0 ? p : 0.0);
    v->count = static_cast<uint16_t>(g.nodes());
    g.data.push_back(std::move(v));
  }
  const int iw = 2, ix = 4, iy = 6, iz = 5;
  const double x[4] = {knots[0][iw - 1], knots[1][ix - 1], knots[2][iy - 1], knots[3][iz - 1]};
  EXPECT_EQ(Evaluate(g, x).value, (((iw - 1) * nx + (ix - 1)) * ny + (iy - 1)) * nz + iz);
}

// One 2-D evaluation against its computation as plainly as written
// (plain_forms.h). Same bits.
TEST(GridYZ, SameBitsAsThePlainComputation) {
  const std::vector<std::vector<double>> knots = {{0.0, 0.3, 1.1, 1.7}, {-1.0, -0.1, 0.7}};
  const Grid g = MakeGrid(knots, [](int q, const double* x) {
    return std::cos(1.0 + q + 2.3 * x[0] - 1.7 * x[1] * x[0]);
  });
  const double px = 0.77, py = -0.4;
  const Result r = Evaluate(g, std::vector<double>{px, py}.data());

  double out[6];
  plain::GridYZCellAsWritten(CoefficientTableYZ, knots[0].data(), knots[1].data(), 3,
                             {g.data[0].get(), g.data[1].get(), g.data[2].get(), g.data[3].get()},
                             2, 1, px, py, out);  // the cell [0.3, 1.1] x [-1.0, -0.1]
  EXPECT_EQ(r.value, out[0]);
  EXPECT_EQ(r.grad[0], out[1]);
  EXPECT_EQ(r.grad[1], out[2]);
  EXPECT_EQ(r.hess[0], out[3]);
  EXPECT_EQ(r.hess[1], out[4]);
  EXPECT_EQ(r.hess[2], out[4]);
  EXPECT_EQ(r.hess[3], out[5]);
}

}  // namespace
