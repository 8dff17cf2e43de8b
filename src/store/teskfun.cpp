// The published registry, the coldstart that builds it, and the ranges that
// FUNSTAT reports.
#include "store/teskfun.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "store/report.h"
#include "store/teskfun_internal.h"

namespace tesk {

namespace {

using store::Present;

// What evaluations read before the first coldstart completes.
const FunctionRegistry empty{};

// Every registry that a coldstart built and that an evaluation may still be
// reading, the published one last. Unloading the module frees them.
std::vector<std::unique_ptr<FunctionRegistry>> built;

}  // namespace

// Set only by Coldstart, once its registry is complete: the release store
// makes every array of it visible to the evaluation that loads the pointer.
std::atomic<const FunctionRegistry*> store::published{&empty};

void Coldstart() {
  // The readers and the setup name what they were doing when memory ran out.
  try {
    // Nothing of an earlier load survives: the registry is rebuilt from the files.
    auto fresh = std::make_unique<FunctionRegistry>();
    WriteLine("[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...");
    ReadParameterFile(*fresh);
    ReadDataFile(*fresh);
    PrepareFunctions(*fresh);
    NoteRanges(*fresh);
    built.push_back(std::move(fresh));
  } catch (const std::bad_alloc&) {
    StopWith("[TESK] Out of memory during the coldstart.");
  }
  store::published.store(built.back().get(), std::memory_order_release);
}

void FreeReplacedRegistries() {
  if (built.size() > 1) built.erase(built.begin(), built.end() - 1);
}

// Arrays that exist but hold no values count as absent data: their range is
// 0, 0. The node values of a grid file come before the F values.
void NoteRanges(FunctionRegistry& r) {
  auto of = [](const auto& array) {
    return Present(array) ? Extremes{Minimum(*array), Maximum(*array)} : Extremes{};
  };
  for (int n = 1; n <= MaxFunctions; ++n) {
    Extremes* ranges = r.Ranges[n];
    ranges[1] = Present(r.NodeData[0][n]) ? of(r.NodeData[0][n]) : of(r.FValues[n]);
    ranges[2] = of(r.ZKnots[n]);
    ranges[3] = of(r.YKnots[n]);
    ranges[4] = of(r.XKnots[n]);
    ranges[5] = of(r.WKnots[n]);
  }
}

}  // namespace tesk
