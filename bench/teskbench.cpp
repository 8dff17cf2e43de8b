// The benchmark suite: one evaluation with all outputs (mode 2) of every
// export, through the module loaded as a host loads it and through the glue
// in-process; the fast forms beside their plain forms; GSL's cubic and
// bicubic splines on the same data; the coldstart of the largest data.
//
// Run: build/bench/teskbench (five repetitions, medians reported).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>
#include <gsl/gsl_spline2d.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "grid/gridwxyz.h"
#include "grid/gridxyz.h"
#include "grid/gridyz.h"
#include "host/teskdclib.h"
#include "numeric/instructionset.h"
#include "plain_forms.h"
#include "scattered/toms790.h"
#include "spline/cspline.h"
#include "spline/gridspline.h"
#include "store/teskfun.h"

using namespace tesk;

namespace fs = std::filesystem;

namespace {

const BenchData* data = nullptr;

// Points per sequence; calls cycle through them.
constexpr int PointCount = 4096;

// Data arguments followed by the function number, as the host passes them.
std::vector<double> Arguments(const BenchFunction& fn, uint64_t seed) {
  const size_t d = fn.low.size();
  std::vector<double> x;
  Sequence s(seed);
  for (int p = 0; p < PointCount; ++p) {
    for (size_t a = 0; a < d; ++a) x.push_back(s.uniform(fn.low[a], fn.high[a]));
    x.push_back(fn.number);
  }
  return x;
}

// Standard output is closed while the library writes its banner.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

// ---------------------------------------------------------------------------
// The module as a host loads it.

int32_t TESK_CALL FailOnCallback(int32_t, int32_t kind, const char* message, void*) {
  std::fprintf(stderr, "teskbench: error callback (kind %d): %.*s\n", kind,
               static_cast<unsigned char>(message[0]), message + 1);
  std::exit(2);
}

struct HostModule {
  void* handle = nullptr;
  void* instance = nullptr;
  EvaluationExport get(const char* name) const {
    void* symbol = dlsym(handle, name);
    if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<EvaluationExport>(symbol);
  }
};
HostModule host;

void LoadModule() {
  host.handle = dlopen(TESK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!host.handle) throw std::runtime_error(dlerror());
  auto libinit =
      reinterpret_cast<int32_t(TESK_CALL*)(int32_t, int32_t, char*)>(dlsym(host.handle, "libinit"));
  auto xcreate = reinterpret_cast<void(TESK_CALL*)(void**)>(dlsym(host.handle, "xcreate"));
  char message[64];
  if (!libinit || !xcreate || libinit(0, 1, message) != 0)
    throw std::runtime_error("module handshake failed");
  const fs::path previous = fs::current_path();
  fs::current_path(data->evaluation);
  {
    QuietStdout quiet;
    xcreate(&host.instance);
  }
  fs::current_path(previous);
}

// One call of the export at point p of x, as a host makes it.
inline void CallAt(EvaluationExport call, const std::vector<double>& x, int p, int nargs) {
  double f, g[5], h[25];
  const int32_t rc = call(nullptr, 2, nargs, &x[p * nargs], &f, g, h, FailOnCallback, nullptr);
  benchmark::DoNotOptimize(rc);
  benchmark::DoNotOptimize(f);
}

void ExportCall(benchmark::State& state, const char* name, const BenchFunction& fn, uint64_t seed) {
  const EvaluationExport call = host.get(name);
  const std::vector<double> x = Arguments(fn, seed);
  const int nargs = static_cast<int>(fn.low.size()) + 1;
  int p = 0;
  for (auto _ : state) {
    CallAt(call, x, p, nargs);
    p = (p + 1) % PointCount;
  }
}

// The host's call alone: a function of the exports' type that only copies
// its first argument to f, g and h as the mode asks. What no export can go
// below.
[[gnu::noinline]] int32_t TESK_CALL NoEvaluation(void*, int32_t evalMode, int32_t, const double* x,
                                                  double* f, double* g, double* h, ErrorCallback,
                                                  void*) {
  *f = x[0];
  if (evalMode > 0) g[0] = x[0];
  if (evalMode > 1) h[0] = x[0];
  return 0;
}

// ---------------------------------------------------------------------------
// The glue in-process, on the evaluation data set (the coldstart benchmarks
// load other data into the same registry).

bool evaluationLoaded = false;

void ColdstartQuietly(const std::string& dir) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  {
    QuietStdout quiet;
    try {
      FreeReplacedRegistries();
      Coldstart();
    } catch (const FatalStop& stop) {
      fs::current_path(previous);
      throw std::runtime_error(stop.line);
    }
  }
  fs::current_path(previous);
}

