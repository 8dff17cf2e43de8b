// Cubic Shepard interpolation of scattered data: cell grid, nearest-node
// search, setup and evaluation.
//
// Source: R. J. Renka and R. Brown, Algorithm 790: CSHEP2D: cubic Shepard
// method for bivariate interpolation of scattered data, ACM Trans. Math.
// Softw. 25 (1999) 70-73; each routine names its counterpart in that package.
// Node arrays are pointers to node 1; statuses are returned, nothing is
// written to the output and nothing stops.
#pragma once

#include <cstdint>

#include "numeric/instructionset.h"
#include "numeric/types.h"

namespace tesk {

// The largest cell table: floor(sqrt(n / 3)) cells per side for the largest
// node set.
constexpr int MaxGridSide = 18;
static_assert(3 * MaxGridSide * MaxGridSide <= KnotCapacity &&
                  3 * (MaxGridSide + 1) * (MaxGridSide + 1) > KnotCapacity,
              "MaxGridSide is floor(sqrt(KnotCapacity / 3))");

// What the blend reads of one node, side by side: its coordinates and value,
// radius of influence and its inverse, and Coef(1..9) of its nodal cubic;
// spare (zeros) rounds the record to whole vectors of four.
struct alignas(64) ShepardNode {
  double x, y, f, radius, inverseRadius;
  double coef[9];
  double spare[2];
};

// The positions a vector of lanes may read past the last node.
constexpr int WalkPad = 3;

struct ShepardData {
  int32_t GridSide = 0;
  int32_t CellHead[MaxGridSide][MaxGridSide];  // [I-1][J-1]
  int32_t NodeLink[KnotCapacity];              // node k at [k-1]
  double GridX0 = 0, GridY0 = 0, CellDX = 0, CellDY = 0, MaxRadius = 0;
  double Radius[KnotCapacity];
  double Coef[9][KnotCapacity];  // Coef[i-1][k-1]
  // The nodes again in the evaluation's walk order: cell rows J ascending,
  // in each the cells I ascending, each cell's list in order. Cell (I, J)
  // holds positions WalkFirst[c] .. WalkFirst[c + 1] - 1, c = (J - 1)
  // MaxGridSide + I - 1, so that the cells I..I' of a row are one run.
  // WalkReach is the least squared distance whose square root reaches the
  // node's radius: d >= R exactly when d^2 >= WalkReach, NaNs included. The
  // coordinate arrays go on by WalkPad zeros.
  int32_t WalkFirst[MaxGridSide * MaxGridSide + 1];
  double WalkX[KnotCapacity + WalkPad], WalkY[KnotCapacity + WalkPad];
  double WalkReach[KnotCapacity + WalkPad];
  ShepardNode Walk[KnotCapacity];
};

// The cell grid over the nodes' bounding rectangle (STORE2).
//
// In:     n nodes (x(k), y(k)); data.GridSide the cells per side.
// Out:    data.GridX0, GridY0 (the lower left corner), CellDX, CellDY; CellHead
//         and NodeLink: every cell's nodes as a list in ascending order, the
//         last linking to itself; a node on the largest x (y) lies in the last
//         column (row).
// Fails:  returns 0 on success; 1 for n < 2, n > KnotCapacity, GridSide < 1 or
//         GridSide > MaxGridSide (what the record cannot hold), nothing
//         written; 2 for a zero cell width or height (all x or all y equal),
//         the corner and cell size written, the lists not.
// Method: STORE2 of Algorithm 790.
int BuildCellGrid(int n, const double* x, const double* y, ShepardData& data);

// The nearest unmarked node to (px, py) (GETNP2).
//
// In:     the nodes and the grid of BuildCellGrid; a node is marked while its
//         NodeLink is negative.
// Out:    the node's index, marked now, and dsq its squared distance; of nodes
//         equally far the first met (layers of cells outward, within a layer
//         by rows ascending and within a row by columns, within a cell by
//         ascending index).
// Fails:  0 with dsq = 0 when every node is marked or the grid is invalid
//         (GridSide outside 1..MaxGridSide, a cell size not positive).
// Method: GETNP2 of Algorithm 790: square layers of cells around the point's
//         cell until the square around the circle through the first
//         candidate is covered; here one step of a NeighbourSearch on the
//         cell order of the lists, both made on each call (ShepardSetup makes
//         the order once for all its searches and one search per node).
int NearestUnmarkedNode(double px, double py, const double* x, const double* y,
                        ShepardData& data, double& dsq);

// The nodes of every cell's list in list order, with their coordinates side
// by side, the cells row by row (J, then I ascending), so that a search
// reads no links and the cells of a row are one run: cell (I, J) holds the
// nodes at positions first[c] .. first[c + 1] - 1, c = (J - 1) MaxGridSide
// + I - 1.
struct CellOrder {
  int first[MaxGridSide * MaxGridSide + 1];
  int node[KnotCapacity];
  double x[KnotCapacity], y[KnotCapacity];
  int8_t column[KnotCapacity], row[KnotCapacity];  // I and J of the node's cell
};

// The cell order of the lists of BuildCellGrid.
//
// In:     the nodes and a grid of BuildCellGrid with 1 <= GridSide <=
//         MaxGridSide; marks may be set (the lists are walked through
//         |NodeLink|).
// Out:    order, every entry.
// Fails:  never.
void OrderCells(const double* x, const double* y, const ShepardData& data, CellOrder& order);

// The evaluation's walk order of the nodes (WalkFirst .. Walk), which is the
// cell order, with their values f and data's Radius and Coef.
//
// In:     order, the cell order of data's grid; f(1..n) the nodes' values.
// Out:    data.WalkFirst .. Walk, every entry.
// Fails:  never.
void PrepareWalk(const double* f, const CellOrder& order, ShepardData& data);

// The nearest nodes to a point one after another: what NearestUnmarkedNode
// returns when called again and again from the point, each call marking the
// node it found.
//
// Method: the nodes of the cells are listed once, in the layer scan's order
//         (layers of cells outward from the point's cell, rows ascending,
//         columns ascending, list order), a layer only when a search first
//         needs it, and kept on a heap by squared distance, equal distances
//         in listed order. A search takes the first node not yet found in
//         listed order, as the scan's first candidate, and the rectangle of
//         cells it fixes; its result is the nearest node not yet found that
//         the scan would meet after the candidate (in the rectangle's cells
//         or later in the candidate's own), which is the node the scan
//         returns.
class NeighbourSearch {
 public:
  // In:     order, the cell order of data's grid, both to stay unchanged
  //         while the search is used; px, py any doubles; self a node to
  //         pass over (0 for none). The nodes marked in data (and self)
  //         count as found already.
  void start(const CellOrder& order, const ShepardData& data, double px, double py, int self);

