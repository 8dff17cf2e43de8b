// Every export on the largest functions it takes, called through the module
// on a thread with a small stack, as a host's worker thread may call it: the
// calls return and give the bits of the same calls on the main thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data_files.h"
#include "store/gridformat.h"
#include "support.h"

using namespace tesk;

namespace {

// Knots 0, 1, ..., count - 1.
std::vector<double> Steps(int count) {
  std::vector<double> knots(count);
  for (int i = 0; i < count; ++i) knots[i] = i;
  return knots;
}

// A grid file of the given axis lengths whose node arrays hold smooth values.
std::string LargestGridFile(const std::vector<int>& counts) {
  const int d = static_cast<int>(counts.size());
  std::string bytes = gridformat::TypeRecord(gridformat::GridType) +
                      gridformat::CountRecord(static_cast<uint16_t>(d));
  int nodes = 1;
  for (int count : counts) {
    bytes += gridformat::CountedRecords(Steps(count));
    nodes *= count;
  }
  for (int k = 0; k < gridformat::NodeArrayCount(d); ++k) {
    std::vector<double> values(nodes);
    for (int node = 0; node < nodes; ++node) values[node] = (node % 97) * 0.01 + k;
    bytes += gridformat::CountedRecords(values);
  }
  return bytes;
}

// 1 a spline of 1024 knots, 2 a scattered set of 1024 points, 3 a gridded
// spline of 512 x 2 knots, 4 one of 32 x 32, 5 a monotone Hermite curve of
// 1024 knots, 6 a monotone bicubic surface of 32 x 32, 7..9 grid files of
// 2, 3 and 4 arguments with a first axis of 1024 knots.
void WriteLargestFunctions(const TempDir& dir) {
  std::vector<double> sx, sy, sf, grid32, grid512, monotone;
  for (int i = 0; i < 1024; ++i) {
    sx.push_back(i % 32 + 0.001 * (i / 32));
    sy.push_back(i / 32 + 0.002 * (i % 32));
    sf.push_back(sx.back() * 0.1 + sy.back());
  }
  for (int i = 0; i < 1024; ++i) grid512.push_back((i * 37 % 101) * 0.01);
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) grid32.push_back(i + 2.0 * j), monotone.push_back(i + 2.0 * j);
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1 2", "3 4", "5", "6", "", "7 8 9"},
                                          {"g2.bin", "g3.bin", "g4.bin"}));
  dir.write("data.gms",
            DataBlock(Records(1, 'X', Steps(1024)) + Records(1, 'F', grid512) +
                      Records(2, 'X', sx) + Records(2, 'Y', sy) + Records(2, 'F', sf) +
                      Records(3, 'X', Steps(512)) + Records(3, 'Y', Steps(2)) +
                      Records(3, 'F', grid512) + Records(4, 'X', Steps(32)) +
                      Records(4, 'Y', Steps(32)) + Records(4, 'F', grid32) +
                      Records(5, 'X', Steps(1024)) + Records(5, 'F', Steps(1024)) +
                      Records(6, 'X', Steps(32)) + Records(6, 'Y', Steps(32)) +
                      Records(6, 'F', monotone) + "7.0.E 2\n8.0.E 3\n9.0.E 4\n"));
  dir.write("g2.bin", LargestGridFile({1024, 63}));
  dir.write("g3.bin", LargestGridFile({1024, 7, 9}));
  dir.write("g4.bin", LargestGridFile({1024, 3, 4, 5}));
}

// One call and what it gave.
struct Outcome {
  int32_t result;
  double f, g[5], h[25];
  CallbackRecord callback;
};

struct Calls {
  EvaluationExport evaluate;
  int d, function;
  std::vector<Outcome> outcomes;
};

// The calls of one export: points at the ends of its first axis, inside and
// beyond, in every mode, and a refused call.
void MakeCalls(Calls& calls) {
  calls.outcomes.clear();
  const double points[] = {-3, 0, 0.5, 3.25, 500.5, 1022.75, 1023, 1100};
  for (double p : points)
    for (int mode = 0; mode <= 2; ++mode) {
      Outcome o{};
      double x[5] = {p, 0.5, 0.5, 0.5, 0.5};
      x[calls.d] = calls.function;
      o.result = calls.evaluate(nullptr, mode, calls.d + 1, x, &o.f, o.g, o.h, RecordingCallback,
                                &o.callback);
      calls.outcomes.push_back(o);
    }
  Outcome refused{};
  double x[5] = {2e12, 0, 0, 0, 0};
  x[calls.d] = calls.function;
  refused.result = calls.evaluate(nullptr, 2, calls.d + 1, x, &refused.f, refused.g, refused.h,
                                  RecordingCallback, &refused.callback);
  calls.outcomes.push_back(refused);
}