void EnsureEvaluationData() {
  if (evaluationLoaded) return;
  ColdstartQuietly(data->evaluation);
  evaluationLoaded = true;
}

// The glue routine G of D arguments, called as the entry frame calls it.
template <int D, CallFault (*G)(const FunctionRegistry&, int, const double*, Derivatives<D>&)>
void GlueCall(benchmark::State& state, const BenchFunction& fn, uint64_t seed) {
  EnsureEvaluationData();
  const FunctionRegistry& r = Registry();
  const std::vector<double> x = Arguments(fn, seed);
  const int nargs = static_cast<int>(fn.low.size()) + 1;
  Derivatives<D> out{};
  int p = 0;
  for (auto _ : state) {
    G(r, fn.number, &x[p * nargs], out);
    benchmark::DoNotOptimize(out.value);
    benchmark::DoNotOptimize(out.hess[0]);
    p = (p + 1) % PointCount;
  }
}

using Glue = void (*)(benchmark::State&, const BenchFunction&, uint64_t);
// A floor benchmark beside the export of that name.
using Floor = void (*)(benchmark::State&, const char*, const BenchFunction&, uint64_t);

void FunstatGlue(benchmark::State& state, int number) {
  EnsureEvaluationData();
  int task = 0;
  for (auto _ : state) {
    double v = FunctionStatistic(Registry(), number, (task & 1) ? 1.0 : -1.0);
    benchmark::DoNotOptimize(v);
    ++task;
  }
}

void FunstatExport(benchmark::State& state, int number) {
  const EvaluationExport call = host.get("funstat");
  double f, x[2][2] = {{-1.0, static_cast<double>(number)}, {1.0, static_cast<double>(number)}};
  int task = 0;
  for (auto _ : state) {
    const int32_t rc =
        call(nullptr, 2, 2, x[task & 1], &f, nullptr, nullptr, FailOnCallback, nullptr);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(f);
    ++task;
  }
}

// ---------------------------------------------------------------------------
// The floor of the three most called exports: the plain formulas of PCSX,
// PCHX and PCHXYG inline in the benchmark loop, on the registry's arrays and
// the export benchmark's points, with no frame, no look-up and no call: the
// bisection, then the plain piece formulas and patch (plain_forms.h); the
// monotone forms' plain forms search linearly, their floor bisects. Before the
// timing every output is checked against the export's, bit for bit.

struct SplineFloor {
  static constexpr int D = 1;
  Axis x;
  const double *y, *M;
  SplineFloor(const FunctionRegistry& r, int n)
      : x(r.XKnots[n]->axis()), y(r.FValues[n]->data()), M(r.Prep1[n]->data()) {}
  void operator()(const double* point, Derivatives<1>& out) const {
    const double t = point[0];
    int lo = 1, hi = x.count;
    while (hi - lo > 1) {
      // Halved by a shift, as the bisection is written: both are positive,
      // and a signed division's rounding would lengthen every step's wait.
      const int k = (hi + lo) >> 1;
      if (x(k) > t)
        hi = k;
      else
        lo = k;
    }
    const double h = x(hi) - x(lo);
    const plain::Piece p{lo, hi, h, (x(hi) - t) / h, (t - x(lo)) / h};
    out.value = plain::ValueOn(p, y, M);
    out.grad[0] = plain::SlopeOn(p, y, M);
    out.hess[0] = p.a * M[lo - 1] + p.b * M[hi - 1];
  }
};

