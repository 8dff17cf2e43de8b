// Running out of memory in the coldstart at each of its allocations in turn:
// this executable's operator new fails the allocation it is told to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "data_files.h"
#include "store/report.h"
#include "store/teskfun.h"
#include "support.h"

using namespace tesk;

namespace {

// The allocation that fails, counted from 1; 0 when none does.
long allocationToFail = 0;

}  // namespace

// Neither is inlined: the compiler would take malloc and free beside new and
// delete for a mismatch.
[[gnu::noinline]] void* operator new(size_t size) {
  if (allocationToFail > 0 && --allocationToFail == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

TEST(Coldstart, RunningOutOfMemoryAtAnyAllocationStopsWithOneLine) {
  TempDir dir;
  // A spline, a monotone Hermite curve and a grid file.
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1", "", "2", "", "", "3"}, {"g.bin"}));
  dir.write("data.gms", DataBlock(Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 4}) +
                                  Records(2, 'X', {0, 1, 2, 3}) + Records(2, 'F', {0, 1, 2, 3}) +
                                  "3.0.E 2\n"));
  std::string grid = TypeRecord(0) + CountRecord(2);
  for (int axis = 0; axis < 2; ++axis) grid += CountRecord(2) + ValueRecord(0) + ValueRecord(1);
  for (int k = 0; k < 4; ++k) {
    grid += CountRecord(4);
    for (int node = 0; node < 4; ++node) grid += ValueRecord(node);
  }
  dir.write("g.bin", grid);

  // How often each line ended a coldstart.
  std::map<std::string, int> stops;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  testing::internal::CaptureStdout();
  long n = 1;
  for (; n < 100000; ++n) {
    allocationToFail = n;
    try {
      Coldstart();
      allocationToFail = 0;
      break;
    } catch (const FatalStop& stop) {
      allocationToFail = 0;
      ++stops[stop.line];
    }
  }
  testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);

  ASSERT_LT(n, 100000) << "the coldstart never finished";
  EXPECT_TRUE(FunctionExists(Registry(), 3));
  // Each stage names what it was doing, and nothing else stops.
  const char* const lines[] = {"[TESK] Out of memory during the coldstart.",
                               "[TESK] Out of memory while reading file '$teskfun.par'.",
                               "[TESK] Out of memory while reading file 'data.gms'.",
                               "[TESK] Out of memory while reading file 'g.bin'.",
                               "[TESK] Out of memory while setting up function 1.",
                               "[TESK] Out of memory while setting up function 2."};
  int counted = 0;
  for (const char* line : lines) {
    EXPECT_GT(stops[line], 0) << line;
    counted += stops[line];
  }
  EXPECT_EQ(counted, n - 1);
}

}  // namespace
