#include "monotone/bimond.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace tesk {


namespace {

const double kInfinity = std::numeric_limits<double>::infinity();

using Line = OneBasedStrided<double>;

}  // namespace

// ---------------------------------------------------------------------------
// Setup.

void LimitMagnitudeSteps(double sigma, double* v, int stride, const double* a, const double* b,
                         int n) {
  const Line V{v, stride};
  for (int k = 1; k <= n; ++k) V(k) = std::fabs(V(k));
  for (int k = 1; k <= n - 1; ++k) {
    // Both passes only lower magnitudes. With nonnegative bounds the backward pass cannot undo the
    // forward one: a lowered V(k) still is not below V(k + 1), so no new rise appears there.
    // Magnitudes 1, 6, 0 with all bounds 2 become 1, 3, 0 and then 1, 2, 0.
    if (V(k + 1) - V(k) > b[k - 1]) V(k + 1) = V(k) + b[k - 1];
  }
  for (int k = n - 1; k >= 1; --k) {
    if (V(k) - V(k + 1) > a[k - 1]) V(k) = V(k + 1) + a[k - 1];
  }
  for (int k = 1; k <= n; ++k) V(k) = sigma * V(k);
}

namespace {

int Sgn(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

}  // namespace

void LimitSignedSteps(double* v, int stride, const double* a, const double* b, int n) {
  const Line V{v, stride};
  // Sign changes: scale both entries of every pair that jumps too far.
  for (int k = 1; k <= n - 1; ++k) {
    int s1 = Sgn(V(k));
    const int s2 = Sgn(V(k + 1));
    if (s1 == s2) continue;
    // A zero start counts as the sign opposite to its neighbour, so the step out of zero is tested
    // in the direction it takes.
    if (s1 == 0) s1 = -s2;
    if (s1 == 1 && V(k) - V(k + 1) > a[k - 1]) {
      // One common factor brings the jump down to the bound and keeps both signs: 3 and -3 with a
      // bound of 2 get r = 2 / 6 and become 1 and -1.
      const double r = a[k - 1] / (V(k) - V(k + 1));
      V(k) = V(k) * r;
      V(k + 1) = V(k + 1) * r;
    } else if (s1 == -1 && V(k + 1) - V(k) > b[k - 1]) {
      const double r = b[k - 1] / (V(k + 1) - V(k));
      V(k) = V(k) * r;
      V(k + 1) = V(k + 1) * r;
    }
  }
  // Runs of one sign, each from its first entry up to the first entry of the
  // next run, so that every pair is visited.
  int m = 1;
  while (m < n) {
    const int s = Sgn(V(m));
    // V(m) matches its own sign, so e moves at least one past m and the outer loop ends. The scan
    // stops at n even if the run reaches it, so e is always a valid entry to pair with.
    int e = m;
    while (e < n && Sgn(V(e)) == s) ++e;
    if (s == 1) {
      for (int k = m; k <= e - 1; ++k) {
        if (V(k + 1) - V(k) > b[k - 1]) V(k + 1) = V(k) + b[k - 1];
      }
      for (int k = e - 1; k >= m; --k) {
        if (V(k) - V(k + 1) > a[k - 1]) V(k) = V(k + 1) + a[k - 1];
      }
    } else {
      // The mirror image for negative or zero runs: growth in magnitude is now a fall, bounded by
      // a, and its shrinking a rise, bounded by b. From -1 to -6 with a = 2 the second entry
      // becomes -3.
      for (int k = m; k <= e - 1; ++k) {
        if (V(k) - V(k + 1) > a[k - 1]) V(k + 1) = V(k) - a[k - 1];
      }
      for (int k = e - 1; k >= m; --k) {
        if (V(k + 1) - V(k) > b[k - 1]) V(k) = V(k + 1) - b[k - 1];
      }
    }
    m = e;
  }
}

namespace {

// Spacings, data slopes and directions of an nx x ny grid; node arrays in the
// flat layout (y index fastest).
struct GridSlopes {
  std::vector<double> hx, hy;  // hx[i-1] = X(i+1) - X(i)
  std::vector<double> sx, sy;  // sx at node (i, j) for i < nx, sy for j < ny
  // Either 1 or -1, taken from the first pair of nodes along the axis; the flags below say whether
  // every step of the grid strictly follows it.
  double sigmaX, sigmaY;
  bool monotoneX, monotoneY;
};

GridSlopes DescribeGrid(Axis x, Axis y, const double* f) {
  const int nx = x.count, ny = y.count;
  GridSlopes g;
  g.hx.resize(nx - 1);
  g.hy.resize(ny - 1);
  for (int i = 1; i <= nx - 1; ++i) g.hx[i - 1] = x(i + 1) - x(i);
  for (int j = 1; j <= ny - 1; ++j) g.hy[j - 1] = y(j + 1) - y(j);
  g.sigmaX = f[Node(2, 1, ny)] > f[Node(1, 1, ny)] ? 1.0 : -1.0;
  g.sigmaY = f[Node(1, 2, ny)] > f[Node(1, 1, ny)] ? 1.0 : -1.0;
  // The last node's offset plus one is the node count. Slopes at the final node of each line have
  // no interval and stay 0.
  g.sx.assign(Node(nx, ny, ny) + 1, 0.0);
  g.sy.assign(Node(nx, ny, ny) + 1, 0.0);
  g.monotoneX = true;
  g.monotoneY = true;
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      if (i < nx) {
        const double delta = f[Node(i + 1, j, ny)] - f[Node(i, j, ny)];
        if (!(g.sigmaX * delta > 0.0)) g.monotoneX = false;
        g.sx[Node(i, j, ny)] = delta / g.hx[i - 1];
      }
      if (j < ny) {
        const double delta = f[Node(i, j + 1, ny)] - f[Node(i, j, ny)];
        if (!(g.sigmaY * delta > 0.0)) g.monotoneY = false;
        g.sy[Node(i, j, ny)] = delta / g.hy[j - 1];
      }
    }
  }
  return g;
}