// The interval of the monotone forms, by bisection: the smallest k in
// 1..count-2 with t <= x(k+1), else count-1.
int HermiteInterval(Axis x, double t) {
  int lo = 1, hi = x.count - 1;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (t <= x(mid + 1))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

struct HermiteFloor {
  static constexpr int D = 1;
  Axis x;
  const double *f, *d;
  HermiteFloor(const FunctionRegistry& r, int n)
      : x(r.XKnots[n]->axis()), f(r.FValues[n]->data()), d(r.Prep1[n]->data()) {}
  // c2 of interval k, and its length.
  double C2(int k, double& h) const {
    h = x(k + 1) - x(k);
    return -2.0 * (h * d[k - 1]) - h * d[k] + 3.0 * f[k] - 3.0 * f[k - 1];
  }
  void operator()(const double* point, Derivatives<1>& out) const {
    const double px = point[0];
    const int k = HermiteInterval(x, px);
    const double h = x(k + 1) - x(k), a = h * d[k - 1], b = h * d[k];
    const double c0 = f[k - 1], c1 = a, c2 = -2.0 * a - b + 3.0 * f[k] - 3.0 * f[k - 1],
                 c3 = a + b - 2.0 * f[k] + 2.0 * f[k - 1];
    const double t = (px - x(k)) / h;
    out.value = ((c3 * t + c2) * t + c1) * t + c0;
    out.grad[0] = (c1 + t * (2.0 * c2 + 3.0 * t * c3)) / h;
    out.hess[0] = (2.0 * c2 + 6.0 * t * c3) / (h * h);
    if (k <= x.count - 2 && px == x(k + 1)) {
      double hn;
      const double next = C2(k + 1, hn);
      out.hess[0] = (out.hess[0] + 2.0 * next / (hn * hn)) / 2.0;
    }
  }
};

struct BicubicFloor {
  static constexpr int D = 2;
  Axis x, y;
  const double *f, *fx, *fy, *fxy;
  BicubicFloor(const FunctionRegistry& r, int n)
      : x(r.XKnots[n]->axis()), y(r.YKnots[n]->axis()), f(r.FValues[n]->data()),
        fx(r.Prep1[n]->data()), fy(r.Prep2[n]->data()), fxy(r.Prep3[n]->data()) {}
  void operator()(const double* point, Derivatives<2>& out) const {
    const double px = point[0], py = point[1];
    const int k = HermiteInterval(x, px), l = HermiteInterval(y, py);
    plain::BicubicPatch(x.knots, y.knots, f, fx, fy, fxy, y.count, k, l, px, py, out.value,
                        out.grad, out.hess);
    // On an interior knot line, the mean over the cells that meet there.
    if ((px == x(k + 1) && k + 1 <= x.count - 1) || (py == y(l + 1) && l + 1 <= y.count - 1))
      plain::MonotoneBicubicEvaluate(x.knots, y.knots, f, fx, fy, fxy, x.count, y.count, px, py,
                                     out.value, out.grad, out.hess);
  }
};

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Blocks of all points through the export, through the floor and through the
// call alone in turn, so that all meet the same load of a shared machine; the
// counters are the fastest block of each, per call, and the export's ratio to
// the floor.
template <class Floor>
void FloorCall(benchmark::State& state, const char* name, const BenchFunction& fn, uint64_t seed) {
  constexpr int D = Floor::D;
  EnsureEvaluationData();
  const Floor floor(Registry(), fn.number);
  const std::vector<double> x = Arguments(fn, seed);
  const EvaluationExport call = host.get(name);
  Derivatives<D> out{};
  for (int p = 0; p < PointCount; ++p) {
    double f, g[D + 1], h[(D + 1) * (D + 1)];
    call(nullptr, 2, D + 1, &x[p * (D + 1)], &f, g, h, FailOnCallback, nullptr);
    floor(&x[p * (D + 1)], out);
    bool same = Bits(f) == Bits(out.value);
    for (int i = 0; i < D; ++i) {
      same = same && Bits(g[i]) == Bits(out.grad[i]);
      for (int j = 0; j < D; ++j)
        same = same && Bits(h[i * (D + 1) + j]) == Bits(out.hess[i * D + j]);
    }
    if (!same) {
      state.SkipWithError("the floor's outputs differ from the export's");
      return;
    }
  }
  using Clock = std::chrono::steady_clock;
  auto perCall = [](Clock::duration block) {
    return std::chrono::duration<double, std::nano>(block).count() / PointCount;
  };
  EvaluationExport alone = NoEvaluation;
  benchmark::DoNotOptimize(alone);  // an unknown address, as the export's is
  double exportBest = INFINITY, floorBest = INFINITY, callBest = INFINITY;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int p = 0; p < PointCount; ++p) CallAt(call, x, p, D + 1);
    const Clock::time_point middle = Clock::now();
    for (int p = 0; p < PointCount; ++p) {
      floor(&x[p * (D + 1)], out);
      benchmark::DoNotOptimize(out);
    }
    const Clock::time_point end = Clock::now();
    for (int p = 0; p < PointCount; ++p) CallAt(alone, x, p, D + 1);
    exportBest = std::min(exportBest, perCall(middle - start));
    floorBest = std::min(floorBest, perCall(end - middle));
    callBest = std::min(callBest, perCall(Clock::now() - end));
  }
  state.counters["export_ns"] = exportBest;
  state.counters["floor_ns"] = floorBest;
  state.counters["call_ns"] = callBest;
  state.counters["ratio"] = exportBest / floorBest;
}

