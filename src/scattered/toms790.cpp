#include "scattered/toms790.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "numeric/f2p.h"
#include "numeric/lanes.h"

namespace tesk {

namespace {

constexpr int NeighbourLimit = 40;
// Relative change of squared distance below which two neighbours count as
// equally far.
constexpr double RelTol = 1e-5;
constexpr double CondTol = 0.01;
// Squared-distance factor for a radius when every neighbour is in use.
constexpr double WideFactor = 1.1;
// Equations eliminated at once in a fit, their chains of rotations
// overlapping.
constexpr int RowsAtOnce = 3;

// trunc(q) + 1 for a cell column or row. Every caller clamps the result to
// 1..GridSide, so clamping q first to a little beyond the largest table
// changes no index but keeps far points from overflowing the conversion.
int32_t CellIndex(double q) {
  constexpr double limit = MaxGridSide + 2;
  if (q > limit) {
    q = limit;
  } else if (q < -limit) {
    q = -limit;
  }
  return TruncToInt(q) + 1;
}

double SquaredDistance(double x, double y, double px, double py) {
  const double dx = x - px;
  const double dy = y - py;
  return dx * dx + dy * dy;
}

double SmallestPivot(const double (&b)[10][10], int first) {
  double dmin = std::fabs(b[first - 1][first - 1]);
  for (int j = first + 1; j <= 9; ++j) {
    if (std::fabs(b[j - 1][j - 1]) < dmin) dmin = std::fabs(b[j - 1][j - 1]);
  }
  return dmin;
}

// Eliminates column j of row against pivot row j (1-based).
void RotateColumn(double (&b)[10][10], int j, double* row) {
  double c, s;
  MakeRotation(b[j - 1][j - 1], row[j - 1], c, s);
  ApplyRotation(10 - j, c, s, &b[j - 1][j], &row[j]);
}

// Eliminates columns first..last of row against the pivot rows.
void RotateIntoFactor(double (&b)[10][10], double* row, int first, int last) {
  for (int j = first; j <= last; ++j) RotateColumn(b, j, row);
}

// Eliminates columns 1..n[e] of rows[e], e = 0..count-1 (n[e] <= n[e-1] +
// 1), each row one column behind the one before: every pivot row meets them
// in that order, as one after the other, while their chains of rotations
// (each waiting on its divisions and square roots) overlap. Flattened, so
// that the rotations' steps lie side by side in the instruction stream.
[[gnu::flatten]] void RotateRowsIntoFactor(double (&b)[10][10], double* const* rows, const int* n,
                                            int count) {
  int steps = 0;
  for (int e = 0; e < count; ++e) steps = std::max(steps, n[e] + e);
  for (int j = 1; j <= steps; ++j)
    for (int e = 0; e < count; ++e)
      if (j - e >= 1 && j - e <= n[e]) RotateColumn(b, j - e, rows[e]);
}

}  // namespace

int BuildCellGrid(int n, const double* x, const double* y, ShepardData& data) {
  const int side = data.GridSide;
  if (n < 2 || n > KnotCapacity || side < 1 || side > MaxGridSide) return 1;
  double xmin = x[0], xmax = x[0], ymin = y[0], ymax = y[0];
  for (int k = 2; k <= n; ++k) {
    if (x[k - 1] < xmin) xmin = x[k - 1];
    if (x[k - 1] > xmax) xmax = x[k - 1];
    if (y[k - 1] < ymin) ymin = y[k - 1];
    if (y[k - 1] > ymax) ymax = y[k - 1];
  }
  data.GridX0 = xmin;
  data.GridY0 = ymin;
  data.CellDX = (xmax - xmin) / IntToDouble(side);
  data.CellDY = (ymax - ymin) / IntToDouble(side);
  if (data.CellDX == 0 || data.CellDY == 0) return 2;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) data.CellHead[i][j] = 0;
  }
  // Inserting from the highest index down keeps every list ascending.
  for (int k = n; k >= 1; --k) {
    const int i = std::min(side, CellIndex((x[k - 1] - xmin) / data.CellDX));
    const int j = std::min(side, CellIndex((y[k - 1] - ymin) / data.CellDY));
    const int head = data.CellHead[i - 1][j - 1];
    data.NodeLink[k - 1] = head != 0 ? head : k;
    data.CellHead[i - 1][j - 1] = k;
  }
  return 0;
}

namespace {

constexpr int Cell(int i, int j) { return (j - 1) * MaxGridSide + i - 1; }

}  // namespace

void OrderCells(const double* x, const double* y, const ShepardData& data, CellOrder& order) {
  int p = 0;
  for (int j = 1; j <= MaxGridSide; ++j)
    for (int i = 1; i <= MaxGridSide; ++i) {
      order.first[Cell(i, j)] = p;
      if (i > data.GridSide || j > data.GridSide) continue;
      for (int l = data.CellHead[i - 1][j - 1]; l != 0;) {
        assert(p < KnotCapacity);
        order.node[p] = l;
        order.x[p] = x[l - 1];
        order.y[p] = y[l - 1];
        order.column[p] = static_cast<int8_t>(i);
        order.row[p] = static_cast<int8_t>(j);
        ++p;
        const int next = std::abs(data.NodeLink[l - 1]);
        l = next == l ? 0 : next;
      }
    }
  order.first[MaxGridSide * MaxGridSide] = p;
}

