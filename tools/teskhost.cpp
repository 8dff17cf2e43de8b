// teskhost: a stand-in for the host. It loads the module through its exports
// only, in the host's order (querylibrary, libinit, xcreate, evaluations,
// xfree), and prints exactly what every evaluation call wrote, so that runs
// on different platforms can be compared byte for byte.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/teskdclib.h"
#include "host/version.h"

namespace fs = std::filesystem;

namespace {

typedef int32_t(TESK_CALL* QueryLibraryExport)(int32_t, int32_t, int32_t*, char**);
typedef int32_t(TESK_CALL* LibInitExport)(int32_t, int32_t, char*);
typedef void(TESK_CALL* InstanceExport)(void**);

// ---- platform: the module file, loading, export lookup ----

#ifdef _WIN32
#define TESK_MODULE_FILE_NAME "teskdclib-nf.dll"
using ModuleHandle = HMODULE;

ModuleHandle OpenModule(const fs::path& path, std::string& error) {
  ModuleHandle module = LoadLibraryW(path.c_str());
  if (module == nullptr) error = "error " + std::to_string(GetLastError());
  return module;
}
void* FindExport(ModuleHandle module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}
void CloseModule(ModuleHandle module) { FreeLibrary(module); }
fs::path ExecutablePath() {
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return fs::path(std::wstring(buffer.data(), n));
}
#else
#define TESK_MODULE_FILE_NAME "libteskdclib-nf.so"
using ModuleHandle = void*;

ModuleHandle OpenModule(const fs::path& path, std::string& error) {
  ModuleHandle module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) error = dlerror();
  return module;
}
void* FindExport(ModuleHandle module, const char* name) { return dlsym(module, name); }
void CloseModule(ModuleHandle module) { dlclose(module); }
fs::path ExecutablePath() { return fs::read_symlink("/proc/self/exe"); }
#endif

const char kHelp[] =
    "Usage:\n"
    "  teskhost [--module PATH] catalog\n"
    "  teskhost [--module PATH] eval [--dir DIR] [--mode 0|1|2] [--hex]\n"
    "                                [--callback-result N] [--file F | CALL...]\n"
    "  teskhost --help | --version\n"
    "\n"
    "Loads the Tesk module as the host does and talks to it through its exports.\n"
    "\n"
    "catalog  prints every catalogue query: library codes 0..3, then for each\n"
    "         entry codes 1..8 and 1000+k for its arguments k, one line each:\n"
    "         query(INDEX, CODE): result R, integer I, text \"T\" | no text\n"
    "eval     calls libinit (client version 1), changes to DIR, calls xcreate\n"
    "         (the coldstart), runs the calls in order and calls xfree.\n"
    "\n"
    "A call is written as in a GAMS model, the function number last:\n"
    "  PCSX(0.5, 3)\n"
    "The name is matched against the catalogue without regard to case; the\n"
    "arguments are decimal numbers. Calls come from the command line (one per\n"
    "argument, quoted), from F (one per line) or else from standard input.\n"
    "Empty lines and lines beginning with '*' are skipped. Each call prints:\n"
    "  CALL: return R, f F, g [G...], h [H...][, callback C1 C2 \"MESSAGE\"]...\n"
    "g has nargs and h nargs*nargs elements (row-major); an element that the\n"
    "call left untouched prints as '-'.\n"
    "\n"
    "Options:\n"
    "  --module PATH          the module; default: " TESK_MODULE_FILE_NAME
    " next to\n"
    "                         teskhost, else in ../lib or ../src relative to it\n"
    "  --dir DIR              data directory for the coldstart (default: current)\n"
    "  --mode 0|1|2           EvalMode: value, + gradient, + Hessian (default 2)\n"
    "  --hex                  print reals as exact hexadecimal floats\n"
    "  --callback-result N    what the error callback returns (default 1)\n"
    "  --file F               read the calls from F\n"
    "\n"
    "Exit status: 0 done, 1 failure (module, catalogue, call text), 2 usage.\n"
    "A fatal stop inside the module ends the process with the module's status.\n";

[[noreturn]] void UsageError(const std::string& text) {
  std::fprintf(stderr, "teskhost: %s (see teskhost --help)\n", text.c_str());
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "teskhost: %s\n", text.c_str());
  std::exit(1);
}

