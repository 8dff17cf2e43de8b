/*
 * Writes the data that the solver tests run on, gives the module's exports one calling convention
 * and states minimisation problems over them. WriteSolverData comes first, since a Library creates
 * its instance in the directory filled there. The problem builders then wrap Library::call in
 * objectives, and IndependentMinimum searches such an objective by its values alone. Libraries
 * share one module, and the objectives hold their Library by reference, so it must outlive them. A
 * point that an export refuses comes back as false, while a broken set-up throws.
 */
#include "problems.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "data_files.h"

namespace tesk {

namespace {

// Constructed on first use and shared by every Library, so a second Library reuses the module
// instead of loading another.
Module& TheModule() {
  static Module module;
  return module;
}

// The text of a grid over the knots in every axis with f from the function
// alone, for teskgrid to derive the second partials.
std::string GridText(int d, const std::function<double(const std::vector<double>&)>& f) {
  // Indexed by d - 2, so d must be 2, 3 or 4; the blanks only separate the axis letters and are
  // skipped below.
  const char* const letters[3] = {"x y", "x y z", "w x y z"};
  const std::vector<double> knots = GridKnots();
  std::string text = "dimension " + std::to_string(d) + "\n";
  char number[32];
  for (const char* c = letters[d - 2]; *c != '\0'; ++c) {
    if (*c == ' ') continue;
    text += *c;
    // The comma expression formats into the buffer and then yields it for appending. 17
    // significant digits let a double survive the trip through text unchanged.
    for (double k : knots) text += (std::snprintf(number, sizeof number, " %.17g", k), number);
    text += "\n";
  }
  text += "f\n";
  // The index counts like an odometer over all nodes: 8 knots per axis give 64, 512 or 4096 values
  // for d = 2, 3, 4. The order must agree with the axis lines above, the last letter varying
  // fastest.
  std::vector<size_t> index(d, 0);
  for (;;) {
    std::vector<double> node(d);
    for (int a = 0; a < d; ++a) node[a] = knots[index[a]];
    text += (std::snprintf(number, sizeof number, " %.17g", f(node)), number);
    int a = d - 1;  // the last axis fastest
    while (a >= 0 && ++index[a] == knots.size()) index[a--] = 0;
    // The carry ran past the first axis, so every node has been written.
    if (a < 0) break;
  }
  return text + "\n";
}

// A smooth function of d variables with one minimum inside [0, 2]^d.
double Bowl(const std::vector<double>& x) {
  // Room for four variables, the largest grid. The sine term below moves the minimum slightly off
  // this centre.
  const double centre[4] = {1.13, 0.71, 1.37, 0.94};
  double sum = 0, s = 0;
  for (size_t a = 0; a < x.size(); ++a) {
    // The weights 1, 1.3, 1.6, 1.9 differ by axis, so a mix-up of axes changes the values.
    sum += (1 + 0.3 * a) * (x[a] - centre[a]) * (x[a] - centre[a]);
    s += x[a];
  }
  return sum + 0.2 * std::sin(s);
}

// The observation points and targets of the monotone fits.
const double FitPoints[] = {1.5, 2.5, 3.25, 4, 4.75, 5.5, 6.5};

double Sigmoid(double t) { return std::tanh((t - 4.0) / 1.9); }

// Least squares of the residuals r_k(p) with their gradients and Hessians in
// the parameters: f = sum r^2, g = 2 sum r dr, H = 2 sum (dr dr' + r d2r).
struct Residual {
  // Both arrays are in the parameters, not in the curve's argument; h is a full n x n matrix by
  // rows.
  double r;
  std::vector<double> g, h;
};

// Adds to f, g and h without clearing them, so the caller zeroes them before the first residual. A
// null g or h is skipped, which is how the fits leave out derivatives that the mode did not ask
// for.
void AddSquare(const Residual& res, int n, double& f, double* g, double* h) {
  f += res.r * res.r;
  for (int i = 0; i < n && g != nullptr; ++i) g[i] += 2 * res.r * res.g[i];
  for (int i = 0; i < n && h != nullptr; ++i)
    for (int j = 0; j < n; ++j) h[i * n + j] += 2 * (res.g[i] * res.g[j] + res.r * res.h[i * n + j]);
}

// The objective of one call of an export at the variables themselves.
Objective Direct(Library& library, const char* name, int fun, int n) {
  // Captures the library by reference and the name as a bare pointer; both must live as long as
  // the objective.
  return [&library, name, fun, n](const double* x, int mode, double& f, double* g, double* h) {
    return library.call(name, mode, std::vector<double>(x, x + n), fun, f, g, h);
  };
}

}  // namespace

Library::Library(const std::string& dir) {
  Module& module = TheModule();
  int32_t count = 0;
  char* text = nullptr;
  // Index 0 asks for the number of entries; the entries themselves count from 1.
  module.querylibrary(0, 2, &count, &text);
  for (int32_t index = 1; index <= count; ++index) {
    int32_t ignored = 0;
    // Reset before each query, so that a name left from the previous entry cannot pass for this
    // one.
    text = nullptr;
    module.querylibrary(index, 1, &ignored, &text);
    if (text == nullptr)
      throw std::runtime_error("the catalogue names no entry " + std::to_string(index));
    std::string name = text;
    // The keys are lower case because call looks names up exactly as given, such as "pcsx".
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    exports_[name] = module.evaluation(name.c_str());
  }
  // Created last: a throw in the loop above happens before there is an instance, and a constructor
  // that throws runs no destructor to free one.
  instance_ = CreateInstanceIn(module, dir);
}

Library::~Library() { TheModule().xfree(&instance_); }

// Returns false when the export reports a nonzero code, leaving f, g and h untouched. An unknown
// name throws instead, so a misspelling is not taken for a refused point.
bool Library::call(const char* name, int mode, const std::vector<double>& x, int fun, double& f,
                   double* g, double* h) {
  const size_t d = x.size(), nargs = d + 1;
  std::vector<double> args(x);
  // The function's number travels as the last argument, after the variables, and therefore takes
  // up a row and column in the export's derivatives.
  args.push_back(fun);
  double value = 0;
  std::vector<double> gradient(nargs, 0.0), hessian(nargs * nargs, 0.0);
  const auto entry = exports_.find(name);
  if (entry == exports_.end()) throw std::runtime_error(std::string("no export ") + name);
  const int32_t rc = entry->second(nullptr, mode, static_cast<int32_t>(nargs), args.data(), &value,
                                   gradient.data(), hessian.data(), RecordingCallback, &callback_);
  if (rc != 0) return false;
  f = value;
  // Entries beyond the d variables belong to the function's number and are dropped.
  for (size_t i = 0; i < d && g != nullptr && mode >= 1; ++i) g[i] = gradient[i];
  // The rows shrink from nargs to d: with d = 2, h[2] is row 1, column 0 and comes from
  // hessian[3].
  for (size_t i = 0; i < d && h != nullptr && mode >= 2; ++i)
    for (size_t j = 0; j < d; ++j) h[i * d + j] = hessian[i * nargs + j];
  return true;
}

std::vector<double> GridKnots() {
  // Uneven, so that no two cells are alike.
  return {0, 0.3, 0.55, 0.8, 1.05, 1.35, 1.65, 2};
}

void WriteSolverData(const TempDir& dir) {
  std::string records;
  // 1: a smooth curve, for the continuity of the spline.
  std::vector<double> sx, sf;
  for (int i = 0; i <= 6; ++i) sx.push_back(i), sf.push_back(std::sin(0.7 * i) + 0.1 * i * i);
  records += Records(SplineFunction, 'X', sx) + Records(SplineFunction, 'F', sf);
  // 2: a bowl on a 7 x 6 grid (y fastest).
  std::vector<double> gx, gy, gf;
  for (int i = 0; i < 7; ++i) gx.push_back(0.5 * i);
  for (int j = 0; j < 6; ++j) gy.push_back(0.4 * j);
  // x is the outer loop, so the value at (gx[i], gy[j]) lands at 6 i + j.
  for (double x : gx)
    for (double y : gy)
      gf.push_back((x - 1.6) * (x - 1.6) + 1.5 * (y - 0.9) * (y - 0.9) + 0.3 * std::sin(x + y));
  records += Records(GriddedFunction, 'X', gx) + Records(GriddedFunction, 'Y', gy) +
             Records(GriddedFunction, 'F', gf);
  // 3: a bowl on 49 nodes, a jittered 7 x 7 lattice over [0, 3]^2.
  std::vector<double> px, py, pf;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      // The jitter is at most 0.07 against a spacing of 0.5, so neighbours along an axis stay at
      // least 0.36 apart in it and no two nodes coincide.
      const double x = 0.5 * i + 0.07 * std::sin(3.1 * i + 1.7 * j),
                   y = 0.5 * j + 0.07 * std::cos(2.3 * i - 1.1 * j);
      px.push_back(x), py.push_back(y);
      pf.push_back((x - 1.4) * (x - 1.4) + (y - 1.6) * (y - 1.6) + 0.2 * std::sin(x + 2 * y));
    }
  records += Records(ScatteredFunction, 'X', px) + Records(ScatteredFunction, 'Y', py) +
             Records(ScatteredFunction, 'F', pf);
  // 4: an increasing curve with a steep middle.
  std::vector<double> mx, mf;
  for (int i = 0; i <= 8; ++i) mx.push_back(i), mf.push_back(Sigmoid(i));
  records += Records(MonotoneFunction, 'X', mx) + Records(MonotoneFunction, 'F', mf);
  // 5: sqrt(x + 1) (y + 1) on a 7 x 7 grid, increasing along both axes.
  std::vector<double> bk, bf;
  for (int i = 0; i < 7; ++i) bk.push_back(0.5 * i);
  for (double x : bk)
    for (double y : bk) bf.push_back(std::sqrt(x + 1) * (y + 1));
  records += Records(BicubicFunction, 'X', bk) + Records(BicubicFunction, 'Y', bk) +
             Records(BicubicFunction, 'F', bf);
  // 6 to 8: the bowl of 2 to 4 variables in grid files.
  records += "6.0.E 2\n7.0.E 3\n8.0.E 4\n";
  // 9: f = x + y on a cluster of 36 nodes.
  std::vector<double> cx, cy, cf;
  for (int i = 0; i < 36; ++i) {
    // Six columns by six rows, each row rising by 0.01 per column. Node 8 is column 2 of row 1:
    // (0.4, 0.22) with f = 0.62. The cluster ends near (1, 1.05), far short of the box in
    // BeyondTheReach.
    cx.push_back((i % 6) * 0.2), cy.push_back((i / 6) * 0.2 + 0.01 * (i % 6));
    cf.push_back(cx.back() + cy.back());
  }
  records += Records(ClusterFunction, 'X', cx) + Records(ClusterFunction, 'Y', cy) +
             Records(ClusterFunction, 'F', cf);

