// The function store: registry, coldstart, input files, per-kind setup, the
// evaluation glue and function statistics. The one interface of the store.
//
// The coldstart is the one place that builds a registry and publishes it;
// everything else takes the registry as a parameter: non-const the readers
// and the setup that fill it, const the queries and the glue that read it.
// A caller reads the published registry once per call (Registry()) and hands
// it down.
//
// Files of the store:
//   teskfun.cpp           the published registry, the coldstart and FUNSTAT's
//                         ranges (the queries and FUNSTAT are inline here)
//   teskfun_text.{h,cpp}  text lines and the integer and real readers
//   teskfun_parfile.cpp   the parameter file "$teskfun.par"
//   teskfun_datafile.cpp  the data file: one record, then completeness
//   teskfun_gridfile.cpp  the grid-file reader (records: gridformat.h)
//   teskfun_setup.cpp     the per-kind checks and PrepareFunctions
//   teskfun_glue.h        the eight Evaluate* routines, inline (included
//                         at the end of this header)
//   teskfun_internal.h    what the store's own files share
//   gridformat.h          the grid file's records (the codec)
//   teskfundcl.{h,cpp}    the array types
//   prepared.h            the kinds a function is prepared as
//   tools_view.{h,cpp}    the tools' view: the load's steps run in-process
//                         and what they read, without the registry's fields
#pragma once

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "numeric/types.h"
#include "scattered/toms790.h"
#include "store/prepared.h"
#include "store/teskfundcl.h"