// ---------------------------------------------------------------------------
// Fast forms beside their plain forms, on the registry's arrays.

// A form of an evaluation: the plain one (tests/plain_forms.h), or the
// library's fast one compiled for an instruction set.
struct Form {
  bool fast;
  InstructionSet set;
};

// The cell evaluation of D dimensions in the given form over its table, on
// the knots of the given axes of function fn.
template <int D>
void GridCellIn(benchmark::State& state, Form form, const BenchFunction& fn, uint64_t seed,
                const CoefficientTable& table, const KnotArray* const (&knotArrays)[D]) {
  const FunctionRegistry& r = Registry();
  const int n = fn.number;
  Axis axes[D];
  const double* knots[D];
  int counts[D];
  for (int a = 0; a < D; ++a) {
    axes[a] = knotArrays[a]->axis();
    knots[a] = axes[a].knots;
    counts[a] = axes[a].count;
  }
  const BlockVector* nodeData[NodeArrayCount(D)];
  NodeArray nodes[NodeArrayCount(D)];
  for (int k = 0; k < NodeArrayCount(D); ++k) {
    nodeData[k] = r.NodeData[k][n].get();
    nodes[k] = nodeData[k]->nodes();
  }
  const std::vector<double> x = Arguments(fn, seed);
  Derivatives<D> out;
  int p = 0;
  for (auto _ : state) {
    double point[D];
    std::copy(&x[p * (D + 1)], &x[p * (D + 1)] + D, point);
    if (form.fast)
      GridCellEvaluateOn(form.set, table, axes, nodes, point, out);
    else
      plain::GridCellEvaluate(D, table, knots, counts, nodeData, point, out.value, out.grad,
                              out.hess);
    benchmark::DoNotOptimize(out.value);
    benchmark::DoNotOptimize(out.hess[0]);
    p = (p + 1) % PointCount;
  }
}

void GridCell(benchmark::State& state, Form form, const BenchFunction& fn, uint64_t seed) {
  EnsureEvaluationData();
  const FunctionRegistry& r = Registry();
  const int n = fn.number;
  switch (fn.knots.size()) {
    case 2:
      GridCellIn<2>(state, form, fn, seed, CoefficientTableYZ,
                    {r.XKnots[n].get(), r.YKnots[n].get()});
      break;
    case 3:
      GridCellIn<3>(state, form, fn, seed, CoefficientTableXYZ,
                    {r.XKnots[n].get(), r.YKnots[n].get(), r.ZKnots[n].get()});
      break;
    case 4:
      GridCellIn<4>(state, form, fn, seed, CoefficientTableWXYZ,
                    {r.WKnots[n].get(), r.XKnots[n].get(), r.YKnots[n].get(), r.ZKnots[n].get()});
      break;
  }
}