void NeighbourSearch::start(const CellOrder& order, const ShepardData& data, double px,
                            double py, int self) {
  order_ = &order;
  data_ = &data;
  px_ = px;
  py_ = py;
  self_ = self;
  layers_ = count_ = firstFree_ = heapCount_ = 0;
  rectangleOf_ = -1;
  const int side = data.GridSide;
  valid_ = side >= 1 && side <= MaxGridSide && data.CellDX > 0 && data.CellDY > 0;
  if (!valid_) return;
  delx_ = px - data.GridX0;
  dely_ = py - data.GridY0;
  i0_ = std::clamp(CellIndex(delx_ / data.CellDX), 1, side);
  j0_ = std::clamp(CellIndex(dely_ / data.CellDY), 1, side);
  lastLayer_ = std::max({i0_ - 1, side - i0_, j0_ - 1, side - j0_});
}

// Listed position p is nearer than q, or as near and listed first.
bool NeighbourSearch::before(int p, int q) const {
  return key_[p] < key_[q] || (key_[p] == key_[q] && p < q);
}

// Lists the cells at layer layers_ around the point's cell, in the scan's
// order, and puts the nodes not found on the heap.
void NeighbourSearch::listLayer() {
  const int layer = layers_++, side = data_->GridSide;
  const CellOrder& order = *order_;
  const auto after = [this](int p, int q) { return before(q, p); };
  // Per row of the layer: its cells as one run of the order where the row is
  // the layer's first or last, else the two cells at the layer's ends.
  const auto list = [&](int i1, int i2, int j) {
    const int from = order.first[Cell(i1, j)], to = order.first[Cell(i2, j) + 1];
    for (int p = from; p < to; ++p) {
      const int l = order.node[p];
      const int at = count_++;
      node_[at] = l;
      rsq_[at] = SquaredDistance(order.x[p], order.y[p], px_, py_);
      uint64_t bits;
      std::memcpy(&bits, &rsq_[at], sizeof bits);
      key_[at] = static_cast<int64_t>(bits & ~(uint64_t{1} << 63));
      column_[at] = order.column[p];
      row_[at] = order.row[p];
      found_[at] = l == self_ || data_->NodeLink[l - 1] < 0;
      if (found_[at]) continue;
      heap_[heapCount_++] = at;
      std::push_heap(heap_, heap_ + heapCount_, after);
    }
  };
  const int ilo = std::max(1, i0_ - layer), ihi = std::min(side, i0_ + layer);
  for (int j = std::max(1, j0_ - layer); j <= std::min(side, j0_ + layer); ++j) {
    if (j == j0_ - layer || j == j0_ + layer) {
      list(ilo, ihi, j);
    } else {
      if (i0_ - layer >= 1) list(i0_ - layer, i0_ - layer, j);
      if (i0_ + layer <= side) list(i0_ + layer, i0_ + layer, j);
    }
  }
}

int NeighbourSearch::next(double& dsq) {
  dsq = 0;
  if (!valid_) return 0;
  // The scan's first candidate: the first node not found in listed order.
  for (;;) {
    while (firstFree_ < count_ && found_[firstFree_]) ++firstFree_;
    if (firstFree_ < count_) break;
    if (layers_ > lastLayer_) return 0;
    listLayer();
  }
  const int candidate = firstFree_;
  int result = candidate;
  // A NaN distance is never replaced.
  if (!std::isnan(rsq_[candidate])) {
    // The rectangle of cells the candidate fixes, listed in full.
    if (candidate != rectangleOf_) {
      rectangleOf_ = candidate;
      const int side = data_->GridSide;
      const double r = std::sqrt(rsq_[candidate]);
      imin_ = std::max(1, CellIndex((delx_ - r) / data_->CellDX));
      imax_ = std::min(side, CellIndex((delx_ + r) / data_->CellDX));
      jmin_ = std::max(1, CellIndex((dely_ - r) / data_->CellDY));
      jmax_ = std::min(side, CellIndex((dely_ + r) / data_->CellDY));
      const int reach = std::max({i0_ - imin_, imax_ - i0_, j0_ - jmin_, jmax_ - j0_});
      while (layers_ <= reach && layers_ <= lastLayer_) listLayer();
    }
    // The nearest that the scan meets after the candidate: in the
    // rectangle, or later in the candidate's cell. The candidate is on the
    // heap, so the walk ends; the nodes passed over go back.
    const auto after = [this](int p, int q) { return before(q, p); };
    const int ci = column_[candidate], cj = row_[candidate];
    int passed = 0;
    for (;;) {
      const int p = heap_[0];
      std::pop_heap(heap_, heap_ + heapCount_--, after);
      if (found_[p]) continue;
      if ((column_[p] >= imin_ && column_[p] <= imax_ && row_[p] >= jmin_ && row_[p] <= jmax_) ||
          (column_[p] == ci && row_[p] == cj)) {
        result = p;
        break;
      }
      passed_[passed++] = p;
    }
    for (int s = 0; s < passed; ++s) {
      heap_[heapCount_++] = passed_[s];
      std::push_heap(heap_, heap_ + heapCount_, after);
    }
  }
  found_[result] = true;
  dsq = rsq_[result];
  return node_[result];
}

int NearestUnmarkedNode(double px, double py, const double* x, const double* y,
                        ShepardData& data, double& dsq) {
  if (data.GridSide < 1 || data.GridSide > MaxGridSide) {
    dsq = 0;
    return 0;
  }
  CellOrder order;
  OrderCells(x, y, data, order);
  NeighbourSearch search;
  search.start(order, data, px, py, 0);
  const int l = search.next(dsq);
  if (l != 0) data.NodeLink[l - 1] = -data.NodeLink[l - 1];
  return l;
}

