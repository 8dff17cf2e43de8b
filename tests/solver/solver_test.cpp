// Ipopt drives the library through its exports as in a GAMS solve: values,
// gradients and the library's exact Hessians at points of its own choosing.
// Each optimum is checked against a derivative-free search, each problem's
// derivatives against Ipopt's own finite-difference checker, and refused
// calls go back to Ipopt as a failed evaluation, as a host returns them.
#include <gtest/gtest.h>

#include <IpIpoptApplication.hpp>
#include <IpJournalist.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "problems.h"

using namespace tesk;

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Ipopt's output, kept for the derivative checker's verdict and for the
// messages of failed expectations.
class CapturedOutput : public Ipopt::Journal {
 public:
  CapturedOutput() : Ipopt::Journal("captured", Ipopt::J_ITERSUMMARY) {}
  std::string text;

 protected:
  void PrintImpl(Ipopt::EJournalCategory, Ipopt::EJournalLevel, const char* str) override {
    text += str;
  }
  void PrintfImpl(Ipopt::EJournalCategory, Ipopt::EJournalLevel, const char* format,
                  va_list ap) override {
    va_list copy;
    va_copy(copy, ap);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, ap);
    text.append(buffer.data(), static_cast<size_t>(length));
  }
  void FlushBufferImpl() override {}
};

// A problem as Ipopt sees it: bounds only, the objective's Hessian as its
// lower triangle. Counts the evaluations and keeps every point evaluated.
class ProblemNlp : public Ipopt::TNLP {
 public:
  explicit ProblemNlp(const Problem& problem)
      : problem_(problem), n_(static_cast<Index>(problem.lower.size())) {}

  int values = 0, gradients = 0, hessians = 0, refused = 0;
  std::vector<std::vector<double>> points;
  std::vector<double> x;
  double f = NAN;

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = n_;
    m = 0;
    nnzJacobian = 0;
    nnzHessian = n_ * (n_ + 1) / 2;
    style = C_STYLE;
    return true;
  }
  bool get_bounds_info(Index, Number* lower, Number* upper, Index, Number*, Number*) override {
    for (Index i = 0; i < n_; ++i) lower[i] = problem_.lower[i], upper[i] = problem_.upper[i];
    return true;
  }
  bool get_starting_point(Index, bool, Number* start, bool, Number*, Number*, Index, bool,
                          Number*) override {
    for (Index i = 0; i < n_; ++i) start[i] = problem_.start[i];
    return true;
  }
  bool eval_f(Index, const Number* at, bool, Number& value) override {
    ++values;
    return evaluate(at, 0, value, nullptr, nullptr);
  }
  bool eval_grad_f(Index, const Number* at, bool, Number* gradient) override {
    ++gradients;
    double value;
    return evaluate(at, 1, value, gradient, nullptr);
  }
  bool eval_g(Index, const Number*, bool, Index, Number*) override { return true; }
  bool eval_jac_g(Index, const Number*, bool, Index, Index, Index*, Index*, Number*) override {
    return true;
  }
  bool eval_h(Index, const Number* at, bool, Number objectiveFactor, Index, const Number*, bool,
              Index, Index* rows, Index* columns, Number* entries) override {
    if (entries == nullptr) {
      Index k = 0;
      for (Index i = 0; i < n_; ++i)
        for (Index j = 0; j <= i; ++j, ++k) rows[k] = i, columns[k] = j;
      return true;
    }
    ++hessians;
    double value;
    std::vector<double> gradient(n_), hessian(n_ * n_);
    if (!evaluate(at, 2, value, gradient.data(), hessian.data())) return false;
    Index k = 0;
    for (Index i = 0; i < n_; ++i)
      for (Index j = 0; j <= i; ++j, ++k) entries[k] = objectiveFactor * hessian[i * n_ + j];
    return true;
  }
  void finalize_solution(Ipopt::SolverReturn, Index, const Number* at, const Number*,
                         const Number*, Index, const Number*, const Number*, Number value,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    x.assign(at, at + n_);
    f = value;
  }

 private:
  bool evaluate(const Number* at, int mode, double& value, double* gradient, double* hessian) {
    points.emplace_back(at, at + n_);
    const bool done = problem_.objective(at, mode, value, gradient, hessian);
    if (!done) ++refused;
    return done;
  }
  const Problem& problem_;
  const Index n_;
};

