// Cubic Shepard interpolation of scattered data: cell grid, neighbour search,
// setup and evaluation.
#include "scattered/toms790.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace tesk;

namespace {

struct Nodes {
  std::vector<double> x, y, f;
  int n() const { return static_cast<int>(x.size()); }
};

// The record is large; keep it off the stack. Fields that a routine must not
// write carry sentinels.
std::unique_ptr<ShepardData> NewRecord(int gridSide) {
  auto data = std::make_unique<ShepardData>();
  data->GridSide = gridSide;
  data->GridX0 = data->GridY0 = data->CellDX = data->CellDY = data->MaxRadius = -77;
  for (auto& row : data->CellHead) std::fill(std::begin(row), std::end(row), -5);
  std::fill(std::begin(data->NodeLink), std::end(data->NodeLink), -6);
  std::fill(std::begin(data->Radius), std::end(data->Radius), -7.0);
  for (auto& row : data->Coef) std::fill(std::begin(row), std::end(row), -8.0);
  return data;
}

int StoreGridSide(int n) { return static_cast<int>(std::floor(std::sqrt(n / 3.0))); }

// Setup with the parameters the store chooses.
int SetupAsStore(const Nodes& nodes, ShepardData& data) {
  const int n = nodes.n();
  data.GridSide = StoreGridSide(n);
  return ShepardSetup(n, nodes.x.data(), nodes.y.data(), nodes.f.data(), std::min(17, n - 1),
                      std::min(30, n - 1), data);
}

int Evaluate(const Nodes& nodes, const ShepardData& data, double px, double py,
             Derivatives<2>& r) {
  return ShepardEvaluate(px, py, nodes.n(), data, r);
}

// A full cubic with its exact derivatives and Taylor coefficients.
struct Cubic {
  double operator()(double x, double y) const {
    return 1 + 2 * x - 3 * y + 0.5 * x * x - x * y + 2 * y * y + 0.3 * x * x * x -
           0.2 * x * x * y + 0.7 * x * y * y - 0.4 * y * y * y;
  }
  double fx(double x, double y) const {
    return 2 + x - y + 0.9 * x * x - 0.4 * x * y + 0.7 * y * y;
  }
  double fy(double x, double y) const {
    return -3 - x + 4 * y - 0.2 * x * x + 1.4 * x * y - 1.2 * y * y;
  }
  double fxx(double x, double y) const { return 1 + 1.8 * x - 0.4 * y; }
  double fxy(double x, double y) const { return -1 - 0.4 * x + 1.4 * y; }
  double fyy(double x, double y) const { return 4 + 1.4 * x - 2.4 * y; }
};

// Smooth data that no nodal cubic reproduces.
double Wavy(double x, double y) { return std::sin(2 * x) * std::cos(3 * y) + x * y; }

template <class F>
void FillValues(Nodes& nodes, F fun) {
  nodes.f.resize(nodes.x.size());
  for (int k = 0; k < nodes.n(); ++k) nodes.f[k] = fun(nodes.x[k], nodes.y[k]);
}

Nodes RegularGrid(int nx, int ny, double h) {
  Nodes nodes;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      nodes.x.push_back(i * h);
      nodes.y.push_back(j * h);
    }
  }
  FillValues(nodes, Cubic());
  return nodes;
}

// Uniform in [0, scale]^2, reproducible.
double Uniform(std::mt19937& gen, double scale) { return (gen() + 0.5) / 4294967296.0 * scale; }

Nodes RandomNodes(int n, unsigned seed, double scale = 1) {
  std::mt19937 gen(seed);
  Nodes nodes;
  for (int k = 0; k < n; ++k) {
    nodes.x.push_back(Uniform(gen, scale));
    nodes.y.push_back(Uniform(gen, scale));
  }
  FillValues(nodes, Cubic());
  return nodes;
}

double SquaredDistance(const Nodes& nodes, int a, int b) {
  const double dx = nodes.x[a - 1] - nodes.x[b - 1];
  const double dy = nodes.y[a - 1] - nodes.y[b - 1];
  return dx * dx + dy * dy;
}

// ---------------------------------------------------------------------------
// Fit rows and plane rotations

TEST(FitRow, WeightsAndScalesTheEquation) {
  // dx = 3, dy = 4, d = 5, R = 10: weight (R - d) / (R d) = 0.1.
  double row[10];
  FitRow(1, 2, 10, 4, 6, 13, 2, 4, 8, 10, row);
  const double expected[10] = {27 * 0.8, 36 * 0.8, 48 * 0.8, 64 * 0.8, 9 * 0.4,
                               12 * 0.4, 16 * 0.4, 3 * 0.2,  4 * 0.2,  3 * 0.1};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(row[i], expected[i]) << "column " << i + 1;
}

TEST(FitRow, ZeroOutsideTheOpenDisc) {
  struct Case {
    double xi, yi, r;
  };
  const Case cases[] = {
      {1, 2, 10},  // the node itself
      {4, 6, 5},   // exactly on the fitting radius
      {4, 6, 4.9},
  };
  for (const Case& c : cases) {
    double row[10];
    std::fill(std::begin(row), std::end(row), 9.0);
    FitRow(1, 2, 10, c.xi, c.yi, 13, 1, 1, 1, c.r, row);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(row[i], 0) << "r " << c.r << " column " << i + 1;
  }
}

TEST(MakeRotation, ZeroesTheSecondComponent) {
  struct Case {
    double a, b;
  };
  const Case cases[] = {{3, 4},  {4, 3},      {-3, 4},      {4, -3},      {-4, 3},
                        {0, 2},  {2, 0},      {-2, 0},      {1e-200, 3e-200},
                        {5, 5},  {1e200, -1e200}};
  for (const Case& k : cases) {
    double a = k.a, b = k.b, c, s;
    MakeRotation(a, b, c, s);
    const double norm = std::hypot(k.a, k.b);
    // The norm takes the sign of the larger component (of b on a tie).
    const double sign = std::fabs(k.a) > std::fabs(k.b) ? k.a : k.b;
    EXPECT_NEAR(a, std::copysign(norm, sign), 1e-15 * norm) << k.a << " " << k.b;
    EXPECT_NEAR(c * c + s * s, 1, 1e-15);
    double x = k.a, y = k.b;
    ApplyRotation(1, c, s, &x, &y);
    EXPECT_NEAR(x, a, 1e-15 * norm);
    EXPECT_NEAR(y, 0, 1e-15 * norm);
  }
  double a = 3, b = 4, c, s;
  MakeRotation(a, b, c, s);
  EXPECT_DOUBLE_EQ(c, 0.6);
  EXPECT_DOUBLE_EQ(s, 0.8);
  EXPECT_DOUBLE_EQ(a, 5);
}