void FitRow(double xk, double yk, double fk, double xi, double yi, double fi, double s1,
            double s2, double s3, double r, double row[10]) {
  const double dx = xi - xk;
  const double dy = yi - yk;
  const double dxsq = dx * dx;
  const double dysq = dy * dy;
  const double d = std::sqrt(dxsq + dysq);
  if (d <= 0 || d >= r) {
    for (int i = 0; i < 10; ++i) row[i] = 0;
    return;
  }
  const double w = ((r - d) / r) / d;
  const double w1 = s1 * w;
  const double w2 = s2 * w;
  const double w3 = s3 * w;
  row[0] = dxsq * dx * w3;
  row[1] = dxsq * dy * w3;
  row[2] = dx * dysq * w3;
  row[3] = dysq * dy * w3;
  row[4] = dxsq * w2;
  row[5] = dx * dy * w2;
  row[6] = dysq * w2;
  row[7] = dx * w1;
  row[8] = dy * w1;
  row[9] = (fi - fk) * w;
}

void MakeRotation(double& a, double& b, double& c, double& s) {
  if (std::fabs(a) > std::fabs(b)) {
    const double u = a + a;
    const double v = b / u;
    const double r = std::sqrt(0.25 + v * v) * u;
    c = a / r;
    s = v * (c + c);
    b = s;
    a = r;
  } else if (b != 0) {
    const double u = b + b;
    const double v = a / u;
    a = std::sqrt(0.25 + v * v) * u;
    s = b / a;
    c = v * (s + s);
    b = 1;
    if (c != 0) b = 1 / c;
  } else {
    c = 1;
    s = 0;
  }
}

void ApplyRotation(int n, double c, double s, double* x, double* y) {
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    const double yi = y[i];
    x[i] = c * xi + s * yi;
    y[i] = -s * xi + c * yi;
  }
}

namespace {

// How many neighbours a node may take (max), and how many fix the fitting
// and the weighting radius (fit, weight; either, the larger of the two).
struct NeighbourCounts {
  int max, fit, weight, either;
};

// The neighbours of one node, nearest first, and the squared radii they fix
// (the names of CSHEP2): lnp searched for (the last 0 when a search found
// none), neq of them in the fit, rs the squared distance of the last one
// taken, rws the squared radius of influence, rc the fitting radius, sfs the
// squared column scale.
struct Neighbours {
  int node[NeighbourLimit];
  int lnp = 0, neq = 0;
  double rs = 0, rws = 0, rc = 0, sfs = 0;
};

// Neighbours of (xk, yk), nearest first, until both radii are fixed; 2 for a
// duplicate node.
int CollectNeighbours(NeighbourSearch& search, const NeighbourCounts& counts, Neighbours& nb) {
  double sum = 0;
  for (;;) {
    sum += nb.rs;
    if (nb.lnp == counts.max) {
      if (nb.rws == 0) nb.rws = WideFactor * nb.rs;
      if (nb.rc == 0) {
        nb.neq = counts.max;
        nb.rc = std::sqrt(WideFactor * nb.rs);
        nb.sfs = IntToDouble(nb.neq) / sum;
      }
      return 0;
    }
    ++nb.lnp;
    const double rsold = nb.rs;
    assert(nb.lnp <= NeighbourLimit);
    nb.node[nb.lnp - 1] = search.next(nb.rs);
    if (nb.rs == 0) return 2;
    // A neighbour as far as the previous one may not fix a radius.
    if ((nb.rs - rsold) / nb.rs < RelTol) continue;
    if (nb.rws == 0 && nb.lnp > counts.weight) nb.rws = nb.rs;
    if (nb.rc == 0 && nb.lnp > counts.fit) {
      nb.neq = nb.lnp - 1;
      nb.rc = std::sqrt(nb.rs);
      nb.sfs = IntToDouble(nb.neq) / sum;
    }
    if (nb.lnp > counts.either) return 0;
  }
}

// Widens the fitting radius past the next distinct distance, taking in the
// neighbours in between; 2 for a duplicate node.
int WidenFitRadius(NeighbourSearch& search, double xk, double yk, const double* x, const double* y,
                   const NeighbourCounts& counts, Neighbours& nb) {
  for (;;) {
    const double rsold = nb.rs;
    ++nb.neq;
    if (nb.neq == counts.max) {
      nb.rc = std::sqrt(WideFactor * nb.rs);
      return 0;
    }
    if (nb.neq < nb.lnp) {
      const int np = nb.node[nb.neq];
      nb.rs = SquaredDistance(x[np - 1], y[np - 1], xk, yk);
    } else {
      ++nb.lnp;
      assert(nb.lnp <= NeighbourLimit);
      nb.node[nb.lnp - 1] = search.next(nb.rs);
      if (nb.node[nb.lnp - 1] == 0) return 2;
    }
    if ((nb.rs - rsold) / nb.rs < RelTol) continue;
    nb.rc = std::sqrt(nb.rs);
    return 0;
  }
}

// The weighted least-squares system of node k's cubic, factored in b by
// Givens rotations: widened while ill-conditioned, the cubic terms damped
// when every neighbour is in. 2 for a duplicate node, 3 for a fit that stays
// ill-conditioned. Rows already in the factor keep their weights.
int FitNodalCubic(NeighbourSearch& search, int k, const double* x, const double* y,
                  const double* f, const NeighbourCounts& counts, double sf, double sfc,
                  Neighbours& nb, double (&b)[10][10]) {
  const double xk = x[k - 1], yk = y[k - 1], fk = f[k - 1];
  const double sfs = nb.sfs;
  // Equation i goes into row i up to the ninth, after that into a row of
  // its own, and is eliminated against the rows before it, RowsAtOnce
  // equations at a time.
  double spare[RowsAtOnce][10];
  int i = 0;
  for (;;) {
    while (i < nb.neq) {
      const int count = std::min(RowsAtOnce, nb.neq - i);
      double* rows[RowsAtOnce];
      int columns[RowsAtOnce];
      for (int e = 0; e < count; ++e) {
        ++i;
        const int np = nb.node[i - 1];
        rows[e] = i <= 9 ? b[i - 1] : spare[e];
        columns[e] = std::min(i - 1, 9);
        FitRow(xk, yk, fk, x[np - 1], y[np - 1], f[np - 1], sf, sfs, sfc, nb.rc, rows[e]);
      }
      RotateRowsIntoFactor(b, rows, columns, count);
    }
    if (SmallestPivot(b, 1) * nb.rc >= CondTol) return 0;
    if (nb.neq == counts.max) {
      // Still ill-conditioned with every neighbour: damp the cubic terms.
      const double stf = 1 / nb.rc;
      for (int c = 1; c <= 4; ++c) {
        b[9][c - 1] = stf;
        for (int col = c + 1; col <= 10; ++col) b[9][col - 1] = 0;
        RotateIntoFactor(b, b[9], c, 9);
      }
      return SmallestPivot(b, 5) * nb.rc < CondTol ? 3 : 0;
    }
    if (WidenFitRadius(search, xk, yk, x, y, counts, nb) != 0) return 2;
  }
}

// Coef(1..9, k) from the factor by back substitution, scaled back from the
// columns' scales.
void BackSubstitute(const double (&b)[10][10], double sf, double sfs, double sfc, int k,
                    ShepardData& data) {
  for (int r = 9; r >= 1; --r) {
    double t = 0;
    for (int col = r + 1; col <= 9; ++col) t += b[r - 1][col - 1] * data.Coef[col - 1][k - 1];
    data.Coef[r - 1][k - 1] = (b[r - 1][9] - t) / b[r - 1][r - 1];
  }
  for (int c = 0; c < 4; ++c) data.Coef[c][k - 1] *= sfc;
  for (int c = 4; c < 7; ++c) data.Coef[c][k - 1] *= sfs;
  for (int c = 7; c < 9; ++c) data.Coef[c][k - 1] *= sf;
}

// The least squared distance s with sqrt(s) >= r, for r >= 0, +inf or NaN
// (NaN then, which no distance reaches, as none reaches a NaN radius). The
// root is monotone and correctly rounded, so r * r is a step or two away.
double ReachOf(double r) {
  double s = r * r;
  while (s > 0 && std::sqrt(std::nextafter(s, 0.0)) >= r) s = std::nextafter(s, 0.0);
  while (std::sqrt(s) < r) s = std::nextafter(s, INFINITY);
  return s;
}

}  // namespace