struct Outcome {
  Ipopt::ApplicationReturnStatus status;
  int iterations;
  Ipopt::SmartPtr<ProblemNlp> nlp;
  std::string log;
};

// Options beyond the quiet defaults of Solve.
using Options = std::function<void(Ipopt::OptionsList&)>;

// One Ipopt run on the problem: quiet on the console, its output captured;
// at most 200 iterations to the tolerance 1e-10.
Outcome Solve(const Problem& problem, const Options& options = nullptr) {
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = IpoptApplicationFactory();
  Ipopt::SmartPtr<CapturedOutput> output = new CapturedOutput;
  app->Jnlst()->AddJournal(GetRawPtr(output));
  Ipopt::OptionsList& list = *app->Options();
  list.SetIntegerValue("print_level", 0);
  list.SetStringValue("sb", "yes");
  list.SetNumericValue("tol", 1e-10);
  list.SetIntegerValue("max_iter", 200);
  if (options) options(list);
  Outcome outcome{Ipopt::Internal_Error, -1, new ProblemNlp(problem), ""};
  if (app->Initialize() != Ipopt::Solve_Succeeded) {
    outcome.log = "Ipopt did not initialise";
    return outcome;
  }
  outcome.status = app->OptimizeTNLP(GetRawPtr(outcome.nlp));
  if (IsValid(app->Statistics())) outcome.iterations = app->Statistics()->IterationCount();
  outcome.log = output->text;
  return outcome;
}

// The errors Ipopt's derivative checker reports for value, gradient and
// Hessian at the point (-1 when it gave no verdict), with the step 1e-8 and
// the tolerance 1e-5 of the relative difference; Ipopt's output in log.
int DerivativeErrors(Problem problem, const std::vector<double>& point, std::string& log) {
  problem.start = point;
  log = Solve(problem, [](Ipopt::OptionsList& list) {
          list.SetStringValue("derivative_test", "second-order");
          list.SetNumericValue("derivative_test_tol", 1e-5);
          list.SetNumericValue("derivative_test_perturbation", 1e-8);
          // At the point itself, not at a random one near it, so no step
          // crosses a cell face.
          list.SetNumericValue("point_perturbation_radius", 0);
          list.SetIntegerValue("max_iter", 0);
        }).log;
  std::smatch m;
  if (std::regex_search(log, m, std::regex(R"(Derivative checker detected (\d+) error)")))
    return std::stoi(m[1]);
  return log.find("No errors detected by derivative checker.") != std::string::npos ? 0 : -1;
}

std::string Point(const std::vector<double>& x) {
  std::string text;
  char number[32];
  for (double v : x) text += (std::snprintf(number, sizeof number, " %.9g", v), number);
  return "(" + text.substr(1) + ")";
}