void GridSpline(benchmark::State& state, Form form, const BenchFunction& fn, uint64_t seed) {
  EnsureEvaluationData();
  const FunctionRegistry& r = Registry();
  const int n = fn.number;
  const double *xk = r.XKnots[n]->data(), *yk = r.YKnots[n]->data(), *f = r.FValues[n]->data(),
               *M = r.Prep1[n]->data(), *sig = r.Prep2[n]->data(), *d = r.Prep3[n]->data();
  const int nx = r.XKnots[n]->count, ny = r.YKnots[n]->count;
  const Axis X = r.XKnots[n]->axis(), Y = r.YKnots[n]->axis();
  const std::vector<double> x = Arguments(fn, seed);
  Derivatives<2> out;
  int p = 0;
  for (auto _ : state) {
    const double* point = &x[p * 3];
    if (form.fast)
      GridSplineEvaluateOn(form.set, X, Y, f, M, sig, d, point[0], point[1], out);
    else
      plain::GridSplineEvaluate(xk, yk, f, M, nx, ny, point[0], point[1], out.value, out.grad,
                                out.hess);
    benchmark::DoNotOptimize(out.value);
    benchmark::DoNotOptimize(out.hess[0]);
    p = (p + 1) % PointCount;
  }
}

// The scattered-data evaluation (fast) or its plain blend, on the registry's
// record of function fn.
void Scattered(benchmark::State& state, Form form, const BenchFunction& fn, uint64_t seed) {
  EnsureEvaluationData();
  const FunctionRegistry& r = Registry();
  const int n = fn.number, count = r.XKnots[n]->count;
  const double *xk = r.XKnots[n]->data(), *yk = r.YKnots[n]->data(), *f = r.FValues[n]->data();
  const ShepardData& data = *r.Shepard[n];
  const std::vector<double> x = Arguments(fn, seed);
  Derivatives<2> out;
  int p = 0;
  for (auto _ : state) {
    const double* point = &x[p * 3];
    const int status =
        form.fast ? ShepardEvaluateOn(form.set, point[0], point[1], count, data, out)
             : plain::ShepardEvaluate(point[0], point[1], count, xk, yk, f, data, out);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.value);
    benchmark::DoNotOptimize(out.hess[0]);
    p = (p + 1) % PointCount;
  }
}

// BlockVector reads at pseudo-random positions of the largest array.
void BlockVectorGet(benchmark::State& state) {
  BlockVector v;
  for (int p = 1; p <= 65535; ++p) v.set(p, p);
  v.count = 65535;
  std::vector<int> positions;
  Sequence s(17);
  for (int i = 0; i < PointCount; ++i)
    positions.push_back(1 + static_cast<int>(s.uniform(0.0, 65535.0)));
  int i = 0;
  for (auto _ : state) {
    double value = v.get(positions[i]);
    benchmark::DoNotOptimize(value);
    i = (i + 1) % PointCount;
  }
}

// ---------------------------------------------------------------------------
// GSL on the same data: natural cubic spline with an accelerator, and the
// bicubic interpolant; value and all derivatives per evaluation.

void GslSpline(benchmark::State& state, const BenchFunction& fn, uint64_t seed) {
  const std::vector<double>& xk = fn.knots[0];
  gsl_spline* spline = gsl_spline_alloc(gsl_interp_cspline, xk.size());
  gsl_interp_accel* acc = gsl_interp_accel_alloc();
  gsl_spline_init(spline, xk.data(), fn.values.data(), xk.size());
  const std::vector<double> x = Arguments(fn, seed);
  int p = 0;
  for (auto _ : state) {
    const double t = x[p * 2];
    double v = gsl_spline_eval(spline, t, acc);
    double d1 = gsl_spline_eval_deriv(spline, t, acc);
    double d2 = gsl_spline_eval_deriv2(spline, t, acc);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(d1);
    benchmark::DoNotOptimize(d2);
    p = (p + 1) % PointCount;
  }
  gsl_interp_accel_free(acc);
  gsl_spline_free(spline);
}