void PrepareWalk(const double* f, const CellOrder& order, ShepardData& data) {
  const int n = order.first[MaxGridSide * MaxGridSide];
  std::copy(std::begin(order.first), std::end(order.first), data.WalkFirst);
  for (int p = 0; p < n; ++p) {
    const int k = order.node[p];
    data.WalkX[p] = order.x[p];
    data.WalkY[p] = order.y[p];
    const double r = data.Radius[k - 1];
    data.WalkReach[p] = ReachOf(r);
    ShepardNode& node = data.Walk[p];
    node.x = order.x[p];
    node.y = order.y[p];
    node.f = f[k - 1];
    node.radius = r;
    node.inverseRadius = 1 / r;
    for (int c = 0; c < 9; ++c) node.coef[c] = data.Coef[c][k - 1];
    node.spare[0] = node.spare[1] = 0;
  }
  for (int p = n; p < KnotCapacity + WalkPad; ++p)
    data.WalkX[p] = data.WalkY[p] = data.WalkReach[p] = 0;
}

int ShepardSetup(int n, const double* x, const double* y, const double* f, int fitNeighbours,
                 int weightNeighbours, ShepardData& data) {
  if (n < 2 || n > KnotCapacity) return 1;
  const int maxNeighbours = std::min(NeighbourLimit, n - 1);
  const int ncwmax = std::max(fitNeighbours, weightNeighbours);
  if (fitNeighbours < 9 || weightNeighbours < 1 || ncwmax > maxNeighbours ||
      data.GridSide < 1 || data.GridSide > MaxGridSide) {
    return 1;
  }
  const NeighbourCounts counts{maxNeighbours, fitNeighbours, weightNeighbours, ncwmax};
  // A failed node leaves itself and the neighbours found for it marked, as
  // the marking searches do; a duplicate-node failure leaves the grid origin
  // and cell size as they were.
  const double oldX0 = data.GridX0, oldY0 = data.GridY0;
  const double oldDX = data.CellDX, oldDY = data.CellDY;
  const auto failed = [&](int status, int k, const Neighbours& nb) {
    data.NodeLink[k - 1] = -data.NodeLink[k - 1];
    for (int l = 0; l < nb.lnp; ++l)
      if (nb.node[l] != 0) data.NodeLink[nb.node[l] - 1] = -data.NodeLink[nb.node[l] - 1];
    if (status == 2) {
      data.GridX0 = oldX0;
      data.GridY0 = oldY0;
      data.CellDX = oldDX;
      data.CellDY = oldDY;
    }
    return status;
  };
  if (BuildCellGrid(n, x, y, data) != 0) return 3;
  // Every search of the setup runs on one cell order of the lists. Both
  // are held on the heap, so that a coldstart runs on a small stack.
  const auto order = std::make_unique<CellOrder>();
  OrderCells(x, y, data, *order);

  double b[10][10] = {};  // rows 1..9 the factor, row 10 the incoming equation
  double rsmx = 0;
  const auto held = std::make_unique<NeighbourSearch>();
  NeighbourSearch& search = *held;
  for (int k = 1; k <= n; ++k) {
    search.start(*order, data, x[k - 1], y[k - 1], k);
    Neighbours nb;
    if (CollectNeighbours(search, counts, nb) != 0) return failed(2, k, nb);
    data.Radius[k - 1] = std::sqrt(nb.rws);
    if (nb.rws > rsmx) rsmx = nb.rws;
    // Column scales: the inverse root-mean-square distance and its powers.
    const double sf = std::sqrt(nb.sfs);
    const double sfc = sf * nb.sfs;
    const int fit = FitNodalCubic(search, k, x, y, f, counts, sf, sfc, nb, b);
    if (fit != 0) return failed(fit, k, nb);
    BackSubstitute(b, sf, nb.sfs, sfc, k, data);
  }
  data.MaxRadius = std::sqrt(rsmx);
  PrepareWalk(f, *order, data);
  return 0;
}