// Ipopt's optimum agrees with the independent search's: the objective to
// 1e-9 (relative to 1 + |f|), every variable to 1e-5 of its range. Ipopt's
// derivative checker finds no error at the problem's check points. The
// iterations and evaluations of the run with the library's Hessian and of a
// limited-memory quasi-Newton run are printed (docs/guide.md quotes them).
void ExpectSolvedLikeTheSearch(const Problem& problem) {
  const Outcome exact = Solve(problem);
  const Outcome quasi = Solve(problem, [](Ipopt::OptionsList& list) {
    list.SetStringValue("hessian_approximation", "limited-memory");
  });
  const Found found = IndependentMinimum(problem);
  std::printf(
      "%s: exact Hessian: status %d, %d iterations, %d values, %d gradients, %d Hessians; "
      "limited-memory: status %d, %d iterations, %d values, %d gradients; optimum %s, f = "
      "%.12g; search %s, f = %.12g\n",
      problem.name.c_str(), exact.status, exact.iterations, exact.nlp->values,
      exact.nlp->gradients, exact.nlp->hessians, quasi.status, quasi.iterations,
      quasi.nlp->values, quasi.nlp->gradients, Point(exact.nlp->x).c_str(), exact.nlp->f,
      Point(found.x).c_str(), found.f);
  ASSERT_EQ(exact.status, Ipopt::Solve_Succeeded) << exact.log;
  EXPECT_EQ(exact.nlp->refused, 0);
  ASSERT_FALSE(found.x.empty());
  EXPECT_NEAR(exact.nlp->f, found.f, 1e-9 * (1 + std::fabs(found.f)));
  for (size_t a = 0; a < found.x.size(); ++a)
    EXPECT_NEAR(exact.nlp->x[a], found.x[a], 1e-5 * (problem.upper[a] - problem.lower[a]))
        << "variable " << a;
  for (const std::vector<double>& point : problem.checkPoints) {
    std::string log;
    EXPECT_EQ(DerivativeErrors(problem, point, log), 0) << "at " << Point(point) << "\n" << log;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The example model's solve, on the example data: the optimum the model
// states is the one Ipopt finds from the model's start.
TEST(Solver, TheExampleModelsProfit) {
  Library library(TESK_EXAMPLES_DIR);
  const Problem problem = ProfitProblem(library);
  ExpectSolvedLikeTheSearch(problem);
  const std::string model = ReadFile(TESK_EXAMPLES_DIR "/model.gms");
  const Outcome solved = Solve(problem);
  // The model's checks of its solution: x.l and profit.l (= -f) with their
  // tolerances.
  std::map<std::string, std::pair<double, double>> stated;
  const std::regex check(R"(abort\$\(abs\((\w+)\.l - ([-.0-9e]+)\) > ([.0-9e-]+)\))");
  for (auto it = std::sregex_iterator(model.begin(), model.end(), check);
       it != std::sregex_iterator(); ++it)
    stated[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3])};
  ASSERT_EQ(stated.size(), 2u) << "model.gms states the optimum of x and profit";
  EXPECT_NEAR(solved.nlp->x[0], stated["x"].first, stated["x"].second);
  EXPECT_NEAR(-solved.nlp->f, stated["profit"].first, stated["profit"].second);
  // In the interior: the solve is well posed for a local solver.
  EXPECT_GT(solved.nlp->x[0], problem.lower[0] + 0.5);
  EXPECT_LT(solved.nlp->x[0], problem.upper[0] - 0.5);
}

class SolverKinds : public OnSolverData<std::string> {};

TEST_P(SolverKinds, SolvedLikeTheSearch) {
  Library library(dir->path());
  for (const Problem& problem : KindProblems(library))
    if (problem.name == GetParam()) return ExpectSolvedLikeTheSearch(problem);
  FAIL() << "no problem " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Solver, SolverKinds,
                         ::testing::Values("MinimumOfPCSXYG", "MinimumOfPCSXYS", "FitOnPCHX",
                                           "FitOnPCHXYG", "MinimumOfPCSYZG", "MinimumOfPCSXYZG",
                                           "MinimumOfPCSWXYZG"),
                         [](const auto& info) { return info.param; });

// The checker finds what it should: with the shifts (0.1, -0.3) the PCHXYG
// fit has an observation on the node (1.5, 1), where the Hessian of the
// monotone bicubic, continuous only in value and gradient, is that of one
// side and the finite difference straddles both.
TEST_F(SolverKinds, DerivativeCheckerSeesTheHessianJumpOfAMonotoneKind) {
  Library library(dir->path());
  for (const Problem& problem : KindProblems(library)) {
    if (problem.name != "FitOnPCHXYG") continue;
    std::string log;
    EXPECT_GT(DerivativeErrors(problem, {0.1, -0.3}, log), 0) << log;
    EXPECT_NE(log.find("obj_hess"), std::string::npos) << log;
    return;
  }
  FAIL() << "no FitOnPCHXYG";
}

// The cells (knot intervals per axis) of the points.
std::set<std::vector<int>> Cells(const std::vector<std::vector<double>>& points) {
  const std::vector<double> knots = GridKnots();
  std::set<std::vector<int>> cells;
  for (const std::vector<double>& p : points) {
    std::vector<int> cell;
    for (double v : p) {
      int i = 0;
      while (i + 2 < static_cast<int>(knots.size()) && v >= knots[i + 1]) ++i;
      cell.push_back(i);
    }
    cells.insert(cell);
  }
  return cells;
}