TEST(MakeRotation, BothZeroIsTheIdentity) {
  double a = 0, b = 0, c = 7, s = 7;
  MakeRotation(a, b, c, s);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST(ApplyRotation, RotatesEveryPairFromItsOldValues) {
  double x[3] = {1, 0, 2}, y[3] = {0, 1, -1};
  ApplyRotation(3, 0.6, 0.8, x, y);
  const double ex[3] = {0.6, 0.8, 0.4}, ey[3] = {-0.8, 0.6, -2.2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(x[i], ex[i]);
    EXPECT_DOUBLE_EQ(y[i], ey[i]);
  }
}

// ---------------------------------------------------------------------------
// Cell grid

// Every node sits exactly once in the list of its cell (column and row by
// truncation, the largest coordinate in the last column or row); lists are
// ascending, start at the head and end with a self-link.
void ExpectCellLists(const Nodes& nodes, const ShepardData& data) {
  const int side = data.GridSide;
  std::vector<int> seen(nodes.n() + 1, 0);
  for (int i = 1; i <= side; ++i) {
    for (int j = 1; j <= side; ++j) {
      std::vector<int> expected;
      for (int k = 1; k <= nodes.n(); ++k) {
        const int ci = std::min(side, 1 + static_cast<int>((nodes.x[k - 1] - data.GridX0) /
                                                           data.CellDX));
        const int cj = std::min(side, 1 + static_cast<int>((nodes.y[k - 1] - data.GridY0) /
                                                           data.CellDY));
        if (ci == i && cj == j) expected.push_back(k);
      }
      std::vector<int> walked;
      for (int k = data.CellHead[i - 1][j - 1]; k != 0;) {
        ASSERT_GE(k, 1);
        ASSERT_LE(k, nodes.n());
        ASSERT_LE(walked.size(), expected.size()) << "cell " << i << "," << j;
        walked.push_back(k);
        ++seen[k];
        const int next = data.NodeLink[k - 1];
        ASSERT_NE(next, 0);
        k = next == k ? 0 : next;
      }
      EXPECT_EQ(walked, expected) << "cell " << i << "," << j;
    }
  }
  for (int k = 1; k <= nodes.n(); ++k) EXPECT_EQ(seen[k], 1) << "node " << k;
}

TEST(BuildCellGrid, ListsEveryNodeInItsCell) {
  // A 4 x 4 lattice in scrambled order, so list order is not input order.
  Nodes nodes;
  const int order[16] = {5, 14, 0, 11, 3, 8, 15, 1, 10, 6, 13, 2, 9, 4, 12, 7};
  for (int p : order) {
    nodes.x.push_back(p % 4);
    nodes.y.push_back(p / 4);
  }
  for (int side : {1, 2, 3, 4}) {
    auto data = NewRecord(side);
    ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *data), 0);
    EXPECT_EQ(data->GridX0, 0);
    EXPECT_EQ(data->GridY0, 0);
    EXPECT_EQ(data->CellDX, 3.0 / side);
    EXPECT_EQ(data->CellDY, 3.0 / side);
    ExpectCellLists(nodes, *data);
  }
  // Side 4 (cells 0.75 wide): the node at (3, 3), node 7, falls into the last
  // column and row, alone, so it links to itself.
  auto data = NewRecord(4);
  ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *data), 0);
  EXPECT_EQ(data->CellHead[3][3], 7);
  EXPECT_EQ(data->NodeLink[6], 7);
  // With one cell every node is in one ascending list.
  data = NewRecord(1);
  ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *data), 0);
  EXPECT_EQ(data->CellHead[0][0], 1);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(data->NodeLink[k - 1], k + 1);
  EXPECT_EQ(data->NodeLink[15], 16);
}

TEST(BuildCellGrid, RandomNodesOnTheLargestTable) {
  const Nodes nodes = RandomNodes(KnotCapacity, 11);
  auto data = NewRecord(MaxGridSide);
  ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *data), 0);
  ExpectCellLists(nodes, *data);
}

TEST(BuildCellGrid, RejectsCountsAndSidesTheRecordCannotHold) {
  const Nodes nodes = RandomNodes(KnotCapacity + 1, 3);
  struct Case {
    int n, side;
  };
  const Case cases[] = {{1, 1},  {0, 1},  {-4, 1}, {10, 0}, {10, -1},
                        {10, MaxGridSide + 1}, {KnotCapacity + 1, MaxGridSide}};
  for (const Case& c : cases) {
    auto data = NewRecord(c.side);
    EXPECT_EQ(BuildCellGrid(c.n, nodes.x.data(), nodes.y.data(), *data), 1)
        << c.n << " " << c.side;
    EXPECT_EQ(data->GridX0, -77);
    EXPECT_EQ(data->CellDX, -77);
    EXPECT_EQ(data->CellHead[0][0], -5);
    EXPECT_EQ(data->NodeLink[0], -6);
  }
}

TEST(BuildCellGrid, ZeroCellWidthOrHeight) {
  Nodes column, row;
  for (int k = 0; k < 10; ++k) {
    column.x.push_back(2);
    column.y.push_back(k);
    row.x.push_back(k);
    row.y.push_back(-1);
  }
  auto data = NewRecord(2);
  EXPECT_EQ(BuildCellGrid(10, column.x.data(), column.y.data(), *data), 2);
  EXPECT_EQ(data->GridX0, 2);
  EXPECT_EQ(data->GridY0, 0);
  EXPECT_EQ(data->CellDX, 0);
  EXPECT_EQ(data->CellDY, 4.5);
  EXPECT_EQ(data->CellHead[0][0], -5);
  EXPECT_EQ(data->NodeLink[0], -6);
  data = NewRecord(2);
  EXPECT_EQ(BuildCellGrid(10, row.x.data(), row.y.data(), *data), 2);
  EXPECT_EQ(data->CellDX, 4.5);
  EXPECT_EQ(data->CellDY, 0);
  EXPECT_EQ(data->CellHead[0][0], -5);
}

// ---------------------------------------------------------------------------
// Nearest unmarked node

TEST(NearestUnmarkedNode, EqualDistancesInEncounterOrder) {
  // Four nodes at distance 1 and four corners at distance sqrt(2) from (1, 1),
  // on 2 x 2 cells of side 1; (1, 1) lies in cell (2, 2), which holds nodes
  // 3, 4 and 8. Encounter order: that cell first, then the next layer with
  // rows ascending and columns ascending inside a row.
  const Nodes nodes{{0, 1, 2, 1, 0, 2, 0, 2}, {1, 0, 1, 2, 0, 0, 2, 2}, {}};
  auto data = NewRecord(2);
  ASSERT_EQ(BuildCellGrid(8, nodes.x.data(), nodes.y.data(), *data), 0);
  const int expected[8] = {3, 4, 2, 1, 8, 5, 6, 7};
  for (int call = 0; call < 8; ++call) {
    double dsq = -1;
    EXPECT_EQ(NearestUnmarkedNode(1, 1, nodes.x.data(), nodes.y.data(), *data, dsq),
              expected[call])
        << "call " << call + 1;
    EXPECT_EQ(dsq, call < 4 ? 1 : 2);
  }
  for (int k = 0; k < 8; ++k) EXPECT_LT(data->NodeLink[k], 0) << "node " << k + 1;
  // Every node marked: nothing found and nothing changed.
  int links[8];
  std::copy(data->NodeLink, data->NodeLink + 8, links);
  double dsq = -1;
  EXPECT_EQ(NearestUnmarkedNode(1, 1, nodes.x.data(), nodes.y.data(), *data, dsq), 0);
  EXPECT_EQ(dsq, 0);
  EXPECT_TRUE(std::equal(links, links + 8, data->NodeLink));
}