// The grid seen from one axis ("along", node index p) with the other axis
// across it (node index q). Derivative arrays: "along" is the partial along
// this axis, "across" the partial along the other one.
struct AxisView {
  Axis along, across;        // the knots along and across, nodes p and q
  const double* h;           // h[p-1]: spacing along
  const double* hAcross;     // hAcross[q-1]
  const double* s;           // data slopes along, node layout
  double sigma;              // direction of the data along
  int strideAlong, strideAcross;
  // Maps both views to the same flat node. With four y knots, node (3, 2) is At(3, 2) = 2 * 4 + 1
  // = 9 along X and At(2, 3) = 1 + 2 * 4 = 9 along Y.
  std::size_t At(int p, int q) const {
    return static_cast<std::size_t>(p - 1) * static_cast<std::size_t>(strideAlong) +
           static_cast<std::size_t>(q - 1) * static_cast<std::size_t>(strideAcross);
  }
};

// The view keeps pointers into g's vectors, so g must outlive it and its vectors must not be
// resized.
AxisView AlongX(const GridSlopes& g, Axis x, Axis y) {
  return {x, y, g.hx.data(), g.hy.data(), g.sx.data(), g.sigmaX, y.count, 1};
}

AxisView AlongY(const GridSlopes& g, Axis x, Axis y) {
  return {y, x, g.hy.data(), g.hx.data(), g.sy.data(), g.sigmaY, 1, y.count};
}

// PCHIC on every line along the view's axis, then on every line across it;
// the first fault ends the pass.
MonotoneFault InitialDerivatives(const AxisView& v, const double* f, double* along,
                                 double* across) {
  const int n = v.along.count, m = v.across.count;
  std::vector<double> work(2 * static_cast<std::size_t>(std::max(n, m) - 1));
  const int workLength = static_cast<int>(work.size());
  for (int q = 1; q <= m; ++q) {
    const MonotoneFault fault =
        PCHIC(DefaultEnds, NoEndValues, 1.0, v.along, f + v.At(1, q), along + v.At(1, q),
              v.strideAlong, work.data(), workLength).fault;
    if (fault != MonotoneFault::None) return fault;
  }
  for (int p = 1; p <= n; ++p) {
    const MonotoneFault fault =
        PCHIC(DefaultEnds, NoEndValues, 1.0, v.across, f + v.At(p, 1), across + v.At(p, 1),
              v.strideAcross, work.data(), workLength).fault;
    if (fault != MonotoneFault::None) return fault;
  }
  return MonotoneFault::None;
}

// Bounds A (falls) and B (rises) for the across-derivative on line q from
// node p to p+1. When the limiter works on values of the sign opposite to
// the data's direction along the axis, a rise of the limited values is a fall
// of the across-derivative times sigma, so A and B trade places.
void StepBounds(const AxisView& v, const double* along0, int q, bool exchanged, double* a,
                double* b) {
  for (int p = 1; p <= v.along.count - 1; ++p) {
    // What is left of three times the data slope after the larger of the two node derivatives.
    // With slope 2 and derivatives 2 and 3 it is 6 - 3 = 3; a spacing of 1 along and 0.5 across
    // turns this into a bound of 6. Outer lines have no neighbour on one side and so no bound from
    // it.
    const double num = 3.0 * v.sigma * v.s[v.At(p, q)] -
                       std::max(v.sigma * along0[v.At(p, q)], v.sigma * along0[v.At(p + 1, q)]);
    const double above = q == v.across.count ? kInfinity : num * v.h[p - 1] / v.hAcross[q - 1];
    const double below = q == 1 ? kInfinity : num * v.h[p - 1] / v.hAcross[q - 2];
    a[p - 1] = exchanged ? below : above;
    b[p - 1] = exchanged ? above : below;
  }
}