namespace tesk {

constexpr int MaxFunctions = 64;

enum FunctionKind {
  NaturalSpline = 1,
  GriddedSpline = 2,
  MonotoneHermite = 3,
  MonotoneBothAxes = 4,
  MonotoneEitherAxis = 5,
  ExternalGrid = 6,
};

// The smallest and the largest value of an array, as the scan from its first
// value finds them (Minimum, Maximum); both 0 for an array without values.
struct Extremes {
  double smallest = 0.0, largest = 0.0;
};

// What the evaluation of a function reads, side by side: what it was prepared
// as and its dimension, which every call checks, then its axes and arrays.
// A call reads this one place instead of following a pointer per array from
// the registry. Axes and arrays absent from the function are empty.
struct alignas(64) FunctionView {
  Prepared prepared = Prepared::Nothing;
  int dimension = 0;
  Axis x{}, y{};
  const double* f = nullptr;
  const double* prep[3] = {};  // Prep1..Prep3
  Axis z{}, w{};
  const ShepardData* shepard = nullptr;
  NodeArray nodes[NodeArrayCount(4)] = {};
};

struct FunctionRegistry {
  // Index n = 1..64; entry 0 is unused.
  std::unique_ptr<KnotArray> XKnots[MaxFunctions + 1], YKnots[MaxFunctions + 1],
      ZKnots[MaxFunctions + 1], WKnots[MaxFunctions + 1], FValues[MaxFunctions + 1];
  std::unique_ptr<KnotArray> Prep1[MaxFunctions + 1], Prep2[MaxFunctions + 1],
      Prep3[MaxFunctions + 1];
  std::unique_ptr<ShepardData> Shepard[MaxFunctions + 1];
  std::unique_ptr<BlockVector> NodeData[NodeArrayCount(4)][MaxFunctions + 1];
  bool Declared[MaxFunctions + 1] = {};
  bool KindMember[7][MaxFunctions + 1] = {};  // rows 1..6
  // Filled by PrepareFunctions as each function is prepared; entry 0 and
  // functions prepared as Nothing stay empty.
  FunctionView Views[MaxFunctions + 1];
  std::string ExternalFileName[MaxFunctions + 1];
  std::string DataFileName;
  int FunctionCount = 0;
  // What FUNSTAT reports, noted once the arrays are complete: [n][|task|],
  // the function values at 1 (the grid nodes' when it has them, else its F
  // values), the Z, Y, X and W knots at 2..5; entry 0 unused.
  Extremes Ranges[MaxFunctions + 1][6] = {};
};

namespace store {

// Where the registry is published; only Coldstart stores to it (teskfun.cpp).
extern std::atomic<const FunctionRegistry*> published;

}  // namespace store

// The published registry: empty until a coldstart completes, then the one the
// last completed coldstart built. One acquire load: read it once per call and
// pass it on. Never locks, never allocates. Inline: every evaluation export
// reads it.
inline const FunctionRegistry& Registry() {
  return *store::published.load(std::memory_order_acquire);
}

// Banner, parameter file, data file, per-kind setup, into a new registry that
// is published when all of it has been read; when it read the same data, to
// the bit, as a registry still kept, that one is published again instead and
// the new one freed. The registry it replaces stays for evaluations that may
// still be reading it. A coldstart that stops publishes nothing (the process
// ends with the stop). One at a time: the caller serialises coldstarts and
// FreeReplacedRegistries.
void Coldstart();

// Frees every registry but the published one. Only when no evaluation can be
// reading a replaced one.
void FreeReplacedRegistries();

// The steps of the coldstart, each filling r; the data file is read into a
// registry whose arrays are still empty.
void ReadParameterFile(FunctionRegistry& r);
void ReadDataFile(FunctionRegistry& r);
void ReadExternalFile(FunctionRegistry& r, int n, int expectedType, int expectedDimension);
void PrepareFunctions(FunctionRegistry& r);
void NoteRanges(FunctionRegistry& r);

namespace store {

// An array counts as present when it exists and holds values.
inline bool Present(const std::unique_ptr<KnotArray>& a) { return a && a->count > 0; }
inline bool Present(const std::unique_ptr<BlockVector>& v) { return v && v->count > 0; }

}  // namespace store

// Queries, inline: every evaluation export runs them. n is any integer for
// FunctionExists; 0..64 for the others.
inline bool FunctionExists(const FunctionRegistry& r, int n) {
  return n >= 1 && n <= r.FunctionCount &&
         (store::Present(r.FValues[n]) || store::Present(r.NodeData[0][n]));
}

inline int FunctionDimension(const FunctionRegistry& r, int n) {
  if (store::Present(r.WKnots[n])) return 4;
  if (store::Present(r.ZKnots[n])) return 3;
  if (store::Present(r.YKnots[n])) return 2;
  return 1;
}

// Nothing for a function that does not exist (PrepareFunctions prepares only
// functions with values).
inline Prepared FunctionPreparedAs(const FunctionRegistry& r, int n) {
  return r.Views[n].prepared;
}

// What PrepareFunctions makes of function n from its data, its kind rows and
// its dimension, before any check of the data: Nothing for a function without
// data and for the unknown format.
Prepared PreparationFor(const FunctionRegistry& r, int n);

// A fault that an evaluation finds in a call: the host's error routine gets
// (1, kind) and text. text is null when the call was evaluated.
struct CallFault {
  int kind;
  const char* text;
};

// Evaluation glue: n exists, has the evaluator's dimension and was prepared for
// it (its view says so). point holds the data arguments in argument order;
// out gets the value, the gradient and the Hessian. A fault leaves out
// unspecified. Never stops.
inline CallFault EvaluateSpline(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<1>& out);
inline CallFault EvaluateGriddedSpline(const FunctionRegistry& r, int n, const double* point,
                                       Derivatives<2>& out);
inline CallFault EvaluateScattered(const FunctionRegistry& r, int n, const double* point,
                                   Derivatives<2>& out);
inline CallFault EvaluateGridYZ(const FunctionRegistry& r, int n, const double* point,
                                Derivatives<2>& out);
inline CallFault EvaluateGridXYZ(const FunctionRegistry& r, int n, const double* point,
                                 Derivatives<3>& out);
inline CallFault EvaluateGridWXYZ(const FunctionRegistry& r, int n, const double* point,
                                  Derivatives<4>& out);
inline CallFault EvaluateMonotoneHermite(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<1>& out);
inline CallFault EvaluateMonotoneBicubic(const FunctionRegistry& r, int n, const double* point,
                                         Derivatives<2>& out);

// FUNSTAT tasks are the rounded numbers +-1..5.
inline bool KnownTask(double task) { return task >= -5 && task <= 5 && task != 0; }

// FUNSTAT: smallest or largest value or knot; task is known. Numbers outside
// 1..64 have no data. Constant time: the coldstart noted the ranges.
inline double FunctionStatistic(const FunctionRegistry& r, int n, double task) {
  if (n < 1 || n > MaxFunctions) return 0.0;
  const Extremes& range = r.Ranges[n][static_cast<int>(std::fabs(task))];
  return task < 0 ? range.smallest : range.largest;
}

}  // namespace tesk

#include "store/teskfun_glue.h"
