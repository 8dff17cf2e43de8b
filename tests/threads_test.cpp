// Evaluation from many threads at once: the module loaded as a host loads it,
// one instance made from the examples (a function of every kind), then every
// evaluation export called from 8 threads on the same data. Each thread's
// results must equal a single-threaded run bit for bit, also while other
// threads create instances; and a coldstart that stops beside them ends the
// process with its line and status 1. Built with ThreadSanitizer
// (.ci/tsan.sh) this also checks that the calls share no writable state.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "data_files.h"
#include "support.h"

using namespace tesk;

namespace {

struct Export {
  const char* name;
  int d;
  int function;  // the function of the examples that this export evaluates
};

// The examples: 1 spline, 2 gridded spline, 3 scattered, 4 monotone Hermite,
// 5 and 6 monotone bicubic, 7 to 9 grid files of 2 to 4 arguments.
const Export Exports[] = {{"pcsx", 1, 1},    {"pcsxyg", 2, 2},   {"pcsxys", 2, 3},
                          {"pchx", 1, 4},    {"pchxyg", 2, 5},   {"pchxyg", 2, 6},
                          {"pcsyzg", 2, 7},  {"pcsxyzg", 3, 8},  {"pcswxyzg", 4, 9}};

struct Call {
  EvaluationExport call;
  int mode;
  std::vector<double> args;  // the function number last
};

// What one call gave back: everything the host can see.
struct Outcome {
  int32_t result = 0;
  double f, g[5], h[25];
  CallbackRecord callback;
};

Outcome Perform(const Call& c) {
  Outcome o;
  std::memset(o.g, 0xA5, sizeof o.g);
  std::memset(o.h, 0xA5, sizeof o.h);
  std::memset(&o.f, 0xA5, sizeof o.f);
  o.result = c.call(nullptr, c.mode, static_cast<int32_t>(c.args.size()), c.args.data(), &o.f,
                    o.g, o.h, RecordingCallback, &o.callback);
  return o;
}

bool SameBits(const Outcome& a, const Outcome& b) {
  return a.result == b.result && std::memcmp(&a.f, &b.f, sizeof a.f) == 0 &&
         std::memcmp(a.g, b.g, sizeof a.g) == 0 && std::memcmp(a.h, b.h, sizeof a.h) == 0 &&
         a.callback.calls == b.callback.calls && a.callback.code2 == b.callback.code2 &&
         a.callback.message == b.callback.message;
}

class ThreadsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    module = new Module;
    testing::internal::CaptureStdout();
    CreateFromTheExamples(&instance);
    testing::internal::GetCapturedStdout();
  }
  static void TearDownTestSuite() {
    module->xfree(&instance);
    delete module;
  }

  // FUNSTAT through the module: task 4/-4 x knots, 3 y, 2 z, 5 w.
  static double Statistic(double task, int n) {
    double args[] = {task, double(n)}, f = 0, unused[4];
    CallbackRecord record;
    module->evaluation("funstat")(nullptr, 0, 2, args, &f, unused, unused, RecordingCallback,
                                  &record);
    return f;
  }

  // A lattice over each function's knot box, half a unit beyond it on every
  // side (inside it for scattered data, which stops far from its nodes),
  // refused calls of every kind, and FUNSTAT.
  static std::vector<Call> Calls() {
    std::vector<Call> calls;
    for (const Export& e : Exports) {
      const EvaluationExport call = module->evaluation(e.name);
      // Axis tasks in argument order.
      const std::vector<int> tasks = e.d == 1   ? std::vector<int>{4}
                                     : e.d == 2 ? std::vector<int>{4, 3}
                                     : e.d == 3 ? std::vector<int>{4, 3, 2}
                                                : std::vector<int>{5, 4, 3, 2};
      const int steps = e.d <= 2 ? 7 : e.d == 3 ? 5 : 4;
      const double margin = e.function == 3 ? -0.1 : 0.5;
      int total = 1;
      for (int a = 0; a < e.d; ++a) total *= steps;
      for (int i = 0; i < total; ++i) {
        std::vector<double> args;
        for (int a = 0, rest = i; a < e.d; ++a, rest /= steps) {
          const double low = Statistic(-tasks[a], e.function) - margin;
          const double high = Statistic(tasks[a], e.function) + margin;
          args.push_back(low + (high - low) * (rest % steps) / (steps - 1));
        }
        args.push_back(e.function);
        calls.push_back({call, i % 3, args});
      }
      std::vector<double> inside(e.d, 0.5);
      for (double n : {e.function == 1 ? 2.0 : 1.0, 0.0, 10.0}) {  // wrong kind or dimension, none
        inside.push_back(n);
        calls.push_back({call, 2, inside});
        inside.pop_back();
      }
      inside[0] = 2e12;
      inside.push_back(e.function);
      calls.push_back({call, 2, inside});
      calls.push_back({call, 2, {0.5}});
    }
    const EvaluationExport funstat = module->evaluation("funstat");
    for (int n = 0; n <= 10; ++n)
      for (int task = -5; task <= 5; ++task)
        if (task != 0) calls.push_back({funstat, 0, {double(task), double(n)}});
    return calls;
  }

  // xcreate in the examples directory.
  static void CreateFromTheExamples(void** handle) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(TESK_EXAMPLES_DIR);
    module->xcreate(handle);
    std::filesystem::current_path(previous);
  }

  static Module* module;
  static void* instance;
};

