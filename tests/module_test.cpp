// The module through its exports, loaded with dlopen as a host loads it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "data_files.h"
#include "store/teskfun.h"
#include "support.h"

using namespace tesk;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has it; GCC ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// One function of every kind: 1 spline, 2 gridded spline, 3 scattered,
// 4 monotone Hermite, 5 monotone bicubic, 6..8 grid files of 2..4 arguments;
// then the kinds whose axes may hold a single knot, with one: 9 spline,
// 10 gridded spline (along x), 11 grid file (along y).
std::string AllKindsData() {
  // Function 1 holds the squares of its knots, and function 2 holds x * x + y * y on a 3 by 3
  // grid, so expected values can be worked out by hand.
  std::string records = Records(1, 'X', {0, 1, 2, 3}) + Records(1, 'F', {0, 1, 4, 9});
  records += Records(2, 'X', {0, 1, 2}) + Records(2, 'Y', {0, 1, 2}) +
             Records(2, 'F', {0, 1, 4, 1, 2, 5, 4, 5, 8});
  // The scattered nodes are sheared: y = j + 0.1 * i, so they do not form a grid with common y
  // knots. The value i + j is 0.9 * x + y in the coordinates, a plane.
  std::vector<double> sx, sy, sf;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sx.push_back(i), sy.push_back(j + 0.1 * i), sf.push_back(i + j);
  records += Records(3, 'X', sx) + Records(3, 'Y', sy) + Records(3, 'F', sf);
  records += Records(4, 'X', {0, 1, 2, 3, 4}) + Records(4, 'F', {0, 1, 2, 3, 4});
  // The values are x + 2 * y, strictly rising along both axes as the monotone setup for row 4
  // demands. The unequal slopes would reveal swapped axes.
  std::vector<double> mf;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) mf.push_back(i + 2 * j);
  records += Records(5, 'X', {0, 1, 2, 3}) + Records(5, 'Y', {0, 1, 2, 3}) + Records(5, 'F', mf);
  // Functions read from grid files have only an E record here, giving the number of arguments; the
  // file names stand in the parameter file.
  records += "6.0.E 2\n7.0.E 3\n8.0.E 4\n";
  records += Records(9, 'X', {1}) + Records(9, 'F', {3});
  // The single knot is on x and the two y knots carry 3 and 4. Function 11 has its single knot on
  // the other axis.
  records += Records(10, 'X', {1}) + Records(10, 'Y', {0, 1}) + Records(10, 'F', {3, 4});
  records += "11.0.E 2\n";
  return DataBlock(records);
}

// A grid file of d arguments with two knots per axis (but the one knot 0 on
// the axis single, counted from 0); the node data are those of f = sum of the
// coordinates (all second partials 0).
std::string LinearGridFile(int d, int single = -1) {
  std::string bytes = TypeRecord(gridformat::GridType) + CountRecord(static_cast<uint16_t>(d));
  // The default of -1 matches no axis, so every axis then gets the knots 0 and 1.
  for (int a = 0; a < d; ++a) bytes += a == single ? CountedRecords({0}) : CountedRecords({0, 1});
  // Each axis with two knots doubles the number of nodes and a single knot adds none: d = 3 gives
  // 8 nodes, d = 2 with a single axis gives 2.
  const int nodes = 1 << (single < 0 ? d : d - 1);
  for (int k = 0; k < gridformat::NodeArrayCount(d); ++k) {
    bytes += CountRecord(static_cast<uint16_t>(nodes));
    // The bits of the node index are the coordinates, each 0 or 1, so the number of set bits is
    // their sum. Node 5 of a three-dimensional grid is binary 101 and gets the value 2. The sum is
    // the same whichever axis runs fastest.
    for (int node = 0; node < nodes; ++node)
      bytes += ValueRecord(k == 0 ? __builtin_popcount(node) : 0.0);
  }
  return bytes;
}

// The files of all kinds into dir.
void WriteAllKinds(const TempDir& dir) {
  // The grid files are matched by order with the functions of the sixth row: 6, 7, 8 and 11 read
  // g2, g3, g4 and g1. Function 3 shares the first row with the splines 1 and 9 and differs from
  // them by its Y records. The fifth row is empty.
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1 3 9", "2 10", "4", "5", "", "6 7 8 11"},
                                          {"g2.bin", "g3.bin", "g4.bin", "g1.bin"}));
  dir.write("data.gms", AllKindsData());
  for (int d = 2; d <= 4; ++d) dir.write("g" + std::to_string(d) + ".bin", LinearGridFile(d));
  dir.write("g1.bin", LinearGridFile(2, 1));
}

// One module and one coldstart serve all tests of the suite, so a test must leave the loaded
// functions as it found them. The members are public because the free function Evaluate reaches
// the module through them.
class ModuleTest : public testing::Test {
 public:
  // GoogleTest calls this once, before the first test of the suite. The files must be complete
  // before xcreate, which reads them from the current directory.
  static void SetUpTestSuite() {
    dir = new TempDir;
    WriteAllKinds(*dir);
    module = new Module;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir->path());
    testing::internal::CaptureStdout();
    module->xcreate(&instance);
    // Kept for a test of its own, since the output of this coldstart can be captured only here.
    banner = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
  }
  // The instance is freed first, because xfree is an export of the module and has to be called
  // while that still exists.
  static void TearDownTestSuite() {
    module->xfree(&instance);
    delete module;
    delete dir;
  }
  static TempDir* dir;
  static Module* module;
  static void* instance;
  static std::string banner;
};