void* RunCalls(void* calls) {
  MakeCalls(*static_cast<Calls*>(calls));
  return nullptr;
}

// run(argument) on a new thread whose stack holds `stack` bytes.
void RunOnAThreadOf(size_t stack, void* (*run)(void*), void* argument) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, argument), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Unoptimised builds and AddressSanitizer's give each inlined routine its own
// slots and red zones: their frames are several times larger than those of
// the optimised module a host runs, whose stacks these are.
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
constexpr size_t KiB = 1024;
#else
constexpr size_t KiB = 8 * 1024;
#endif

TEST(SmallStacks, EveryExportRunsOnAThreadOf32KiB) {
  TempDir dir;
  WriteLargestFunctions(dir);
  Module module;
  testing::internal::CaptureStdout();
  void* instance = CreateInstanceIn(module, dir.path());
  testing::internal::GetCapturedStdout();
  struct Case {
    const char* name;
    int d, function;
    size_t stack;
  } const cases[] = {
      {"pcsx", 1, 1, 32 * KiB},    {"pcsxys", 2, 2, 32 * KiB},  {"pcsxyg", 2, 3, 32 * KiB},
      {"pcsxyg", 2, 4, 32 * KiB},  {"pchx", 1, 5, 32 * KiB},    {"pchxyg", 2, 6, 32 * KiB},
      {"pcsyzg", 2, 7, 32 * KiB},  {"pcsxyzg", 3, 8, 32 * KiB}, {"pcswxyzg", 4, 9, 32 * KiB},
      {"funstat", 1, 1, 32 * KiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of function " + std::to_string(c.function));
    Calls onMain{module.evaluation(c.name), c.d, c.function, {}}, onThread = onMain;
    MakeCalls(onMain);
    RunOnAThreadOf(c.stack, RunCalls, &onThread);
    ASSERT_EQ(onThread.outcomes.size(), onMain.outcomes.size());
    int evaluated = 0;
    for (size_t i = 0; i < onMain.outcomes.size(); ++i) {
      const Outcome &a = onMain.outcomes[i], &b = onThread.outcomes[i];
      EXPECT_EQ(a.result, b.result) << i;
      EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof a.f), 0) << i;
      EXPECT_EQ(std::memcmp(a.g, b.g, sizeof a.g), 0) << i;
      EXPECT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << i;
      EXPECT_EQ(a.callback.message, b.callback.message) << i;
      evaluated += a.result == 0;
    }
    EXPECT_GT(evaluated, 0);
    EXPECT_EQ(onMain.outcomes.back().callback.calls, 1);
  }
  module.xfree(&instance);
}

// The coldstart of the same functions (the setup of the scattered set of
// 1024 points among them) on a thread of 32 KiB, as a host's worker thread
// may create an instance: it completes, and the instance evaluates.
struct Creation {
  const Module* module;
  void* instance = nullptr;
};

void* RunCreation(void* creation) {
  Creation& c = *static_cast<Creation*>(creation);
  c.module->xcreate(&c.instance);
  return nullptr;
}

TEST(SmallStacks, TheColdstartRunsOnAThreadOf32KiB) {
  TempDir dir;
  WriteLargestFunctions(dir);
  Module module;
  char message[256] = {};
  ASSERT_EQ(module.libinit(0, 1, message), 0);
  Creation creation{&module};
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::internal::CaptureStdout();
  RunOnAThreadOf(32 * KiB, RunCreation, &creation);
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  ASSERT_NE(creation.instance, nullptr);
  Outcome o{};
  double x[3] = {2.5, 3.5, 2};
  EXPECT_EQ(module.evaluation("pcsxys")(nullptr, 2, 3, x, &o.f, o.g, o.h, RecordingCallback,
                                        &o.callback),
            0);
  EXPECT_EQ(o.callback.calls, 0);
  module.xfree(&creation.instance);
}

}  // namespace
