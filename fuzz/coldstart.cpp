// Fuzzes the whole coldstart through the module's exports, then calls every
// evaluation export for every function number at points derived from the
// loaded knots, at points taken from the input, and at points inside the
// knot ranges placed by the input; then creates a second instance from the
// same files beside the first. Built with the module's own source, whose
// fatal stops are rethrown here instead of ending the process.
//
// Input: sections separated by "\n--tesk--\n": "$teskfun.par", "data.gms",
// "g2.bin", "g3.bin", "g4.bin", then the points (8-byte little-endian doubles).
// A file whose section is missing is absent.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/teskdclib.h"
#include "store/teskfun.h"

using namespace tesk;

namespace {

const char* const FileNames[] = {"$teskfun.par", "data.gms", "g2.bin", "g3.bin", "g4.bin"};

struct Export {
  EvaluationExport call;
  int d;
};

const Export Exports[] = {{pcsx, 1},    {pcsxys, 2},   {pcsxyg, 2}, {pcsyzg, 2},
                          {pcsxyzg, 3}, {pcswxyzg, 4}, {pchx, 1},   {pchxyg, 2}};

int32_t TESK_CALL CheckingCallback(int32_t code1, int32_t code2, const char* message,
                                   void* userMemory) {
  if (code1 != 1) Finding("callback codes");
  const auto length = static_cast<unsigned char>(message[0]);
  CheckCallFault(code2, std::string(message + 1, length));
  ++*static_cast<int*>(userMemory);
  return 7;
}

// A bit pattern that no evaluation writes by chance into the host's arrays.
const uint64_t Sentinel = 0x7ff4dead5eedbeefULL;

bool Untouched(const double& v) { return std::memcmp(&v, &Sentinel, sizeof v) == 0; }

// One call as a host makes it; checks that a refusal leaves f, g and h alone
// and that a success writes only the elements of its mode.
void Call(EvaluationExport call, int d, int mode, const double* args, double n) {
  double x[5], f, g[8], h[32];
  for (int i = 0; i < d; ++i) x[i] = args[i];
  x[d] = n;
  std::memcpy(&f, &Sentinel, sizeof f);
  for (double& v : g) std::memcpy(&v, &Sentinel, sizeof v);
  for (double& v : h) std::memcpy(&v, &Sentinel, sizeof v);
  int calls = 0;
  const int nargs = d + 1;
  int32_t result = 0;
  try {
    result = call(nullptr, mode, nargs, x, &f, g, h, CheckingCallback, &calls);
  } catch (const FatalStop& stop) {
    Finding("stop in an evaluation: " + stop.line);
  }
  if (result != 0) {
    if (result != 7 || calls != 1) Finding("refusal without one callback");
    if (!Untouched(f)) Finding("refusal wrote f");
  } else if (calls != 0) {
    Finding("success after a callback");
  }
  for (int i = 0; i < 8; ++i)
    if (!(result == 0 && mode >= 1 && i < d) && !Untouched(g[i])) Finding("g written outside");
  for (int i = 0; i < 32; ++i) {
    const bool block = i < nargs * nargs && i / nargs < d && i % nargs < d;
    if (!(result == 0 && mode >= 2 && block) && !Untouched(h[i])) Finding("h written outside");
  }
}

// The knot arrays of function n in the argument order of a d-argument
// export; none when n has another dimension.
std::vector<const KnotArray*> Axes(int n, int d) {
  const FunctionRegistry& r = Registry();
  std::vector<const KnotArray*> axes;
  if (n < 1 || n > MaxFunctions || FunctionDimension(r, n) != d) return axes;
  if (d == 4) axes.push_back(r.WKnots[n].get());
  axes.push_back(r.XKnots[n].get());
  if (d >= 2) axes.push_back(r.YKnots[n].get());
  if (d >= 3) axes.push_back(r.ZKnots[n].get());
  return axes;
}

// A point between the first and the last knot, at the fraction that the
// input value's digits after the point give.
double Inside(const KnotArray* knots, double v) {
  if (knots == nullptr || knots->count < 1) return 0.5;
  const double a = std::fabs(v);
  const double fraction = std::isfinite(a) ? a - std::floor(a) : 0.5;
  return knots->at(1) + fraction * (knots->at(knots->count) - knots->at(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> sections = Sections(data, size, "\n--tesk--\n");
  // File names stay inside the private directory.
  if (sections[0].find('/') != std::string::npos) return -1;
  for (size_t i = 0; i < 5; ++i) {
    if (i < sections.size())
      WriteInput(FileNames[i], sections[i]);
    else
      RemoveInput(FileNames[i]);
  }
  std::vector<double> points;
  if (sections.size() > 5) {
    const std::string& bytes = sections[5];
    for (size_t p = 0; p + 8 <= bytes.size() && points.size() < 64; p += 8) {
      double v;
      std::memcpy(&v, bytes.data() + p, sizeof v);
      points.push_back(v);
    }
  }

  void* instance = nullptr;
  try {
    xcreate(&instance);
  } catch (const FatalStop& stop) {
    CheckStop(stop);
    return 0;
  }
  if (instance == nullptr) Finding("xcreate left no instance");

  const int last = Registry().FunctionCount + 1;
  size_t next = 0;
  for (const Export& e : Exports) {
    for (int n = 0; n <= last; ++n) {
      const std::vector<const KnotArray*> axes = Axes(n, e.d);
      std::vector<double> knotPoints[4];
      size_t most = 0;
      for (size_t a = 0; a < axes.size(); ++a) {
        knotPoints[a] = axes[a] ? AxisPoints(axes[a]->data(), axes[a]->count)
                                : std::vector<double>{0.5};
        most = std::max(most, knotPoints[a].size());
      }
      for (size_t i = 0; i < most; ++i) {
        double args[4];
        for (int a = 0; a < e.d; ++a) args[a] = knotPoints[a][(i + a) % knotPoints[a].size()];
        Call(e.call, e.d, static_cast<int>(i % 3), args, n);
      }
      if (points.empty()) {
        const double args[4] = {0.5, 0.5, 0.5, 0.5};
        Call(e.call, e.d, 2, args, n);
        continue;
      }
      double args[4];
      for (int a = 0; a < e.d; ++a) args[a] = points[next++ % points.size()];
      Call(e.call, e.d, 2, args, n);
      if (axes.empty()) continue;
      for (int a = 0; a < e.d; ++a) args[a] = Inside(axes[a], points[next++ % points.size()]);
      Call(e.call, e.d, 2, args, n);
    }
    // A function number straight from the input.
    if (!points.empty()) {
      double args[4];
      for (int a = 0; a < e.d; ++a) args[a] = points[next++ % points.size()];
      Call(e.call, e.d, 2, args, points[next++ % points.size()]);
    }
  }
  // Every task, known or not: an unknown one is refused.
  const double tasks[] = {-6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 0.4, 5.5, -5.5, NAN, INFINITY};
  for (int n = 0; n <= last; ++n)
    for (const double& task : tasks) Call(funstat, 1, 2, &task, n);
  for (size_t i = 0; i + 1 < points.size(); i += 2) Call(funstat, 1, 2, &points[i], points[i + 1]);
  // A second coldstart of the same files while the first instance lives: it
  // reads the same data, so it publishes the same registry again.
  const FunctionRegistry& first = Registry();
  void* second = nullptr;
  try {
    xcreate(&second);
  } catch (const FatalStop& stop) {
    Finding("the same files stopped a second coldstart: " + stop.line);
  }
  if (&Registry() != &first) Finding("the second coldstart of the same files kept another registry");
  xfree(&second);
  xfree(&instance);
  if (instance != nullptr) Finding("xfree left the instance");
  return 0;
}