// These stay null, and the banner empty, until SetUpTestSuite has run. Code outside the suite
// therefore cannot call Evaluate and has to load a Module of its own.
TempDir* ModuleTest::dir;
Module* ModuleTest::module;
void* ModuleTest::instance;
std::string ModuleTest::banner;

// What an evaluation call did to the host's arrays.
struct Call {
  int32_t result = 0;
  // The sizes fit the widest export, four data arguments and the function number: 5 partials and 5
  // * 5 second partials. Every element starts as -7, a marker by which a write is recognised, so
  // test data should avoid results of exactly -7.
  double f = -7, g[5], h[25];
  CallbackRecord callback;
  Call() {
    for (double& v : g) v = -7;
    for (double& v : h) v = -7;
    // An answer other than 0 shows that the export returned what the callback said and not a code
    // of its own.
    callback.result = 42;
  }
  // Exact comparison is right here, as an element nobody wrote still holds the very same -7. A NaN
  // written by mistake also counts as touched, being unequal to everything.
  bool untouched() const {
    bool same = f == -7;
    for (double v : g) same = same && v == -7;
    for (double v : h) same = same && v == -7;
    return same;
  }
};

// The number of arguments passed on is the size of args, so a test provokes a wrong count just by
// a longer or shorter list. The last element is the function number, or for funstat the function
// that the task is about.
Call Evaluate(const char* name, int mode, std::vector<double> args) {
  Call call;
  call.result = ModuleTest::module->evaluation(name)(nullptr, mode, static_cast<int32_t>(args.size()),
                                                     args.data(), &call.f, call.g, call.h,
                                                     RecordingCallback, &call.callback);
  return call;
}

// What the shared tests need to know of an export. The name in messages is a field of its own
// because it need not match the export: pcswxyzg calls itself PCSWXYZ.
struct Export {
  const char* name;       // the export
  const char* shown;      // the name in messages
  int d;                  // data arguments
  const char* countText;  // the argument-count message
  const char* dimensionText;
  int function;   // a function of its kind
  // Zero says that the test data have no such function, as for three and four arguments, where the
  // only functions come from grid files; kindText is then empty.
  int otherKind;  // a function of the same dimension but another kind
  int otherDimension;
  const char* kindText;
  const char* letters;
};

// The texts that open with a parenthesis are appended to the shown name, "(:," and the function
// number. Function 2 passed to pcsx gives "PCSX(:,2) is one-dimensional": the message states the
// dimension of the export, not that of the function.
const Export Exports[] = {
    {"pcsx", "PCSX", 1, "PCSX needs two arguments", ") is one-dimensional", 1, 4, 2,
     ") is not a one-dimensional spline", "x"},
    {"pcsxys", "PCSXYS", 2, "PCSXYS needs three arguments", ") is two-dimensional", 3, 2, 1,
     ") is not a scattered-data function", "xy"},
    {"pcsxyg", "PCSXYG", 2, "PCSXYG needs three arguments", ") is two-dimensional", 2, 6, 7,
     ") is not a gridded spline", "xy"},
    {"pcsyzg", "PCSYZG", 2, "PCSYZG needs three arguments", ") is two-dimensional", 6, 2, 7,
     ") is not read from a grid file", "xy"},
    {"pcsxyzg", "PCSXYZG", 3, "PCSXYZG needs four arguments", ") is three-dimensional", 7, 0, 6,
     "", "xyz"},
    {"pcswxyzg", "PCSWXYZ", 4, "PCSWXYZ needs five arguments", ") is four-dimensional", 8, 0, 7,
     "", "wxyz"},
    {"pchx", "PCHX", 1, "PCHX needs two arguments", ") is one-dimensional", 4, 1, 5,
     ") is not a monotone Hermite function", "x"},
    {"pchxyg", "PCHXYG", 2, "PCHXYG needs three arguments", ") is two-dimensional", 5, 3, 4,
     ") is not a monotone bicubic function", "xy"},
};

// A point inside every function's data, then the function number.
std::vector<double> Arguments(const Export& e, double n) {
  std::vector<double> args(e.d, 0.5);
  args.push_back(n);
  return args;
}

// A refusal has four marks: exactly one callback, its kind in code2, the callback's answer as the
// result, and output arrays left alone. Kind 4 belongs to arguments out of range and kind 1 to the
// other refusals.
void ExpectRefused(const Call& call, int32_t kind, const std::string& message) {
  EXPECT_EQ(call.result, 42);
  EXPECT_EQ(call.callback.calls, 1);
  EXPECT_EQ(call.callback.code1, 1);
  EXPECT_EQ(call.callback.code2, kind);
  EXPECT_EQ(call.callback.message, message);
  EXPECT_TRUE(call.untouched());
}

TEST_F(ModuleTest, TheColdstartPrintedOnlyTheBanner) {
  // The output is compared whole, so any further line printed while the functions are set up would
  // fail here.
  EXPECT_EQ(banner, "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n");
}

TEST_F(ModuleTest, ArgumentCounts) {
  for (const Export& e : Exports) {
    for (int extra : {-1, 1}) {
      std::vector<double> args = Arguments(e, e.function);
      // Shortening drops the function number and lengthening appends another 0.5, so either way
      // the last argument is 0.5, which rounds to function 0. That the message still speaks of the
      // count shows that the count is checked first.
      args.resize(e.d + 1 + extra, 0.5);
      ExpectRefused(Evaluate(e.name, 2, args), 1, e.countText);
    }
  }
  ExpectRefused(Evaluate("funstat", 2, {1, 1, 1}), 1, "FUNSTAT needs two arguments");
  ExpectRefused(Evaluate("funstat", 2, {1}), 1, "FUNSTAT needs two arguments");
}