void GslBicubic(benchmark::State& state, const BenchFunction& fn, uint64_t seed) {
  const std::vector<double>&xk = fn.knots[0], &yk = fn.knots[1];
  const size_t nx = xk.size(), ny = yk.size();
  // GSL's layout has x fastest.
  std::vector<double> z(nx * ny);
  for (size_t i = 0; i < nx; ++i)
    for (size_t j = 0; j < ny; ++j) z[j * nx + i] = fn.values[i * ny + j];
  gsl_spline2d* spline = gsl_spline2d_alloc(gsl_interp2d_bicubic, nx, ny);
  gsl_interp_accel *xacc = gsl_interp_accel_alloc(), *yacc = gsl_interp_accel_alloc();
  gsl_spline2d_init(spline, xk.data(), yk.data(), z.data(), nx, ny);
  const std::vector<double> x = Arguments(fn, seed);
  int p = 0;
  for (auto _ : state) {
    const double px = x[p * 3], py = x[p * 3 + 1];
    double out[6] = {gsl_spline2d_eval(spline, px, py, xacc, yacc),
                     gsl_spline2d_eval_deriv_x(spline, px, py, xacc, yacc),
                     gsl_spline2d_eval_deriv_y(spline, px, py, xacc, yacc),
                     gsl_spline2d_eval_deriv_xx(spline, px, py, xacc, yacc),
                     gsl_spline2d_eval_deriv_xy(spline, px, py, xacc, yacc),
                     gsl_spline2d_eval_deriv_yy(spline, px, py, xacc, yacc)};
    benchmark::DoNotOptimize(out);
    p = (p + 1) % PointCount;
  }
  gsl_interp_accel_free(xacc);
  gsl_interp_accel_free(yacc);
  gsl_spline2d_free(spline);
}

// ---------------------------------------------------------------------------
// Coldstart of the largest data: parameter file, data file, grid file, setup.

void ColdstartOf(benchmark::State& state, const std::string& dir) {
  evaluationLoaded = false;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  {
    QuietStdout quiet;
    // Each coldstart frees the registry it replaces, as the xfree after it would.
    for (auto _ : state) {
      Coldstart();
      FreeReplacedRegistries();
    }
  }
  fs::current_path(previous);
}

// The scattered-data setup of one function, with the parameters the
// coldstart chooses: the library's (fast) or its steps one after another
// (plain_forms.h).
void ShepardSetupOf(benchmark::State& state, bool fast, const BenchFunction& fn) {
  const int n = static_cast<int>(fn.values.size());
  auto data = std::make_unique<ShepardData>();
  for (auto _ : state) {
    data->GridSide = static_cast<int32_t>(std::floor(std::sqrt(n / 3.0)));
    const double *x = fn.knots[0].data(), *y = fn.knots[1].data(), *f = fn.values.data();
    const int status = fast ? ShepardSetup(n, x, y, f, 17, 30, *data)
                            : plain::ShepardSetup(n, x, y, f, 17, 30, *data);
    benchmark::DoNotOptimize(status);
  }
}

// The setup's neighbour searches alone: from every node, itself passed
// over, its 31 nearest (what the setup takes with 17 and 30 neighbours
// where no two are equally far), by the library's NeighbourSearch (fast) or
// by the layer scan through the cell lists, marking and unmarking (plain).
void SetupSearchesOf(benchmark::State& state, bool fast, const BenchFunction& fn) {
  constexpr int taken = 31;
  const int n = static_cast<int>(fn.values.size());
  const double *x = fn.knots[0].data(), *y = fn.knots[1].data();
  auto data = std::make_unique<ShepardData>();
  data->GridSide = static_cast<int32_t>(std::floor(std::sqrt(n / 3.0)));
  if (BuildCellGrid(n, x, y, *data) != 0) {
    state.SkipWithError("no cell grid");
    return;
  }
  auto order = std::make_unique<CellOrder>();
  auto search = std::make_unique<NeighbourSearch>();
  for (auto _ : state) {
    if (fast) OrderCells(x, y, *data, *order);
    for (int k = 1; k <= n; ++k) {
      double dsq;
      int found[taken];
      if (fast) {
        search->start(*order, *data, x[k - 1], y[k - 1], k);
        for (int& l : found) l = search->next(dsq);
      } else {
        data->NodeLink[k - 1] = -data->NodeLink[k - 1];
        for (int& l : found) l = plain::NearestUnmarkedNode(x[k - 1], y[k - 1], x, y, *data, dsq);
        data->NodeLink[k - 1] = -data->NodeLink[k - 1];
        for (int l : found) data->NodeLink[l - 1] = -data->NodeLink[l - 1];
      }
      benchmark::DoNotOptimize(found);
    }
  }
}

