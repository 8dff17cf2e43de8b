/*
 * Keeps one working directory per process, in which the fuzz targets put their input files and run
 * the coldstart. Writing or removing an input, or starting a coldstart, enters that directory
 * first, so relative file names resolve there. A coldstart either publishes a registry, whose
 * functions are then evaluated at points built from their own knots, or ends in a stop whose text
 * is checked. Every broken expectation goes through one routine that prints a reason and aborts.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "numeric/types.h"
#include "store/teskfun.h"

namespace tesk {

namespace fs = std::filesystem;

namespace {

// Empty until the directory has been entered; that is the test for "already done".
std::string privateDir;

constexpr size_t MaxStopLength = 700;

// Runs at normal exit. It leaves the directory before deleting it, and uses error codes so that no
// filesystem exception escapes an exit handler. An abort skips exit handlers, so after a finding
// the directory and its inputs stay on disk.
void RemovePrivateDir() {
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
  fs::remove_all(privateDir, ignored);
}

void EnterPrivateDir() {
  if (!privateDir.empty()) return;
  // mkdtemp replaces the six X characters in place, so the template must be a writable string and
  // afterwards holds the real name.
  std::string pattern = (fs::temp_directory_path() / "tesk-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Finding("mkdtemp failed");
  privateDir = pattern;
  fs::current_path(privateDir);
  std::atexit(RemovePrivateDir);
  // The banner and the unknown-format lines would only slow the runs down.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) Finding("no /dev/null");
}

}  // namespace

void WriteInput(const std::string& name, const std::string& bytes) {
  EnterPrivateDir();
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Finding("cannot write " + name);
}

std::string ExampleFile(const std::string& name) {
  const std::string path = std::string(TESK_EXAMPLES_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty example counts as unreadable, because a failed open also yields no bytes.
  if (bytes.empty()) Finding("cannot read " + path);
  return bytes;
}

void RemoveInput(const std::string& name) {
  EnterPrivateDir();
  std::error_code ignored;
  fs::remove(name, ignored);
}

void Finding(const std::string& reason) {
  std::fprintf(stderr, "FINDING: %s\n", reason.c_str());
  std::abort();
}

void CheckStop(const FatalStop& stop) {
  const std::string shown = EchoText(stop.line);
  if (stop.line.compare(0, 7, "[TESK] ") != 0) Finding("stop without the prefix: " + shown);
  // Echoed input is cut and escaped, so no line holds a control byte or grows
  // with the input: the longest, two echoed pieces in a line of the data
  // file, has fewer than 700 characters.
  for (const char c : stop.line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      Finding("stop with a control byte: " + shown);
  if (stop.line.size() > MaxStopLength)
    Finding("stop of " + std::to_string(stop.line.size()) + " characters: " + shown);
}

void CheckCallFault(int kind, const std::string& message) {
  if (kind != 1 && kind != 4) Finding("call fault of kind " + std::to_string(kind));
  if (message.empty()) Finding("call fault without a message");
  if (message.compare(0, 7, "[TESK] ") == 0) Finding("call fault with the prefix: " + message);
  // The explicit length 3 makes the NUL part of the searched set; without it the string would end
  // before the NUL.
  if (message.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    Finding("call fault message with a line end or NUL: " + message);
}

bool ColdstartHere() {
  EnterPrivateDir();
  try {
    // Evaluations run between coldstarts here: nothing reads a registry older
    // than the published one.
    FreeReplacedRegistries();
    Coldstart();
    return true;
  } catch (const FatalStop& stop) {
    CheckStop(stop);
    return false;
  }
}

std::vector<double> AxisPoints(const double* knots, int count) {
  std::vector<double> points;
  // The comparison is false for NaN, so NaN and infinite knots, and sums that overflow, are
  // dropped here as well as values that are too large.
  auto add = [&points](double v) {
    if (std::fabs(v) <= 1e12) points.push_back(v);
  };
  // Knots 0, 2, 5 give 0, 5, 1, -1, 6 and then the two domain ends, seven points. With no knots
  // only the two ends remain, so the result is never empty and callers may take an index modulo
  // its size.
  if (count >= 1) {
    add(knots[0]);
    add(knots[count - 1]);
    if (count >= 2) add(knots[0] + (knots[1] - knots[0]) / 2);
    add(knots[0] - 1);
    add(knots[count - 1] + 1);
  }
  // The ends of the domain that the entry frame lets through.
  add(1e12);
  add(-1e12);
  return points;
}

namespace {

template <int D>
using Glue = CallFault (*)(const FunctionRegistry&, int, const double*, Derivatives<D>&);

// Evaluates function n of D arguments through glue at points placed on its
// axes (in argument order: (x), (x, y), (x, y, z), (w, x, y, z)).
template <int D>
void EvaluateAtAxisPoints(const FunctionRegistry& r, int n, Glue<D> glue) {
  // After the coldstart nothing may stop: a fault is the call's, reported to
  // the host.
  auto checked = [](auto evaluation) {
    // A null text means the evaluation succeeded.
    CallFault fault{0, nullptr};
    try {
      fault = evaluation();
    } catch (const FatalStop& stop) {
      Finding("stop in an evaluation: " + stop.line);
    }
    if (fault.text != nullptr) CheckCallFault(fault.kind, fault.text);
  };
  const KnotArray* axes[4];
  int k = 0;
  if (D == 4) axes[k++] = r.WKnots[n].get();
  axes[k++] = r.XKnots[n].get();
  if (D >= 2) axes[k++] = r.YKnots[n].get();
  if (D >= 3) axes[k++] = r.ZKnots[n].get();
  std::vector<double> points[4];
  size_t most = 0;
  for (int a = 0; a < D; ++a) {
    points[a] = AxisPoints(axes[a]->data(), axes[a]->count);
    most = std::max(most, points[a].size());
  }
  for (size_t i = 0; i < most; ++i) {
    double point[4];
    Derivatives<D> out;
    // Each axis is shifted by its position, so the axes don't all sit at the same kind of point.
    // With seven points on both of two axes, step 0 pairs the first x knot with the last y knot,
    // and step 6 pairs x = -1e12 with the first y knot. Shorter lists wrap around.
    for (int a = 0; a < D; ++a) point[a] = points[a][(i + a) % points[a].size()];
    checked([&] { return glue(r, n, point, out); });
  }
}

}  // namespace

void EvaluatePreparedFunctions() {
  const FunctionRegistry& r = Registry();
  for (int n = 1; n <= r.FunctionCount; ++n) {
    if (!FunctionExists(r, n)) continue;
    const int d = FunctionDimension(r, n);
    // The glue routine's type fixes D, and D decides which knot arrays are dereferenced, so the
    // dimension is compared before each call.
    switch (FunctionPreparedAs(r, n)) {
      case Prepared::Spline:
        if (d == 1) EvaluateAtAxisPoints(r, n, EvaluateSpline);
        break;
      case Prepared::MonotoneHermite:
        if (d == 1) EvaluateAtAxisPoints(r, n, EvaluateMonotoneHermite);
        break;
      case Prepared::Scattered:
        if (d == 2) EvaluateAtAxisPoints(r, n, EvaluateScattered);
        break;
      case Prepared::GriddedSpline:
        if (d == 2) EvaluateAtAxisPoints(r, n, EvaluateGriddedSpline);
        break;
      case Prepared::MonotoneBicubic:
        if (d == 2) EvaluateAtAxisPoints(r, n, EvaluateMonotoneBicubic);
        break;
      case Prepared::GridFile:
        if (d == 2)
          EvaluateAtAxisPoints(r, n, EvaluateGridYZ);
        else if (d == 3)
          EvaluateAtAxisPoints(r, n, EvaluateGridXYZ);
        else
          EvaluateAtAxisPoints(r, n, EvaluateGridWXYZ);
        break;
      case Prepared::Nothing: break;
    }
  }
  // Starts at 0 and ends one past the count, so numbers just outside the registry are asked for
  // too.
  for (int n = 0; n <= r.FunctionCount + 1; ++n)
    for (int task = -5; task <= 5; ++task)
      if (KnownTask(task)) FunctionStatistic(r, n, task);
}

// Empty pieces are kept: n separators give n + 1 sections, so even empty input yields one and the
// first element always exists.
std::vector<std::string> Sections(const uint8_t* data, size_t size, const std::string& separator) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> sections;
  size_t start = 0;
  for (;;) {
    const size_t at = bytes.find(separator, start);
    if (at == std::string::npos) break;
    sections.push_back(bytes.substr(start, at - start));
    start = at + separator.size();
  }
  sections.push_back(bytes.substr(start));
  return sections;
}

}  // namespace tesk