TEST_F(ModuleTest, FunctionsThatDoNotExist) {
  // The text shows the number after rounding: 0.5 and -0.4 become 0, without a minus sign, 64.5
  // becomes 64 and 65.5 becomes 66. The numbers 12, 20 and 64 lie within 1 to 64 but have no data.
  // 1e20 is written out in full, beyond what a 64-bit integer holds.
  struct Case {
    double n;
    const char* shown;
  } cases[] = {{0, "0"},   {-1, "-1"},   {-0.4, "0"},   {65, "65"},   {12, "12"},
               {20, "20"}, {0.5, "0"},   {-0.0, "0"},   {64.5, "64"}, {65.5, "66"},
               {1e20, "100000000000000000000"}, {NAN, "NaN"}};
  for (const Export& e : Exports)
    for (const Case& c : cases)
      for (double first : {0.5, 2e12}) {
        // The existence check comes before the range check.
        std::vector<double> args = Arguments(e, c.n);
        args[0] = first;
        ExpectRefused(Evaluate(e.name, 2, args), 1,
                      std::string(e.shown) + "(:," + c.shown + ") does not exist");
      }
}

// A refusal prints the rounded number, so a function that pcsx cannot evaluate reveals which one
// was chosen.
TEST_F(ModuleTest, FunctionNumbersRoundHalvesToEven) {
  // 1.5 and 2.5 both name function 2 (a gridded spline), 3.5 names function 4.
  for (double n : {1.5, 2.5, 2.4999, 1.6})
    ExpectRefused(Evaluate("pcsx", 0, {0.5, n}), 1, "PCSX(:,2) is one-dimensional");
  ExpectRefused(Evaluate("pcsx", 0, {0.5, 3.5}), 1, "PCSX(:,4) is not a one-dimensional spline");
  // Neighbours of an integer name it.
  for (double n : {0.6, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0)})
    EXPECT_EQ(Evaluate("pcsx", 0, {0.5, n}).result, 0) << n;
}

TEST_F(ModuleTest, WrongDimensionsAndKinds) {
  // Both checks come before the range check.
  for (const Export& e : Exports)
    for (double last : {0.5, -3e12}) {
      std::vector<double> args = Arguments(e, e.otherDimension);
      // The last data argument is set, once to a point inside and once to one beyond 1e12, and the
      // message must be the same for both.
      args[e.d - 1] = last;
      ExpectRefused(Evaluate(e.name, 2, args), 1,
                    std::string(e.shown) + "(:," + std::to_string(e.otherDimension) +
                        e.dimensionText);
      if (e.otherKind == 0) continue;
      args = Arguments(e, e.otherKind);
      args[e.d - 1] = last;
      ExpectRefused(Evaluate(e.name, 2, args), 1,
                    std::string(e.shown) + "(:," + std::to_string(e.otherKind) + e.kindText);
    }
}

TEST_F(ModuleTest, ArgumentsBeyondTheDomain) {
  // The first bad value exceeds 1e12 by about 0.001. Doubles of that size are about 0.0001 apart,
  // so it is a distinct number just past the limit. NaN must be refused too, although every
  // ordered comparison with it is false.
  for (const Export& e : Exports)
    for (int i = 0; i < e.d; ++i)
      for (double bad : {1e12 * (1 + 1e-15), -2e12, double(NAN), double(INFINITY)}) {
        std::vector<double> args = Arguments(e, e.function);
        args[i] = bad;
        // A bad argument after this one is not reached.
        if (i + 1 < e.d) args[i + 1] = NAN;
        // The letter is that of the first bad argument: i = 2 of pcsxyzg gives "PCSXYZG: |z| >
        // 1e12".
        ExpectRefused(Evaluate(e.name, 2, args), 4,
                      std::string(e.shown) + ": |" + e.letters[i] + "| > 1e12");
      }
  // The limit itself is allowed, even though the knots of function 1 end at 3.
  for (double edge : {1e12, -1e12}) EXPECT_EQ(Evaluate("pcsx", 2, {edge, 1}).result, 0);
}

TEST_F(ModuleTest, OnlyTheElementsOfTheModeAreWritten) {
  // Modes outside 0 to 2 behave like the nearest one: -3 yields the value alone and 5 everything.
  for (const Export& e : Exports)
    for (int mode : {-3, 0, 1, 2, 5}) {
      const Call call = Evaluate(e.name, mode, Arguments(e, e.function));
      ASSERT_EQ(call.result, 0) << e.name << " " << call.callback.message;
      EXPECT_EQ(call.callback.calls, 0);
      EXPECT_NE(call.f, -7) << e.name;
      const int nargs = e.d + 1;
      // The partial for the function number, element e.d, is never written, nor is anything behind
      // it.
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call.g[i] != -7, mode >= 1 && i < e.d) << e.name << " mode " << mode << " g" << i;
      for (int i = 0; i < 25; ++i) {
        // The rows of the Hessian are as long as the argument list, function number included, but
        // its row and column stay untouched. For two data arguments nargs is 3, so elements 0, 1,
        // 3 and 4 are written while 2 and 5 to 8 are not.
        const bool inBlock = i < nargs * nargs && i / nargs < e.d && i % nargs < e.d;
        EXPECT_EQ(call.h[i] != -7, mode >= 2 && inBlock) << e.name << " mode " << mode << " h" << i;
      }
    }
}