// One result line, flushed at once, so that it stands before anything the
// module writes next.
void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// ---- texts and numbers ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Printable ASCII stays, quote and backslash are escaped, other bytes show as
// \xNN: the line stays one line and reads the same on every platform.
std::string Quote(const char* text, size_t length) {
  std::string out = "\"";
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// The standard library's own conversions, not the C runtime's printf, so the
// digits are the same with every runtime: %.17g, or %a with --hex.
std::string FormatReal(double v, bool hex) {
  char buffer[64];
  std::to_chars_result r = hex ? std::to_chars(buffer, buffer + sizeof buffer, v,
                                               std::chars_format::hex)
                               : std::to_chars(buffer, buffer + sizeof buffer, v,
                                               std::chars_format::general, 17);
  std::string text(buffer, r.ptr);
  if (hex && IsDigit(text.back())) text.insert(text[0] == '-' ? 1 : 0, "0x");
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && (IsBlank(text[first]) || text[first] == '\r')) ++first;
  while (last > first && (IsBlank(text[last - 1]) || text[last - 1] == '\r')) --last;
  return text.substr(first, last - first);
}

// Decimal number: optional sign, digits with an optional point and fraction
// (digits before or after the point), optional exponent. Empty on success,
// else why not.
std::string ParseReal(const std::string& token, double& value) {
  size_t i = 0, digits = 0;
  const size_t n = token.size();
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  while (i < n && IsDigit(token[i])) ++i, ++digits;
  if (i < n && token[i] == '.') {
    ++i;
    while (i < n && IsDigit(token[i])) ++i, ++digits;
  }
  bool valid = digits > 0;
  if (valid && i < n && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < n && IsDigit(token[i])) ++i, ++exponentDigits;
    valid = exponentDigits > 0;
  }
  if (!valid || i != n) return "'" + token + "' is not a number";
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  std::from_chars_result r = std::from_chars(first, token.data() + n, value);
  if (r.ec != std::errc() || r.ptr != token.data() + n) {
    return "'" + token + "' is out of the range of a double";
  }
  return "";
}

int32_t ParseInt32(const std::string& text, const char* option) {
  int32_t value = 0;
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  std::from_chars_result r = std::from_chars(first, text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    UsageError(std::string(option) + " needs an integer, not '" + text + "'");
  }
  return value;
}

// ---- calls ----

struct Call {
  std::string where;  // "line 3" or "argument 2", for messages
  std::string text;   // as given, without surrounding blanks
  std::string name;
  std::vector<double> args;
  void* entry = nullptr;  // the evaluation export
};

// NAME ( number, number, ... ); empty on success, else why not.
std::string ParseCall(Call& call) {
  const std::string& s = call.text;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  auto isNameChar = [](char c, bool first) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && (IsDigit(c) || c == '_'));
  };
  while (i < s.size() && isNameChar(s[i], i == 0)) call.name += s[i++];
  if (call.name.empty()) return "expected a function name";
  skipBlanks();
  if (i == s.size() || s[i] != '(') return "expected '(' after " + call.name;
  ++i;
  skipBlanks();
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      const size_t end = s.find_first_of(",)", i);
      if (end == std::string::npos) return "missing ')'";
      const std::string token = Trim(s.substr(i, end - i));
      if (token.empty()) return "missing number before '" + s.substr(end, 1) + "'";
      double value = 0;
      const std::string error = ParseReal(token, value);
      if (!error.empty()) return error;
      call.args.push_back(value);
      i = end + 1;
      if (s[end] == ')') break;
    }
  }
  skipBlanks();
  if (i != s.size()) return "unexpected text after ')'";
  return "";
}

// Adds a call unless the text is empty or a comment; malformed text is a
// failure of teskhost itself.
void AddCall(std::vector<Call>& calls, const std::string& where, const std::string& text) {
  if (!text.empty() && text[0] == '*') return;
  Call call;
  call.where = where;
  call.text = Trim(text);
  if (call.text.empty()) return;
  const std::string error = ParseCall(call);
  if (!error.empty()) Fail(where + ": " + error + ": " + call.text);
  calls.push_back(call);
}

void ReadCalls(std::istream& in, std::vector<Call>& calls) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    AddCall(calls, "line " + std::to_string(number), line);
  }
}

// ---- the module ----