// Derivative of v along a line with respect to the node index.
double IndexDerivative(const double* v, std::ptrdiff_t stride, int p, int n) {
  const OneBasedStrided<const double> V{v, stride};
  // One-sided differences at the ends, exact for quadratics: values 1, 4, 9 give (16 - 9 - 3) / 2
  // = 2. They need three nodes, which the grid size check guarantees.
  if (p == 1) return (4.0 * V(2) - V(3) - 3.0 * V(1)) / 2.0;
  if (p == n) return -(4.0 * V(n - 1) - V(n - 2) - 3.0 * V(n)) / 2.0;
  return (V(p + 1) - V(p - 1)) / 2.0;
}

void InitialCrossDerivatives(const double* fx, const double* fy, int nx, int ny, double* fxy) {
  for (int i = 1; i <= nx; ++i) {
    for (int j = 1; j <= ny; ++j) {
      // Two estimates of the same mixed derivative, fx stepped along y and fy stepped along x, are
      // averaged. Steps are per node, not per unit of the knots, so this is only a starting value
      // for LimitCrossDerivatives.
      const double q1 = IndexDerivative(fx + Node(i, 1, ny), 1, j, ny);
      const double q2 = IndexDerivative(fy + Node(1, j, ny), ny, i, nx);
      fxy[Node(i, j, ny)] = (q1 + q2) / 2.0;
    }
  }
}

// Keeps the cross derivative within the bounds that make the surface
// monotone along the view's axis.
void LimitCrossDerivatives(const AxisView& v, const double* along, const double* across,
                           double* fxy) {
  const double sigma = v.sigma;
  const int n = v.along.count, m = v.across.count;
  // R, and E with the spacing below (-) or above (+) node q, for p < n.
  auto r = [&](int p, int q) {
    return (across[v.At(p + 1, q)] - across[v.At(p, q)]) / v.h[p - 1];
  };
  auto eBelow = [&](int p, int q) {
    return sigma * (r(p, q) - 3.0 * v.s[v.At(p, q)] / v.hAcross[q - 2]);
  };
  auto eAbove = [&](int p, int q) {
    return sigma * (r(p, q) + 3.0 * v.s[v.At(p, q)] / v.hAcross[q - 1]);
  };
  for (int p = 1; p <= n; ++p) {
    for (int q = 1; q <= m; ++q) {
      const double fa = along[v.At(p, q)];
      // The interval starts unlimited and shrinks with each adjoining cell. The guards on p and q
      // skip cells beyond the grid and keep the spacing indices valid.
      double lower = -kInfinity;
      double upper = kInfinity;
      auto raise = [&lower](double t) {
        if (t > lower) lower = t;
      };
      auto cut = [&upper](double t) {
        if (t < upper) upper = t;
      };
      if (q < m) {
        // With sigma * fa = 2 and unit spacing on both sides, these terms alone confine sigma
        // times the cross derivative to -6 to 6; the e terms can narrow that further.
        const double w1 = sigma * fa / v.hAcross[q - 1];
        raise(-3.0 * w1);
        if (p < n) cut(3.0 * (eAbove(p, q) - w1));
        if (p > 1) cut(3.0 * (eAbove(p - 1, q) - w1));
      }
      if (q > 1) {
        const double w2 = sigma * fa / v.hAcross[q - 2];
        if (p < n) raise(3.0 * (eBelow(p, q) + w2));
        if (p > 1) raise(3.0 * (eBelow(p - 1, q) + w2));
        cut(3.0 * w2);
      }
      double& c = fxy[v.At(p, q)];
      // The negated test also replaces a NaN by the lower bound. The upper test runs second, so it
      // decides if the two bounds ever cross.
      if (!(sigma * c >= lower)) c = sigma * lower;
      if (sigma * c > upper) c = sigma * upper;
    }
  }
}

}  // namespace