TEST(NearestUnmarkedNode, FindsNodesInOrderOfDistance) {
  struct Case {
    double scale;
    int side;
    std::vector<std::pair<double, double>> points;
  };
  const Case cases[] = {
      {1, 8, {{0.5, 0.5}, {0.03, 0.97}, {1, 1}, {-3, 0.4}, {2, -5}}},
      {1, 1, {{0.25, 0.75}}},
      // Tiny cells against points at the entry limit.
      {1e-9, MaxGridSide, {{1e12, 1e12}, {-1e12, 5e-10}, {5e-10, -1e12}, {-1e12, -1e12}}},
  };
  for (const Case& c : cases) {
    const Nodes nodes = RandomNodes(200, 5, c.scale);
    auto data = NewRecord(c.side);
    ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *data), 0);
    for (const auto& [px, py] : c.points) {
      std::vector<double> sorted;
      for (int k = 0; k < nodes.n(); ++k) {
        const double dx = nodes.x[k] - px, dy = nodes.y[k] - py;
        sorted.push_back(dx * dx + dy * dy);
      }
      std::sort(sorted.begin(), sorted.end());
      std::vector<int> found;
      for (int call = 0; call < nodes.n(); ++call) {
        double dsq = -1;
        const int k = NearestUnmarkedNode(px, py, nodes.x.data(), nodes.y.data(), *data, dsq);
        ASSERT_GE(k, 1) << px << " " << py << " call " << call + 1;
        const double dx = nodes.x[k - 1] - px, dy = nodes.y[k - 1] - py;
        EXPECT_EQ(dsq, dx * dx + dy * dy);
        EXPECT_EQ(dsq, sorted[call]) << px << " " << py << " call " << call + 1;
        found.push_back(k);
      }
      double dsq = -1;
      EXPECT_EQ(NearestUnmarkedNode(px, py, nodes.x.data(), nodes.y.data(), *data, dsq), 0);
      EXPECT_EQ(dsq, 0);
      // Unmark for the next point.
      for (int k : found) data->NodeLink[k - 1] = -data->NodeLink[k - 1];
    }
    ExpectCellLists(nodes, *data);
  }
}

TEST(NearestUnmarkedNode, NothingOnAnInvalidGrid) {
  const Nodes nodes = RandomNodes(20, 1);
  auto valid = NewRecord(2);
  ASSERT_EQ(BuildCellGrid(20, nodes.x.data(), nodes.y.data(), *valid), 0);
  auto data = std::make_unique<ShepardData>();
  for (int variant = 0; variant < 5; ++variant) {
    *data = *valid;
    switch (variant) {
      case 0: data->GridSide = 0; break;
      case 1: data->GridSide = MaxGridSide + 1; break;
      case 2: data->CellDX = 0; break;
      case 3: data->CellDX = -1; break;
      default: data->CellDY = 0; break;
    }
    double dsq = -1;
    EXPECT_EQ(NearestUnmarkedNode(0.5, 0.5, nodes.x.data(), nodes.y.data(), *data, dsq), 0)
        << "variant " << variant;
    EXPECT_EQ(dsq, 0);
    EXPECT_TRUE(std::equal(valid->NodeLink, valid->NodeLink + 20, data->NodeLink));
  }
}

// ---------------------------------------------------------------------------
// Setup

TEST(ShepardSetup, ParameterChecks) {
  const Nodes nodes = RandomNodes(KnotCapacity + 1, 9);
  struct Case {
    int n, fit, weight, side;
  };
  const Case cases[] = {
      {10, 8, 9, 1},                  // fewer than 9 fitting neighbours
      {10, 9, 0, 1},                  // no weighting neighbour
      {10, 10, 9, 1},                 // more than N - 1
      {10, 9, 10, 1},
      {60, 41, 30, 4},                // more than 40
      {9, 9, 8, 1},                   // too few nodes for 9 neighbours
      {1, 9, 9, 1},
      {-3, 9, 9, 1},
      {10, 9, 9, 0},
      {10, 9, 9, MaxGridSide + 1},    // beyond the cell table
      {KnotCapacity + 1, 17, 30, MaxGridSide},
  };
  for (const Case& c : cases) {
    auto data = NewRecord(c.side);
    EXPECT_EQ(ShepardSetup(c.n, nodes.x.data(), nodes.y.data(), nodes.f.data(), c.fit, c.weight,
                           *data),
              1)
        << c.n << " " << c.fit << " " << c.weight << " " << c.side;
    EXPECT_EQ(data->GridX0, -77);
    EXPECT_EQ(data->MaxRadius, -77);
    EXPECT_EQ(data->CellHead[0][0], -5);
    EXPECT_EQ(data->NodeLink[0], -6);
    EXPECT_EQ(data->Radius[0], -7);
    EXPECT_EQ(data->Coef[0][0], -8);
  }
}

TEST(ShepardSetup, DuplicateNodes) {
  struct Case {
    int n, original, copy;
  };
  const Case cases[] = {{10, 1, 2}, {10, 1, 10}, {40, 7, 3}, {40, 40, 39}, {200, 150, 20}};
  for (const Case& c : cases) {
    Nodes nodes = RandomNodes(c.n, 21);
    nodes.x[c.copy - 1] = nodes.x[c.original - 1];
    nodes.y[c.copy - 1] = nodes.y[c.original - 1];
    nodes.f[c.copy - 1] = nodes.f[c.original - 1] + 1;
    auto data = NewRecord(0);
    EXPECT_EQ(SetupAsStore(nodes, *data), 2) << c.n << " " << c.original << " " << c.copy;
    // The grid origin, cell size and largest radius are left as they were.
    EXPECT_EQ(data->GridX0, -77);
    EXPECT_EQ(data->CellDY, -77);
    EXPECT_EQ(data->MaxRadius, -77);
  }
}

TEST(ShepardSetup, CollinearNodes) {
  // Slanted lines fail after damping; axis-parallel ones already in the grid.
  struct Case {
    int n;
    double slopeX, slopeY;  // node k at (x0 + slopeX t, y0 + slopeY t)
  };
  const Case cases[] = {{10, 1, 2},  {25, 1, -0.5}, {60, 3, 1}, {300, 1, 1},
                        {10, 0, 1},  {60, 0, 1},    {10, 1, 0}, {300, 1, 0}};
  for (const Case& c : cases) {
    std::mt19937 gen(c.n);
    Nodes nodes;
    for (int k = 0; k < c.n; ++k) {
      const double t = Uniform(gen, 10);
      nodes.x.push_back(0.25 + c.slopeX * t);
      nodes.y.push_back(-1.5 + c.slopeY * t);
    }
    FillValues(nodes, Wavy);
    auto data = NewRecord(0);
    EXPECT_EQ(SetupAsStore(nodes, *data), 3) << c.n << " " << c.slopeX << " " << c.slopeY;
    EXPECT_EQ(data->GridX0, *std::min_element(nodes.x.begin(), nodes.x.end()));
    EXPECT_EQ(data->GridY0, *std::min_element(nodes.y.begin(), nodes.y.end()));
    EXPECT_EQ(c.slopeX == 0, data->CellDX == 0);
    EXPECT_EQ(c.slopeY == 0, data->CellDY == 0);
    EXPECT_EQ(data->MaxRadius, -77);
  }
}