void Register() {
  using benchmark::RegisterBenchmark;
  const BenchData& b = *data;
  struct Case {
    const char* name;  // export, and the name of the benchmark
    const char* size;
    Glue glue;
    const BenchFunction* fn;
    Floor floor;  // or null
  };
  const Case cases[] = {
      {"pcsx", "1024", GlueCall<1, EvaluateSpline>, &b.pcsx, FloorCall<SplineFloor>},
      {"pchx", "1024", GlueCall<1, EvaluateMonotoneHermite>, &b.pchx, FloorCall<HermiteFloor>},
      {"pcsxyg", "32x32", GlueCall<2, EvaluateGriddedSpline>, &b.pcsxyg32, nullptr},
      {"pcsxyg", "100x10", GlueCall<2, EvaluateGriddedSpline>, &b.pcsxyg100, nullptr},
      {"pcsxys", "100", GlueCall<2, EvaluateScattered>, &b.pcsxys100, nullptr},
      {"pcsxys", "1024", GlueCall<2, EvaluateScattered>, &b.pcsxys1024, nullptr},
      {"pcsyzg", "50x50", GlueCall<2, EvaluateGridYZ>, &b.pcsyzg, nullptr},
      {"pcsxyzg", "20x20x20", GlueCall<3, EvaluateGridXYZ>, &b.pcsxyzg, nullptr},
      {"pcswxyzg", "10x10x10x10", GlueCall<4, EvaluateGridWXYZ>, &b.pcswxyzg, nullptr},
      {"pchxyg", "32x32", GlueCall<2, EvaluateMonotoneBicubic>, &b.pchxyg, FloorCall<BicubicFloor>},
      {"pcsx", "10", GlueCall<1, EvaluateSpline>, &b.pcsx10, FloorCall<SplineFloor>},
      {"pchx", "10", GlueCall<1, EvaluateMonotoneHermite>, &b.pchx10, FloorCall<HermiteFloor>},
      {"pcsx", "4", GlueCall<1, EvaluateSpline>, &b.pcsx4, FloorCall<SplineFloor>},
      {"pchx", "4", GlueCall<1, EvaluateMonotoneHermite>, &b.pchx4, FloorCall<HermiteFloor>},
      {"pcsx", "16", GlueCall<1, EvaluateSpline>, &b.pcsx16, FloorCall<SplineFloor>},
      {"pchx", "16", GlueCall<1, EvaluateMonotoneHermite>, &b.pchx16, FloorCall<HermiteFloor>},
  };
  uint64_t seed = 1;
  for (const Case& c : cases) {
    const std::string size = std::string("/") + c.size;
    const BenchFunction* fn = c.fn;
    const char* name = c.name;
    const uint64_t s = seed++;
    RegisterBenchmark(("export/" + std::string(name) + size).c_str(),
                      [=](benchmark::State& st) { ExportCall(st, name, *fn, s); });
    RegisterBenchmark(("glue/" + std::string(name) + size).c_str(),
                      [=](benchmark::State& st) { c.glue(st, *fn, s); });
    if (c.floor)
      RegisterBenchmark(("floor/" + std::string(name) + size).c_str(),
                        [=](benchmark::State& st) { c.floor(st, name, *fn, s); });
  }
  RegisterBenchmark("export/funstat/1024", [](benchmark::State& st) { FunstatExport(st, 1); });
  RegisterBenchmark("glue/funstat/1024", [](benchmark::State& st) { FunstatGlue(st, 1); });
  RegisterBenchmark("export/funstat/10x10x10x10",
                    [](benchmark::State& st) { FunstatExport(st, 9); });
  RegisterBenchmark("glue/funstat/10x10x10x10", [](benchmark::State& st) { FunstatGlue(st, 9); });

  // The plain forms, then each instruction set's fast form that the processor
  // runs; PCSXYG and PCSXYS have no form of their own for AVX-512.
  std::vector<std::pair<std::string, Form>> forms{{"plain/", {false, InstructionSet::Baseline}}};
  for (const auto& [set, name] : {std::pair{InstructionSet::Baseline, "baseline"},
                                  std::pair{InstructionSet::Avx, "avx"},
                                  std::pair{InstructionSet::Avx512, "avx512"}})
    if (Runs(set)) forms.push_back({std::string("fast/") + name + "/", {true, set}});
  for (const auto& [prefix, form] : forms) {
    const Form f = form;
    RegisterBenchmark((prefix + "gridcell/50x50").c_str(),
                      [=, &b](benchmark::State& st) { GridCell(st, f, b.pcsyzg, 7); });
    RegisterBenchmark((prefix + "gridcell/20x20x20").c_str(),
                      [=, &b](benchmark::State& st) { GridCell(st, f, b.pcsxyzg, 8); });
    RegisterBenchmark((prefix + "gridcell/10x10x10x10").c_str(),
                      [=, &b](benchmark::State& st) { GridCell(st, f, b.pcswxyzg, 9); });
    if (f.set == InstructionSet::Avx512) continue;
    RegisterBenchmark((prefix + "gridspline/32x32").c_str(),
                      [=, &b](benchmark::State& st) { GridSpline(st, f, b.pcsxyg32, 3); });
    RegisterBenchmark((prefix + "gridspline/100x10").c_str(),
                      [=, &b](benchmark::State& st) { GridSpline(st, f, b.pcsxyg100, 4); });
    RegisterBenchmark((prefix + "pcsxys/100").c_str(),
                      [=, &b](benchmark::State& st) { Scattered(st, f, b.pcsxys100, 5); });
    RegisterBenchmark((prefix + "pcsxys/1024").c_str(),
                      [=, &b](benchmark::State& st) { Scattered(st, f, b.pcsxys1024, 6); });
  }
  RegisterBenchmark("blockvector/get/65535", BlockVectorGet);

  RegisterBenchmark("gsl/spline/1024", [&b](benchmark::State& st) { GslSpline(st, b.pcsx, 1); });
  RegisterBenchmark("gsl/bicubic/32x32",
                    [&b](benchmark::State& st) { GslBicubic(st, b.pcsxyg32, 3); });
  RegisterBenchmark("gsl/bicubic/100x10",
                    [&b](benchmark::State& st) { GslBicubic(st, b.pcsxyg100, 4); });

  RegisterBenchmark("coldstart/records/64x1024", [&b](benchmark::State& st) {
    ColdstartOf(st, b.records);
  })->Unit(benchmark::kMillisecond);
  RegisterBenchmark("coldstart/gridfile/65535", [&b](benchmark::State& st) {
    ColdstartOf(st, b.grid);
  })->Unit(benchmark::kMillisecond);
  for (bool fast : {false, true}) {
    const std::string form = fast ? "" : "plain/";
    RegisterBenchmark((form + "setup/pcsxys/1024").c_str(), [=, &b](benchmark::State& st) {
      ShepardSetupOf(st, fast, b.pcsxys1024);
    })->Unit(benchmark::kMillisecond);
    RegisterBenchmark((form + "setup/searches/1024").c_str(), [=, &b](benchmark::State& st) {
      SetupSearchesOf(st, fast, b.pcsxys1024);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  gsl_set_error_handler_off();
  // Medians of five repetitions unless the command line says otherwise.
  std::vector<char*> args{argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                            "--benchmark_min_time=0.2"};
  for (std::string& d : defaults) args.push_back(d.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  BenchData written;
  data = &written;
  LoadModule();
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
