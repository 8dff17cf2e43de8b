// teskhost: a stand-in for the host. It loads the module through its exports
// only, in the host's order (querylibrary, libinit, xcreate, evaluations,
// xfree), and prints exactly what every evaluation call wrote, so that runs
// on different platforms can be compared byte for byte. It also checks a data
// directory (check) and samples a function (sample).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "host/version.h"
#include "shortest.h"
#include "teskhost.h"

namespace {

const char kHelp[] =
    "Usage:\n"
    "  teskhost [--module PATH] catalog\n"
    "  teskhost [--module PATH] eval [--dir DIR] [--mode 0|1|2] [--hex] [--csv]\n"
    "                                [--callback-result N] [--file F | CALL...]\n"
    "  teskhost [--module PATH] check [--dir DIR] [--json]\n"
    "  teskhost [--module PATH] sample [--dir DIR] N [--points K] [--margin M] [--hex]\n"
    "  teskhost [--module PATH] serve [--dir DIR]\n"
    "  teskhost --help | --version\n"
    "\n"
    "Loads the Tesk module as the host does and talks to it through its exports.\n"
    "\n"
    "catalog  prints every catalogue query: library codes 0..3, then for each\n"
    "         entry codes 1..8 and 1000+k for its arguments k, one line each:\n"
    "         query(INDEX, CODE): result R, integer I, text \"T\" | no text\n"
    "eval     calls libinit (client version 1), changes to DIR, calls xcreate\n"
    "         (the coldstart), runs the calls in order and calls xfree.\n"
    "check    runs the coldstart in DIR as eval does, in a child process, and\n"
    "         reads the files beside it: one row per function (kind, export,\n"
    "         knots and range per axis, values, direction of monotone data, grid\n"
    "         file and nodes), then warnings about a load that succeeds but is\n"
    "         likely not what was meant, each with its file and line.\n"
    "sample   writes CSV: function N's knot box, widened by M times its width\n"
    "         on each side, on K points per axis (default 21); one column per\n"
    "         argument, then f, the gradient and the upper triangle of the\n"
    "         Hessian (fx, fxx, fxy, ...). Outputs of points the library refuses\n"
    "         are left empty.\n"
    "serve    runs the coldstart in DIR as eval does, then evaluates batches of\n"
    "         points read from standard input, binary (the Python package's\n"
    "         worker); the library's lines go to standard error.\n"
    "\n"
    "A call is written as in a GAMS model, the function number last:\n"
    "  PCSX(0.5, 3)\n"
    "The name is matched against the catalogue without regard to case; the\n"
    "arguments are decimal numbers. Calls come from the command line (one per\n"
    "argument, quoted), from F (one per line) or else from standard input.\n"
    "Empty lines and lines beginning with '*' are skipped. Each call prints:\n"
    "  CALL: return R, f F, g [G...], h [H...][, callback C1 C2 \"MESSAGE\"]...\n"
    "g has nargs and h nargs*nargs elements (row-major); an element that the\n"
    "call left untouched prints as '-'. With --csv eval writes one CSV row per\n"
    "call instead: call, return, f, g1..g4, the upper triangle h11..h44 and the\n"
    "callback's codes and message; untouched elements are empty.\n"
    "\n"
    "Options:\n"
    "  --module PATH          the module; default: " TESK_MODULE_FILE_NAME
    " next to\n"
    "                         teskhost, else in ../lib or ../src relative to it\n"
    "  --dir DIR              data directory for the coldstart (default: current)\n"
    "  --mode 0|1|2           EvalMode: value, + gradient, + Hessian (default 2)\n"
    "  --hex                  print reals as exact hexadecimal floats\n"
    "  --csv                  eval: CSV rows, numbers in the shortest form\n"
    "  --callback-result N    what the error callback returns (default 1)\n"
    "  --file F               read the calls from F\n"
    "  --json                 check: the summary and the warnings as JSON\n"
    "  --points K             sample: points per axis, at least 2\n"
    "  --margin M             sample: widening of the box, M >= 0 (default 0)\n"
    "\n"
    "In the CSV forms the library's own lines go to standard error.\n"
    "\n"
    "Exit status: 0 done, 1 failure (module, catalogue, call text), 2 usage.\n"
    "check: 0 clean, 1 the load stopped (the library's line is shown),\n"
    "3 the load succeeded with warnings.\n"
    "A load that stops ends the process with the module's status, 1.\n";

}  // namespace