// Radius(K): the distance of the first neighbour beyond the WeightNeighbours
// nearest that is farther (relative squared distance change >= 1e-5) than the
// one before it, or sqrt(1.1) times the farthest of the first MaxNeighbours.
double ExpectedRadius(const Nodes& nodes, int k) {
  std::vector<double> s{0};
  for (int j = 1; j <= nodes.n(); ++j) {
    if (j != k) s.push_back(SquaredDistance(nodes, j, k));
  }
  std::sort(s.begin(), s.end());
  const int maxNeighbours = std::min(40, nodes.n() - 1);
  const int weight = std::min(30, nodes.n() - 1);
  for (int m = weight + 1; m <= maxNeighbours; ++m) {
    if ((s[m] - s[m - 1]) / s[m] >= 1e-5) return std::sqrt(s[m]);
  }
  return std::sqrt(1.1 * s[maxNeighbours]);
}

// A regular grid moved by relative amounts of about 1e-7: distances that were
// equal now differ by less than the equal-distance tolerance.
Nodes JitteredGrid(int nx, int ny, double h) {
  Nodes nodes = RegularGrid(nx, ny, h);
  std::mt19937 gen(17);
  for (int k = 0; k < nodes.n(); ++k) {
    nodes.x[k] += Uniform(gen, 1e-7 * h);
    nodes.y[k] += Uniform(gen, 1e-7 * h);
  }
  FillValues(nodes, Cubic());
  return nodes;
}

TEST(ShepardSetup, RadiiFollowTheNeighbourOrder) {
  const Nodes sets[] = {RandomNodes(10, 1),     RandomNodes(18, 2),     RandomNodes(25, 3),
                        RandomNodes(31, 4),     RandomNodes(32, 5),     RandomNodes(150, 6),
                        RegularGrid(6, 6, 1),   RegularGrid(8, 8, 0.5), RegularGrid(13, 9, 0.1),
                        JitteredGrid(8, 8, 0.5), JitteredGrid(13, 9, 0.1)};
  for (const Nodes& nodes : sets) {
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0) << nodes.n();
    double largest = 0;
    for (int k = 1; k <= nodes.n(); ++k) {
      EXPECT_EQ(data->Radius[k - 1], ExpectedRadius(nodes, k)) << nodes.n() << " node " << k;
      largest = std::max(largest, data->Radius[k - 1]);
    }
    EXPECT_EQ(data->MaxRadius, largest);
    // The grid is that of the nodes, with every mark taken off again.
    auto grid = NewRecord(data->GridSide);
    ASSERT_EQ(BuildCellGrid(nodes.n(), nodes.x.data(), nodes.y.data(), *grid), 0);
    EXPECT_EQ(data->GridX0, grid->GridX0);
    EXPECT_EQ(data->GridY0, grid->GridY0);
    EXPECT_EQ(data->CellDX, grid->CellDX);
    EXPECT_EQ(data->CellDY, grid->CellDY);
    EXPECT_TRUE(std::equal(grid->NodeLink, grid->NodeLink + nodes.n(), data->NodeLink));
  }
}

// Nodal function monomials in the order of Coef.
std::array<long double, 9> Monomials(long double dx, long double dy) {
  return {dx * dx * dx, dx * dx * dy, dx * dy * dy, dy * dy * dy, dx * dx, dx * dy, dy * dy,
          dx, dy};
}

// Cholesky of the Gram matrix of rows: the magnitudes of the diagonal of any
// triangular factor Q R of the same rows (0 where the rows are rank deficient).
std::array<long double, 9> FactorDiagonal(const std::vector<std::array<long double, 9>>& rows) {
  long double g[9][9] = {};
  for (const auto& r : rows) {
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) g[i][j] += r[i] * r[j];
    }
  }
  std::array<long double, 9> diag{};
  for (int j = 0; j < 9; ++j) {
    long double p = g[j][j];
    for (int m = 0; m < j; ++m) p -= g[j][m] * g[j][m];
    diag[j] = p > 0 ? std::sqrt(p) : 0;
    for (int i = j + 1; i < 9; ++i) {
      long double v = g[i][j];
      for (int m = 0; m < j; ++m) v -= g[i][m] * g[j][m];
      g[i][j] = diag[j] > 0 ? v / diag[j] : 0;
    }
  }
  return diag;
}

struct Equation {
  int node;
  double radius;  // fitting radius the equation was built with
};

// The nodal cubic of node k that minimises
//   sum over equations of (w (C_k(node) - f(node)))^2, w = (R - d) / (R d),
// plus sum over the cubic coefficients of (damping * a_j)^2: normal equations
// in long double with equilibrated columns, solved by Gaussian elimination.
std::array<double, 9> WeightedFit(const Nodes& nodes, int k, const std::vector<Equation>& eqs,
                                  long double damping) {
  std::vector<std::array<long double, 10>> rows;
  for (const Equation& e : eqs) {
    const long double dx = nodes.x[e.node - 1] - nodes.x[k - 1];
    const long double dy = nodes.y[e.node - 1] - nodes.y[k - 1];
    const long double d = std::sqrt(dx * dx + dy * dy), r = e.radius;
    const long double w = (r - d) / (r * d);
    const auto m = Monomials(dx, dy);
    std::array<long double, 10> row;
    for (int j = 0; j < 9; ++j) row[j] = w * m[j];
    row[9] = w * (static_cast<long double>(nodes.f[e.node - 1]) - nodes.f[k - 1]);
    rows.push_back(row);
  }
  for (int j = 0; j < 4 && damping > 0; ++j) {
    std::array<long double, 10> row{};
    row[j] = damping;
    rows.push_back(row);
  }
  long double scale[9];
  for (int j = 0; j < 9; ++j) {
    scale[j] = 0;
    for (const auto& r : rows) scale[j] += r[j] * r[j];
    scale[j] = std::sqrt(scale[j]);
  }
  long double a[9][10] = {};
  for (const auto& r : rows) {
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) a[i][j] += r[i] / scale[i] * r[j] / scale[j];
      a[i][9] += r[i] / scale[i] * r[9];
    }
  }
  for (int c = 0; c < 9; ++c) {
    int pivot = c;
    for (int i = c + 1; i < 9; ++i) {
      if (std::fabs(a[i][c]) > std::fabs(a[pivot][c])) pivot = i;
    }
    std::swap(a[c], a[pivot]);
    for (int i = c + 1; i < 9; ++i) {
      const long double q = a[i][c] / a[c][c];
      for (int j = c; j < 10; ++j) a[i][j] -= q * a[c][j];
    }
  }
  std::array<double, 9> coef;
  long double u[9];
  for (int i = 8; i >= 0; --i) {
    long double t = a[i][9];
    for (int j = i + 1; j < 9; ++j) t -= a[i][j] * u[j];
    u[i] = t / a[i][i];
    coef[i] = static_cast<double>(u[i] / scale[i]);
  }
  return coef;
}

// Neighbours of node k by distance, nearest first (the sets below have no
// equal distances).
std::vector<int> NeighboursByDistance(const Nodes& nodes, int k) {
  std::vector<int> order;
  for (int j = 1; j <= nodes.n(); ++j) {
    if (j != k) order.push_back(j);
  }
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return SquaredDistance(nodes, a, k) < SquaredDistance(nodes, b, k);
  });
  return order;
}

void ExpectCoefficients(const ShepardData& data, int k, const std::array<double, 9>& expected) {
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(data.Coef[i][k - 1], expected[i], 1e-9 * (1 + std::fabs(expected[i])))
        << "node " << k << " Coef " << i + 1;
  }
}

