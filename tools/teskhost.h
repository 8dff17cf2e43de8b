// What the parts of teskhost share: how it fails, the module and its exports,
// the processes and streams of the platform, and the commands.
//
// Files of teskhost:
//   teskhost.cpp          the command line: each command's options
//   teskhost_text.cpp     quoting, the exact forms of reals, decimal numbers
//   teskhost_eval.cpp     catalog and eval
//   teskhost_module.cpp   loading the module, calling its exports; running
//                         teskhost itself as a child; standard output moved
//   teskhost_files.cpp    the files read beside the load: warnings
//   teskhost_check.cpp    check: the load in a child, the values sampled, the
//                         table or JSON
//   teskhost_sample.cpp   sample: a function's knot box as CSV
//   teskhost_serve.cpp    serve: batches of points, binary, for the Python package
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/kinds.h"
#include "host/teskdclib.h"
#include "store/tools_view.h"

namespace tesk::tools {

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

bool IsDigit(char c);
bool IsBlank(char c);  // a blank or a tab

// The bytes quoted: printable ASCII stays, quote and backslash are escaped,
// other bytes show as \xNN, so that the text stays one line and reads the same
// on every platform.
std::string Quote(const char* text, size_t length);

// Every bit of a double: %.17g, or with hex the exact hexadecimal float (%a).
std::string ExactText(double v, bool hex);

// Without blanks, tabs and CRs at either end.
std::string Trim(const std::string& text);

// A decimal number: optional sign, digits with an optional point and fraction
// (digits before or after the point), optional exponent. Empty on success,
// else why not.
std::string ReadDecimal(const std::string& token, double& value);

// A CSV field: as it is, or quoted (quotes doubled) when it holds a comma, a
// quote or a line end.
std::string CsvField(const std::string& text);
// A CSV number: the shortest decimal form that reads back, or with hex the
// exact hexadecimal float.
std::string CsvNumber(double v, bool hex);

// ---- the files read beside the load ----

// The coldstart's steps run in-process on the files of the current directory
// (the store's view, store/tools_view.h), without a line on standard output.
Inspection InspectQuietly();

struct Warning {
  std::string file;  // empty: none
  int line = 0;      // 0: none
  std::string text;
  bool cause = false;  // later warnings may follow from it: listed before them
};
std::vector<Warning> FindWarnings(const Inspection& inspection,
                                  const std::vector<FunctionFacts>& functions);

// ---- commands ----

// catalog: every catalogue query, one line each.
int RunCatalog(const fs::path& module);

struct EvalOptions {
  std::string dir;
  int32_t mode = 2;
  bool hex = false;
  bool csv = false;
  int32_t callbackResult = 1;
  bool hasFile = false;
  std::string file;                // the calls, one per line, with hasFile
  std::vector<std::string> calls;  // else these, else standard input
};
// eval: the calls are read and checked before the module (the option's, see
// ModuleFile) is loaded.
int RunEval(const std::string& moduleOption, const EvalOptions& options);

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

}  // namespace tesk::tools
