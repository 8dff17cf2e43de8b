// serve: the module loaded and coldstarted as eval does, then batches of
// points evaluated through its exports, binary over standard input and
// output, for the Python package. All integers and doubles are little-endian.
//
// Once the coldstart has finished: the 8 bytes "TESKSRV1". Then per request
//   char   export[16]   lower case, NUL-padded
//   int64  count        points, at most MaxPoints
//   int32  n            function number, the last argument of every call
//   int32  mode         EvalMode 0, 1 or 2
//   int32  d            data arguments per point, 1 to MaxArguments
//   double x[d][count]  the coordinates, one block per argument
// and the reply
//   int64  nanoseconds  spent in the loop over the export calls
//   int64  refused      points whose call returned nonzero or called back
//   int32  texts        distinct callback messages of the refused points
//   double f[count], then g[count][d] from mode 1, h[count][d][d] in mode 2
//   refused x { int64 point, int32 rc, int32 callbacks, int32 code1,
//               int32 code2, int32 text (-1: none or a null message) }
//   texts x { uint8 length, the characters }
// The codes and text are those of a point's first callback. Elements a call
// leaves unwritten are NaN. End of input ends serve.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "teskhost.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tesk::tools {

namespace {

const int64_t MaxPoints = int64_t{1} << 20;
const int32_t MaxArguments = 8;
const size_t HeaderSize = 16 + 8 + 4 + 4 + 4;

// What the first callback of one call said.
struct FirstCallback {
  int32_t calls = 0;
  int32_t code1 = 0, code2 = 0;
  bool hasText = false;
  std::string text;
};

int32_t TESK_CALL Remember(int32_t code1, int32_t code2, const char* message, void* userMemory) {
  auto* first = static_cast<FirstCallback*>(userMemory);
  if (first->calls++ == 0) {
    first->code1 = code1;
    first->code2 = code2;
    first->hasText = message != nullptr;
    if (message != nullptr) first->text.assign(message + 1, static_cast<unsigned char>(message[0]));
  }
  return 1;
}

template <typename T>
T Field(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads exactly size bytes; false at the end of input before the first byte.
bool ReadExactly(void* data, size_t size) {
  if (size == 0) return true;
  const size_t got = std::fread(data, 1, size, stdin);
  if (got == size) return true;
  if (got == 0 && std::feof(stdin)) return false;
  Fail("serve: the request ends early");
}

void WriteExactly(FILE* out, const void* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, out) != size) Fail("serve: cannot write the reply");
}

bool LittleEndian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

int RunServe(const fs::path& moduleFile, const std::string& dir) {
  if (!LittleEndian()) Fail("serve needs a little-endian machine");
  const Module module = LoadModule(moduleFile);
  const std::vector<std::string> names = ExportNames(module);
  FILE* out = TakeStandardOutput();
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(out), _O_BINARY);
#endif
  void* instance = CreateInstance(module, dir);
  WriteExactly(out, "TESKSRV1", 8);
  std::fflush(out);

  std::vector<std::pair<std::string, void*>> entries;
  std::vector<double> x, f, g, h;
  unsigned char header[HeaderSize];
  while (ReadExactly(header, HeaderSize)) {
    const std::string name(header, std::find(header, header + 16, 0));
    const auto count = Field<int64_t>(header + 16);
    const auto n = Field<int32_t>(header + 24);
    const auto mode = Field<int32_t>(header + 28);
    const auto d = Field<int32_t>(header + 32);
    if (count < 0 || count > MaxPoints || mode < 0 || mode > 2 || d < 1 || d > MaxArguments)
      Fail("serve: a request with count " + std::to_string(count) + ", mode " +
           std::to_string(mode) + ", " + std::to_string(d) + " arguments");
    void* entry = nullptr;
    for (const auto& known : entries)
      if (known.first == name) entry = known.second;
    if (entry == nullptr) {
      bool listed = false;
      for (const std::string& known : names) listed = listed || known == name;
      if (!listed) Fail("serve: unknown function " + name);
      entry = module.require(name.c_str());
      entries.emplace_back(name, entry);
    }
    const auto points = static_cast<size_t>(count);
    const auto dims = static_cast<size_t>(d);
    const size_t nargs = dims + 1;
    x.resize(points * dims);
    if (!ReadExactly(x.data(), x.size() * sizeof(double))) Fail("serve: the request ends early");
    f.resize(points);
    g.resize(mode >= 1 ? points * dims : 0);
    h.resize(mode >= 2 ? points * dims * dims : 0);

    // Each call gets exactly the host's array sizes, refilled with NaN so
    // that nothing of the previous point can pass for this one's result.
    std::vector<double> args(nargs), fOut(1), gOut(nargs), hOut(nargs * nargs);
    args[dims] = n;
    const auto evaluate = reinterpret_cast<EvaluationExport>(entry);
    const double nan = std::nan("");
    std::string refused, texts;
    std::vector<std::string> seen;
    int64_t refusedCount = 0;
    FirstCallback first;
    const auto start = std::chrono::steady_clock::now();
    for (size_t p = 0; p < points; ++p) {
      for (size_t k = 0; k < dims; ++k) args[k] = x[k * points + p];
      fOut[0] = nan;
      std::fill(gOut.begin(), gOut.end(), nan);
      std::fill(hOut.begin(), hOut.end(), nan);
      first.calls = 0;
      const int32_t rc = evaluate(nullptr, mode, static_cast<int32_t>(nargs), args.data(),
                                  fOut.data(), gOut.data(), hOut.data(), Remember, &first);
      f[p] = fOut[0];
      if (mode >= 1)
        for (size_t i = 0; i < dims; ++i) g[p * dims + i] = gOut[i];
      if (mode >= 2)
        for (size_t i = 0; i < dims; ++i)
          for (size_t j = 0; j < dims; ++j) h[(p * dims + i) * dims + j] = hOut[i * nargs + j];
      if (rc == 0 && first.calls == 0) continue;
      // Messages name the function and the argument: a batch has few of them.
      int32_t text = -1;
      if (first.calls > 0 && first.hasText) {
        text = static_cast<int32_t>(std::find(seen.begin(), seen.end(), first.text) - seen.begin());
        if (text == static_cast<int32_t>(seen.size())) {
          seen.push_back(first.text);
          texts += static_cast<char>(first.text.size());
          texts += first.text;
        }
      }
      ++refusedCount;
      Append(refused, static_cast<int64_t>(p));
      Append(refused, rc);
      Append(refused, first.calls);
      Append(refused, first.code1);
      Append(refused, first.code2);
      Append(refused, text);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start).count();

    std::string head;
    Append(head, static_cast<int64_t>(elapsed));
    Append(head, refusedCount);
    Append(head, static_cast<int32_t>(seen.size()));
    WriteExactly(out, head.data(), head.size());
    WriteExactly(out, f.data(), f.size() * sizeof(double));
    WriteExactly(out, g.data(), g.size() * sizeof(double));
    WriteExactly(out, h.data(), h.size() * sizeof(double));
    WriteExactly(out, refused.data(), refused.size());
    WriteExactly(out, texts.data(), texts.size());
    if (std::fflush(out) != 0) Fail("serve: cannot write the reply");
  }
  module.xfree(&instance);
  std::fclose(out);
  CloseModule(module);
  return 0;
}

}  // namespace tesk::tools