TEST(ShepardSetup, IllConditionedFitWidensTheRadius) {
  // Node 1 at the origin; its 17 nearest neighbours lie on the x axis, so
  // their fit is rank deficient; beyond them a spiral of nodes. The sixth
  // spiral node makes the system regular, the eighth well enough conditioned,
  // so the last equations are not fitted exactly and their weights matter.
  Nodes nodes{{0}, {0}, {}};
  for (int i = 1; i <= 17; ++i) {
    nodes.x.push_back((i % 2 ? 1 : -1) * (0.1 + 0.05 * i + 0.003 * i * i));
    nodes.y.push_back(0);
  }
  for (int j = 0; j < 12; ++j) {
    const double r = 2 + 0.35 * j, angle = 0.3 + 2 * std::acos(-1.0) * j / 12;
    nodes.x.push_back(r * std::cos(angle));
    nodes.y.push_back(r * std::sin(angle));
  }
  FillValues(nodes, Wavy);
  auto data = NewRecord(StoreGridSide(nodes.n()));
  // FitNeighbours = WeightNeighbours = 17: the search stops right after the
  // first neighbour beyond the fitted ones, so the radius then grows one
  // neighbour at a time.
  ASSERT_EQ(ShepardSetup(nodes.n(), nodes.x.data(), nodes.y.data(), nodes.f.data(), 17, 17,
                         *data),
            0);

  const std::vector<int> near = NeighboursByDistance(nodes, 1);
  const auto dist = [&](int i) { return std::sqrt(SquaredDistance(nodes, near[i - 1], 1)); };
  long double sum = 0;
  for (int i = 1; i <= 17; ++i) sum += SquaredDistance(nodes, near[i - 1], 1);
  const long double sfs = 17 / sum, sf = std::sqrt(sfs);
  const long double colScale[9] = {sf * sfs, sf * sfs, sf * sfs, sf * sfs, sfs, sfs, sfs, sf, sf};
  // Equations 1..17 are built with the radius of neighbour 18; every later
  // equation i with that of neighbour i + 1, the radius in force when it came.
  // Equations are added while the smallest pivot of the scaled system times
  // the radius stays below 0.01.
  std::vector<Equation> eqs;
  std::vector<std::array<long double, 9>> scaledRows;
  for (int i = 1; i <= 28; ++i) {
    eqs.push_back({near[i - 1], i <= 17 ? dist(18) : dist(i + 1)});
    const long double dx = nodes.x[near[i - 1] - 1], dy = nodes.y[near[i - 1] - 1];
    const long double d = std::sqrt(dx * dx + dy * dy), r = eqs.back().radius;
    auto m = Monomials(dx, dy);
    for (int j = 0; j < 9; ++j) m[j] *= (r - d) / (r * d) * colScale[j];
    scaledRows.push_back(m);
    if (i < 17) continue;
    const auto diag = FactorDiagonal(scaledRows);
    const long double test = *std::min_element(diag.begin(), diag.end()) * r;
    ASSERT_GT(std::fabs(test - 0.01), 0.002) << "equations " << i;  // a clear decision
    if (test >= 0.01) break;
  }
  ASSERT_EQ(eqs.size(), 25u);
  ExpectCoefficients(*data, 1, WeightedFit(nodes, 1, eqs, 0));
}

TEST(ShepardSetup, DampedFit) {
  // Ten nodes, six of them with node 1 on the x axis: with all nine
  // neighbours the cubic terms stay undetermined, so they are damped.
  const Nodes base{{0, 0.31, -0.42, 0.55, -0.67, 0.79, -0.93, 0.2, -0.35, 0.6},
                   {0, 0, 0, 0, 0, 0, 0, 0.5, 0.7, -0.8},
                   {}};
  Nodes nodes = base;
  FillValues(nodes, Wavy);
  auto data = NewRecord(0);
  ASSERT_EQ(SetupAsStore(nodes, *data), 0);

  long double sum = 0, farthest = 0;
  std::vector<Equation> eqs;
  for (int j = 2; j <= 10; ++j) {
    sum += SquaredDistance(nodes, j, 1);
    farthest = std::max<long double>(farthest, SquaredDistance(nodes, j, 1));
  }
  // All nine neighbours, radius sqrt(1.1) times the farthest; damping rows
  // 1 / R on the cubic coefficients scaled by sf^3, sf^2 = 9 / sum of d^2.
  const double rc = std::sqrt(1.1 * static_cast<double>(farthest));
  for (int j = 2; j <= 10; ++j) eqs.push_back({j, rc});
  const long double sfs = 9 / sum, sfc = std::sqrt(sfs) * sfs;
  ExpectCoefficients(*data, 1, WeightedFit(nodes, 1, eqs, 1 / (rc * sfc)));
}

// ---------------------------------------------------------------------------
// Reproduction of a cubic

// Every nodal function equals the Taylor expansion of the cubic at its node.
// Rounding in a coefficient of degree m grows like 1 / h^m with the node
// spacing h.
void ExpectCubicReproduced(const Nodes& nodes, const ShepardData& data, double h) {
  const Cubic g;
  const int degree[9] = {3, 3, 3, 3, 2, 2, 2, 1, 1};
  for (int k = 1; k <= nodes.n(); ++k) {
    const double x = nodes.x[k - 1], y = nodes.y[k - 1];
    const double expected[9] = {0.3,           -0.2,          0.7,           -0.4,
                                g.fxx(x, y) / 2, g.fxy(x, y), g.fyy(x, y) / 2, g.fx(x, y),
                                g.fy(x, y)};
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(data.Coef[i][k - 1], expected[i], 1e-10 / std::pow(h, degree[i]))
          << "node " << k << " Coef " << i + 1;
    }
  }
}

// The blend of nodal functions that all equal the cubic is the cubic, with
// all its derivatives. Near a node the derivative formulas cancel terms of
// size |f| / d^m (d the distance to the nearest node), so rounding scales so.
void ExpectBlendIsCubic(const Nodes& nodes, const ShepardData& data, double px, double py) {
  const Cubic g;
  Derivatives<2> r;
  ASSERT_EQ(Evaluate(nodes, data, px, py, r), 0) << px << " " << py;
  double dmin = INFINITY;
  for (int k = 0; k < nodes.n(); ++k) {
    dmin = std::min(dmin, std::hypot(px - nodes.x[k], py - nodes.y[k]));
  }
  const double tol0 = 1e-11 * (1 + std::fabs(g(px, py)));
  const double tol1 = tol0 * (1 + 1 / dmin), tol2 = tol1 * (1 + 1 / dmin);
  EXPECT_NEAR(r.value, g(px, py), tol0) << px << " " << py;
  EXPECT_NEAR(r.grad[0], g.fx(px, py), tol1) << px << " " << py;
  EXPECT_NEAR(r.grad[1], g.fy(px, py), tol1) << px << " " << py;
  EXPECT_NEAR(r.hess[0], g.fxx(px, py), tol2) << px << " " << py;
  EXPECT_NEAR(r.hess[1], g.fxy(px, py), tol2) << px << " " << py;
  EXPECT_NEAR(r.hess[3], g.fyy(px, py), tol2) << px << " " << py;
  EXPECT_EQ(r.hess[2], r.hess[1]);
}