  // The numbers in the groups are those of the records above, and the .bin names must match the
  // files that the loop below has teskgrid write.
  dir.write("$teskfun.par",
        ParameterFile("data.gms", {"1 3 9", "2", "4", "5", "", "6 7 8"},
                      {"g2.bin", "g3.bin", "g4.bin"}));
  dir.write("data.gms", DataBlock(records));
  for (int d = 2; d <= 4; ++d) {
    // The text form is only teskgrid's input. A failed run throws with its error output, rather
    // than letting a test start without its grid.
    const std::string text = dir.write("g" + std::to_string(d) + ".txt", GridText(d, Bowl));
    const ProcessResult run =
        RunProcess({TESKGRID_PATH, "write", text, dir.path() + "/g" + std::to_string(d) + ".bin"});
    if (run.status != 0) throw std::runtime_error("teskgrid write failed: " + run.err);
  }
}

// Maximises the profit 3 x - x^2 / 2 - c(x), with c the spline of function 1, by minimising its
// negative. At the knot x = 1 the cost is sin(0.7) + 0.1 = 0.744, so the objective is about
// -1.756.
Problem ProfitProblem(Library& library) {
  double lower = 0, upper = 0;
  // The bounds are asked of the library instead of written out, so they follow the data.
  if (!library.call("funstat", 0, {-4}, 1, lower) || !library.call("funstat", 0, {4}, 1, upper))
    throw std::runtime_error("FUNSTAT refused the cost curve's knots");
  Objective profit = [&library](const double* x, int mode, double& f, double* g, double* h) {
    double c = 0, dc = 0, d2c = 0;
    if (!library.call("pcsx", mode, {x[0]}, 1, c, &dc, &d2c)) return false;
    f = -(3 * x[0] - 0.5 * x[0] * x[0] - c);
    if (mode >= 1) g[0] = -(3 - x[0] - dc);
    // The negated quadratic contributes +1 and the cost its own curvature with a plus sign.
    if (mode >= 2) h[0] = 1 + d2c;
    return true;
  };
  return {"ProfitOnPCSX", {lower}, {upper}, {1}, profit, {{0.7}, {2.6}, {4.4}}, 4001};
}