// From a corner cell of the 3-D grid to the bowl's minimum four or five cells
// away along every axis: Ipopt's path crosses cell faces, where the gradient jumps
// by about 1e-3 of its size and the Hessian by a few per cent. The value is
// continuous, so the line search sees no cliff, and the minimum lies inside
// a cell, where the function is one polynomial: Newton's steps converge there
// as on any smooth function. Expected: the same optimum as the search, in at
// most 20 iterations, with points evaluated in many cells.
TEST_F(SolverKinds, PathAcrossCellFacesOfTheThreeDimensionalGrid) {
  Library library(dir->path());
  Problem problem;
  for (const Problem& p : KindProblems(library))
    if (p.name == "MinimumOfPCSXYZG") problem = p;
  ASSERT_FALSE(problem.lower.empty());
  problem.start = {0.05, 1.95, 0.05};
  const Outcome outcome = Solve(problem);
  const Found found = IndependentMinimum(problem);
  const size_t cells = Cells(outcome.nlp->points).size();
  std::printf("across faces: status %d, %d iterations, %d values, points in %zu cells, optimum %s\n",
              outcome.status, outcome.iterations, outcome.nlp->values, cells,
              Point(outcome.nlp->x).c_str());
  ASSERT_EQ(outcome.status, Ipopt::Solve_Succeeded) << outcome.log;
  EXPECT_LE(outcome.iterations, 20) << outcome.log;
  EXPECT_GE(cells, 4u);
  EXPECT_NE(Cells({problem.start}), Cells({outcome.nlp->x}));
  for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(outcome.nlp->x[a], found.x[a], 2e-5);
}

// Ipopt steps beyond the scattered nodes' reach: the library refuses the
// call through the callback, the evaluation fails as a host reports it, and
// Ipopt cuts its step back. f = -(x + y) falls towards the box's far corner,
// so Ipopt presses against the reach's edge and ends there with a status of
// its own, at a point the library still evaluates; no bound holds there, so
// that point is no optimum. The gradient there is the nodal cubic's, not
// lost to rounding, so Ipopt does not report success. From a point outside
// the reach Ipopt stops at once with its own status. Either way the process
// lives on and the library answers the next call.
TEST_F(SolverKinds, RefusedCallsGoBackToTheSolver) {
  Library library(dir->path());
  const Problem rise = BeyondTheReach(library, {0.5, 0.5});
  const Outcome inside = Solve(rise);
  const std::vector<double> end = inside.nlp->x;
  std::printf("beyond the reach, from inside: status %d, %d iterations, %d values, %d refused, "
              "end %s\n",
              inside.status, inside.iterations, inside.nlp->values, inside.nlp->refused,
              Point(end).c_str());
  EXPECT_GT(inside.nlp->refused, 0) << inside.log;
  EXPECT_EQ(library.callback().code1, 1);
  EXPECT_EQ(library.callback().code2, 4);
  EXPECT_EQ(library.callback().message,
            "Interpolation with XY-scattered data failed during evaluation. Argument is not "
            "within the radius for any node.");
  // Ended by the algorithm, not by an exception or an internal fault.
  EXPECT_GT(inside.status, Ipopt::Unrecoverable_Exception) << inside.log;
  EXPECT_NE(inside.status, Ipopt::Solve_Succeeded) << inside.log;
  ASSERT_EQ(end.size(), 2u);
  double f;
  EXPECT_TRUE(rise.objective(end.data(), 0, f, nullptr, nullptr)) << "Ipopt ends inside the reach";
  const std::vector<double> beyond = {end[0] + 1e-6, end[1] + 1e-6};
  EXPECT_FALSE(rise.objective(beyond.data(), 0, f, nullptr, nullptr)) << "at the reach's edge";
  for (size_t a = 0; a < 2; ++a) {
    EXPECT_GT(end[a], rise.lower[a] + 1) << "no bound holds";
    EXPECT_LT(end[a], rise.upper[a] - 1) << "no bound holds";
  }

  const int before = library.callback().calls;
  const Outcome outside = Solve(BeyondTheReach(library, {4, 4}));
  std::printf("beyond the reach, from outside: status %d, %d values, %d refused\n",
              outside.status, outside.nlp->values, outside.nlp->refused);
  EXPECT_EQ(outside.status, Ipopt::Invalid_Number_Detected) << outside.log;
  EXPECT_GT(library.callback().calls, before);

  ASSERT_TRUE(library.call("pcsxys", 0, {0.2, 0.21}, ClusterFunction, f));
  EXPECT_NEAR(f, 0.41, 1e-12);
}

}  // namespace