TEST_F(ModuleTest, EvaluatesThroughEveryExport) {
  // Every function here interpolates data of a plane or a parabola exactly.
  struct Case {
    // f is the expected value and g0 the first partial. Function 1 at 1.5 gives 1.5 * 1.5 = 2.25
    // with slope 3, function 5 at (0.5, 1.5) gives 0.5 + 2 * 1.5 = 3.5, and the grid files give
    // the sum of the coordinates.
    const char* name;
    std::vector<double> args;
    double f, g0;
  } cases[] = {{"pcsx", {1.5, 1}, 2.25, 3},        {"pcsxyg", {1.5, 0.5, 2}, 2.5, 3},
               {"pchx", {0.5, 4}, 0.5, 1},         {"pcsyzg", {0.25, 0.5, 6}, 0.75, 1},
               {"pcsxyzg", {0.25, 0.5, 1, 7}, 1.75, 1}, {"pcswxyzg", {0.25, 0.5, 1, 0, 8}, 1.75, 1},
               {"pchxyg", {0.5, 1.5, 5}, 3.5, 1}};
  for (const Case& c : cases) {
    const Call call = Evaluate(c.name, 2, c.args);
    ASSERT_EQ(call.result, 0) << c.name;
    EXPECT_NEAR(call.f, c.f, 1e-13) << c.name;
    EXPECT_NEAR(call.g[0], c.g0, 1e-13) << c.name;
  }
  // The point lies at i = j = 1.5 of the sheared nodes, since y = 1.5 + 0.1 * 1.5 = 1.65, so the
  // plane is 3 there. The tolerance is wider than for the gridded kinds.
  const Call scattered = Evaluate("pcsxys", 2, {1.5, 1.65, 3});
  EXPECT_NEAR(scattered.f, 1.5 + 1.5, 1e-9);
}

TEST_F(ModuleTest, FunstatHasItsReducedFrame) {
  // The arguments are a task and a function number, both rounded. For function 1, task 1 gives 9,
  // the largest value, and task 4 gives 3, the largest knot; their negatives give the smallest, 0.
  // Task 4.5 counts as 4. Functions that do not exist, such as 20 or 1e30, yield 0 here instead of
  // a refusal, and so does task 5 for function 7, which has only three arguments.
  struct Case {
    std::vector<double> args;
    double f;
  } cases[] = {{{-4, 1}, 0}, {{4, 1}, 3}, {{1, 1}, 9}, {{-1.4, 1}, 0}, {{1, 20}, 0},
               {{4, -3}, 0}, {{-2, 7}, 0}, {{2, 7}, 1}, {{1, 1e30}, 0}, {{4.5, 1}, 3},
               {{-5, 8}, 0}, {{5, 8}, 1},  {{5, 7}, 0}};
  for (const Case& c : cases)
    for (int mode : {0, 2}) {
      Call call = Evaluate("funstat", mode, c.args);
      EXPECT_EQ(call.result, 0);
      EXPECT_EQ(call.f, c.f) << c.args[0] << " " << c.args[1];
      // With f reset to the marker, untouched() judges the derivatives alone, which must stay
      // unwritten in mode 2 as well.
      call.f = -7;
      EXPECT_TRUE(call.untouched());
    }
}

// The faults that only the evaluation finds are the call's own: refused
// through the callback, after the checks of the frame, and nothing written.
TEST_F(ModuleTest, EvaluationFaultsAreRefusedThroughTheCallback) {
  const std::string outside =
      "Interpolation with XY-scattered data failed during evaluation. Argument is not within "
      "the radius for any node.";
  const std::string bisection = "Oops, bad abscissa in bisection.";
  // A point exactly on the single knot is refused like any other. Tasks round halves to even, so
  // -0.5 is reported as 0 and 5.5 as 6. The last row pairs a bad task with function 70, which does
  // not exist: the task is checked first, as the function alone would have given 0.
  struct Case {
    const char* name;
    std::vector<double> args;
    int32_t kind;
    std::string message;
  } cases[] = {
      {"pcsxys", {10, 1.5, 3}, 4, outside},
      {"pcsxys", {1e12, -1e12, 3}, 4, outside},
      {"pcsxys", {-40, 1.5, 3}, 4, outside},
      {"pcsx", {0.5, 9}, 1, bisection},
      {"pcsx", {1, 9}, 1, bisection},
      {"pcsxyg", {1, 0.5, 10}, 1, bisection},
      {"pcsyzg", {0.5, 0, 11}, 1, bisection},
      // The range check comes first.
      {"pcsx", {2e12, 9}, 4, "PCSX: |x| > 1e12"},
      {"pcsxys", {NAN, 1.5, 3}, 4, "PCSXYS: |x| > 1e12"},
      {"funstat", {0, 1}, 1, "Unknown task 0 requested."},
      {"funstat", {6, 1}, 1, "Unknown task 6 requested."},
      {"funstat", {-6, 1}, 1, "Unknown task -6 requested."},
      {"funstat", {0.4, 1}, 1, "Unknown task 0 requested."},
      {"funstat", {-0.5, 1}, 1, "Unknown task 0 requested."},
      {"funstat", {5.5, 1}, 1, "Unknown task 6 requested."},
      {"funstat", {-5.5, 1}, 1, "Unknown task -6 requested."},
      {"funstat", {1e10, 1}, 1, "Unknown task 10000000000 requested."},
      {"funstat", {NAN, 1}, 1, "Unknown task NaN requested."},
      {"funstat", {INFINITY, 1}, 1, "Unknown task inf requested."},
      {"funstat", {-INFINITY, 70}, 1, "Unknown task -inf requested."},
  };
  for (const Case& c : cases)
    for (int mode : {0, 2}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args[0]) + " mode " +
                   std::to_string(mode));
      // Because the arrays must be untouched in mode 2 too, the fault has to surface before the
      // first result is stored.
      ExpectRefused(Evaluate(c.name, mode, c.args), c.kind, c.message);
    }
  // Beside a single knot the other axes still evaluate nothing; the kinds
  // that need more knots evaluate as before.
  EXPECT_EQ(Evaluate("funstat", 0, {-1, 9}).f, 3);
  EXPECT_EQ(Evaluate("pcsyzg", 0, {0.5, 0.5, 6}).result, 0);
}