std::vector<Problem> KindProblems(Library& library) {
  std::vector<Problem> problems;
  problems.push_back({"MinimumOfPCSXYG",
                      {0, 0},
                      {3, 2},
                      {0.2, 1.9},
                      Direct(library, "pcsxyg", GriddedFunction, 2),
                      {{0.7, 0.5}, {2.3, 1.3}},
                      201});
  // The box keeps well inside the jittered nodes, whose outer rows lie within 0.07 of 0 and 3.
  problems.push_back({"MinimumOfPCSXYS",
                      {0.6, 0.6},
                      {2.4, 2.4},
                      {0.7, 2.3},
                      Direct(library, "pcsxys", ScatteredFunction, 2),
                      {{1.1, 1.2}, {2.1, 0.9}},
                      201});
  // The shift s and the scale a of the monotone curve that fit the targets
  // tanh((t + 0.3 - 4) / 1.7) / 1.1 best: the residuals are
  // a pchx(t_k + s) - target_k.
  Objective monotoneFit = [&library](const double* p, int mode, double& f, double* g, double* h) {
    const int n = 2;
    f = 0;
    // In mode 0 the range is empty, so the null g and h passed by IndependentMinimum are never
    // written through.
    std::fill(g, g + (mode >= 1 ? n : 0), 0.0);
    std::fill(h, h + (mode >= 2 ? n * n : 0), 0.0);
    for (double t : FitPoints) {
      double v = 0, dv = 0, d2v = 0;
      if (!library.call("pchx", mode, {t + p[0]}, MonotoneFunction, v, &dv, &d2v)) return false;
      const double target = std::tanh((t + 0.3 - 4) / 1.7) / 1.1;
      // With r = a v(t + s) - target, the derivatives are a v' in s and v in a; the second ones
      // are a v'', v' twice off the diagonal, and 0, as r is linear in a.
      AddSquare({p[1] * v - target, {p[1] * dv, v}, {p[1] * d2v, dv, dv, 0}}, n, f,
                mode >= 1 ? g : nullptr, mode >= 2 ? h : nullptr);
    }
    return true;
  };
  // Shifts within [-1, 1] move the points 1.5 to 6.5 to between 0.5 and 7.5, inside the curve's
  // knots 0 to 8.
  problems.push_back(
      {"FitOnPCHX", {-1, 0.5}, {1, 2}, {0, 1}, monotoneFit, {{-0.6, 0.8}, {0.45, 1.3}}, 201});
  // The shifts (sx, sy) of the observation points that fit the targets
  // sqrt(x + 1.2) (y + 0.9) best: residuals pchxyg(x_k + sx, y_k + sy) - target_k.
  Objective bicubicFit = [&library](const double* p, int mode, double& f, double* g, double* h) {
    const int n = 2;
    f = 0;
    std::fill(g, g + (mode >= 1 ? n : 0), 0.0);
    std::fill(h, h + (mode >= 2 ? n * n : 0), 0.0);
    for (double x : {0.7, 1.4, 2.2})
      for (double y : {0.6, 1.3, 2.1}) {
        double v = 0, dv[2] = {}, d2v[4] = {};
        if (!library.call("pchxyg", mode, {x + p[0], y + p[1]}, BicubicFunction, v, dv, d2v))
          return false;
        // The data are sqrt(x + 1) (y + 1), so the shifts (0.2, -0.1) would meet these targets
        // exactly, up to the interpolation error. The optimum therefore lies near there, inside
        // the box.
        const double target = std::sqrt(x + 1.2) * (y + 0.9);
        // A shift adds directly to its coordinate, so the export's derivatives in x and y serve
        // unchanged as those in sx and sy.
        AddSquare({v - target, {dv[0], dv[1]}, {d2v[0], d2v[1], d2v[2], d2v[3]}}, n, f,
                  mode >= 1 ? g : nullptr, mode >= 2 ? h : nullptr);
      }
    return true;
  };
  problems.push_back({"FitOnPCHXYG",
                      {-0.5, -0.5},
                      {0.5, 0.5},
                      {0.4, -0.4},
                      bicubicFit,
                      {{-0.35, 0.15}, {0.13, -0.27}},
                      201});
  // The grid functions from the box's corner; their check points lie inside
  // cells (the knots are 0 0.3 0.55 0.8 1.05 1.35 1.65 2).
  problems.push_back({"MinimumOfPCSYZG",
                      {0, 0},
                      {2, 2},
                      {0.1, 1.9},
                      Direct(library, "pcsyzg", Grid2Function, 2),
                      {{0.42, 1.2}, {1.5, 0.67}},
                      201});
  // The points per axis fall as the dimension grows, because the scan costs their power: 201^2 =
  // 40401, 41^3 = 68921, 13^4 = 28561 evaluations.
  problems.push_back({"MinimumOfPCSXYZG",
                      {0, 0, 0},
                      {2, 2, 2},
                      {0.1, 0.1, 0.1},
                      Direct(library, "pcsxyzg", Grid3Function, 3),
                      {{0.42, 1.2, 0.67}, {1.5, 0.15, 1.8}},
                      41});
  problems.push_back({"MinimumOfPCSWXYZG",
                      {0, 0, 0, 0},
                      {2, 2, 2, 2},
                      {1.9, 0.1, 1.9, 0.1},
                      Direct(library, "pcswxyzg", Grid4Function, 4),
                      {{0.42, 1.2, 0.67, 1.5}, {1.5, 0.15, 1.8, 0.9}},
                      13});
  return problems;
}