// The walk order the evaluation reads: every cell's list in turn, rows of
// cells ascending and in each the cells ascending, each node's data copied
// from the setup's arrays, and the squared distance from which the root
// reaches the radius exactly (on nodes of every scale, where the squares of
// the radii are subnormal, or nearly overflow).
TEST(ShepardSetup, WalkOrderOfTheCells) {
  int prepared = 0;
  for (const double scale : {1.0, 1e-160, 1e-3, 1e150}) {
    for (const int n : {10, 150, KnotCapacity}) {
      const Nodes nodes = RandomNodes(n, 11 + n, scale);
      auto data = NewRecord(0);
      if (SetupAsStore(nodes, *data) != 0) continue;
      ++prepared;
      int p = 0;
      for (int j = 1; j <= MaxGridSide; ++j)
        for (int i = 1; i <= MaxGridSide; ++i) {
          const int c = (j - 1) * MaxGridSide + i - 1;
          ASSERT_EQ(data->WalkFirst[c], p) << "cell " << i << ", " << j;
          if (i > data->GridSide || j > data->GridSide) continue;
          for (int k = data->CellHead[i - 1][j - 1]; k != 0; ++p) {
            const ShepardNode& node = data->Walk[p];
            const double r = data->Radius[k - 1], reach = data->WalkReach[p];
            // Bits: the cubic's values overflow to NaN on the widest scale.
            const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
            EXPECT_TRUE(same(data->WalkX[p], nodes.x[k - 1]));
            EXPECT_TRUE(same(data->WalkY[p], nodes.y[k - 1]));
            EXPECT_TRUE(same(node.x, nodes.x[k - 1]));
            EXPECT_TRUE(same(node.y, nodes.y[k - 1]));
            EXPECT_TRUE(same(node.f, nodes.f[k - 1]));
            EXPECT_TRUE(same(node.radius, r));
            EXPECT_TRUE(same(node.inverseRadius, 1 / r));
            for (int a = 0; a < 9; ++a) EXPECT_TRUE(same(node.coef[a], data->Coef[a][k - 1]));
            EXPECT_GE(std::sqrt(reach), r) << scale << " node " << k;
            EXPECT_LT(std::sqrt(std::nextafter(reach, 0.0)), r) << scale << " node " << k;
            const int next = data->NodeLink[k - 1];
            k = next == k ? 0 : next;
          }
        }
      EXPECT_EQ(p, n);
      EXPECT_EQ(data->WalkFirst[MaxGridSide * MaxGridSide], n);
    }
  }
  EXPECT_GE(prepared, 9);
}

TEST(ShepardCubic, ReproducedOnARegularGrid) {
  struct Case {
    int nx, ny;
    double h;
  };
  const Case cases[] = {{4, 4, 1}, {6, 6, 0.6}, {12, 9, 0.3}};
  for (const Case& c : cases) {
    const Nodes nodes = RegularGrid(c.nx, c.ny, c.h);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    ExpectCubicReproduced(nodes, *data, c.h);
    // Between the nodes, in every cell of the lattice and on its edges.
    for (int i = 0; i < 2 * (c.nx - 1); ++i) {
      for (int j = 0; j < 2 * (c.ny - 1); ++j) {
        ExpectBlendIsCubic(nodes, *data, (i + 0.5) * c.h / 2, (j + 0.3) * c.h / 2);
      }
    }
  }
}

TEST(ShepardCubic, ReproducedOnIrregularNodes) {
  // (Ten random nodes leave some node with nine equations too ill-conditioned
  // for an undamped fit, so the smallest set here has twelve.)
  for (int n : {12, 20, 45, 120}) {
    const Nodes nodes = RandomNodes(n, 100 + n, 3);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    ExpectCubicReproduced(nodes, *data, 3 / std::sqrt(n));
    std::mt19937 gen(n);
    for (int p = 0; p < 100; ++p) {
      // The unit square inside [0, 3]^2 is covered by radii for every set.
      ExpectBlendIsCubic(nodes, *data, 1 + Uniform(gen, 1), 1 + Uniform(gen, 1));
    }
  }
}

TEST(ShepardCubic, LargeNodeSets) {
  // Beyond 146 nodes the grid has more than 6 x 6 cells; 1024 nodes use the
  // whole 18 x 18 table.
  for (int n : {147, 300, 600, KnotCapacity}) {
    const Nodes nodes = RandomNodes(n, n, 2);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0) << n;
    EXPECT_EQ(data->GridSide, StoreGridSide(n));
    ExpectCubicReproduced(nodes, *data, 2 / std::sqrt(n));
    std::mt19937 gen(n + 1);
    for (int p = 0; p < 200; ++p) {
      ExpectBlendIsCubic(nodes, *data, 0.1 + Uniform(gen, 1.8), 0.1 + Uniform(gen, 1.8));
    }
  }
}

// ---------------------------------------------------------------------------
// Evaluation of non-polynomial data

class ShepardWavy : public ::testing::Test {
 protected:
  void SetUp() override {
    nodes = RandomNodes(150, 77);
    FillValues(nodes, Wavy);
    data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
  }
  Derivatives<2> At(double px, double py) const {
    Derivatives<2> r;
    EXPECT_EQ(Evaluate(nodes, *data, px, py, r), 0) << px << " " << py;
    return r;
  }
  Nodes nodes;
  std::unique_ptr<ShepardData> data;
};

TEST_F(ShepardWavy, NodesGiveTheirOwnNodalFunction) {
  for (int k = 1; k <= nodes.n(); ++k) {
    const Derivatives<2> r = At(nodes.x[k - 1], nodes.y[k - 1]);
    EXPECT_EQ(r.value, nodes.f[k - 1]) << "node " << k;
    EXPECT_EQ(r.grad[0], data->Coef[7][k - 1]);
    EXPECT_EQ(r.grad[1], data->Coef[8][k - 1]);
    EXPECT_EQ(r.hess[0], 2 * data->Coef[4][k - 1]);
    EXPECT_EQ(r.hess[1], data->Coef[5][k - 1]);
    EXPECT_EQ(r.hess[3], 2 * data->Coef[6][k - 1]);
    EXPECT_EQ(r.hess[2], r.hess[1]);
  }
}

// The blend recomputed plainly over all nodes, without the cell grid.
double PlainBlend(const Nodes& nodes, const ShepardData& data, double px, double py) {
  double sw = 0, swc = 0;
  for (int k = 0; k < nodes.n(); ++k) {
    const double dx = px - nodes.x[k], dy = py - nodes.y[k];
    const double d = std::hypot(dx, dy), r = data.Radius[k];
    if (d >= r) continue;
    const double w = std::pow((r - d) / (r * d), 3);
    double a[9];
    for (int i = 0; i < 9; ++i) a[i] = data.Coef[i][k];
    const double ck = nodes.f[k] + a[0] * dx * dx * dx + a[1] * dx * dx * dy +
                      a[2] * dx * dy * dy + a[3] * dy * dy * dy + a[4] * dx * dx +
                      a[5] * dx * dy + a[6] * dy * dy + a[7] * dx + a[8] * dy;
    sw += w;
    swc += w * ck;
  }
  return swc / sw;
}

