// The published registry, the coldstart that builds it, the queries and
// FUNSTAT.
#include "store/teskfun.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "numeric/report.h"
#include "store/teskfun_internal.h"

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
    built.push_back(std::move(fresh));
  } catch (const std::bad_alloc&) {
    StopWith("[TESK] Out of memory during the coldstart.");
  }
  store::published.store(built.back().get(), std::memory_order_release);
}

void FreeReplacedRegistries() {
  if (built.size() > 1) built.erase(built.begin(), built.end() - 1);
}

bool KnownTask(double task) { return task >= -5 && task <= 5 && task != 0; }

double FunctionStatistic(const FunctionRegistry& r, int n, double task) {
  if (n < 1 || n > MaxFunctions) return 0.0;  // no registry entry: no data
  const bool minimum = task < 0;
  // Arrays that exist but hold no values count as absent data.
  auto ofKnots = [minimum](const std::unique_ptr<KnotArray>& a, double& result) {
    if (Present(a)) result = minimum ? Minimum(*a) : Maximum(*a);
  };
  double result = 0.0;
  switch (static_cast<int>(std::fabs(task))) {
    case 1:
      ofKnots(r.FValues[n], result);
      if (Present(r.NodeData[0][n]))
        result = minimum ? Minimum(*r.NodeData[0][n]) : Maximum(*r.NodeData[0][n]);
      break;
    case 2: ofKnots(r.ZKnots[n], result); break;
    case 3: ofKnots(r.YKnots[n], result); break;
    case 4: ofKnots(r.XKnots[n], result); break;
    case 5: ofKnots(r.WKnots[n], result); break;
  }
  return result;
}
