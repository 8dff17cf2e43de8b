// Refused calls when memory is exhausted: every kind of refusal must still
// reach the host's callback with its codes and text, and the call return.
// This executable's operator new fails every allocation while `exhausted` is
// set; a child process also fills its address space under a limit, so that
// malloc fails too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "data_files.h"
#include "support.h"

using namespace tesk;

namespace {

bool exhausted = false;

}  // namespace

// Neither is inlined: the compiler would take malloc and free beside new and
// delete for a mismatch.
[[gnu::noinline]] void* operator new(size_t size) {
  if (!exhausted)
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// What the callback got, kept without allocating.
struct Refusal {
  int calls = 0;
  int32_t code1 = 0, code2 = 0;
  char message[256] = {};
};

int32_t TESK_CALL Keep(int32_t code1, int32_t code2, const char* message, void* userMemory) {
  auto* refusal = static_cast<Refusal*>(userMemory);
  ++refusal->calls;
  refusal->code1 = code1;
  refusal->code2 = code2;
  const auto length = static_cast<unsigned char>(message[0]);
  std::memcpy(refusal->message, message + 1, length);
  refusal->message[length] = 0;
  return 42;
}

struct RefusedCall {
  const char* name;
  std::vector<double> args;
  int32_t kind;
  std::string message;
};

// 1 a spline, 2 a scattered set, 3 a spline of a single knot, 4 a spline
// whose knots are so far apart that it has no finite value; 5 has no data.
void WriteFunctions(const TempDir& dir) {
  std::vector<double> sx, sy, sf;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sx.push_back(i), sy.push_back(j + 0.1 * i), sf.push_back(i + j);
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1 2 3 4 5"}));
  dir.write("data.gms",
            DataBlock(Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 4}) +
                      Records(2, 'X', sx) + Records(2, 'Y', sy) + Records(2, 'F', sf) +
                      Records(3, 'X', {1}) + Records(3, 'F', {3}) +
                      Records(4, 'X', {-1e308, 1e308}) + Records(4, 'F', {0, 1})));
}

std::vector<RefusedCall> EveryKindOfRefusal() {
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", 1e300);
  return {
      {"pcsx", {0.5}, 1, "PCSX needs two arguments"},
      {"funstat", {1}, 1, "FUNSTAT needs two arguments"},
      {"pcsx", {0.5, 5}, 1, "PCSX(:,5) does not exist"},
      {"pcsx", {0.5, 2.5}, 1, "PCSX(:,2) is one-dimensional"},
      {"pcsx", {0.5, 1e300}, 1, ("PCSX(:," + std::string(digits) + ") does not exist").substr(0, 255)},
      {"pcsxyg", {0.5, 0.5, 1}, 1, "PCSXYG(:,1) is two-dimensional"},
      {"pchx", {0.5, 1}, 1, "PCHX(:,1) is not a monotone Hermite function"},
      {"pcsx", {1e13, 1}, 4, "PCSX: |x| > 1e12"},
      {"pcsxys", {0.5, -2e12, 2}, 4, "PCSXYS: |y| > 1e12"},
      {"funstat", {7, 1}, 1, "Unknown task 7 requested."},
      {"funstat", {NAN, 1}, 1, "Unknown task NaN requested."},
      {"pcsx", {0.5, 3}, 1, "Oops, bad abscissa in bisection."},
      {"pcsxys", {40, 40, 2}, 4,
       "Interpolation with XY-scattered data failed during evaluation. Argument is not within "
       "the radius for any node."},
      {"pcsx", {0.5, 4}, 1, "PCSX(:,4) result is not finite"},
  };
}

// What a call did, kept without allocating.
struct Outcome {
  int32_t result = 0;
  Refusal refusal;
  bool untouched = true;
};

// Makes each call with the heap exhausted; the index of the first whose
// outcome differs from what it expects, or -1. Allocates nothing itself.
int FirstWrong(const Module& module, const std::vector<RefusedCall>& cases, bool newFails,
               Outcome& outcome) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const RefusedCall& c = cases[i];
    const EvaluationExport call = module.evaluation(c.name);
    double x[5], f = -7, g[4] = {-7, -7, -7, -7}, h[16];
    std::copy(c.args.begin(), c.args.end(), x);
    for (double& v : h) v = -7;
    outcome = Outcome{};
    exhausted = newFails;
    outcome.result = call(nullptr, 2, static_cast<int32_t>(c.args.size()), x, &f, g, h, Keep,
                          &outcome.refusal);
    exhausted = false;
    outcome.untouched = f == -7 && g[0] == -7 && h[0] == -7;
    const Refusal& r = outcome.refusal;
    if (outcome.result != 42 || r.calls != 1 || r.code1 != 1 || r.code2 != c.kind ||
        c.message != r.message || !outcome.untouched)
      return static_cast<int>(i);
  }
  return -1;
}

std::string Described(const RefusedCall& c, const Outcome& o) {
  return std::string(c.name) + " expected (1, " + std::to_string(c.kind) + ") '" + c.message +
         "', got result " + std::to_string(o.result) + ", " + std::to_string(o.refusal.calls) +
         " callbacks (" + std::to_string(o.refusal.code1) + ", " +
         std::to_string(o.refusal.code2) + ") '" + o.refusal.message + "'" +
         (o.untouched ? "" : ", outputs written");
}

class ExhaustedHeap : public testing::Test {
 protected:
  void SetUp() override {
    WriteFunctions(dir);
    testing::internal::CaptureStdout();
    instance = CreateInstanceIn(module, dir.path());
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override { module.xfree(&instance); }
  TempDir dir;
  Module module;
  void* instance = nullptr;
};

TEST_F(ExhaustedHeap, EveryRefusalReachesTheCallbackWhenNewFails) {
  const std::vector<RefusedCall> cases = EveryKindOfRefusal();
  Outcome outcome;
  const int wrong = FirstWrong(module, cases, true, outcome);
  EXPECT_EQ(wrong, -1) << (wrong < 0 ? "" : Described(cases[wrong], outcome));
}

// The address space limited to what the process holds and then filled, so
// that malloc fails as well; the child reports through its exit status.
TEST_F(ExhaustedHeap, EveryRefusalReachesTheCallbackWhenMallocFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process when the address space is full";
#endif
  const std::vector<RefusedCall> cases = EveryKindOfRefusal();
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
    const rlimit space{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(3);
    // Given back for the report once the calls are made.
    void* reserve = std::malloc(1 << 20);
    size_t held = 0;
    for (size_t size = size_t{1} << 24; size >= 16; size /= 2)
      while (std::malloc(size) != nullptr) held += size;
    if (reserve == nullptr || held == 0 || std::malloc(16) != nullptr) _exit(4);
    Outcome outcome;
    const int wrong = FirstWrong(module, cases, false, outcome);
    if (wrong >= 0) {
      std::free(reserve);
      const std::string failure = Described(cases[wrong], outcome) + "\n";
      const ssize_t written = write(2, failure.data(), failure.size());
      (void)written;
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