TEST_F(ShepardWavy, BlendsAllNodesWithinTheirRadius) {
  std::mt19937 gen(8);
  for (int p = 0; p < 300; ++p) {
    const double px = Uniform(gen, 1), py = Uniform(gen, 1);
    EXPECT_NEAR(At(px, py).value, PlainBlend(nodes, *data, px, py), 1e-12) << px << " " << py;
  }
}

TEST_F(ShepardWavy, DerivativesMatchFiniteDifferences) {
  const double h = 1e-6;
  std::mt19937 gen(9);
  for (int p = 0; p < 300; ++p) {
    const double px = Uniform(gen, 1), py = Uniform(gen, 1);
    const Derivatives<2> r = At(px, py);
    const Derivatives<2> xp = At(px + h, py), xm = At(px - h, py);
    const Derivatives<2> yp = At(px, py + h), ym = At(px, py - h);
    const double tol =
        1e-4 * (1 + std::fabs(r.hess[0]) + std::fabs(r.hess[3]) + std::fabs(r.hess[1]));
    EXPECT_NEAR(r.grad[0], (xp.value - xm.value) / (2 * h), tol) << px << " " << py;
    EXPECT_NEAR(r.grad[1], (yp.value - ym.value) / (2 * h), tol) << px << " " << py;
    EXPECT_NEAR(r.hess[0], (xp.grad[0] - xm.grad[0]) / (2 * h), tol) << px << " " << py;
    EXPECT_NEAR(r.hess[1], (yp.grad[0] - ym.grad[0]) / (2 * h), tol) << px << " " << py;
    EXPECT_NEAR(r.hess[1], (xp.grad[1] - xm.grad[1]) / (2 * h), tol) << px << " " << py;
    EXPECT_NEAR(r.hess[3], (yp.grad[1] - ym.grad[1]) / (2 * h), tol) << px << " " << py;
  }
}

TEST_F(ShepardWavy, NodeAtExactlyItsRadiusContributesNothing) {
  const double px = 0.4321, py = 0.5678;
  const Derivatives<2> full = At(px, py);
  // Choose a contributing node and put the point exactly on its radius.
  int k = 0;
  double d = 0;
  for (int j = 1; j <= nodes.n() && k == 0; ++j) {
    const double dx = px - nodes.x[j - 1], dy = py - nodes.y[j - 1];
    d = std::sqrt(dx * dx + dy * dy);
    if (d < data->Radius[j - 1] && d > 0) k = j;
  }
  ASSERT_NE(k, 0);
  // The evaluation reads the radii in walk order: prepared again after each
  // change.
  const auto order = std::make_unique<CellOrder>();
  OrderCells(nodes.x.data(), nodes.y.data(), *data, *order);
  data->Radius[k - 1] = d;
  PrepareWalk(nodes.f.data(), *order, *data);
  const Derivatives<2> onRadius = At(px, py);
  data->Radius[k - 1] = d / 2;
  PrepareWalk(nodes.f.data(), *order, *data);
  const Derivatives<2> outside = At(px, py);
  EXPECT_NE(full.value, outside.value);  // the node did contribute before
  EXPECT_EQ(onRadius.value, outside.value);
  EXPECT_EQ(onRadius.grad[0], outside.grad[0]);
  EXPECT_EQ(onRadius.grad[1], outside.grad[1]);
  EXPECT_EQ(onRadius.hess[0], outside.hess[0]);
  EXPECT_EQ(onRadius.hess[1], outside.hess[1]);
  EXPECT_EQ(onRadius.hess[3], outside.hess[3]);
}

TEST_F(ShepardWavy, ParameterChecks) {
  auto bad = std::make_unique<ShepardData>();
  for (int variant = 0; variant < 8; ++variant) {
    *bad = *data;
    int n = nodes.n();
    switch (variant) {
      case 0: n = 9; break;
      case 1: bad->GridSide = 0; break;
      case 2: bad->GridSide = MaxGridSide + 1; break;
      case 3: bad->CellDX = 0; break;
      case 4: bad->CellDX = -0.1; break;
      case 5: bad->CellDY = 0; break;
      case 6: bad->CellDY = -0.1; break;
      default: bad->MaxRadius = -1; break;
    }
    Derivatives<2> r{5, {5, 5}, {5, 5, 5, 5}};
    EXPECT_EQ(ShepardEvaluate(0.5, 0.5, n, *bad, r), 1)
        << "variant " << variant;
    EXPECT_EQ(r.value, 5);
    EXPECT_EQ(r.hess[3], 5);
  }
}

void ExpectNoNodeReaches(const Nodes& nodes, const ShepardData& data, double px, double py) {
  Derivatives<2> r{5, {5, 5}, {5, 5, 5, 5}};
  EXPECT_EQ(Evaluate(nodes, data, px, py, r), 2) << px << " " << py;
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.grad[0], 0);
  EXPECT_EQ(r.grad[1], 0);
  EXPECT_EQ(r.hess[0], 0);
  EXPECT_EQ(r.hess[1], 0);
  EXPECT_EQ(r.hess[2], 0);
  EXPECT_EQ(r.hess[3], 0);
}

TEST(ShepardEvaluate, GapThatNoRadiusReaches) {
  // Two 6 x 6 clusters far apart: every radius stays inside its own cluster.
  Nodes nodes;
  for (double offset : {0.0, 10.0}) {
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        nodes.x.push_back(offset + 0.2 * i);
        nodes.y.push_back(offset + 0.2 * j);
      }
    }
  }
  FillValues(nodes, Wavy);
  auto data = NewRecord(0);
  ASSERT_EQ(SetupAsStore(nodes, *data), 0);
  ASSERT_LT(data->MaxRadius, 2);
  ExpectNoNodeReaches(nodes, *data, 5, 5);
  ExpectNoNodeReaches(nodes, *data, 5.5, 0.5);
  ExpectNoNodeReaches(nodes, *data, 0.5, 9);
  Derivatives<2> r;
  EXPECT_EQ(Evaluate(nodes, *data, 0.5, 0.5, r), 0);
  EXPECT_EQ(Evaluate(nodes, *data, 10.5, 10.5, r), 0);
}