  // Out:    the nearest node not found yet and dsq its squared distance; of
  //         nodes equally far the one NearestUnmarkedNode would return.
  // Fails:  0 with dsq = 0 when every node is found or the grid is invalid
  //         (GridSide outside 1..MaxGridSide, a cell size not positive).
  int next(double& dsq);

 private:
  void listLayer();
  bool before(int p, int q) const;

  const CellOrder* order_ = nullptr;
  const ShepardData* data_ = nullptr;
  double px_ = 0, py_ = 0, delx_ = 0, dely_ = 0;
  int i0_ = 0, j0_ = 0, self_ = 0;
  bool valid_ = false;
  int layers_ = 0;     // layers 0 .. layers_ - 1 are listed
  int lastLayer_ = 0;  // the layer that completes the grid
  int count_ = 0;      // listed nodes
  int firstFree_ = 0;  // first listed position not found
  // The candidate whose rectangle imin_..imax_ x jmin_..jmax_ is known.
  int rectangleOf_ = -1, imin_ = 0, imax_ = 0, jmin_ = 0, jmax_ = 0;
  // Per listed position: node, squared distance, its key, cell column and
  // row, and whether found. The key is the distance's bits without the sign
  // (a squared distance is +0, positive or NaN), as an integer in the order
  // of the distances, NaNs after every number.
  int node_[KnotCapacity];
  double rsq_[KnotCapacity];
  int64_t key_[KnotCapacity];
  int8_t column_[KnotCapacity], row_[KnotCapacity];
  bool found_[KnotCapacity];
  // A heap of the positions not found when listed, the nearest (by key, then
  // listed order) on top; passed_ holds those a search passes over.
  int heapCount_ = 0;
  int heap_[KnotCapacity], passed_[KnotCapacity];
};

// One weighted, scaled equation of the least-squares fit for node K from
// node I (SETUP2).
//
// In:     (xk, yk, fk), (xi, yi, fi) the two nodes; s1, s2, s3 the column scales
//         of the linear, quadratic and cubic terms; r the fitting radius.
// Out:    row: columns dx^3, dx^2 dy, dx dy^2, dy^3 (times s3), dx^2, dx dy,
//         dy^2 (s2), dx, dy (s1), then fi - fk, all times the weight
//         (r - d)/(r d), d the distance; all zero unless 0 < d < r.
// Fails:  never.
// Method: SETUP2 of Algorithm 790.
void FitRow(double xk, double yk, double fk, double xi, double yi, double fi, double s1,
            double s2, double s3, double r, double row[10]);

// A Givens plane rotation (GIVENS).
//
// In:     a, b any doubles.
// Out:    c, s with c^2 + s^2 = 1 such that (c s; -s c) applied to (a, b)
//         zeroes b; a becomes the signed norm, b the reconstruction value of the
//         BLAS routine DROTG (s, or 1/c when |a| <= |b|, 1 when c = 0);
//         a = b = 0 gives c = 1, s = 0 and leaves them.
// Fails:  never.
// Method: GIVENS of Algorithm 790, scaled to avoid overflow.
void MakeRotation(double& a, double& b, double& c, double& s);

// Applies a plane rotation to n pairs (ROTATE).
//
// In:     n >= 0; c, s from MakeRotation; x(1..n), y(1..n).
// Out:    (x(i), y(i)) := (c x(i) + s y(i), -s x(i) + c y(i)), both from the
//         old values.
// Fails:  never.
// Method: ROTATE of Algorithm 790.
void ApplyRotation(int n, double c, double s, double* x, double* y);

// The nodal cubics and radii of influence of the cubic Shepard interpolant
// (CSHEP2).
//
// In:     n nodes (x(k), y(k)) with values f(k), 2 <= n <= KnotCapacity;
//         fitNeighbours >= 9 and weightNeighbours >= 1, both at most
//         min(40, n - 1); data.GridSide in 1..MaxGridSide.
// Out:    the grid of BuildCellGrid with every node unmarked again, and its
//         walk order (WalkFirst .. Walk); per node K Radius the radius of
//         influence, just beyond its weightNeighbours nearest neighbours,
//         and Coef(1..9, K) of its nodal cubic, fitted by weighted least
//         squares (Givens rotations) to the nodes within a radius just
//         beyond its fitNeighbours nearest, widened while the
//         system is ill-conditioned and damped when every neighbour allowed
//         (min(40, n - 1)) is in use; MaxRadius the largest radius. Neighbours
//         equally far (relative difference below 1e-5) fix no radius.
// Fails:  returns 0 on success; 1 for a parameter out of range (nothing
//         written); 2 for two nodes with equal coordinates (or no further node
//         when one was needed), leaving the grid corner and cell size as they
//         were; 3 when the grid has a zero cell size or a fit stays
//         ill-conditioned after damping (all nodes on one line). A failed
//         record is not to be evaluated. Its work lists are on the heap (a
//         coldstart runs on a small stack): std::bad_alloc when memory is
//         exhausted.
// Method: CSHEP2 of Algorithm 790.
int ShepardSetup(int n, const double* x, const double* y, const double* f, int fitNeighbours,
                 int weightNeighbours, ShepardData& data);

// Value, gradient and Hessian of the cubic Shepard interpolant at (px, py)
// (CS2HES).
//
// In:     n >= 10, the count of nodes given to ShepardSetup; data as it left
//         it with status 0 (the blend reads the nodes and their values in its
//         walk order); px, py any doubles.
// Out:    out.value; out.grad (d/dx, d/dy); out.hess row-major 2 x 2, the mixed
//         entries the same number. At a node the nodal cubic's value and
//         derivatives there, without blending.
// Fails:  returns 0 on success; 1 for invalid parameters (n < 10, GridSide
//         outside 1..MaxGridSide, a cell size not positive, MaxRadius < 0),
//         out not written; 2 when no node's radius holds the point, out all 0;
//         3 when the value or a derivative would keep fewer than half of its
//         digits (below), out all 0.
// Method: CS2HES of Algorithm 790: the blend sum W_K C_K / sum W_K with
//         W_K = ((R_K - d_K)+ / (R_K d_K))^3 over the nodes of the cells within
//         MaxRadius, differentiated twice, the derivatives as quotients of the
//         sums. Their terms of size |C| sum |D^m W_K| / sum W_K cancel, so the
//         m-th derivatives carry an error of about u |C| L_m / R^m, u = 2^-53,
//         where L_m = sum |D^m W_K| R_K^m / sum W_K grows like (R / gap)^m
//         near a node or a radius's edge. Where L_m > 2^27 (the error above
//         2^-26 |C| / R^m) the m-th derivatives come instead from the
//         differences C_K - C_J, grad C_K - grad C_J to the cubic of node J of
//         the largest weight (the first of equals), which cancel nothing and
//         are exact when J alone counts. There the point is refused (3) when
//         the first-order error of that form, from the relative error
//         8u R_K / (R_K - d_K) of each weight (the cancellation in 1/d - 1/R)
//         and the rounding of the differences, exceeds 2^-26 times the larger
//         of the result and the data's scale (sum W_K |C_K| / sum W_K) / R_J^m,
//         for the value, the gradient or the Hessian: where two radii's edges
//         meet, the weights themselves are then too uncertain.
int ShepardEvaluate(double px, double py, int n, const ShepardData& data, Derivatives<2>& out);

// ShepardEvaluate in the fast form compiled for `set` (baseline or AVX; a
// wider set runs the AVX form), which the processor must run. ShepardEvaluate
// takes the widest; every form gives the same bits.
int ShepardEvaluateOn(InstructionSet set, double px, double py, int n, const ShepardData& data,
                      Derivatives<2>& out);

}  // namespace tesk