Module* ThreadsTest::module;
void* ThreadsTest::instance;

TEST_F(ThreadsTest, EightThreadsGetTheSingleThreadedBits) {
  const std::vector<Call> calls = Calls();
  std::vector<Outcome> expected;
  for (const Call& c : calls) expected.push_back(Perform(c));

  // The single-threaded run itself: calls at a function of their kind
  // succeed, the others are refused.
  int evaluated = 0, refused = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (expected[i].result == 0) {
      ++evaluated;
      EXPECT_TRUE(std::isfinite(expected[i].f)) << i;
    } else {
      ++refused;
      EXPECT_EQ(expected[i].callback.calls, 1) << i;
    }
  }
  EXPECT_EQ(refused, 5 * 9);
  EXPECT_GT(evaluated, 600);

  constexpr int Threads = 8, Rounds = 4;
  std::vector<int> mismatches(Threads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      // Each thread starts elsewhere in the list, so different exports and
      // functions run at the same moment.
      for (int round = 0; round < Rounds; ++round)
        for (size_t k = 0; k < calls.size(); ++k) {
          const size_t i = (k + t * calls.size() / Threads) % calls.size();
          if (!SameBits(Perform(calls[i]), expected[i])) ++mismatches[t];
        }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Evaluating threads run through the calls, comparing, while pairs of
// threads call xcreate at once (each publishing a new registry while the
// evaluations read the one before): every result keeps the single-threaded
// bits, during the creations and after them, and every coldstart prints its
// banner whole.
TEST_F(ThreadsTest, ConcurrentCreationsBesideEvaluationsGiveTheResultsOfOne) {
  const std::vector<Call> calls = Calls();
  std::vector<Outcome> expected;
  for (const Call& c : calls) expected.push_back(Perform(c));

  constexpr int Evaluators = 6, Pairs = 8;
  std::atomic<bool> creating{true};
  std::vector<int> mismatches(Evaluators, 0), rounds(Evaluators, 0);
  std::vector<std::thread> evaluators;
  for (int t = 0; t < Evaluators; ++t)
    evaluators.emplace_back([&, t] {
      while (creating.load()) {
        for (size_t k = 0; k < calls.size(); k += Evaluators) {
          const size_t i = (k + t) % calls.size();
          if (!SameBits(Perform(calls[i]), expected[i])) ++mismatches[t];
        }
        ++rounds[t];
      }
    });

  // The examples as they are, and a copy whose parameter file names the data
  // file "./tesk.gms": the same data under another name, which a coldstart
  // does not take for the registry it keeps, so the pairs in turn publish
  // one and the other while the evaluators read.
  TempDir copy;
  for (const auto& entry : std::filesystem::directory_iterator(TESK_EXAMPLES_DIR))
    std::filesystem::copy(entry.path(), copy.path() + "/" + entry.path().filename().string());
  std::ifstream in(std::string(TESK_EXAMPLES_DIR) + "/$teskfun.par", std::ios::binary);
  const std::string parameters((std::istreambuf_iterator<char>(in)), {});
  copy.write("$teskfun.par", "./" + parameters);
  testing::internal::CaptureStdout();
  int afterMismatches = 0;
  for (int pair = 0; pair < Pairs; ++pair) {
    void* handles[2] = {nullptr, nullptr};
    std::atomic<int> ready{0};
    auto create = [&](void** handle) {
      ++ready;
      while (ready.load() < 2) {
      }
      module->xcreate(handle);
    };
    // The directory is the process's: both coldstarts of a pair read the same.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(pair % 2 == 0 ? std::string(TESK_EXAMPLES_DIR) : copy.path());
    std::thread first(create, &handles[0]), second(create, &handles[1]);
    first.join();
    second.join();
    std::filesystem::current_path(previous);
    EXPECT_NE(handles[0], nullptr);
    EXPECT_NE(handles[1], nullptr);
    for (size_t i = 0; i < calls.size(); ++i)
      if (!SameBits(Perform(calls[i]), expected[i])) ++afterMismatches;
    module->xfree(&handles[0]);
    module->xfree(&handles[1]);
  }
  creating = false;
  for (std::thread& thread : evaluators) thread.join();
  const std::string out = testing::internal::GetCapturedStdout();

  std::string banners;
  for (int i = 0; i < 2 * Pairs; ++i)
    banners += "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n";
  EXPECT_EQ(out, banners);
  EXPECT_EQ(afterMismatches, 0);
  for (int t = 0; t < Evaluators; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_GE(rounds[t], 1) << "thread " << t;
  }
}

// In the child: 8 threads evaluate without end, and once each is under way a
// ninth calls xcreate in stopDir, whose coldstart stops. Standard output goes
// to the file out.
void EvaluateUntilAColdstartStops(Module& module, const std::vector<Call>& calls,
                                  const std::string& stopDir, const std::string& out) {
  if (std::freopen(out.c_str(), "w", stdout) == nullptr) std::_Exit(3);
  constexpr int Threads = 8;
  std::atomic<int> underWay{0};
  for (int t = 0; t < Threads; ++t)
    std::thread([&calls, &underWay, t] {
      for (size_t k = 0;; ++k) {
        Perform(calls[(k + t * calls.size() / Threads) % calls.size()]);
        if (k == calls.size() / 4) ++underWay;
      }
    }).detach();
  while (underWay.load() < Threads) std::this_thread::yield();
  std::thread([&module, &stopDir] {
    std::filesystem::current_path(stopDir);
    void* handle = nullptr;
    module.xcreate(&handle);
  }).join();
}

// A fatal stop while other threads evaluate: the line, then status 1 with
// nothing on standard error, in every run (each run a child process).
TEST_F(ThreadsTest, AStopBesideEvaluatingThreadsEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::vector<Call> calls = Calls();
  TempDir dir;
  // A data file in a directory that does not exist: the coldstart stops
  // after the parameter file.
  dir.write("$teskfun.par", ParameterFile("none/data.gms", {"1"}));
  const std::string out = dir.path() + "/out.txt";
  for (int run = 0; run < 20; ++run) {
    EXPECT_EXIT(EvaluateUntilAColdstartStops(*module, calls, dir.path(), out),
                testing::ExitedWithCode(1), "^$")
        << "run " << run;
    std::ifstream in(out, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(written,
              "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n"
              "[TESK] File 'none/data.gms' not found.\r\n")
        << "run " << run;
  }
}

}  // namespace
