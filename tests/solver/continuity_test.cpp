// What a solver meets at knots and cell faces: the jumps of value, gradient
// and Hessian as a point crosses them, through the exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problems.h"

using namespace tesk;

namespace {

struct Crossing {
  std::string name;
  const char* exportName;
  int function;
  std::vector<double> point;  // on a knot or cell face, elsewhere inside a cell
  int axis;                   // the one crossed
  std::vector<double> lower, upper;  // the data's box
  int smoothness;  // 2: value, gradient and Hessian continuous; 1: value and
                   // gradient; 0: the value only
};

void PrintTo(const Crossing& c, std::ostream* os) { *os << c.name; }

// Each kind once on the data of WriteSolverData (the grid files' arrays
// derived by teskgrid). The splines are twice continuously differentiable,
// and so are the 2-D cells, whose derived arrays are those of the tensor
// spline that they reproduce; the monotone kinds are once, having only
// slopes at the knots; the 3-D and 4-D cells lack the third and fourth mixed
// derivatives that would join their neighbours smoothly.
std::vector<Crossing> Crossings() {
  return {
      {"PCSX", "pcsx", SplineFunction, {3}, 0, {0}, {6}, 2},
      {"PCSXYGAlongX", "pcsxyg", GriddedFunction, {1.5, 0.7}, 0, {0, 0}, {3, 2}, 2},
      {"PCSXYGAlongY", "pcsxyg", GriddedFunction, {1.3, 0.8}, 1, {0, 0}, {3, 2}, 2},
      {"PCHX", "pchx", MonotoneFunction, {3}, 0, {0}, {8}, 1},
      {"PCHXYG", "pchxyg", BicubicFunction, {1.5, 1.2}, 0, {0, 0}, {3, 3}, 1},
      {"PCSYZG", "pcsyzg", Grid2Function, {0.8, 1.2}, 0, {0, 0}, {2, 2}, 2},
      {"PCSXYZG", "pcsxyzg", Grid3Function, {0.8, 1.2, 0.67}, 0, {0, 0, 0}, {2, 2, 2}, 0},
      {"PCSWXYZG", "pcswxyzg", Grid4Function, {0.42, 0.8, 0.67, 1.5}, 1, {0, 0, 0, 0},
       {2, 2, 2, 2}, 0},
  };
}

class Continuity : public OnSolverData<Crossing> {};

// The jumps, at 1e-9 on either side of the knot or face, relative to the
// largest value, gradient entry and Hessian entry on a lattice over the box:
// a continuous quantity changes by about 1e-9 there, a jump stays. Printed
// for docs/guide.md.
TEST_P(Continuity, JumpsAcrossAKnotOrFace) {
  const Crossing& c = GetParam();
  Library library(dir->path());
  const size_t d = c.point.size();
  struct Sample {
    double f = 0;
    std::vector<double> g, h;
  };
  auto at = [&](const std::vector<double>& x) {
    Sample s{0, std::vector<double>(d), std::vector<double>(d * d)};
    EXPECT_TRUE(library.call(c.exportName, 2, x, c.function, s.f, s.g.data(), s.h.data()));
    return s;
  };
  double scale[3] = {0, 0, 0};
  const int k = d < 4 ? 11 : 7;  // points per axis
  std::vector<int> index(d, 0);
  for (;;) {
    std::vector<double> x(d);
    for (size_t a = 0; a < d; ++a) x[a] = c.lower[a] + (c.upper[a] - c.lower[a]) * index[a] / (k - 1);
    const Sample s = at(x);
    scale[0] = std::max(scale[0], std::fabs(s.f));
    for (double v : s.g) scale[1] = std::max(scale[1], std::fabs(v));
    for (double v : s.h) scale[2] = std::max(scale[2], std::fabs(v));
    size_t a = 0;
    while (a < d && ++index[a] == k) index[a++] = 0;
    if (a == d) break;
  }
  std::vector<double> below = c.point, above = c.point;
  below[c.axis] -= 1e-9;
  above[c.axis] += 1e-9;
  const Sample l = at(below), r = at(above);
  double jump[3] = {std::fabs(r.f - l.f), 0, 0};
  for (size_t i = 0; i < d; ++i) jump[1] = std::max(jump[1], std::fabs(r.g[i] - l.g[i]));
  for (size_t i = 0; i < d * d; ++i) jump[2] = std::max(jump[2], std::fabs(r.h[i] - l.h[i]));
  for (int q = 0; q < 3; ++q) jump[q] /= scale[q];
  std::printf("%s: relative jumps: value %.2g, gradient %.2g, Hessian %.2g\n", c.name.c_str(),
              jump[0], jump[1], jump[2]);
  const char* const what[3] = {"value", "gradient", "Hessian"};
  // Continuous: below 1e-7; a jump: above 1e-5 (gradients of the 3-D and 4-D
  // cells jump by about 1e-3, Hessians by per cents).
  for (int q = 0; q < 3; ++q) {
    if (q <= c.smoothness)
      EXPECT_LT(jump[q], 1e-7) << what[q];
    else
      EXPECT_GT(jump[q], 1e-5) << what[q];
  }
}

INSTANTIATE_TEST_SUITE_P(Solver, Continuity, ::testing::ValuesIn(Crossings()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