// Every evaluation export, every kind of function number and hostile points:
// each call returns, a refusal is one callback that leaves the arrays alone,
// and nothing is written to standard output.
TEST_F(ModuleTest, HostileCallsAllReturn) {
  const char* const names[] = {"pcsx",     "pcsxys", "pcsxyg", "pcsyzg", "pcsxyzg",
                               "pcswxyzg", "pchx",   "pchxyg", "funstat"};
  // The list holds each loaded function, then numbers that are absent, out of range, halfway
  // between two functions, or not finite.
  const double numbers[] = {1, 2,  3,  4,  5,     6,  7,   8,      9,        10,        11,
                            0, -1, 12, 65, 1e300, 2.5, -0.0, NAN, INFINITY, -INFINITY};
  const double values[] = {0.5,   0,      1,    -4,       1e6,       -1e6,   1e12,
                           -1e12, 1e300, -0.0, NAN,      INFINITY, -INFINITY, 5e-324,
                           0.4,   5.5,    -6,   6,        -5,        1e10};
  testing::internal::CaptureStdout();
  int calls = 0, refused = 0;
  for (const char* name : names) {
    // The export is called directly and not through Evaluate, because the count passed here may
    // differ from the size of the array.
    const EvaluationExport call = module->evaluation(name);
    for (int nargs = 0; nargs <= 6; ++nargs)
      for (const double n : numbers)
        for (size_t v = 0; v < std::size(values); ++v)
          for (int mode = 0; mode <= 2; ++mode) {
            // Each data argument takes another of the values.
            std::vector<double> args(static_cast<size_t>(std::max(nargs, 1)));
            // The step of 3 gives offsets of 0, 3, 6, 9 and 12 in a list of 20, so no two data
            // arguments of one call take the same entry.
            for (size_t a = 0; a + 1 < args.size(); ++a)
              args[a] = values[(v + 3 * a) % std::size(values)];
            // For a count of 0 the array still has one element, so back() is valid while the
            // export is told that there are no arguments.
            args.back() = n;
            Call c;
            c.result = call(nullptr, mode, nargs, args.data(), &c.f, c.g, c.h,
                            RecordingCallback, &c.callback);
            ++calls;
            // The callback decides which outcome is checked; the result must then agree with it,
            // 42 for a refusal and 0 otherwise.
            if (c.callback.calls != 0) {
              ++refused;
              EXPECT_EQ(c.callback.calls, 1);
              EXPECT_EQ(c.result, 42);
              EXPECT_EQ(c.callback.code1, 1);
              EXPECT_TRUE(c.callback.code2 == 1 || c.callback.code2 == 4) << c.callback.code2;
              EXPECT_FALSE(c.callback.message.empty());
              EXPECT_TRUE(c.untouched()) << name << " " << c.callback.message;
            } else {
              EXPECT_EQ(c.result, 0);
              EXPECT_NE(c.f, -7) << name;
            }
          }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Both outcomes are reached in numbers.
  EXPECT_GT(refused, calls / 2);
  // There are 9 * 7 * 21 * 20 * 3 = 79380 calls. Each export accepts one of the seven counts, so
  // at least 68040 are refused, and without this lower bound a module that refused everything
  // would pass.
  EXPECT_GT(calls - refused, 500);
}

TEST_F(ModuleTest, QueryLibraryAnswers) {
  // Any index of 0 or less asks about the library itself. Codes above 1000 ask for an argument by
  // position, so 1003 of entry 3 is its third, ifun. A result of 0 means no answer, and both
  // outputs then keep what they held.
  struct Case {
    int32_t index, code, result, integer;
    const char* text;  // nullptr: a null text; "-": untouched
  } cases[] = {
      {0, 0, 1, 2, "Bad parameter(s)"},
      {0, 2, 1, 9, "Tesk-for-Gams Extrinsic Functions Package Version 1.2"},
      {-5, 3, 1, 0, "Bad parameter(s)"},
      {0, 9, 1, -1, "Bad parameter(s)"},
      {1, 1, 1, 0, "FUNSTAT"},
      {4, 2, 1, 0, "Piecewise Cubic Natural Spline - Two dimensions gridded"},
      {5, 2, 1, 0, "Piecewise Cubic Natural Spline - Two dimensions gridded"},
      {7, 1, 1, 0, "PCSWXYZG"},
      {3, 1003, 1, 0, "ifun"},
      {3, 1001, 1, 1, "x"},
      {7, 1001, 1, 1, "w"},
      {3, 1004, 0, 77, "-"},
      {3, 1000, 0, 77, "-"},
      {3, 9, 0, 77, "-"},
      {10, 1, 0, 77, "-"},
      // Extreme codes and indexes: no arithmetic on them may overflow.
      {3, INT32_MIN, 0, 77, "-"},
      {3, INT32_MIN + 999, 0, 77, "-"},
      {3, INT32_MAX, 0, 77, "-"},
      {INT32_MAX, 1001, 0, 77, "-"},
      {INT32_MIN, 2, 1, 9, "Tesk-for-Gams Extrinsic Functions Package Version 1.2"},
      {9, 3, 1, 0, nullptr},
      {9, 4, 1, 1, nullptr},
      {9, 5, 1, 0, nullptr},
      {9, 6, 1, 3, nullptr},
      {7, 7, 1, 5, nullptr},
      {2, 8, 1, 2, nullptr},
  };
  // An array of the test's own, so that comparing pointers, not contents, shows whether text was
  // assigned.
  char sentinel[] = "untouched";
  for (const Case& c : cases) {
    int32_t integer = 77;
    char* text = sentinel;
    EXPECT_EQ(module->querylibrary(c.index, c.code, &integer, &text), c.result)
        << c.index << " " << c.code;
    EXPECT_EQ(integer, c.integer) << c.index << " " << c.code;
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else if (std::strcmp(c.text, "-") == 0) {
      EXPECT_EQ(text, sentinel);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
      // The byte in front of the text holds its length with the terminating zero included, 8 for
      // FUNSTAT. A text returned without that byte would fail here.
      EXPECT_EQ(static_cast<unsigned char>(text[-1]), std::strlen(c.text) + 1);
    }
  }
  // The text for this code is only required not to be empty, so its wording may change.
  int32_t integer;
  char* text;
  EXPECT_EQ(module->querylibrary(0, 1, &integer, &text), 1);
  EXPECT_EQ(integer, 1);
  EXPECT_GT(std::strlen(text), 0u);
}

TEST_F(ModuleTest, LibinitHandshake) {
  char message[64];
  // The filler shows how far the export writes, here and after the refusal below.
  std::memset(message, 'z', sizeof message);
  EXPECT_EQ(module->libinit(0, 1, message), 0);
  EXPECT_EQ(message[0], 'z');
  testing::internal::CaptureStdout();
  EXPECT_EQ(module->libinit(0, 0, message), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Client is too old for this Library.\r\n");
  // The message comes as a length byte and 35 characters without a terminating zero, so byte 36
  // must still be the filler. Reading it as a C string would run on past its end.
  EXPECT_EQ(message[0], 35);
  EXPECT_EQ(std::string(message + 1, 35), "Client is too old for this Library.");
  EXPECT_EQ(message[36], 'z');
}

TEST_F(ModuleTest, XfreeClearsTheHandleAndKeepsTheData) {
  void* handle = nullptr;
  // Freeing a handle that was never created has to be harmless and leave it null.
  module->xfree(&handle);
  EXPECT_EQ(handle, nullptr);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir->path());
  testing::internal::CaptureStdout();
  // A second coldstart while the suite's own instance is alive; it prints the banner again.
  module->xcreate(&handle);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n");
  std::filesystem::current_path(previous);
  ASSERT_NE(handle, nullptr);
  module->xfree(&handle);
  EXPECT_EQ(handle, nullptr);
  // The new handle is gone, yet evaluation still works: the functions do not go away with an
  // instance.
  EXPECT_NEAR(Evaluate("pcsx", 0, {1.5, 1}).f, 2.25, 1e-14);
}

// The banner written to a closed pipe: the write fails, the host lives on, and
// its signal mask, SIGPIPE's disposition and the pending signals are as before.
TEST_F(ModuleTest, ClosedOutputDoesNotRaiseSigpipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Without a reader each write to the pipe fails with EPIPE, and SIGPIPE, by default, ends the
  // process.
  close(ends[0]);
  // Text still buffered from earlier tests must go out now, or it would be lost in the broken
  // pipe.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(ends[1], STDOUT_FILENO);
  // Standard output now holds the write end, so this descriptor is no longer needed; the copy in
  // saved leads back to the real output.
  close(ends[1]);
  sigset_t maskBefore, maskAfter, pending;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir->path());
  void* handle = nullptr;
  module->xcreate(&handle);
  std::filesystem::current_path(previous);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // The failed write has set the error flag of stdout, which would otherwise stay set for the
  // remaining tests.
  std::clearerr(stdout);
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  // A SIGPIPE that was only blocked and then left pending would still strike the host once it is
  // unblocked, hence the check besides mask and disposition.
  sigpending(&pending);
  struct sigaction disposition;
  sigaction(SIGPIPE, nullptr, &disposition);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  EXPECT_EQ(disposition.sa_handler, SIG_DFL);
  module->xfree(&handle);
}