TEST(ShepardEvaluate, FarPointsReachNoNode) {
  // Unit-sized and tiny cells; the quotients of the cell search run far
  // beyond any integer range.
  for (double scale : {1.0, 1e-9}) {
    const Nodes nodes = RandomNodes(100, 13, scale);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    const double far = 1e12, mid = 0.5 * scale;
    const double points[][2] = {{far, far},  {-far, far}, {far, -far}, {-far, -far},
                                {far, mid},  {-far, mid}, {mid, far},  {mid, -far}};
    for (const auto& p : points) ExpectNoNodeReaches(nodes, *data, p[0], p[1]);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Derivatives near the edge of the nodes' reach and near nodes

// f = x + y or a quadratic on a cluster of 36 nodes: every nodal cubic is
// the data's polynomial up to rounding, so the blend's derivatives are
// known exactly.
struct Polynomial {
  bool quadratic;
  double operator()(double x, double y) const {
    return quadratic ? 1 + x - 2 * y + 0.5 * x * x - 0.3 * x * y + 0.8 * y * y : x + y;
  }
  Derivatives<2> exact(double x, double y) const {
    if (!quadratic) return {x + y, {1, 1}, {0, 0, 0, 0}};
    return {(*this)(x, y), {1 + x - 0.3 * y, -2 - 0.3 * x + 1.6 * y}, {1, -0.3, -0.3, 1.6}};
  }
};

Nodes Cluster(const Polynomial& p) {
  Nodes nodes;
  for (int i = 0; i < 36; ++i) {
    nodes.x.push_back((i % 6) * 0.2);
    nodes.y.push_back((i / 6) * 0.2 + 0.01 * (i % 6));
  }
  FillValues(nodes, p);
  return nodes;
}

// The nodes whose radius holds the point.
int Holders(const Nodes& nodes, const ShepardData& data, double px, double py) {
  int count = 0;
  for (int k = 0; k < nodes.n(); ++k)
    if (std::hypot(px - nodes.x[k], py - nodes.y[k]) < data.Radius[k]) ++count;
  return count;
}

// Accurate (to 2^-26 of the data's scale per radius, with room for the
// estimate) or refused with status 3, never anything else.
void ExpectAccurateOrRefused(const Nodes& nodes, const ShepardData& data, const Polynomial& p,
                             double px, double py, double radius, int& refused) {
  Derivatives<2> r;
  const int status = Evaluate(nodes, data, px, py, r);
  ASSERT_TRUE(status == 0 || status == 3) << status << " at " << px << " " << py;
  if (status == 3) {
    ++refused;
    return;
  }
  const Derivatives<2> e = p.exact(px, py);
  const double scale = 1 + std::fabs(e.value), tol = 1e-7 * scale;
  EXPECT_NEAR(r.value, e.value, 1e-13 * scale) << px << " " << py;
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(r.grad[i], e.grad[i], tol / radius) << px << " " << py;
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(r.hess[i], e.hess[i], tol / (radius * radius)) << px << " " << py;
}

TEST(ShepardEdge, TheSolversPointGetsThePlanesDerivatives) {
  const Polynomial plane{false};
  const Nodes nodes = Cluster(plane);
  auto data = NewRecord(0);
  ASSERT_EQ(SetupAsStore(nodes, *data), 0);
  const double px = 1.8675111186662101, py = 1.8675111369213877;
  ASSERT_EQ(Holders(nodes, *data, px, py), 1);
  Derivatives<2> r;
  ASSERT_EQ(Evaluate(nodes, *data, px, py, r), 0);
  EXPECT_NEAR(r.value, px + py, 1e-13);
  EXPECT_NEAR(r.grad[0], 1, 1e-12);
  EXPECT_NEAR(r.grad[1], 1, 1e-12);
  for (double h : r.hess) EXPECT_NEAR(h, 0, 1e-12);
}

// Rays from the cluster's middle; the reach's edge on each found by halving.
// Where one radius alone holds the point the derivatives are those of its
// cubic and never refused.
TEST(ShepardEdge, ApproachingTheEdgeFromInside) {
  for (const Polynomial p : {Polynomial{false}, Polynomial{true}}) {
    const Nodes nodes = Cluster(p);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    int refused = 0, points = 0;
    for (int ray = 0; ray < 48; ++ray) {
      const double angle = 2 * M_PI * (ray + 0.37) / 48;
      const double ux = std::cos(angle), uy = std::sin(angle), cx = 0.5, cy = 0.525;
      double in = 0, out = 4;
      for (int step = 0; step < 200 && out - in > 0; ++step) {
        const double mid = in + (out - in) / 2;
        if (mid == in || mid == out) break;
        (Holders(nodes, *data, cx + mid * ux, cy + mid * uy) > 0 ? in : out) = mid;
      }
      // The node whose radius ends there.
      int edge = 0;
      double gapMin = INFINITY;
      for (int k = 0; k < nodes.n(); ++k) {
        const double gap = data->Radius[k] - std::hypot(cx + in * ux - nodes.x[k],
                                                        cy + in * uy - nodes.y[k]);
        if (gap > 0 && gap < gapMin) gapMin = gap, edge = k;
      }
      const double radius = data->Radius[edge];
      for (double g : {1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13,
                       1e-14, 1e-15}) {
        const double px = cx + (in - g * radius) * ux, py = cy + (in - g * radius) * uy;
        const int before = refused;
        ExpectAccurateOrRefused(nodes, *data, p, px, py, radius, refused);
        if (Holders(nodes, *data, px, py) == 1) {
          EXPECT_EQ(refused, before) << px << " " << py;
        }
        ++points;
      }
    }
    EXPECT_LT(refused, points / 10) << "quadratic " << p.quadratic;
  }
}

// Where two radii's edges meet, the weights of both are uncertain in their
// last digits: the blend answers or refuses, and refuses close enough.
TEST(ShepardEdge, WhereTwoRadiiMeet) {
  for (const Polynomial p : {Polynomial{false}, Polynomial{true}}) {
    const Nodes nodes = Cluster(p);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    int corners = 0;
    for (int i = 0; i < nodes.n(); ++i)
      for (int j = i + 1; j < nodes.n(); ++j) {
        const double dx = nodes.x[j] - nodes.x[i], dy = nodes.y[j] - nodes.y[i];
        const double dist = std::hypot(dx, dy), ri = data->Radius[i], rj = data->Radius[j];
        if (dist >= ri + rj || dist <= std::fabs(ri - rj)) continue;
        const double a = (ri * ri - rj * rj + dist * dist) / (2 * dist);
        const double h = std::sqrt(ri * ri - a * a);
        for (int side : {-1, 1}) {
          const double qx = nodes.x[i] + (a * dx - side * h * dy) / dist;
          const double qy = nodes.y[i] + (a * dy + side * h * dx) / dist;
          if (Holders(nodes, *data, qx, qy) > 0) continue;  // inside a third radius
          // Inwards, towards both nodes.
          double ux = (nodes.x[i] - qx) / ri + (nodes.x[j] - qx) / rj;
          double uy = (nodes.y[i] - qy) / ri + (nodes.y[j] - qy) / rj;
          const double norm = std::hypot(ux, uy);
          ux /= norm;
          uy /= norm;
          ++corners;
          int refused = 0;
          for (double g : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-10, 1e-12, 1e-14})
            ExpectAccurateOrRefused(nodes, *data, p, qx + g * ri * ux, qy + g * ri * uy, ri,
                                    refused);
          EXPECT_GT(refused, 0) << "nodes " << i + 1 << ", " << j + 1;
        }
      }
    EXPECT_GT(corners, 0);
  }
}

// Near a node its weight's partials grow like 1 / d^m; the differences to
// its cubic keep the derivatives accurate to the node itself.
TEST(ShepardEdge, ApproachingANode) {
  for (const Polynomial p : {Polynomial{false}, Polynomial{true}}) {
    const Nodes nodes = Cluster(p);
    auto data = NewRecord(0);
    ASSERT_EQ(SetupAsStore(nodes, *data), 0);
    for (int k : {1, 15, 22, 36}) {
      const double radius = data->Radius[k - 1];
      for (double g : {1e-3, 1e-5, 1e-7, 1e-8, 1e-9, 1e-11, 1e-13, 1e-15}) {
        int refused = 0;
        ExpectAccurateOrRefused(nodes, *data, p, nodes.x[k - 1] + 0.6 * g * radius,
                                nodes.y[k - 1] - 0.8 * g * radius, radius, refused);
        EXPECT_EQ(refused, 0) << "node " << k << " at " << g;
      }
    }
  }
}
