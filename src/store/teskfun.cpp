// The published registry, the coldstart that builds it, the queries and
// FUNSTAT.
#include "store/teskfun.h"

#include <cmath>
#include <memory>

#include "numeric/report.h"
#include "store/teskfun_internal.h"

namespace {

using store::Present;

// The published registry. Only Coldstart replaces it, and only with a
// registry that has been read completely.
std::unique_ptr<FunctionRegistry> published = std::make_unique<FunctionRegistry>();

}  // namespace

const FunctionRegistry& Registry() { return *published; }

void Coldstart() {
  // Nothing of an earlier load survives: the registry is rebuilt from the files.
  auto fresh = std::make_unique<FunctionRegistry>();
  WriteLine("[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...");
  ReadParameterFile(*fresh);
  ReadDataFile(*fresh);
  PrepareFunctions(*fresh);
  published = std::move(fresh);
}

bool FunctionExists(const FunctionRegistry& r, int n) {
  return n >= 1 && n <= r.FunctionCount && (Present(r.FValues[n]) || Present(r.NodeData[0][n]));
}

int FunctionDimension(const FunctionRegistry& r, int n) {
  if (Present(r.WKnots[n])) return 4;
  if (Present(r.ZKnots[n])) return 3;
  if (Present(r.YKnots[n])) return 2;
  return 1;
}

Prepared FunctionPreparedAs(const FunctionRegistry& r, int n) { return r.PreparedAs[n]; }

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