// The banner written to a file at the size limit: the write fails (SIGXFSZ
// would end the host), the host lives on with its signal mask as before and
// no SIGXFSZ pending, and the file holds no more than the limit. The limit is
// set in a child process, which reports through its exit status.
TEST_F(ModuleTest, AFileAtItsSizeLimitDoesNotRaiseSigxfsz) {
  const std::string out = dir->path() + "/banner.txt";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const rlimit limit{10, RLIM_INFINITY};
    if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(3);
    sigset_t maskBefore, maskAfter, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
    if (chdir(dir->path().c_str()) != 0) _exit(4);
    void* handle = nullptr;
    module->xcreate(&handle);
    pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
    sigpending(&pending);
    if (handle == nullptr) _exit(5);
    if (sigismember(&maskAfter, SIGXFSZ) != sigismember(&maskBefore, SIGXFSZ)) _exit(6);
    if (sigismember(&pending, SIGXFSZ) != 0) _exit(7);
    module->xfree(&handle);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LE(std::filesystem::file_size(out), 10u);
}

// Function n of 64 is the constant n, so each value shows which function a
// number named: every integer 1..64, taken at once, and its neighbours, rounded.
TEST(FunctionNumbers, EachOfTheSixtyFourNamesItsOwnFunction) {
  TempDir dir;
  std::string row, data = "parameter fun_data_(*,fun_s_,*) /\n";
  for (int n = 1; n <= 64; ++n) {
    const std::string i = std::to_string(n);
    row += i + " ";
    // Each function gets the knots 0 and 1 with the value n at both, so the spline is n at 0.5
    // too. For n = 3 the records are 3.0.X 0, 3.1.X 1, 3.0.F 3 and 3.1.F 3.
    data += i + ".0.X 0\n" + i + ".1.X 1\n" + i + ".0.F " + i + "\n" + i + ".1.F " + i + "\n";
  }
  // All 64 numbers stand in the first row; the first line end closes it and the other five leave
  // the remaining rows empty.
  dir.write("$teskfun.par", "data.gms\n" + row + "\n\n\n\n\n\n");
  dir.write("data.gms", data + "/;\n");
  Module module;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::internal::CaptureStdout();
  void* handle = nullptr;
  module.xcreate(&handle);
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  const EvaluationExport pcsx = module.evaluation("pcsx"), funstat = module.evaluation("funstat");
  for (int n = 1; n <= 64; ++n)
    for (double number : {std::nextafter(n, 0.0), double(n), std::nextafter(n, 65.0)}) {
      CallbackRecord record;
      // One element each is enough for g and h, as mode 0 writes neither.
      double x[2] = {0.5, number}, f = 0, g[1], h[1];
      EXPECT_EQ(pcsx(nullptr, 0, 2, x, &f, g, h, RecordingCallback, &record), 0) << number;
      EXPECT_EQ(f, n) << number;
      // Task 1 returns the largest value, which for a constant function is n again, so funstat
      // must round the number just as pcsx does.
      double task[2] = {1, number};
      funstat(nullptr, 0, 2, task, &f, g, h, RecordingCallback, &record);
      EXPECT_EQ(f, n) << number;
    }
  module.xfree(&handle);
}

