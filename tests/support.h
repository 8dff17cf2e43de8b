// Helpers shared by the tests: temporary data directories, subprocesses, the
// module loaded as a host loads it, the coldstart run in-process, and knot
// vectors as axes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/teskdclib.h"
#include "numeric/types.h"
#include "store/gridformat.h"

namespace tesk {

// The knots of a vector as an axis (the vector outlives the axis).
inline Axis AxisOf(const std::vector<double>& knots) {
  return {knots.data(), static_cast<int>(knots.size())};
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes (binary) and returns the full path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

struct ProcessResult {
  int status;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv[0] with the arguments in dir (when not empty), feeding input on
// standard input, its address space limited to addressSpace bytes when that
// is not 0.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& dir = "",
                         const std::string& input = "", long long addressSpace = 0);

// Runs "teskhost eval --module <module> --dir dir --hex ..." style commands:
// args go after "teskhost".
ProcessResult RunHost(const std::vector<std::string>& args, const std::string& input = "",
                      long long addressSpace = 0);

// Runs the whole coldstart in-process with dir as the current directory.
// Returns the fatal line, or "" when the coldstart finished.
std::string ColdstartIn(const std::string& dir);

// Grid-file records, as the library reads them.
using gridformat::CountRecord;
using gridformat::CountedRecords;
using gridformat::TypeRecord;
using gridformat::ValueRecord;

// The module, opened with dlopen and its exports looked up by name.
struct Module {
  Module();
  ~Module();
  void* handle;
  int32_t(TESK_CALL* querylibrary)(int32_t, int32_t, int32_t*, char**);
  int32_t(TESK_CALL* libinit)(int32_t, int32_t, char*);
  void(TESK_CALL* xcreate)(void**);
  void(TESK_CALL* xfree)(void**);
  EvaluationExport evaluation(const char* name) const;
};

// What the module passed to the error callback.
struct CallbackRecord {
  int calls = 0;
  int32_t code1 = 0;
  int32_t code2 = 0;
  std::string message;
  int32_t result = 1;  // what the callback returns
};

// An ErrorCallback that records into the CallbackRecord passed as user memory.
int32_t TESK_CALL RecordingCallback(int32_t code1, int32_t code2, const char* message,
                                    void* userMemory);

// The handshake and the coldstart as a host makes them: libinit with client
// version 1 (which must be accepted), then xcreate with dir as the current
// directory, which is restored afterwards. Returns the instance.
void* CreateInstanceIn(const Module& module, const std::string& dir);

}  // namespace tesk