namespace {

// The weight of one node and its nodal cubic at the point, each with its
// first and second partials: V a double, or lanes of nodes side by side.
template <typename V>
struct NodeTerms {
  V w, wx, wy, wxx, wxy, wyy;
  V ck, ckx, cky, ckxx, ckxy, ckyy;
  V t1, t2;  // the radial factors of the weight's partials
};

// a = Coef(1..9) of the nodes, rinv their 1 / R. The cubic comes first: it
// waits on nothing, the weight on its divisions.
template <typename V>
[[gnu::always_inline]] inline NodeTerms<V> Terms(V delx, V dely, V d, V rinv, const V (&a)[9],
                                                 V fk) {
  NodeTerms<V> m;
  const V a1 = a[0], a2 = a[1], a3 = a[2], a4 = a[3], a5 = a[4], a6 = a[5], a7 = a[6];
  const V a8 = a[7], a9 = a[8];
  const V p = a1 * delx + a2 * dely + a5;
  const V q = a4 * dely + a3 * delx + a7;
  m.ck = delx * (p * delx + a6 * dely + a8) + dely * (q * dely + a9) + fk;
  const V p2 = 2.0 * p + a1 * delx;
  const V q2 = 2.0 * q + a4 * dely;
  m.ckx = p2 * delx + (a3 * dely + a6) * dely + a8;
  m.cky = q2 * dely + (a2 * delx + a6) * delx + a9;
  m.ckxx = 3.0 * a1 * delx + p2;
  m.ckxy = 2.0 * (a2 * delx + a3 * dely) + a6;
  m.ckyy = 3.0 * a4 * dely + q2;

  const V t = 1.0 / d - rinv;
  m.w = t * t * t;
  const V d3 = d * d * d;
  const V d6 = d3 * d3;
  m.t1 = -(3.0 * t * t / d3);
  m.wx = delx * m.t1;
  m.wy = dely * m.t1;
  m.t2 = 3.0 * t * (3.0 * d * t + 2.0) / d6;
  m.wxx = m.t2 * (delx * delx) + m.t1;
  m.wxy = m.t2 * delx * dely;
  m.wyy = m.t2 * (dely * dely) + m.t1;
  return m;
}

// |v| in every lane: the sign bit cleared, as fabs does.
template <typename V>
[[gnu::always_inline]] inline V Abs(V v) {
  using Bits = decltype(v < v);
  return reinterpret_cast<V>(reinterpret_cast<Bits>(v) & 0x7fffffffffffffff);
}

// The root of every lane, each as std::sqrt gives it (correctly rounded);
// four lanes as two halves, the SSE2 form of the root being the one every
// x86 build declares.
template <typename V>
[[gnu::always_inline]] inline V Root(V v) {
#ifdef __SSE2__
  if constexpr (sizeof(V) == sizeof(Lanes4)) {
    const Lanes2 lo = __builtin_ia32_sqrtpd(Lanes2{v[0], v[1]});
    const Lanes2 hi = __builtin_ia32_sqrtpd(Lanes2{v[2], v[3]});
    return V{lo[0], lo[1], hi[0], hi[1]};
  } else {
    return __builtin_ia32_sqrtpd(v);
  }
#else
  for (int l = 0; l < static_cast<int>(sizeof(V) / sizeof(double)); ++l) v[l] = std::sqrt(v[l]);
  return v;
#endif
}

// The records of `lanes` nodes turned into one vector per field: field[i]
// holds the i-th double of every record, i < 16.
template <typename V>
[[gnu::always_inline]] inline void Transpose(const ShepardNode* const* node, V (&field)[16]) {
  static_assert(sizeof(ShepardNode) == 16 * sizeof(double), "records of whole vectors");
  if constexpr (sizeof(V) == sizeof(Lanes4)) {
    for (int c = 0; c < 16; c += 4) {
      V row[4];
      for (int l = 0; l < 4; ++l) row[l] = LoadLanes<V>(&node[l]->x + c);
      const V t0 = __builtin_shufflevector(row[0], row[1], 0, 4, 2, 6);
      const V t1 = __builtin_shufflevector(row[0], row[1], 1, 5, 3, 7);
      const V t2 = __builtin_shufflevector(row[2], row[3], 0, 4, 2, 6);
      const V t3 = __builtin_shufflevector(row[2], row[3], 1, 5, 3, 7);
      field[c] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
      field[c + 1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
      field[c + 2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
      field[c + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
  } else {
    for (int c = 0; c < 16; c += 2) {
      const V r0 = LoadLanes<V>(&node[0]->x + c), r1 = LoadLanes<V>(&node[1]->x + c);
      field[c] = __builtin_shufflevector(r0, r1, 0, 2);
      field[c + 1] = __builtin_shufflevector(r0, r1, 1, 3);
    }
  }
}

// One kept node's terms at walk position q.
NodeTerms<double> TermsAt(const ShepardData& data, int q, double px, double py, double& d) {
  const ShepardNode& node = data.Walk[q];
  const double delx = px - data.WalkX[q], dely = py - data.WalkY[q];
  d = std::sqrt(delx * delx + dely * dely);
  return Terms(delx, dely, d, node.inverseRadius, node.coef, node.f);
}

// Beyond this many relative changes of the weights per radius the quotient
// form of a derivative keeps fewer than half of its digits.
constexpr double QuotientLimit = 134217728.0;  // 2^27
constexpr double Unit = 0x1p-53;
constexpr double HalfDigits = 0x1p-26;

// The sums of the blend over the kept nodes; change1 and change2 are the
// weights' changes per radius, sum |grad W| R and sum |hess W| R^2.
struct BlendSums {
  double sw, swx, swy, swxx, swxy, swyy;
  double swc, swcx, swcy, swcxx, swcxy, swcyy;
  double change1, change2;
};

// Where the quotients lose their digits (stableGrad, stableHess): the
// derivatives from the differences to the cubic of the node of the largest
// weight (the first of equals), which leave the weights' large terms nothing
// to cancel, or status 3. kept holds the walk positions of the count kept
// nodes.
int DerivativesNearEdges(const ShepardData& data, double px, double py, const int* kept,
                         int count, const BlendSums& s, bool stableGrad, bool stableHess,
                         Derivatives<2>& out) {
  double wref = 0;
  int ref = 0;
  for (int e = 0; e < count; ++e) {
    const int q = kept[e];
    const double delx = px - data.WalkX[q], dely = py - data.WalkY[q];
    const double t = 1 / std::sqrt(delx * delx + dely * dely) - data.Walk[q].inverseRadius;
    const double w = t * t * t;
    if (w > wref) {
      wref = w;
      ref = q;
    }
  }
  double rd;
  const NodeTerms<double> c = TermsAt(data, ref, px, py, rd);
  const double rr = data.Walk[ref].radius;
  const double refError = 8 * Unit * rr / (rr - rd);
  double b0 = 0, bx = 0, by = 0, hxx = 0, hxy = 0, hyy = 0;
  double scale = 0, e0 = 0, e1 = 0, e2 = 0;
  for (int e = 0; e < count; ++e) {
    const int q = kept[e];
    double d;
    const NodeTerms<double> m = TermsAt(data, q, px, py, d);
    const double r = data.Walk[q].radius;
    const double dk = m.ck - c.ck, ex = m.ckx - c.ckx, ey = m.cky - c.cky;
    b0 += m.w * dk;
    bx = bx + m.wx * dk + m.w * ex;
    by = by + m.wy * dk + m.w * ey;
    hxx = hxx + m.w * m.ckxx + 2 * m.wx * ex + m.wxx * dk;
    hxy = hxy + m.w * m.ckxy + m.wx * ey + m.wy * ex + m.wxy * dk;
    hyy = hyy + m.w * m.ckyy + 2 * m.wy * ey + m.wyy * dk;
    scale += m.w * std::fabs(m.ck);
    if (q == ref) continue;
    // This node's terms with the relative error of its weight and the
    // reference's (from the cancellation in 1/d - 1/r) and the rounding of
    // the differences.
    const double rel = 8 * Unit * r / (r - d) + refError;
    const double g = std::fabs(m.t1) * d, h = std::fabs(m.t2) * (d * d) + std::fabs(m.t1);
    const double ad = std::fabs(dk), ae = std::fabs(ex) + std::fabs(ey);
    const double n0 = 8 * Unit * (std::fabs(m.ck) + std::fabs(c.ck));
    const double n1 = 8 * Unit *
                      (std::fabs(m.ckx) + std::fabs(m.cky) + std::fabs(c.ckx) + std::fabs(c.cky));
    const double hk = std::fabs(m.ckxx) + std::fabs(m.ckxy) + std::fabs(m.ckyy);
    e0 += rel * m.w * ad + m.w * n0;
    e1 += rel * (g * ad + m.w * ae) + g * n0 + m.w * n1;
    e2 += rel * (h * ad + 2 * g * ae + m.w * hk) + h * n0 + 2 * g * n1;
  }
  const double sw = s.sw;
  const double delta = b0 / sw;
  const double deltax = (bx - delta * s.swx) / sw;
  const double deltay = (by - delta * s.swy) / sw;
  if (stableGrad) {
    out.grad[0] = c.ckx + deltax;
    out.grad[1] = c.cky + deltay;
  }
  if (stableHess) {
    out.hess[0] = (hxx - 2 * deltax * s.swx - delta * s.swxx) / sw;
    out.hess[1] = (hxy - deltay * s.swx - deltax * s.swy - delta * s.swxy) / sw;
    out.hess[2] = out.hess[1];
    out.hess[3] = (hyy - 2 * deltay * s.swy - delta * s.swyy) / sw;
  }
  // The errors carried on through the sums of the weights' partials.
  const double g1 = (std::fabs(s.swx) + std::fabs(s.swy)) / sw;
  const double g2 = (std::fabs(s.swxx) + 2 * std::fabs(s.swxy) + std::fabs(s.swyy)) / sw;
  const double err0 = e0 / sw;
  const double err1 = e1 / sw + g1 * err0;
  const double err2 = e2 / sw + 2 * g1 * err1 + g2 * err0;
  const double v = scale / sw;
  const double gradSize = std::fabs(out.grad[0]) + std::fabs(out.grad[1]);
  const double hessSize = std::fabs(out.hess[0]) + std::fabs(out.hess[1]) + std::fabs(out.hess[3]);
  if (err0 > HalfDigits * v || err1 > HalfDigits * std::max(v / rr, gradSize) ||
      err2 > HalfDigits * std::max(v / (rr * rr), hessSize)) {
    out = Derivatives<2>{0, {0, 0}, {0, 0, 0, 0}};
    return 3;
  }
  return 0;
}

// The blend from its sums, status 2 when they hold no weight, and the
// derivatives near edges where the quotients lose their digits: scalar,
// compiled once for every form.
[[gnu::noinline]] int BlendResult(const ShepardData& data, double px, double py, const int* kept,
                                  int count, const BlendSums& sums, Derivatives<2>& out) {
  const double sw = sums.sw, swx = sums.swx, swy = sums.swy, swxx = sums.swxx;
  const double swxy = sums.swxy, swyy = sums.swyy, swc = sums.swc, swcx = sums.swcx;
  const double swcy = sums.swcy, swcxx = sums.swcxx, swcxy = sums.swcxy, swcyy = sums.swcyy;
  if (sw == 0) {
    out = Derivatives<2>{0, {0, 0}, {0, 0, 0, 0}};
    return 2;
  }
  out.value = swc / sw;
  const double sws = sw * sw;
  const double cx = (swcx * sw - swc * swx) / sws;
  const double cy = (swcy * sw - swc * swy) / sws;
  out.grad[0] = cx;
  out.grad[1] = cy;
  out.hess[0] = ((swcxx - 2 * swx * cx) * sw - swc * swxx) / sws;
  out.hess[1] = ((swcxy - swy * cx - swx * cy) * sw - swc * swxy) / sws;
  out.hess[2] = out.hess[1];
  out.hess[3] = ((swcyy - 2 * swy * cy) * sw - swc * swyy) / sws;
  const bool stableGrad = sums.change1 > QuotientLimit * sw;
  const bool stableHess = sums.change2 > QuotientLimit * sw;
  if (!stableGrad && !stableHess) return 0;
  return DerivativesNearEdges(data, px, py, kept, count, sums, stableGrad, stableHess, out);
}

// The addends of the blend's sums for one node, in the order they are added:
// the weight and its partials, then w c and the products of each derivative's
// sum, then the weights' changes per radius.
enum Addend {
  W, Wx, Wy, Wxx, Wxy, Wyy, Wc, Cx1, Cx2, Cy1, Cy2, Cxx1, Cxx2, Cxx3,
  Cxy1, Cxy2, Cxy3, Cxy4, Cyy1, Cyy2, Cyy3, Change1, Change2, Addends
};

// The addends of the nodes at walk positions kept[0 .. lanes - 1], lane by
// lane.
template <typename V>
[[gnu::always_inline]] inline void BlendAddends(
    const ShepardData& data, const int* kept, double px, double py,
    double (&add)[Addends][sizeof(V) / sizeof(double)]) {
  constexpr int lanes = sizeof(V) / sizeof(double);
  const ShepardNode* node[lanes];
  for (int l = 0; l < lanes; ++l) node[l] = &data.Walk[kept[l]];
  V field[16];
  Transpose(node, field);
  const V x = field[0], y = field[1], fk = field[2], r = field[3], rinv = field[4];
  const V a[9] = {field[5], field[6], field[7],  field[8], field[9],
                  field[10], field[11], field[12], field[13]};
  const V delx = px - x, dely = py - y;
  const V d = Root(delx * delx + dely * dely);
  const NodeTerms<V> m = Terms(delx, dely, d, rinv, a, fk);
  StoreLanes(add[W], m.w);
  StoreLanes(add[Wx], m.wx);
  StoreLanes(add[Wy], m.wy);
  StoreLanes(add[Wxx], m.wxx);
  StoreLanes(add[Wxy], m.wxy);
  StoreLanes(add[Wyy], m.wyy);
  StoreLanes(add[Wc], m.w * m.ck);
  StoreLanes(add[Cx1], m.wx * m.ck);
  StoreLanes(add[Cx2], m.w * m.ckx);
  StoreLanes(add[Cy1], m.wy * m.ck);
  StoreLanes(add[Cy2], m.w * m.cky);
  StoreLanes(add[Cxx1], m.w * m.ckxx);
  StoreLanes(add[Cxx2], 2.0 * m.wx * m.ckx);
  StoreLanes(add[Cxx3], m.ck * m.wxx);
  StoreLanes(add[Cxy1], m.w * m.ckxy);
  StoreLanes(add[Cxy2], m.wx * m.cky);
  StoreLanes(add[Cxy3], m.wy * m.ckx);
  StoreLanes(add[Cxy4], m.wxy * m.ck);
  StoreLanes(add[Cyy1], m.w * m.ckyy);
  StoreLanes(add[Cyy2], 2.0 * m.wy * m.cky);
  StoreLanes(add[Cyy3], m.ck * m.wyy);
  StoreLanes(add[Change1], Abs(m.t1) * d * r);
  StoreLanes(add[Change2], (Abs(m.t2) * (d * d) + Abs(m.t1)) * (r * r));
}

// The evaluation with V lanes of nodes at once. The walk keeps the nodes
// inside their radius in walk order, each row of cells one run, without a
// branch on the distance (which nodes pass follows no pattern, so such a
// branch is mispredicted often); then the terms of the kept nodes are formed
// a vector at a time and their addends added one node after the other, in
// walk order. Every lane does the scalar operations, so the bits are those
// of one node after the other.
template <typename V>
[[gnu::always_inline]] inline int EvaluateLanes(double px, double py, int n,
                                                const ShepardData& data, Derivatives<2>& out) {
  constexpr int lanes = sizeof(V) / sizeof(double);
  static_assert(lanes <= WalkPad + 1, "a vector reads at most WalkPad past the last node");
  const int side = data.GridSide;
  const double dx = data.CellDX;
  const double dy = data.CellDY;
  const double rmax = data.MaxRadius;
  if (n < 10 || side < 1 || side > MaxGridSide || dx <= 0 || dy <= 0 || rmax < 0) return 1;

  // Cells meeting the square of half-side MaxRadius around the point.
  const int imin = std::max(1, CellIndex((px - data.GridX0 - rmax) / dx));
  const int imax = std::min(side, CellIndex((px - data.GridX0 + rmax) / dx));
  const int jmin = std::max(1, CellIndex((py - data.GridY0 - rmax) / dy));
  const int jmax = std::min(side, CellIndex((py - data.GridY0 + rmax) / dy));

  // Walk positions of the kept nodes, and room for a vector's spare lanes.
  // A lane's mask is all ones where the node is kept.
  using Mask = decltype(V{} < V{});
  Mask lane{};
  for (int l = 0; l < lanes; ++l) lane[l] = l;
  Mask atNode{};
  int kept[KnotCapacity + lanes];
  int count = 0;
  for (int j = jmin; j <= jmax && imin <= imax; ++j) {
    const int end = data.WalkFirst[Cell(imax, j) + 1];
    for (int p = data.WalkFirst[Cell(imin, j)]; p < end; p += lanes) {
      const V delx = px - LoadLanes<V>(data.WalkX + p);
      const V dely = py - LoadLanes<V>(data.WalkY + p);
      const V dsq = delx * delx + dely * dely;
      const Mask in = ~(dsq >= LoadLanes<V>(data.WalkReach + p)) & (lane < end - p);
      atNode |= in & (dsq == 0.0);
      decltype(in[0] + 0) bits[lanes];
      std::memcpy(bits, &in, sizeof in);
      for (int l = 0; l < lanes; ++l) {
        kept[count] = p + l;
        count -= static_cast<int>(bits[l]);
      }
    }
  }
  bool onNode = false;
  for (int l = 0; l < lanes; ++l) onNode |= atNode[l] != 0;
  if (onNode) {
    // The weight of the first node at the point is infinite: the blend is
    // its nodal function.
    int first = 0;
    for (;; ++first) {
      const double delx = px - data.WalkX[kept[first]], dely = py - data.WalkY[kept[first]];
      if (delx * delx + dely * dely == 0) break;
    }
    const ShepardNode& node = data.Walk[kept[first]];
    out.value = node.f;
    out.grad[0] = node.coef[7];
    out.grad[1] = node.coef[8];
    out.hess[0] = 2 * node.coef[4];
    out.hess[1] = node.coef[5];
    out.hess[2] = out.hess[1];
    out.hess[3] = 2 * node.coef[6];
    return 0;
  }

  double sw = 0, swx = 0, swy = 0, swxx = 0, swxy = 0, swyy = 0;
  double swc = 0, swcx = 0, swcy = 0, swcxx = 0, swcxy = 0, swcyy = 0;
  double change1 = 0, change2 = 0;
  // The last vector's spare lanes repeat the last kept node. The terms of
  // one vector are formed while the addends of the one before are added,
  // whose chains of additions are the blend's longest wait.
  for (int l = 0; l < lanes && count > 0; ++l) kept[count + l] = kept[count - 1];
  alignas(sizeof(V)) double add[2][Addends][lanes];
  if (count > 0) BlendAddends<V>(data, kept, px, py, add[0]);
  for (int e = 0; e < count; e += lanes) {
    const int next = e + lanes;
    if (next < count) BlendAddends<V>(data, kept + next, px, py, add[(next / lanes) & 1]);
    const double(&a)[Addends][lanes] = add[(e / lanes) & 1];
    const int last = std::min(lanes, count - e);
    for (int l = 0; l < last; ++l) {
      sw += a[W][l];
      swx += a[Wx][l];
      swy += a[Wy][l];
      swxx += a[Wxx][l];
      swxy += a[Wxy][l];
      swyy += a[Wyy][l];
      swc += a[Wc][l];
      swcx = swcx + a[Cx1][l] + a[Cx2][l];
      swcy = swcy + a[Cy1][l] + a[Cy2][l];
      swcxx = swcxx + a[Cxx1][l] + a[Cxx2][l] + a[Cxx3][l];
      swcxy = swcxy + a[Cxy1][l] + a[Cxy2][l] + a[Cxy3][l] + a[Cxy4][l];
      swcyy = swcyy + a[Cyy1][l] + a[Cyy2][l] + a[Cyy3][l];
      change1 += a[Change1][l];
      change2 += a[Change2][l];
    }
  }
  const BlendSums sums{sw,  swx,  swy,   swxx,  swxy,  swyy,    swc,
                       swcx, swcy, swcxx, swcxy, swcyy, change1, change2};
  return BlendResult(data, px, py, kept, count, sums, out);
}

// The baseline form has two lanes (SSE2 on x86), the AVX form four.
[[gnu::noinline]] int EvaluateBaseline(double px, double py, int n, const ShepardData& data,
                                       Derivatives<2>& out) {
  return EvaluateLanes<Lanes2>(px, py, n, data, out);
}

#ifdef TESK_X86_FORMS
[[gnu::noinline]] TESK_TARGET_AVX int EvaluateAvx(double px, double py, int n,
                                                  const ShepardData& data, Derivatives<2>& out) {
  return EvaluateLanes<Lanes4>(px, py, n, data, out);
}
#endif

}  // namespace

int ShepardEvaluateOn(InstructionSet set, double px, double py, int n, const ShepardData& data,
                      Derivatives<2>& out) {
#ifdef TESK_X86_FORMS
  if (set != InstructionSet::Baseline) return EvaluateAvx(px, py, n, data, out);
#endif
  return EvaluateBaseline(px, py, n, data, out);
}

int ShepardEvaluate(double px, double py, int n, const ShepardData& data, Derivatives<2>& out) {
  return ShepardEvaluateOn(WidestInstructionSet(), px, py, n, data, out);
}

}  // namespace tesk
