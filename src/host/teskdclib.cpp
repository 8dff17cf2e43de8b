// The module's thirteen exports: catalogue, handshake, instance, and the
// evaluation entry frame shared by the evaluation exports.

#include "host/teskdclib.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "host/kinds.h"
#include "host/version.h"
#include "numeric/f2p.h"
#include "numeric/types.h"
#include "store/report.h"
#include "store/teskfun.h"

namespace tesk {
namespace {

// The one place where a fatal stop ends the process: the line is written,
// every output stream is flushed, and the host process ends with status 1 at
// once. No static destructor or exit handler runs: they could free what the
// host's other threads are still reading.
// Fuzz targets count a stop as a handled input, so there it goes on to them.
[[noreturn]] void EndProcess(const FatalStop& stop) {
#ifdef TESK_FUZZ_STOPS
  throw stop;
#else
  WriteLine(stop.line);
  FlushEveryStream();
  std::_Exit(1);
#endif
}

#ifdef _WIN32
// MinGW's runtime has no std::mutex; a slim lock needs no setting up.
class Mutex {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using Mutex = std::mutex;
#endif

// One xcreate or xfree at a time: each coldstart builds and publishes its
// registry alone, and replaced registries are freed between coldstarts.
Mutex creation;
// Instances made by xcreate and not yet freed; guarded by creation.
int instances = 0;

// The catalogue: FUNSTAT, then the evaluation exports in the order of their
// table. Each entry's arguments are its data arguments (flag 1), then ifun
// (flag 0).
constexpr int CatalogueSize = 1 + ExportKindCount;

struct CatalogueEntry {
  const char* name;
  const char* description;
  const char* arguments;  // one letter per data argument
};

CatalogueEntry CatalogueAt(int index) {
  if (index == 1) return {"FUNSTAT", "Function Statistics", "x"};
  const ExportKind& row = ExportKinds[index - 2];
  return {row.name, row.description, row.arguments};
}

const char* const AuthorNotice =
    "Tesk-for-Gams Extrinsic Functions Package, copyright the Tesk developers";

// Each text handed out sits after a byte holding its length plus one and ends
// with a NUL; the next query overwrites it.
char QueryText[256];

char* PutQueryText(const char* text) {
  const size_t length = std::strlen(text);
  QueryText[0] = static_cast<char>(length + 1);
  std::memcpy(QueryText + 1, text, length + 1);
  return QueryText + 1;
}

class TfunObj {
 public:
  TfunObj() {
    Coldstart();
    ++instances;
  }
  // The host evaluates only while it holds an instance, so with none left no
  // evaluation can be reading a registry that a later coldstart replaced.
  ~TfunObj() {
    if (--instances == 0) FreeReplacedRegistries();
  }
  TfunObj(const TfunObj&) = delete;
  TfunObj& operator=(const TfunObj&) = delete;
};

}  // namespace
}  // namespace tesk

// The exports are the C symbols a host looks up; all they call is tesk's.
using namespace tesk;

extern "C" {

TESK_EXPORT int32_t TESK_CALL querylibrary(int32_t index, int32_t code, int32_t* intResult,
                                           char** textResult) {
  if (index <= 0) {
    *intResult = -1;
    *textResult = PutQueryText("Bad parameter(s)");
    switch (code) {
      case 0: *intResult = 2; break;
      case 1:
        *intResult = 1;
        *textResult = PutQueryText(AuthorNotice);
        break;
      case 2:
        *intResult = CatalogueSize;
        *textResult = PutQueryText(VersionText);
        break;
      case 3: *intResult = 0; break;
    }
    return 1;
  }
  if (index > CatalogueSize) return 0;
  const CatalogueEntry entry = CatalogueAt(index);
  const int n = static_cast<int>(std::strlen(entry.arguments)) + 1;  // counting ifun
  const int32_t integers[] = {0, 1, 0, n, n, 2};  // codes 3..8
  if (code == 1 || code == 2) {
    *intResult = 0;
    *textResult = PutQueryText(code == 1 ? entry.name : entry.description);
    return 1;
  }
  if (code >= 3 && code <= 8) {
    *intResult = integers[code - 3];
    *textResult = nullptr;
    return 1;
  }
  // Compared before subtracting: a code near INT32_MIN must not overflow.
  if (code > 1000 && code <= 1000 + n) {
    const int k = code - 1001;
    const char letter[2] = {entry.arguments[k], 0};
    *intResult = k < n - 1 ? 1 : 0;
    *textResult = PutQueryText(k < n - 1 ? letter : "ifun");
    return 1;
  }
  return 0;
}

TESK_EXPORT int32_t TESK_CALL libinit(int32_t, int32_t clientVersion, char* message) {
  if (clientVersion >= 1) return 0;
  const char text[] = "Client is too old for this Library.";
  message[0] = static_cast<char>(sizeof text - 1);
  std::memcpy(message + 1, text, sizeof text - 1);
  WriteLine(text);
  return 1;
}

TESK_EXPORT void TESK_CALL xcreate(void** handle) {
  const std::lock_guard<Mutex> held(creation);
  try {
    *handle = new TfunObj;
  } catch (const FatalStop& stop) {
    EndProcess(stop);
  }
}

TESK_EXPORT void TESK_CALL xfree(void** handle) {
  if (*handle == nullptr) return;
  const std::lock_guard<Mutex> held(creation);
  delete static_cast<TfunObj*>(*handle);
  *handle = nullptr;
}

}  // extern "C"

namespace tesk {
namespace {

template <int D>
using Evaluator = CallFault (*)(const FunctionRegistry&, int, const double*, Derivatives<D>&);

// An evaluation export: its row of the table of exports and its evaluator,
// for D data arguments.
template <int D>
struct EntryPoint {
  const ExportKind& row;
  Evaluator<D> evaluate;
};

// The entry point of the export called name; a row of another dimension is a
// fault of the build.
template <int D>
constexpr EntryPoint<D> Entry(const char* name, Evaluator<D> evaluate) {
  const ExportKind& row = ExportKindNamed(name);
  if (row.dimension() != D) throw "the evaluator has another dimension than the export";
  return {row, evaluate};
}

constexpr EntryPoint<1> PCSX = Entry<1>("PCSX", EvaluateSpline);
constexpr EntryPoint<2> PCSXYS = Entry<2>("PCSXYS", EvaluateScattered);
constexpr EntryPoint<2> PCSXYG = Entry<2>("PCSXYG", EvaluateGriddedSpline);
constexpr EntryPoint<2> PCSYZG = Entry<2>("PCSYZG", EvaluateGridYZ);
constexpr EntryPoint<3> PCSXYZG = Entry<3>("PCSXYZG", EvaluateGridXYZ);
constexpr EntryPoint<4> PCSWXYZG = Entry<4>("PCSWXYZG", EvaluateGridWXYZ);
constexpr EntryPoint<1> PCHX = Entry<1>("PCHX", EvaluateMonotoneHermite);
constexpr EntryPoint<2> PCHXYG = Entry<2>("PCHXYG", EvaluateMonotoneBicubic);

// Passes a length-prefixed message to the host's error routine. Cold and out
// of line, as are the refusals below: a call that passes runs none of their
// code and its frame holds none of their strings.
[[gnu::cold, gnu::noinline]] int32_t Refuse(ErrorCallback callback, void* userMemory,
                                             int32_t kind, const char* text) {
  char message[256];
  const size_t length = std::min<size_t>(std::strlen(text), 255);
  message[0] = static_cast<char>(length);
  std::memcpy(message + 1, text, length);
  return callback(1, kind, message, userMemory);
}

// The function number argument as the registry index it names, or 0: the
// argument rounded half to even. Hosts pass integers, which are taken at once.
int FunctionNumber(const double* x) {
  // Decided on the argument's bits alone, with no conversion: every look-up of
  // the call waits for the number. Positive doubles order as their bits do, so
  // one unsigned comparison takes 1..MaxFunctions (and nothing negative, NaN
  // or infinite); it is an integer when no fraction bit below its integer
  // part is set.
  constexpr uint64_t One = 0x3FF0000000000000ull;
  constexpr uint64_t Last = 0x4050000000000000ull;  // 64.0
  static_assert(MaxFunctions == 64, "Last is the bits of MaxFunctions");
  uint64_t bits;
  std::memcpy(&bits, x, sizeof bits);
  const int exponent = static_cast<int>(bits >> 52) - 1023;
  if (bits - One <= Last - One && (bits << (12 + exponent)) == 0)
    return static_cast<int>(((bits & 0xFFFFFFFFFFFFFull) | 1ull << 52) >> (52 - exponent));
  const double rounded = RoundHalfEven(*x);
  return rounded >= 1 && rounded <= MaxFunctions ? static_cast<int>(rounded) : 0;
}

// "NAME(:,n" and what the first failed check is for function n, which the
// argument names: it does not exist, has another dimension, or was prepared
// as another kind.
template <int D>
[[gnu::cold, gnu::noinline]] int32_t RefuseFunction(const EntryPoint<D>& entry,
                                                     const FunctionRegistry& r, int n,
                                                     double argument, ErrorCallback callback,
                                                     void* userMemory) {
  const char* what = !FunctionExists(r, n)          ? ") does not exist"
                     : FunctionDimension(r, n) != D ? entry.row.dimensionText
                                                    : entry.row.kindText;
  MessageText text;
  text << entry.row.messageName << "(:,";
  text.integer(RoundHalfEven(argument)) << what;
  return Refuse(callback, userMemory, 1, text.text());
}

// "NAME: |a| > 1e12": a data argument out of range.
[[gnu::cold, gnu::noinline]] int32_t RefuseArgument(const char* name, char argument,
                                                     ErrorCallback callback, void* userMemory) {
  const char letter[2] = {argument, 0};
  MessageText text;
  text << name << ": |" << letter << "| > 1e12";
  return Refuse(callback, userMemory, 4, text.text());
}

// "NAME(:,n) result is not finite": the value or a derivative that the mode
// asks for overflowed or is NaN, which no caller may take for a number.
[[gnu::cold, gnu::noinline]] int32_t RefuseResult(const char* name, int n, ErrorCallback callback,
                                                   void* userMemory) {
  MessageText text;
  text << name << "(:,";
  text.integer(n) << ") result is not finite";
  return Refuse(callback, userMemory, 1, text.text());
}

// "Unknown task n requested.": FUNSTAT's refusal of a task.
[[gnu::cold, gnu::noinline]] int32_t RefuseTask(double task, ErrorCallback callback,
                                                 void* userMemory) {
  MessageText text;
  text << "Unknown task ";
  text.integer(task) << " requested.";
  return Refuse(callback, userMemory, 1, text.text());
}

// Whether the outputs that evalMode asks for are all finite. The comparisons
// are combined without a branch each, so a finite call pays little.
template <int D>
bool FiniteResults(const Derivatives<D>& out, int32_t evalMode) {
  bool finite = std::fabs(out.value) <= DBL_MAX;
  if (evalMode > 0)
    for (int i = 0; i < D; ++i) finite &= std::fabs(out.grad[i]) <= DBL_MAX;
  if (evalMode > 1)
    for (int i = 0; i < D * D; ++i) finite &= std::fabs(out.hess[i]) <= DBL_MAX;
  return finite;
}

// The frame of each export; the entry is a constant, so its evaluator is a
// direct call, and the export compiles all of it into itself.
template <int D>
int32_t EvaluationFrame(const EntryPoint<D>& entry, int32_t evalMode, int32_t nargs,
                        const double* x, double* f, double* g, double* h, ErrorCallback callback,
                        void* userMemory) {
  if (nargs != D + 1) return Refuse(callback, userMemory, 1, entry.row.countText);
  const int n = FunctionNumber(&x[D]);
  // The registry is read once; the checks and the evaluation use that one. A
  // function prepared as anything exists, so two checks decide a call that
  // passes; a refused one finds its message in the order of the checks.
  const FunctionRegistry& r = Registry();
  const FunctionView& view = r.Views[n];
  if (view.prepared != entry.row.kind || view.dimension != D)
    return RefuseFunction(entry, r, n, x[D], callback, userMemory);
  for (int i = 0; i < D; ++i)
    if (!(std::fabs(x[i]) <= 1e12))
      return RefuseArgument(entry.row.messageName, entry.row.arguments[i], callback, userMemory);

  Derivatives<D> out;
  const CallFault fault = entry.evaluate(r, n, x, out);
  if (fault.text != nullptr) return Refuse(callback, userMemory, fault.kind, fault.text);
  if (!FiniteResults(out, evalMode))
    return RefuseResult(entry.row.messageName, n, callback, userMemory);
  *f = out.value;
  if (evalMode > 0)
    for (int i = 0; i < D; ++i) g[i] = out.grad[i];
  if (evalMode > 1)
    for (int i = 0; i < D; ++i)
      for (int j = 0; j < D; ++j) h[i * nargs + j] = out.hess[i * D + j];
  return 0;
}

}  // namespace
}  // namespace tesk

extern "C" {

// Flattened: the frame, the glue and the inline evaluations (PCSX, PCHX,
// PCHXYG whole, the other units' calls) become one function, so that nothing
// but the host's own call lies between the call and the formulas. The
// refusals stay out of line.
#define TESK_ENTRY(name, entry)                                                            \
  [[gnu::flatten]] TESK_EXPORT int32_t TESK_CALL name(                                     \
      void*, int32_t evalMode, int32_t nargs, const double* x, double* f, double* g,       \
      double* h, ErrorCallback callback, void* userMemory) {                               \
    return EvaluationFrame(entry, evalMode, nargs, x, f, g, h, callback, userMemory);      \
  }
TESK_ENTRY(pcsx, PCSX)
TESK_ENTRY(pcsxys, PCSXYS)
TESK_ENTRY(pcsxyg, PCSXYG)
TESK_ENTRY(pcsyzg, PCSYZG)
TESK_ENTRY(pcsxyzg, PCSXYZG)
TESK_ENTRY(pcswxyzg, PCSWXYZG)
TESK_ENTRY(pchx, PCHX)
TESK_ENTRY(pchxyg, PCHXYG)
#undef TESK_ENTRY

// A reduced frame: the argument count and the task are checked, and only f
// is written, in constant time.
[[gnu::flatten]] TESK_EXPORT int32_t TESK_CALL funstat(void*, int32_t, int32_t nargs,
                                                       const double* x, double* f, double*,
                                                       double*, ErrorCallback callback,
                                                       void* userMemory) {
  if (nargs != 2) return Refuse(callback, userMemory, 1, "FUNSTAT needs two arguments");
  const double task = RoundHalfEven(x[0]);
  if (!KnownTask(task)) return RefuseTask(task, callback, userMemory);
  *f = FunctionStatistic(Registry(), FunctionNumber(&x[1]), task);
  return 0;
}

}  // extern "C"