// The negated data fall towards (5, 5), which draws a minimiser away from the cluster. There are
// no check points, and the lattice count is 0, so this is not a problem for IndependentMinimum,
// which needs at least two points per axis.
Problem BeyondTheReach(Library& library, std::vector<double> start) {
  Objective rise = [&library](const double* x, int mode, double& f, double* g, double* h) {
    if (!library.call("pcsxys", mode, {x[0], x[1]}, ClusterFunction, f, g, h)) return false;
    f = -f;
    for (int i = 0; i < 2 && mode >= 1; ++i) g[i] = -g[i];
    for (int i = 0; i < 4 && mode >= 2; ++i) h[i] = -h[i];
    return true;
  };
  return {"BeyondTheReach", {0, 0}, {5, 5}, start, rise, {}, 0};
}

// Scans a lattice, then refines the best point by moving along one axis at a time. It asks for
// mode 0 only, so wrong derivatives cannot mislead it. If no lattice point can be evaluated, x
// comes back empty and f infinite.
Found IndependentMinimum(const Problem& problem) {
  const size_t n = problem.lower.size();
  Found best{{}, INFINITY};
  std::vector<size_t> index(n, 0);
  std::vector<double> x(n);
  // An unoptimised build (the sanitizer run) or one under ThreadSanitizer is
  // some fifty times slower: a lattice a quarter as fine, still finer than the
  // problems' bowls.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_THREAD__)
  const int k = problem.latticePoints;
#else
  // Quartering the intervals rather than the points keeps both ends of the box: 201 points become
  // 51. For 13 the formula gives 4, and the floor of 5 takes over.
  const int k = std::max(5, (problem.latticePoints - 1) / 4 + 1);
#endif
  for (;;) {
    for (size_t a = 0; a < n; ++a)
      x[a] = problem.lower[a] + (problem.upper[a] - problem.lower[a]) * index[a] / (k - 1);
    double f;
    // The call must stand first: f has no value when the objective refuses the point.
    if (problem.objective(x.data(), 0, f, nullptr, nullptr) && f < best.f) best = {x, f};
    // The first axis varies fastest here; the scan ends when the carry leaves the last one.
    size_t a = 0;
    while (a < n && ++index[a] == static_cast<size_t>(k)) index[a++] = 0;
    if (a == n) break;
  }
  if (best.x.empty()) return best;
  std::vector<double> step(n);
  double widest = 0;
  for (size_t a = 0; a < n; ++a) {
    // One lattice interval to begin with, so the search can reach the points between the best node
    // and its neighbours.
    step[a] = (problem.upper[a] - problem.lower[a]) / (k - 1);
    widest = std::max(widest, problem.upper[a] - problem.lower[a]);
  }
  // The steps halve together, and only after a sweep without gain. From 1/200 of the widest side,
  // 29 halvings bring them to the limit.
  while (*std::max_element(step.begin(), step.end()) > 1e-11 * widest) {
    bool moved = false;
    for (size_t a = 0; a < n; ++a)
      for (double sign : {-1.0, 1.0}) {
        std::vector<double> y = best.x;
        // A move past a bound stops on it. If the point was there already, its value is no
        // smaller, so it does not count as a move and the steps still shrink.
        y[a] = std::clamp(y[a] + sign * step[a], problem.lower[a], problem.upper[a]);
        double f;
        if (problem.objective(y.data(), 0, f, nullptr, nullptr) && f < best.f) {
          // Taken at once, so the remaining trials of the sweep start from the improved point.
          best = {y, f};
          moved = true;
        }
      }
    if (!moved)
      for (double& s : step) s /= 2;
  }
  return best;
}

}  // namespace tesk