// Data whose evaluations overflow or meet 0 * inf: knots 2e308 apart or 5e-324
// apart, values near the largest double. They load; where a result that the
// call's mode asks for is not finite, the call is refused with (1, 1) and
// writes nothing; every other call is a success whose outputs are finite and
// the same bits in every mode that asks for them.
TEST(NonFiniteResults, AreRefusedAndFiniteOnesAreGiven) {
  TempDir dir;
  std::string grid = TypeRecord(gridformat::GridType) + CountRecord(2) +
                     CountedRecords({0, 1}) + CountedRecords({0, 1}) +
                     CountedRecords({1e308, -1e308, -1e308, 1e308});
  for (int k = 1; k < gridformat::NodeArrayCount(2); ++k)
    grid += CountedRecords({1e308, 1e308, -1e308, 1e308});
  dir.write("g.bin", grid);
  dir.write("$teskfun.par",
            ParameterFile("data.gms", {"1 2 3", "4", "", "", "", "5"}, {"g.bin"}));
  dir.write("data.gms",
            DataBlock(Records(1, 'X', {-1e308, 1e308}) + Records(1, 'F', {0, 1}) +
                      Records(2, 'X', {0, 5e-324, 1, 2}) + Records(2, 'F', {0, 1, 2, 3}) +
                      Records(3, 'X', {-1e308, 0, 1e308}) + Records(3, 'F', {1, 0, 1}) +
                      Records(4, 'X', {-1e308, 1e308}) + Records(4, 'Y', {0, 1}) +
                      Records(4, 'F', {0, 1, 2, 3}) + "5.0.E 2\n"));
  Module module;
  testing::internal::CaptureStdout();
  void* instance = CreateInstanceIn(module, dir.path());
  testing::internal::GetCapturedStdout();
  const double coordinates[] = {-1e12, -1, 0, 2.5e-324, 0.25, 0.5, 1, 1.5, 1e12};
  struct Function {
    const char* name;
    const char* shown;
    int n, d;
  } const functions[] = {
      {"pcsx", "PCSX", 1, 1}, {"pcsx", "PCSX", 2, 1}, {"pcsx", "PCSX", 3, 1},
      {"pcsxyg", "PCSXYG", 4, 2}, {"pcsyzg", "PCSYZG", 5, 2}};
  for (const Function& fn : functions) {
    SCOPED_TRACE(std::string(fn.shown) + " " + std::to_string(fn.n));
    const std::string refusal =
        std::string(fn.shown) + "(:," + std::to_string(fn.n) + ") result is not finite";
    int refused = 0, given = 0;
    for (double a : coordinates)
      for (double b : coordinates) {
        if (fn.d == 1 && b != coordinates[0]) continue;
        std::vector<double> x = {a, b};
        x.resize(fn.d);
        x.push_back(fn.n);
        const int nargs = fn.d + 1;
        SCOPED_TRACE("at " + std::to_string(a) + ", " + std::to_string(b));
        Call calls[3];
        for (int mode = 0; mode <= 2; ++mode)
          calls[mode].result = module.evaluation(fn.name)(
              nullptr, mode, nargs, x.data(), &calls[mode].f, calls[mode].g, calls[mode].h,
              RecordingCallback, &calls[mode].callback);
        for (int mode = 0; mode <= 2; ++mode) {
          const Call& call = calls[mode];
          SCOPED_TRACE("mode " + std::to_string(mode));
          if (call.result != 0) {
            ExpectRefused(call, 1, refusal);
            // A call refused in one mode is refused in every mode that asks for more.
            if (mode < 2) {
              EXPECT_NE(calls[mode + 1].result, 0);
            }
            ++refused;
            continue;
          }
          ++given;
          EXPECT_TRUE(std::isfinite(call.f));
          for (int i = 0; i < fn.d && mode > 0; ++i) EXPECT_TRUE(std::isfinite(call.g[i]));
          for (int i = 0; i < fn.d && mode > 1; ++i)
            for (int j = 0; j < fn.d; ++j) EXPECT_TRUE(std::isfinite(call.h[i * nargs + j]));
          // What a mode gives is the same bits as the modes that ask for more.
          for (int more = mode + 1; more <= 2; ++more) {
            if (calls[more].result != 0) continue;
            EXPECT_EQ(std::memcmp(&call.f, &calls[more].f, sizeof call.f), 0);
            if (mode > 0) {
              EXPECT_EQ(std::memcmp(call.g, calls[more].g, fn.d * sizeof(double)), 0);
            }
          }
        }
      }
    EXPECT_GT(refused, 0);
    // The splines have no finite moment; the grid file's nodes give values.
    if (fn.n == 5) {
      EXPECT_GT(given, 0);
    }
  }
  module.xfree(&instance);
}