struct Module {
  ModuleHandle handle = nullptr;
  QueryLibraryExport querylibrary = nullptr;
  LibInitExport libinit = nullptr;
  InstanceExport xcreate = nullptr;
  InstanceExport xfree = nullptr;

  void* require(const char* name) const {
    void* symbol = FindExport(handle, name);
    if (symbol == nullptr) Fail(std::string("the module has no export ") + name);
    return symbol;
  }
};

fs::path DefaultModulePath() {
  const fs::path dir = ExecutablePath().parent_path();
  // Beside it (Windows, installed), the installed library directory, the build tree.
  for (const fs::path& candidate :
       {dir / TESK_MODULE_FILE_NAME, dir / ".." / "lib" / TESK_MODULE_FILE_NAME,
        dir / ".." / "src" / TESK_MODULE_FILE_NAME}) {
    std::error_code ignored;
    if (fs::exists(candidate, ignored)) return candidate;
  }
  Fail("no " TESK_MODULE_FILE_NAME " next to teskhost or in ../lib or ../src; give --module PATH");
}

Module LoadModule(const std::string& path) {
  Module module;
  const fs::path file = path.empty() ? DefaultModulePath() : fs::absolute(path);
  std::string error;
  module.handle = OpenModule(file, error);
  if (module.handle == nullptr) Fail("cannot load module '" + file.string() + "': " + error);
  module.querylibrary = reinterpret_cast<QueryLibraryExport>(module.require("querylibrary"));
  module.libinit = reinterpret_cast<LibInitExport>(module.require("libinit"));
  module.xcreate = reinterpret_cast<InstanceExport>(module.require("xcreate"));
  module.xfree = reinterpret_cast<InstanceExport>(module.require("xfree"));
  return module;
}

struct Answer {
  int32_t result = 0;
  int32_t integer = 0;
  bool hasText = false;
  std::string text;  // copied at once: the next query overwrites it
};

Answer Query(const Module& module, int32_t index, int32_t code) {
  Answer answer;
  char* text = nullptr;
  answer.result = module.querylibrary(index, code, &answer.integer, &text);
  if (text != nullptr) {
    answer.hasText = true;
    answer.text = text;
  }
  return answer;
}

// ---- commands ----

void PrintQuery(const Module& module, int32_t index, int32_t code, Answer* out = nullptr) {
  const Answer a = Query(module, index, code);
  std::string line = "query(" + std::to_string(index) + ", " + std::to_string(code) +
                     "): result " + std::to_string(a.result) + ", integer " +
                     std::to_string(a.integer) + ", ";
  line += a.hasText ? "text " + Quote(a.text.data(), a.text.size()) : "no text";
  PrintLine(line);
  if (out != nullptr) *out = a;
}

int RunCatalog(const Module& module) {
  Answer count;
  for (int32_t code = 0; code <= 3; ++code) PrintQuery(module, 0, code, code == 2 ? &count : nullptr);
  for (int32_t index = 1; index <= count.integer; ++index) {
    Answer arguments;
    for (int32_t code = 1; code <= 8; ++code) {
      PrintQuery(module, index, code, code == 7 ? &arguments : nullptr);
    }
    for (int32_t k = 1; k <= arguments.integer; ++k) PrintQuery(module, index, 1000 + k);
  }
  return 0;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What the error callback saw during one call.
struct CallbackLog {
  int32_t result = 1;
  std::string records;
};

int32_t TESK_CALL LoggingCallback(int32_t code1, int32_t code2, const char* message,
                                  void* userMemory) {
  auto* log = static_cast<CallbackLog*>(userMemory);
  log->records += ", callback " + std::to_string(code1) + " " + std::to_string(code2) + " ";
  if (message == nullptr) {
    log->records += "(null)";
  } else {
    log->records += Quote(message + 1, static_cast<unsigned char>(message[0]));
  }
  return log->result;
}

// A quiet NaN with a payload that no computation produces: elements that
// still hold it after the call were not written.
const uint64_t kUntouchedBits = 0x7FF80000DEADBEEFull;

double Untouched() {
  double v;
  std::memcpy(&v, &kUntouchedBits, sizeof v);
  return v;
}

std::string FormatElement(double v, bool hex) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == kUntouchedBits ? "-" : FormatReal(v, hex);
}

std::string FormatArray(const std::vector<double>& values, size_t n, bool hex) {
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? " " : "") + FormatElement(values[i], hex);
  return text + "]";
}

