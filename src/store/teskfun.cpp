// The published registry, the coldstart that builds it, and the ranges that
// FUNSTAT reports.
#include "store/teskfun.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameArray(const std::unique_ptr<KnotArray>& a, const std::unique_ptr<KnotArray>& b) {
  if (!a || !b) return !a && !b;
  return a->count == b->count && std::memcmp(a->data(), b->data(), a->count * sizeof(double)) == 0;
}

bool SameArray(const std::unique_ptr<BlockVector>& a, const std::unique_ptr<BlockVector>& b) {
  if (!a || !b) return !a && !b;
  if (a->count != b->count) return false;
  for (int p = 1; p <= a->count; ++p)
    if (!SameBits(a->get(p), b->get(p))) return false;
  return true;
}

// Whether two registries were read from the same data: the files' names,
// the kind rows and every array read, to the bit. The setup makes the rest
// from these alone.
bool SameData(const FunctionRegistry& a, const FunctionRegistry& b) {
  if (a.FunctionCount != b.FunctionCount || a.DataFileName != b.DataFileName ||
      std::memcmp(a.Declared, b.Declared, sizeof a.Declared) != 0 ||
      std::memcmp(a.KindMember, b.KindMember, sizeof a.KindMember) != 0)
    return false;
  for (int n = 1; n <= MaxFunctions; ++n) {
    if (a.ExternalFileName[n] != b.ExternalFileName[n] || !SameArray(a.XKnots[n], b.XKnots[n]) ||
        !SameArray(a.YKnots[n], b.YKnots[n]) || !SameArray(a.ZKnots[n], b.ZKnots[n]) ||
        !SameArray(a.WKnots[n], b.WKnots[n]) || !SameArray(a.FValues[n], b.FValues[n]))
      return false;
    for (int k = 0; k < NodeArrayCount(4); ++k)
      if (!SameArray(a.NodeData[k][n], b.NodeData[k][n])) return false;
  }
  return true;
}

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
    // A coldstart that reads the data of a kept registry publishes that one
    // again, so a host that creates instance after instance beside one it
    // holds keeps one registry per data set read, not one per instance.
    const auto same = std::find_if(built.begin(), built.end(), [&](const auto& kept) {
      return SameData(*kept, *fresh);
    });
    if (same != built.end())
      std::rotate(same, same + 1, built.end());
    else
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
