// The cell machinery shared by the gridded evaluators of two, three and four
// dimensions: the coefficient table, BasisWeights over it, and the evaluation
// of the grid cell that holds a point.
//
// A cell of lower knots K(a) and widths h(a) has the local coordinates
// t(a) = (x(a) - K(a)) / h(a); its corners are t in {0, 1}^d, numbered by
// their bits with the last axis fastest. Each corner carries NodeArrayCount(d)
// data: the value, then the second partials d2/dt(a)dt(b), a <= b, in row
// order. Column c * NodeArrayCount(d) + q + 1 of a table is datum q of corner c;
// row 1 + sum n(a) 4^(d-a) is the monomial t(1)^n(1) ... t(d)^n(d),
// n(a) in 0..3.
#pragma once

#include <cstdint>

#include "numeric/instructionset.h"
#include "numeric/types.h"

namespace tesk {

struct CoefficientEntry {
  int16_t row;     // 1-based monomial index
  int16_t column;  // 1-based datum index
  double value;
};

// The entries of a table as the passes walk them, built when the program is
// compiled: rows and values apart, the row as its 0-based index in one byte
// (a table has at most 256 rows), so that the stream of the table takes 9
// bytes an entry instead of 16 beside the monomial rows it picks.
template <int count>
struct EntryStreams {
  uint8_t row[count];
  double value[count];

  constexpr explicit EntryStreams(const CoefficientEntry (&entries)[count]) : row{}, value{} {
    for (int e = 0; e < count; ++e) {
      row[e] = static_cast<uint8_t>(entries[e].row - 1);
      value[e] = entries[e].value;
    }
  }
};

// The constant sparse matrix M = A^T (A A^T)^-1, one row per monomial and
// one column per corner datum, A being the corner data of each monomial
// (A[j][r]: datum j's operator applied to monomial r at its corner). Only
// the nonzero entries are stored, each the double nearest its rational.
struct CoefficientTable {
  int32_t count;
  const CoefficientEntry* entries;  // count entries, by column then row
  const int16_t* columnEnds;        // one per column, 1-based entry index
  int rows;
  int columns;
  // The entries again, in the order of `entries` (EntryStreams).
  const uint8_t* entryRows;
  const double* entryValues;
};

// The weight of every corner datum for one monomial vector: w = M^T m.
//
// In:     table, one of the three constant tables; m(1..table.rows) at
//         m[0..table.rows - 1], any doubles.
// Out:    w(1..table.columns) at w[0..table.columns - 1]: w(j) is the sum,
//         from +0 and in stored order, of m(row(e)) * value(e) over the
//         entries e of column j (those after the end of column j - 1 up to
//         its own end); +0 for a column without entries.
// Fails:  never.
// Method: the product with the transposed table as one pass over the
//         entries in storage order, which the sort by column allows.
void BasisWeights(const CoefficientTable& table, const double* m, double* w);

// GridCellEvaluate (below) in the form compiled for `set` (baseline, AVX or
// AVX-512), which the processor must run; every form gives the same bits.
template <int D>
void GridCellEvaluateOn(InstructionSet set, const CoefficientTable& table, const Axis (&axes)[D],
                        const NodeArray (&nodes)[NodeArrayCount(D)],
                        const double (&point)[D], Derivatives<D>& out);

// The value, gradient and Hessian at a point of the polynomial of degree at
// most 3 per axis that the table makes from the corner data of the grid
// cell holding the point, in D = 2, 3 or 4 dimensions.
//
// In:     table, the table of D dimensions (4^D rows, 2^D NodeArrayCount(D)
//         columns); axes, the knots of each axis in argument order, at least
//         2 and strictly increasing (the coldstart checks them, the glue
//         refuses an axis of one knot); nodes, the NodeArrayCount(D) node arrays
//         in the order of the data kinds (the value, then f_ab for a <= b in
//         row order, in the function's own units), each holding exactly the
//         product of the counts (at most 65535), node (i(1), ..., i(D)) at
//         position (...((i(1) - 1) n(2) + i(2) - 1) ...) n(D) + i(D); point,
//         any doubles, in argument order.
// Out:    out, every element; the Hessian row-major with each off-diagonal
//         entry copied to its mirror. A point on an interior knot belongs to
//         the cell to its right, one on the last knot to the last cell; a
//         point outside the knots uses the end cell (t below 0 or above 1).
// Fails:  never on such input: the table's size and the node counts, which
//         bound the fixed work arrays and the reads, are asserted in debug
//         builds, and so are LocateInterval's requirements on every axis.
// Method: for the output with alpha(a) derivatives along axis a,
//           output = sum over k = 1..2^D NodeArrayCount(D), from +0, of
//                    w(k) * D(k) * S(k),   w = M^T m (BasisWeights),
//         m(r) the output's derivative in t of monomial r at the point, D
//         the corner data in column order and S(k) = h^kappa / h^alpha with
//         the common powers cancelled (kappa the derivative orders of datum
//         k). M is the Moore-Penrose pseudo-inverse of A (R. Penrose, "A
//         generalized inverse for matrices", Proc. Cambridge Philos. Soc. 51
//         (1955) 406-413): the polynomial meets every corner datum and, in 3
//         and 4 dimensions, where the data are fewer than the monomials, has
//         the coefficient vector of least Euclidean norm. The weights of all
//         outputs come from one pass over the table (in four dimensions one
//         per eight outputs), each output's sums formed exactly as its own
//         BasisWeights pass forms them; the form compiled for the widest
//         instruction set the processor runs.
template <int D>
void GridCellEvaluate(const CoefficientTable& table, const Axis (&axes)[D],
                      const NodeArray (&nodes)[NodeArrayCount(D)], const double (&point)[D],
                      Derivatives<D>& out) {
  GridCellEvaluateOn(WidestInstructionSet(), table, axes, nodes, point, out);
}

}  // namespace tesk