[[noreturn]] void UsageError(const std::string& text) {
  std::fprintf(stderr, "teskhost: %s (see teskhost --help)\n", text.c_str());
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "teskhost: %s\n", text.c_str());
  std::exit(1);
}

namespace {

// One result line, flushed at once, so that it stands before anything the
// module writes next.
void PrintLine(FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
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

// ---- catalog ----

void PrintQuery(const Module& module, int32_t index, int32_t code, Answer* out = nullptr) {
  const Answer a = Query(module, index, code);
  std::string line = "query(" + std::to_string(index) + ", " + std::to_string(code) +
                     "): result " + std::to_string(a.result) + ", integer " +
                     std::to_string(a.integer) + ", ";
  line += a.hasText ? "text " + Quote(a.text.data(), a.text.size()) : "no text";
  PrintLine(stdout, line);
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

// ---- eval ----

std::string FormatElement(double v, bool hex) { return Untouched(v) ? "-" : FormatReal(v, hex); }

std::string FormatArray(const std::vector<double>& values, bool hex) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + FormatElement(values[i], hex);
  return text + "]";
}

std::string CallLine(const Call& call, const CallResult& r, bool hex) {
  std::string line = call.text + ": return " + std::to_string(r.rc) + ", f " +
                     FormatElement(r.f[0], hex) + ", g " + FormatArray(r.g, hex) + ", h " +
                     FormatArray(r.h, hex);
  for (const CallResult::Callback& c : r.callbacks)
    line += ", callback " + std::to_string(c.code1) + " " + std::to_string(c.code2) + " " +
            (c.null ? "(null)" : Quote(c.message.data(), c.message.size()));
  return line;
}

// The CSV columns of eval: four data arguments at most, the Hessian's upper
// triangle in the host's row-major layout.
const char* const CsvHeader =
    "call,return,f,g1,g2,g3,g4,h11,h12,h13,h14,h22,h23,h24,h33,h34,h44,callback,message";

std::string CsvLine(const Call& call, const CallResult& r, bool hex) {
  auto element = [hex](const std::vector<double>& values, size_t i) {
    return i < values.size() && !Untouched(values[i]) ? CsvNumber(values[i], hex) : "";
  };
  const size_t nargs = call.args.size();
  std::string line = CsvField(call.text) + "," + std::to_string(r.rc) + "," + element(r.f, 0);
  for (size_t i = 0; i < 4; ++i) line += "," + element(r.g, i);
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i; j < 4; ++j)
      line += "," + (i < nargs && j < nargs ? element(r.h, i * nargs + j) : std::string());
  std::string codes, messages;
  for (const CallResult::Callback& c : r.callbacks) {
    codes += (codes.empty() ? "" : "; ") + std::to_string(c.code1) + " " + std::to_string(c.code2);
    messages += (messages.empty() ? "" : "; ") + c.message;
  }
  return line + "," + CsvField(codes) + "," + CsvField(messages);
}

struct EvalOptions {
  std::string dir;
  int32_t mode = 2;
  bool hex = false;
  bool csv = false;
  int32_t callbackResult = 1;
};

int RunEval(const Module& module, std::vector<Call>& calls, const EvalOptions& options) {
  const std::vector<std::string> names = ExportNames(module);
  for (Call& call : calls) {
    std::string name = call.name;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool known = false;
    for (const std::string& entry : names) known = known || entry == name;
    if (!known) Fail(call.where + ": unknown function " + call.name + ": " + call.text);
    call.entry = module.require(name.c_str());
  }
  FILE* out = options.csv ? TakeStandardOutput() : stdout;
  if (options.csv) PrintLine(out, CsvHeader);
  void* instance = CreateInstance(module, options.dir);
  for (const Call& call : calls) {
    const CallResult r = CallExport(call.entry, options.mode, call.args, options.callbackResult);
    PrintLine(out, options.csv ? CsvLine(call, r, options.hex) : CallLine(call, r, options.hex));
  }
  module.xfree(&instance);
  if (options.csv) std::fclose(out);
  return 0;
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvNumber(double v, bool hex) { return hex ? FormatReal(v, true) : ShortestText(v); }

int main(int argc, char** argv) {
  // Every option with the commands that take it.
  struct Option {
    const char* name;
    bool takesValue;
    const char* commands;  // blank-separated
  };
  const Option options[] = {
      {"--module", true, "catalog eval check sample serve"},
      {"--dir", true, "eval check sample serve"},
      {"--mode", true, "eval"},
      {"--hex", false, "eval sample"},
      {"--csv", false, "eval"},
      {"--callback-result", true, "eval"},
      {"--file", true, "eval"},
      {"--json", false, "check"},
      {"--points", true, "sample"},
      {"--margin", true, "sample"},
  };
  std::string command;
  std::vector<std::pair<const Option*, std::string>> given;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts(VersionText);
      return 0;
    }
    const Option* option = nullptr;
    for (const Option& o : options)
      if (arg == o.name) option = &o;
    if (option != nullptr) {
      if (option->takesValue && i + 1 >= argc) UsageError(arg + " needs a value");
      given.emplace_back(option, option->takesValue ? argv[++i] : "");
    } else if (arg.size() > 1 && arg[0] == '-') {
      UsageError("unknown option " + arg);
    } else if (command.empty()) {
      command = arg;
    } else {
      operands.push_back(arg);
    }
  }
  if (command.empty()) UsageError("missing command: catalog, eval, check, sample or serve");
  if (command != "catalog" && command != "eval" && command != "check" && command != "sample" &&
      command != "serve")
    UsageError("unknown command " + command);
  std::string modulePath;
  EvalOptions eval;
  CheckOptions check;
  SampleOptions sample;
  std::string file;
  bool hasFile = false;
  for (const auto& [option, value] : given) {
    const std::string name = option->name;
    if ((" " + std::string(option->commands) + " ").find(" " + command + " ") == std::string::npos)
      UsageError(command + " takes no " + name);
    if (name == "--module") {
      modulePath = value;
    } else if (name == "--dir") {
      eval.dir = check.dir = sample.dir = value;
    } else if (name == "--mode") {
      if (value != "0" && value != "1" && value != "2") UsageError("--mode must be 0, 1 or 2");
      eval.mode = value[0] - '0';
    } else if (name == "--hex") {
      eval.hex = sample.hex = true;
    } else if (name == "--csv") {
      eval.csv = true;
    } else if (name == "--callback-result") {
      eval.callbackResult = ParseInt32(value, "--callback-result");
    } else if (name == "--file") {
      file = value;
      hasFile = true;
    } else if (name == "--json") {
      check.json = true;
    } else if (name == "--points") {
      sample.points = ParseInt32(value, "--points");
      if (sample.points < 2) UsageError("--points must be at least 2");
    } else if (name == "--margin") {
      const std::string error = ParseReal(value, sample.margin);
      if (!error.empty() || !(sample.margin >= 0))
        UsageError("--margin needs a number of at least 0, not '" + value + "'");
    }
  }