// Bytes that the process holds from the allocator (the sanitizers' own
// allocator in their builds).
size_t BytesInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks taken from its heap and large ones mapped on their own separately. A
  // registry may be either, so both are added.
  return info.uordblks + info.hblkhd;
#endif
}

// Each xcreate builds a registry and replaces the last; a thousand create and
// free cycles must hold on to no more than the one published registry.
TEST(Instances, AThousandCreateFreeCyclesKeepMemoryFlat) {
  TempDir dir;
  WriteAllKinds(dir);
  Module module;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::internal::CaptureStdout();
  void* handle = nullptr;
  // Taken after the module is loaded and the files are written, so the difference below belongs to
  // the first xcreate.
  const size_t none = BytesInUse();
  module.xcreate(&handle);
  const long long one = static_cast<long long>(BytesInUse() - none);
  module.xfree(&handle);
  // These cycles let one-time allocations and reused buffers settle, so that they do not count as
  // growth below.
  for (int cycle = 0; cycle < 10; ++cycle) {
    module.xcreate(&handle);
    module.xfree(&handle);
  }
  const size_t before = BytesInUse();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    module.xcreate(&handle);
    module.xfree(&handle);
  }
  // Both sides become signed before the subtraction, because memory may also shrink and an
  // unsigned difference would wrap to a huge number.
  const long long growth = static_cast<long long>(BytesInUse()) - static_cast<long long>(before);
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  // The measure sees a registry: one is at least its record.
  EXPECT_GE(one, static_cast<long long>(sizeof(FunctionRegistry)));
  // Over a thousand cycles even a loss of a thousandth of a registry per cycle would reach this
  // bound.
  EXPECT_LT(growth, one) << "one registry: " << one << " bytes";
}

// A host that holds one instance and creates and frees others, each from the
// files as they are then: a thousand cycles over two data sets in turn hold
// on to the two registries and not to one per cycle, and each coldstart
// publishes the data it read.
TEST(Instances, CyclesBesideAHeldInstanceKeepMemoryFlat) {
  TempDir a, b;
  WriteAllKinds(a);
  WriteAllKinds(b);
  std::string data = AllKindsData();
  data.replace(data.find("1.1.F 1\n"), 8, "1.1.F 2\n");
  b.write("data.gms", data);
  Module module;
  testing::internal::CaptureStdout();
  void* held = CreateInstanceIn(module, a.path());
  const EvaluationExport pcsx = module.evaluation("pcsx");
  auto valueAtOne = [&] {
    double x[2] = {1, 1}, f = 0, g[2], h[4];
    CallbackRecord record;
    pcsx(nullptr, 0, 2, x, &f, g, h, RecordingCallback, &record);
    return f;
  };
  void* handle = CreateInstanceIn(module, b.path());
  module.xfree(&handle);
  const size_t before = BytesInUse();
  int wrong = 0;
  for (int cycle = 0; cycle < 1000; ++cycle) {
    const bool second = cycle % 2 == 1;
    handle = CreateInstanceIn(module, second ? b.path() : a.path());
    wrong += valueAtOne() != (second ? 2 : 1);
    module.xfree(&handle);
  }
  const long long growth = static_cast<long long>(BytesInUse()) - static_cast<long long>(before);
  testing::internal::GetCapturedStdout();
  module.xfree(&held);
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(growth, 10ll << 20);
  EXPECT_LT(growth, static_cast<long long>(sizeof(FunctionRegistry)));
}

}  // namespace
