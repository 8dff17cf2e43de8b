// catalog and eval: the catalogue's every query, and calls written as in a
// GAMS model, each evaluated through its export.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "store/report.h"
#include "teskhost.h"

namespace tesk::tools {

namespace {

// One result line, flushed at once, so that it stands before anything the
// module writes next.
void PrintLine(FILE* out, const std::string& line) {
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

// Prints one catalogue answer and, when out is given, hands the same answer back, so a caller that
// needs its integer does not have to query again.
void PrintQuery(const Module& module, int32_t index, int32_t code, Answer* out = nullptr) {
  const Answer a = Query(module, index, code);
  std::string line = "query(" + std::to_string(index) + ", " + std::to_string(code) +
                     "): result " + std::to_string(a.result) + ", integer " +
                     std::to_string(a.integer) + ", ";
  line += a.hasText ? "text " + Quote(a.text.data(), a.text.size()) : "no text";
  PrintLine(stdout, line);
  if (out != nullptr) *out = a;
}

}  // namespace

// Index 0 holds the catalogue's own entries and indices from 1 the functions. Two of the printed
// answers also steer the loops: the integer of query (0, 2) is the number of functions, and the
// integer of query (index, 7) is that function's number of arguments.
int RunCatalog(const fs::path& moduleFile) {
  const Module module = LoadModule(moduleFile);
  Answer count;
  for (int32_t code = 0; code <= 3; ++code)
    PrintQuery(module, 0, code, code == 2 ? &count : nullptr);
  for (int32_t index = 1; index <= count.integer; ++index) {
    Answer arguments;
    for (int32_t code = 1; code <= 8; ++code) {
      PrintQuery(module, index, code, code == 7 ? &arguments : nullptr);
    }
    // The codes of the arguments start at 1001: a function with three arguments is asked 1001,
    // 1002 and 1003, one with none is asked nothing here.
    for (int32_t k = 1; k <= arguments.integer; ++k) PrintQuery(module, index, 1000 + k);
  }
  return 0;
}

namespace {

// The data arguments and the function number of the widest export: a call
// with more is refused before its arrays are sized (h has nargs² elements).
constexpr size_t MostArguments = [] {
  int most = 0;
  for (const ExportKind& kind : ExportKinds) most = std::max(most, kind.dimension() + 1);
  return static_cast<size_t>(most);
}();

// Filled in two stages: AddCall and ParseCall set everything but the entry, which stays null until
// EvaluateCalls has a loaded module to resolve the name in.
struct Call {
  std::string where;  // "line 3" or, on the command line, "call 2", for messages
  std::string text;   // as given, without surrounding blanks
  std::string name;
  std::vector<double> args;
  void* entry = nullptr;  // the evaluation export
};

// NAME ( number, number, ... ); empty on success, else why not.
std::string ParseCall(Call& call) {
  // The text must already be trimmed, as AddCall does: blanks are skipped after the name and
  // around the parentheses, but a leading one would end the name before it starts.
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
  if (i == s.size() || s[i] != '(') return "expected '(' after " + EchoText(call.name);
  ++i;
  skipBlanks();
  // Only an empty pair of parentheses may go without a number; past this point every comma or
  // closing parenthesis needs one before it, so "f(1,)" is refused.
  if (i < s.size() && s[i] == ')') {
    ++i;
  } else {
    for (;;) {
      // Each round takes the text up to the next delimiter. For "f(1, 2)" the first round ends at
      // the comma with "1", the second at the parenthesis with "2", which leaves the loop with i
      // just behind it.
      const size_t end = s.find_first_of(",)", i);
      if (end == std::string::npos) return "missing ')'";
      const std::string token = Trim(s.substr(i, end - i));
      if (token.empty()) return "missing number before '" + s.substr(end, 1) + "'";
      if (call.args.size() == MostArguments)
        return "more than " + std::to_string(MostArguments) +
               " arguments, the most an export takes";
      double value = 0;
      const std::string error = ReadDecimal(token, value);
      if (!error.empty()) return error;
      call.args.push_back(value);
      i = end + 1;
      if (s[end] == ')') break;
    }
  }
  skipBlanks();
  // One text holds one call, so "f(1) g(2)" is refused rather than cut short.
  if (i != s.size()) return "unexpected text after ')'";
  return "";
}

// Adds a call unless the text is empty or a comment; malformed text is a
// failure of teskhost itself.
void AddCall(std::vector<Call>& calls, const std::string& where, const std::string& text) {
  // The star counts only in the first column, since this test comes before the trimming: " * note"
  // is parsed as a call and fails.
  if (!text.empty() && text[0] == '*') return;
  Call call;
  call.where = where;
  call.text = Trim(text);
  if (call.text.empty()) return;
  const std::string error = ParseCall(call);
  if (!error.empty()) Fail(where + ": " + error + ": " + EchoText(call.text));
  calls.push_back(call);
}

void ReadCalls(std::istream& in, std::vector<Call>& calls) {
  std::string line;
  // Blank and comment lines are counted too, so the number in a message is the line's place in the
  // input.
  for (int number = 1; std::getline(in, line); ++number) {
    AddCall(calls, "line " + std::to_string(number), line);
  }
}

std::string FormatElement(double v, bool hex) { return Untouched(v) ? "-" : ExactText(v, hex); }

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
  // An element beyond the array or left untouched becomes an empty field, so every row keeps the
  // same number of columns.
  auto element = [hex](const std::vector<double>& values, size_t i) {
    return i < values.size() && !Untouched(values[i]) ? CsvNumber(values[i], hex) : "";
  };
  const size_t nargs = call.args.size();
  std::string line = CsvField(call.text) + "," + std::to_string(r.rc) + "," + element(r.f, 0);
  for (size_t i = 0; i < 4; ++i) line += "," + element(r.g, i);
  // Both indices are checked against nargs because the row-major position alone can fall inside
  // the array for a column that does not exist. With two arguments, i = 0 and j = 2 give position
  // 2, which is h21 and would be printed as h13.
  for (size_t i = 0; i < 4; ++i)
    for (size_t j = i; j < 4; ++j)
      line += "," + (i < nargs && j < nargs ? element(r.h, i * nargs + j) : std::string());
  std::string codes, messages;
  for (const CallResult::Callback& c : r.callbacks) {
    // All callbacks of a call share one field, their code pairs joined by semicolons, so a call
    // stays one row however many there are.
    codes += (codes.empty() ? "" : "; ") + std::to_string(c.code1) + " " + std::to_string(c.code2);
    messages += (messages.empty() ? "" : "; ") + c.message;
  }
  return line + "," + CsvField(codes) + "," + CsvField(messages);
}

int EvaluateCalls(const Module& module, std::vector<Call>& calls, const EvalOptions& options) {
  const std::vector<std::string> names = ExportNames(module);
  // Every name is resolved before the instance is created and before any output, so an unknown
  // function in the last call stops the run with no results printed. Names match in any letter
  // case, as the copy looked up is lowercased while the call keeps its spelling for messages.
  for (Call& call : calls) {
    std::string name = call.name;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool known = false;
    for (const std::string& entry : names) known = known || entry == name;
    if (!known)
      Fail(call.where + ": unknown function " + EchoText(call.name) + ": " + EchoText(call.text));
    call.entry = module.require(name.c_str());
  }
  FILE* out = options.csv ? TakeStandardOutput() : stdout;
  if (options.csv) PrintLine(out, CsvHeader);
  void* instance = CreateInstance(module, options.dir);
  // All calls run in the order given between one creation and one release of the instance, and
  // each result is printed before the next call starts.
  for (const Call& call : calls) {
    const CallResult r = CallExport(call.entry, options.mode, call.args, options.callbackResult);
    PrintLine(out, options.csv ? CsvLine(call, r, options.hex) : CallLine(call, r, options.hex));
  }
  module.xfree(&instance);
  if (options.csv) std::fclose(out);
  // A nonzero return code of a call is only printed; it does not change this status.
  return 0;
}

}  // namespace

int RunEval(const std::string& moduleOption, const EvalOptions& options) {
  // All calls are read and checked before the module runs anything.
  std::vector<Call> calls;
  // A call file takes precedence over calls on the command line, and standard input is read only
  // when neither is given.
  if (options.hasFile) {
    std::ifstream in(options.file, std::ios::binary);
    if (!in) Fail("cannot open call file '" + EchoText(options.file) + "'");
    ReadCalls(in, calls);
  } else if (!options.calls.empty()) {
    for (size_t k = 0; k < options.calls.size(); ++k)
      AddCall(calls, "call " + std::to_string(k + 1), options.calls[k]);
  } else {
    ReadCalls(std::cin, calls);
  }
  const Module module = LoadModule(ModuleFile(moduleOption));
  const int status = EvaluateCalls(module, calls, options);
  // The module is closed only after the evaluation, because the entries stored in the calls point
  // into it.
  CloseModule(module);
  return status;
}

}  // namespace tesk::tools