  if (command == "serve") {
    if (!operands.empty()) UsageError("serve takes no calls or numbers");
    return RunServe(ModuleFile(modulePath), eval.dir);
  }
  if (command == "catalog" || command == "check") {
    if (!operands.empty()) UsageError(command + " takes no calls or numbers");
    if (command == "check") return RunCheck(ModuleFile(modulePath), check);
    return RunCatalog(LoadModule(ModuleFile(modulePath)));
  }
  if (command == "sample") {
    if (operands.size() != 1) UsageError("sample needs one function number");
    sample.function = ParseInt32(operands[0], "sample");
    return RunSample(ModuleFile(modulePath), sample);
  }
  if (hasFile && !operands.empty()) UsageError("give calls either with --file or as arguments");

  // All calls are read and checked before the module runs anything.
  std::vector<Call> calls;
  if (hasFile) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot open call file '" + file + "'");
    ReadCalls(in, calls);
  } else if (!operands.empty()) {
    for (size_t k = 0; k < operands.size(); ++k)
      AddCall(calls, "argument " + std::to_string(k + 1), operands[k]);
  } else {
    ReadCalls(std::cin, calls);
  }
  const Module module = LoadModule(ModuleFile(modulePath));
  const int status = RunEval(module, calls, eval);
  CloseModule(module);
  return status;
}
