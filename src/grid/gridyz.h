// Gridded interpolation through coefficient tables: the table type,
// BasisWeights, and the two-dimensional evaluator.
#pragma once

#include <cstdint>

#include "store/teskfundcl.h"

struct CoefficientEntry {
  int16_t row;     // 1-based monomial index
  int16_t column;  // 1-based datum index
  double value;
};

struct CoefficientTable {
  int32_t count;
  const CoefficientEntry* entries;  // count entries, by column then row
  const int16_t* columnEnds;        // one per column, 1-based entry index
  int rows;
  int columns;
};

extern const CoefficientTable CoefficientTableYZ;

// w[j] = sum over the entries of column j of m[row] * value (0-based arrays:
// m[row - 1], w[column - 1]).
void BasisWeights(const CoefficientTable& table, const double* m, double* w);

// The cell evaluation shared by the three dimensions. Axis a (0-based) has
// counts[a] knots at knots[a]; nodeData holds the 1 + d(d+1)/2 arrays (the
// value, then the second partials (a, b), a <= b, in row order) over the nodes
// numbered with the last axis fastest. Computes the value, the gradient (d)
// and the row-major d x d Hessian at point. The weights of all outputs come
// from one pass over the table, each output's sums formed exactly as one
// BasisWeights pass per output forms them.
void GridCellEvaluate(int d, const CoefficientTable& table, const double* const knots[],
                      const int counts[], const BlockVector* const nodeData[], const double point[],
                      double& value, double* grad, double* hess);

// nodeData: f, f_xx, f_xy, f_yy over nx*ny nodes, node (i, j) at
// (i-1)*ny + j. Outputs value, gradient (x, y), row-major 2 x 2 Hessian.
void GridYZEvaluate(const double* xk, const double* yk, const BlockVector* const nodeData[4],
                    int nx, int ny, double x, double y, double& value, double grad[2],
                    double hess[4]);