struct EvalOptions {
  std::string dir;
  int32_t mode = 2;
  bool hex = false;
  int32_t callbackResult = 1;
};

int RunEval(const Module& module, std::vector<Call>& calls, const EvalOptions& options) {
  std::vector<std::string> names;
  const int32_t count = Query(module, 0, 2).integer;
  for (int32_t index = 1; index <= count; ++index) names.push_back(Lower(Query(module, index, 1).text));
  for (Call& call : calls) {
    const std::string name = Lower(call.name);
    bool known = false;
    for (const std::string& entry : names) known = known || entry == name;
    if (!known) Fail(call.where + ": unknown function " + call.name + ": " + call.text);
    call.entry = module.require(name.c_str());
  }

  char message[256] = {};
  if (module.libinit(0, 1, message) != 0) {
    const auto length = static_cast<unsigned char>(message[0]);
    Fail("libinit refused client version 1: " + Quote(message + 1, length));
  }
  if (!options.dir.empty()) {
    std::error_code error;
    fs::current_path(options.dir, error);
    if (error) Fail("cannot change to directory '" + options.dir + "': " + error.message());
  }
  void* instance = nullptr;
  module.xcreate(&instance);

  for (const Call& call : calls) {
    const size_t nargs = call.args.size();
    // Exactly the host's sizes (a read or write past them is the module's
    // fault), but never an empty array, so no pointer is null.
    std::vector<double> x(call.args), f(1, Untouched()),
        g(std::max<size_t>(nargs, 1), Untouched()), h(std::max<size_t>(nargs * nargs, 1), Untouched());
    x.resize(std::max<size_t>(nargs, 1));
    CallbackLog log;
    log.result = options.callbackResult;
    const int32_t rc = reinterpret_cast<EvaluationExport>(call.entry)(
        nullptr, options.mode, static_cast<int32_t>(nargs), x.data(), f.data(), g.data(),
        h.data(), LoggingCallback, &log);
    PrintLine(call.text + ": return " + std::to_string(rc) + ", f " +
              FormatElement(f[0], options.hex) + ", g " + FormatArray(g, nargs, options.hex) +
              ", h " + FormatArray(h, nargs * nargs, options.hex) + log.records);
  }
  module.xfree(&instance);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command, modulePath, file;
  bool hasFile = false, evalOnly = false;
  EvalOptions options;
  std::vector<std::string> callArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::puts(VersionText);
      return 0;
    } else if (arg == "--module") {
      modulePath = value();
    } else if (arg == "--dir") {
      options.dir = value();
      evalOnly = true;
    } else if (arg == "--mode") {
      const std::string mode = value();
      if (mode != "0" && mode != "1" && mode != "2") UsageError("--mode must be 0, 1 or 2");
      options.mode = mode[0] - '0';
      evalOnly = true;
    } else if (arg == "--hex") {
      options.hex = true;
      evalOnly = true;
    } else if (arg == "--callback-result") {
      options.callbackResult = ParseInt32(value(), "--callback-result");
      evalOnly = true;
    } else if (arg == "--file") {
      file = value();
      hasFile = true;
      evalOnly = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      UsageError("unknown option " + arg);
    } else if (command.empty()) {
      command = arg;
    } else {
      callArgs.push_back(arg);
    }
  }
  if (command.empty()) UsageError("missing command: catalog or eval");
  if (command == "catalog") {
    if (evalOnly || !callArgs.empty()) UsageError("catalog takes no other options or calls");
    return RunCatalog(LoadModule(modulePath));
  }
  if (command != "eval") UsageError("unknown command " + command);
  if (hasFile && !callArgs.empty()) UsageError("give calls either with --file or as arguments");

  // All calls are read and checked before the module runs anything.
  std::vector<Call> calls;
  if (hasFile) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot open call file '" + file + "'");
    ReadCalls(in, calls);
  } else if (!callArgs.empty()) {
    for (size_t k = 0; k < callArgs.size(); ++k) {
      AddCall(calls, "argument " + std::to_string(k + 1), callArgs[k]);
    }
  } else {
    ReadCalls(std::cin, calls);
  }
  const Module module = LoadModule(modulePath);
  const int status = RunEval(module, calls, options);
  CloseModule(module.handle);
  return status;
}
