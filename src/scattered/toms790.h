// Cubic Shepard interpolation of scattered data (ACM TOMS Algorithm 790):
// cell grid, nearest-node search, setup and evaluation.
//
// Node arrays are passed as pointers to node 1.
#pragma once

#include <cstdint>

constexpr int MaxShepardNodes = 1024;
// floor(sqrt(1024 / 3)) = 18 cells per side for the largest node set.
constexpr int MaxGridSide = 18;

struct ShepardData {
  int32_t GridSide = 0;
  int32_t CellHead[MaxGridSide][MaxGridSide];  // [I-1][J-1]
  int32_t NodeLink[MaxShepardNodes];           // node k at [k-1]
  double GridX0 = 0, GridY0 = 0, CellDX = 0, CellDY = 0, MaxRadius = 0;
  double Radius[MaxShepardNodes];
  double Coef[9][MaxShepardNodes];  // Coef[i-1][k-1]
};

struct ShepardResult {
  double c, cx, cy, cxx, cxy, cyy;
};

// Status: 0 success, 1 invalid N or GridSide (also N above MaxShepardNodes or
// GridSide above MaxGridSide, which the record cannot hold), 2 zero cell width
// or height.
int BuildCellGrid(int n, const double* x, const double* y, ShepardData& data);
// Index of the nearest unmarked node (0 if none) and its squared distance;
// marks the node found.
int NearestUnmarkedNode(double px, double py, const double* x, const double* y,
                        ShepardData& data, double& dsq);
// One weighted, scaled equation of the fit for node K from node I: columns
// dx^3, dx^2 dy, dx dy^2, dy^3 (scaled by s3), dx^2, dx dy, dy^2 (s2), dx, dy
// (s1), then the right-hand side; all zero unless 0 < distance < r.
void FitRow(double xk, double yk, double fk, double xi, double yi, double fi, double s1,
            double s2, double s3, double r, double row[10]);
// Plane rotation (c s; -s c) that zeroes b against a; a becomes the signed
// norm, b is overwritten.
void MakeRotation(double& a, double& b, double& c, double& s);
// (x[i], y[i]) := (c x[i] + s y[i], -s x[i] + c y[i]) for the n pairs.
void ApplyRotation(int n, double c, double s, double* x, double* y);

// data.GridSide must be set. Status: 0 ok, 1 parameters (also N or GridSide
// beyond the record), 2 duplicate nodes, 3 collinear nodes.
int ShepardSetup(int n, const double* x, const double* y, const double* f, int fitNeighbours,
                 int weightNeighbours, ShepardData& data);
// Status: 0 ok, 1 invalid parameters (also GridSide above MaxGridSide), 2 the
// point is within no node's radius.
int ShepardEvaluate(double px, double py, int n, const double* x, const double* y,
                    const double* f, const ShepardData& data, ShepardResult& result);
