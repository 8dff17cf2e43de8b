// What the parts of teskhost share: how it fails, the module and its exports,
// the processes and streams of the platform, and the commands.
//
// Files of teskhost:
//   teskhost.cpp          the command line, catalog and eval
//   teskhost_module.cpp   loading the module, calling its exports; running
//                         teskhost itself as a child; standard output moved
//   teskhost_files.cpp    the files read beside the load: facts and warnings
//   teskhost_check.cpp    check: the load in a child, the table or JSON
//   teskhost_sample.cpp   sample: a function's knot box as CSV
//   teskhost_serve.cpp    serve: batches of points, binary, for the Python package
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/teskdclib.h"
#include "store/teskfun.h"

namespace fs = std::filesystem;

#ifdef _WIN32
#define TESK_MODULE_FILE_NAME "teskdclib-nf.dll"
#else
#define TESK_MODULE_FILE_NAME "libteskdclib-nf.so"
#endif

// Usage errors end teskhost with status 2, failures with status 1; each is one
// line on standard error.
[[noreturn]] void UsageError(const std::string& text);
[[noreturn]] void Fail(const std::string& text);

// ---- the module ----

struct Module {
  void* handle = nullptr;
  int32_t(TESK_CALL* querylibrary)(int32_t, int32_t, int32_t*, char**) = nullptr;
  int32_t(TESK_CALL* libinit)(int32_t, int32_t, char*) = nullptr;
  void(TESK_CALL* xcreate)(void**) = nullptr;
  void(TESK_CALL* xfree)(void**) = nullptr;

  // The export of that name; a failure when there is none.
  void* require(const char* name) const;
};

// The module file: the option's path made absolute (so that it stays valid
// when the data directory becomes the current one), or the default beside
// teskhost.
fs::path ModuleFile(const std::string& option);
Module LoadModule(const fs::path& file);
void CloseModule(const Module& module);

struct Answer {
  int32_t result = 0;
  int32_t integer = 0;
  bool hasText = false;
  std::string text;  // copied at once: the next query overwrites it
};
Answer Query(const Module& module, int32_t index, int32_t code);

// The catalogue names of the evaluation exports, lower case, as the exports
// are named.
std::vector<std::string> ExportNames(const Module& module);

// libinit with client version 1 (a refusal is a failure), then the data
// directory becomes the current one, then xcreate: the coldstart.
void* CreateInstance(const Module& module, const std::string& dir);

// What one evaluation call wrote and what the error callback saw.
struct CallResult {
  int32_t rc = 0;
  std::vector<double> f, g, h;  // 1, nargs and nargs*nargs elements
  struct Callback {
    int32_t code1, code2;
    std::string message;  // as the callback received it; empty for a null message
    bool null;
  };
  std::vector<Callback> callbacks;
};
// Calls an evaluation export with the host's array sizes; elements the call
// leaves untouched keep a NaN that no computation produces (Untouched).
CallResult CallExport(void* entry, int32_t mode, const std::vector<double>& args,
                      int32_t callbackResult);
bool Untouched(double v);

// Makes dir the current directory (a failure when it cannot).
void ChangeDirectory(const std::string& dir);

// ---- processes and streams ----

// Runs teskhost itself with the arguments in the current directory, standard
// input empty, standard error shared; returns its exit status and what it
// wrote to standard output.
struct ChildRun {
  int status;
  std::string out;
};
// The arguments are paths so that they keep the platform's own encoding.
ChildRun RunSelf(const std::vector<fs::path>& args);

// While it lives, what anything in the process writes to standard output
// (the module and the store included) is discarded.
class QuietOutput {
 public:
  QuietOutput();
  ~QuietOutput();
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_;
};

// A stream to standard output as it is; from now on whatever else writes to
// standard output (the library's lines) goes to standard error, so that the
// stream carries only what teskhost writes to it.
FILE* TakeStandardOutput();

// Writes the bytes to standard output as they are (no CR added on Windows).
void WriteBytes(const std::string& bytes);

// ---- texts ----

// A CSV field: as it is, or quoted (quotes doubled) when it holds a comma, a
// quote or a line end.
std::string CsvField(const std::string& text);
// A CSV number: the shortest decimal form that reads back, or with hex the
// exact hexadecimal float.
std::string CsvNumber(double v, bool hex);

// ---- the files read beside the load ----

// The coldstart's steps run in-process on the files of the current directory,
// with the store's own readers and setup and without a line on standard
// output; a fatal stop ends the reading and keeps what was read before it.
struct Inspection {
  enum Step { ParameterFile, DataFile, Setup, Done };
  std::unique_ptr<FunctionRegistry> registry;
  Step reached = ParameterFile;  // Done, or the step that stopped
  std::string stop;              // the library's line; empty when the load finished
};
Inspection InspectFiles();

struct AxisFacts {
  char name;
  std::vector<double> knots;  // in the order read
  double min, max;            // when there are knots
  int count() const { return static_cast<int>(knots.size()); }
};

// What check shows of a function with data.
struct FunctionFacts {
  int number = 0;
  int dimension = 0;
  Prepared kind = Prepared::Nothing;  // what the setup makes of it; Nothing: unknown format
  std::vector<AxisFacts> axes;        // in argument order
  int valueCount = 0;
  double valueMin = 0, valueMax = 0;  // when valueCount > 0
  std::vector<std::string> direction;  // per axis, for the monotone kinds
  std::string gridFile;                // for grid files
  long nodes = -1;                     // data nodes of a multi-argument function, else -1
  double outside = -1;  // scattered and set up: the share of the nodes' box outside every radius
};
std::vector<FunctionFacts> DescribeFunctions(const Inspection& inspection);

// "spline", ..., "grid file"; the export that evaluates it. Null for Nothing.
const char* KindName(Prepared kind);
const char* ExportName(Prepared kind, int dimension);

struct Warning {
  std::string file;  // empty: none
  int line = 0;      // 0: none
  std::string text;
};
std::vector<Warning> FindWarnings(const Inspection& inspection,
                                  const std::vector<FunctionFacts>& functions);

// ---- commands ----

struct CheckOptions {
  std::string dir;
  bool json = false;
};
int RunCheck(const fs::path& module, const CheckOptions& options);

struct SampleOptions {
  std::string dir;
  int function = 0;
  int points = 21;
  double margin = 0;
  bool hex = false;
};
int RunSample(const fs::path& module, const SampleOptions& options);

// The coldstart in dir, then batches of points from standard input evaluated
// through the exports, the results on standard output (binary).
int RunServe(const fs::path& module, const std::string& dir);
