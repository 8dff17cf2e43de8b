// Small optimisation problems over the library's functions, called through
// the exports as a host calls them: the data they run on, the objectives and
// a derivative-free search that finds their minima independently of any
// solver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace tesk {

// The module created in a data directory as a host creates it: the
// evaluation exports looked up by the names of its catalogue, the handshake,
// the coldstart; evaluations through those exports with a recording error
// callback.
class Library {
 public:
  explicit Library(const std::string& dir);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // One call of the export (by its name in lower case) with the data arguments x and the function number
  // fun in EvalMode mode: the value in f, the gradient of the data arguments
  // in g and their Hessian, row-major d x d, in h (d = x.size()). False when
  // the call was refused through the callback; f, g and h are then untouched.
  bool call(const char* name, int mode, const std::vector<double>& x, int fun, double& f,
            double* g = nullptr, double* h = nullptr);
  // What the callback received last, and how often it was called.
  const CallbackRecord& callback() const { return callback_; }

 private:
  std::map<std::string, EvaluationExport> exports_;
  void* instance_;
  CallbackRecord callback_;
};

// An objective of n variables in EvalMode mode: f, and for mode >= 1 the
// gradient g, for mode >= 2 the Hessian h (row-major n x n). False when a
// call of the library was refused.
using Objective = std::function<bool(const double* x, int mode, double& f, double* g, double* h)>;

struct Problem {
  std::string name;
  std::vector<double> lower, upper, start;
  Objective objective;
  std::vector<std::vector<double>> checkPoints;  // interior, away from cell faces
  int latticePoints;  // per axis, for the independent search (optimised builds)
};

// The data directory of the problems below: the parameter file, the data
// file and three grid files written by teskgrid from values alone.
void WriteSolverData(const TempDir& dir);

// A suite of parameterised tests over one data directory of WriteSolverData,
// written once for the suite.
template <class Param>
class OnSolverData : public ::testing::TestWithParam<Param> {
 public:
  static void SetUpTestSuite() {
    dir = new TempDir;
    WriteSolverData(*dir);
  }
  static void TearDownTestSuite() { delete dir; }
  static TempDir* dir;
};
template <class Param>
TempDir* OnSolverData<Param>::dir;

// Function numbers in the data directory.
enum SolverFunction {
  SplineFunction = 1,      // PCSX, a smooth curve on 0..6
  GriddedFunction = 2,     // PCSXYG on [0, 3] x [0, 2]
  ScatteredFunction = 3,   // PCSXYS, 49 nodes over [0, 3] x [0, 3]
  MonotoneFunction = 4,    // PCHX, an increasing curve on 0..8
  BicubicFunction = 5,     // PCHXYG, increasing along both axes on [0, 3] x [0, 3]
  Grid2Function = 6,       // PCSYZG, 8 knots per axis over [0, 2]^2
  Grid3Function = 7,       // PCSXYZG, 8 knots per axis over [0, 2]^3
  Grid4Function = 8,       // PCSWXYZG, 8 knots per axis over [0, 2]^4
  ClusterFunction = 9,     // PCSXYS, f = x + y on 36 nodes in [0, 1] x [0, 1.05]
};

// The knots of every axis of the grid functions 6 to 8.
std::vector<double> GridKnots();

// The example model's solve (examples/model.gms): the profit
// 3 x - 0.5 x^2 - pcsx(x, 1) maximised, as a minimum of its negative, with x
// between the cost curve's first and last knot (FUNSTAT), from x = 1.
Problem ProfitProblem(Library& library);

// One problem per kind on the data of WriteSolverData.
std::vector<Problem> KindProblems(Library& library);

// The minimum of f = -pcsxys(x, y, ClusterFunction) over [0, 5]^2: f falls
// towards the box's far corner, where no node reaches.
Problem BeyondTheReach(Library& library, std::vector<double> start);

struct Found {
  std::vector<double> x;
  double f;
};

// The smallest value on a lattice of latticePoints per axis over the box
// (fewer in unoptimised builds),
// then a compass search from there that halves its steps down to 1e-11 of
// the box's width; refused points count as no improvement.
Found IndependentMinimum(const Problem& problem);

}  // namespace tesk