MonotoneFault MonotoneBicubicSetupBothAxes(Axis x, Axis y, const double* f, double* fx,
                                           double* fy, double* fxy) {
  const int nx = x.count, ny = y.count;
  if (nx < 4 || ny < 4) return MonotoneFault::TooFewGridPoints;
  const GridSlopes g = DescribeGrid(x, y, f);
  if (!g.monotoneY) return MonotoneFault::NotMonotoneAlongY;
  if (!g.monotoneX) return MonotoneFault::NotMonotoneAlongX;
  const AxisView alongX = AlongX(g, x, y);
  const AxisView alongY = AlongY(g, x, y);

  if (const MonotoneFault fault = InitialDerivatives(alongX, f, fx, fy);
      fault != MonotoneFault::None)
    return fault;
  const std::size_t nodes = Node(nx, ny, ny) + 1;
  const std::vector<double> fx0(fx, fx + nodes);
  const std::vector<double> fy0(fy, fy + nodes);

  const bool opposite = g.sigmaX * g.sigmaY < 0.0;
  std::vector<double> a(std::max(nx, ny) - 1), b(a.size());
  for (int i = 1; i <= nx; ++i) {
    StepBounds(alongY, fy0.data(), i, opposite, a.data(), b.data());
    LimitMagnitudeSteps(g.sigmaX, fx + Node(i, 1, ny), 1, a.data(), b.data(), ny);
  }
  for (int j = 1; j <= ny; ++j) {
    StepBounds(alongX, fx0.data(), j, opposite, a.data(), b.data());
    LimitMagnitudeSteps(g.sigmaY, fy + Node(1, j, ny), ny, a.data(), b.data(), nx);
  }

  InitialCrossDerivatives(fx, fy, nx, ny, fxy);
  LimitCrossDerivatives(alongY, fy, fx, fxy);
  LimitCrossDerivatives(alongX, fx, fy, fxy);
  return MonotoneFault::None;
}

MonotoneFault MonotoneBicubicSetupEitherAxis(Axis x, Axis y, const double* f, double* fx,
                                             double* fy, double* fxy) {
  const int nx = x.count, ny = y.count;
  if (nx < 4 || ny < 4) return MonotoneFault::TooFewGridPoints;
  const GridSlopes g = DescribeGrid(x, y, f);
  if (!g.monotoneX && !g.monotoneY) return MonotoneFault::NotMonotoneAlongEitherAxis;
  // Monotone along X wins; otherwise Y takes the role of the first axis.
  const AxisView v = g.monotoneX ? AlongX(g, x, y) : AlongY(g, x, y);
  double* along = g.monotoneX ? fx : fy;
  double* across = g.monotoneX ? fy : fx;

  if (const MonotoneFault fault = InitialDerivatives(v, f, along, across);
      fault != MonotoneFault::None)
    return fault;
  // The derivatives along the monotone axis are not limited: along0 = along.
  const bool decreasing = v.sigma < 0.0;
  const int n = v.along.count;
  std::vector<double> a(n - 1), b(n - 1);
  for (int q = 1; q <= v.across.count; ++q) {
    StepBounds(v, along, q, decreasing, a.data(), b.data());
    LimitSignedSteps(across + v.At(1, q), v.strideAlong, a.data(), b.data(), n);
  }

  InitialCrossDerivatives(fx, fy, nx, ny, fxy);
  LimitCrossDerivatives(v, along, across, fxy);
  return MonotoneFault::None;
}

// ---------------------------------------------------------------------------
// Evaluation on knot lines.

void AverageOnKnotLines(Axis x, Axis y, const double* f, const double* fx, const double* fy,
                        const double* fxy, int k, int l, bool onX, bool onY, double px,
                        double py, Derivatives<2>& out) {
  // Starts from the Hessian already in out, so cell (k, l) counts as the first. Value and gradient
  // are left alone, because neighbouring patches share them on their common edge.
  double sum[4] = {out.hess[0], out.hess[1], out.hess[2], out.hess[3]};
  int cells = 1;
  auto add = [&](int kc, int lc) {
    Derivatives<2> cell;
    CellPatch(x, y, f, fx, fy, fxy, kc, lc, px, py, cell);
    for (int e = 0; e < 4; ++e) sum[e] = sum[e] + cell.hess[e];
    ++cells;
  };
  // The flags must be set only on interior knot lines; otherwise k + 1 or l + 1 would name a cell
  // outside the grid.
  if (onX) add(k + 1, l);
  if (onY) add(k, l + 1);
  if (onX && onY) add(k + 1, l + 1);
  // Divides by 2 on a single line and by 4 on a crossing, so entries 2 and 6 from two cells give
  // 4.
  for (int e = 0; e < 4; ++e) out.hess[e] = sum[e] / cells;
}

}  // namespace tesk
