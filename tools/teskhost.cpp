// teskhost: a stand-in for the host. It loads the module through its exports
// only, in the host's order (querylibrary, libinit, xcreate, evaluations,
// xfree), and prints exactly what every evaluation call wrote, so that runs
// on different platforms can be compared byte for byte. It also checks a data
// directory (check) and samples a function (sample).

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/version.h"
#include "store/report.h"
#include "teskhost.h"

namespace tesk::tools {

namespace {

// Adjacent string literals join at compile time, which is why the TESK_MODULE_FILE_NAME macro can
// stand in the middle. The defaults quoted here (mode 2, callback result 1, 21 points, margin 0)
// are set in EvalOptions and SampleOptions, and the options in the tables Options and Commands, so
// a change there needs one here too.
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

// Never returns, so callers go on after the check without an else, even from inside the lambdas
// given to TakeOptions.
[[noreturn]] void UsageError(const std::string& text) {
  std::fprintf(stderr, "teskhost: %s (see teskhost --help)\n", text.c_str());
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& text) {
  // Flushed first so that output already printed comes before the message when both streams go to
  // the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "teskhost: %s\n", text.c_str());
  std::exit(1);
}

namespace {

// What the command line gives: the command, every option but --module with
// its value in the order given, and the operands.
struct CommandLine {
  // Empty until main meets the first bare argument; that emptiness is how main tells the command
  // from an operand.
  std::string command;
  // Empty when --module is not given; when it is repeated, the last one stays.
  std::string module;
  // Repeated options are all kept and applied in order, so "--mode 0 --mode 2" leaves mode 2.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
};

// Every option but --help and --version, and whether a value follows it.
struct Option {
  const char* name;
  // When true, main takes the next argument as the value whatever it looks like, even if it begins
  // with a dash.
  bool takesValue;
};
// main recognises an option by this table alone. A new option also needs its name in the Commands
// entry of each command that takes it, and a branch in that command's lambda.
const Option Options[] = {
    {"--module", true}, {"--dir", true},     {"--mode", true},   {"--hex", false},
    {"--csv", false},   {"--callback-result", true},             {"--file", true},
    {"--json", false},  {"--points", true},  {"--margin", true},
};

// The whole text must be one number in the range of int32_t; anything else ends the program with a
// usage error. The second parameter only labels the message, so SampleCommand can pass its own
// name for an operand.
int32_t ParseInt32(const std::string& text, const char* option) {
  int32_t value = 0;
  // std::from_chars accepts a minus but no plus, so one leading plus is stepped over: "+5" gives
  // 5.
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  std::from_chars_result r = std::from_chars(first, text.data() + text.size(), value);
  // The error code catches text without digits and overflow such as 2147483648; the end pointer
  // catches trailing characters, since "5x" would otherwise pass as 5.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    UsageError(std::string(option) + " needs an integer, not '" + EchoText(text) + "'");
  }
  return value;
}

// Each command parses its own options and operands, then runs.
int CatalogCommand(const CommandLine& line);
int EvalCommand(const CommandLine& line);
int CheckCommand(const CommandLine& line);
int SampleCommand(const CommandLine& line);
int ServeCommand(const CommandLine& line);

struct Command {
  const char* name;
  // TakeOptions searches this text for whole names, so the spelling must match the table Options
  // exactly.
  const char* options;  // the options it takes (--module: all), blank-separated
  // The result becomes the exit status of the process.
  int (*run)(const CommandLine&);
};
// The order here is the order in which CommandList names the commands.
const Command Commands[] = {
    {"catalog", "", CatalogCommand},
    {"eval", "--dir --mode --hex --csv --callback-result --file", EvalCommand},
    {"check", "--dir --json", CheckCommand},
    {"sample", "--dir --hex --points --margin", SampleCommand},
    {"serve", "--dir", ServeCommand},
};

// Gives a pointer into the static table, valid for the whole run, or null for an unknown name.
const Command* CommandNamed(const std::string& name) {
  for (const Command& command : Commands)
    if (name == command.name) return &command;
  return nullptr;
}

// Calls take(name, value) for each option given, in order; an option that
// the command does not take is a usage error when it comes.
template <class Take>
void TakeOptions(const CommandLine& line, Take take) {
  // The blanks at both ends let the search below match whole names only, the first and last
  // included. The lookup is not tested for null because main runs a command only after finding it
  // by the same name.
  const std::string taken = " " + std::string(CommandNamed(line.command)->options) + " ";
  for (const auto& [name, value] : line.options) {
    if (taken.find(" " + name + " ") == std::string::npos)
      UsageError(line.command + " takes no " + name);
    take(name, value);
  }
}

void NoOperands(const CommandLine& line) {
  if (!line.operands.empty()) UsageError(line.command + " takes no calls or numbers");
}

int CatalogCommand(const CommandLine& line) {
  // The lambda is never reached: catalog's option list is empty, so any option given ends in a
  // usage error first.
  TakeOptions(line, [](const std::string&, const std::string&) {});
  NoOperands(line);
  return RunCatalog(ModuleFile(line.module));
}

int EvalCommand(const CommandLine& line) {
  EvalOptions eval;
  TakeOptions(line, [&eval](const std::string& name, const std::string& value) {
    if (name == "--dir") {
      eval.dir = value;
    } else if (name == "--mode") {
      // Compared as text, so forms like "+1" or "01" are refused and the single digit can be
      // converted directly below.
      if (value != "0" && value != "1" && value != "2") UsageError("--mode must be 0, 1 or 2");
      eval.mode = value[0] - '0';
    } else if (name == "--hex") {
      eval.hex = true;
    } else if (name == "--csv") {
      eval.csv = true;
    } else if (name == "--callback-result") {
      eval.callbackResult = ParseInt32(value, "--callback-result");
    } else if (name == "--file") {
      eval.file = value;
      // A flag of its own, so that an empty file name still counts as --file given.
      eval.hasFile = true;
    }
  });
  // Tested after all options are taken, because --file may stand before or after the calls on the
  // command line.
  if (eval.hasFile && !line.operands.empty())
    UsageError("give calls either with --file or as arguments");
  eval.calls = line.operands;
  // Passes the raw option where the other commands pass ModuleFile's result, because RunEval
  // checks the calls before it deals with the module.
  return RunEval(line.module, eval);
}

int CheckCommand(const CommandLine& line) {
  CheckOptions check;
  TakeOptions(line, [&check](const std::string& name, const std::string& value) {
    if (name == "--dir") check.dir = value;
    if (name == "--json") check.json = true;
  });
  NoOperands(line);
  // ModuleFile runs before RunCheck changes the directory, so a relative --module path still
  // refers to the directory teskhost was started in.
  return RunCheck(ModuleFile(line.module), check);
}

int ServeCommand(const CommandLine& line) {
  std::string dir;
  // The name is ignored because --dir is the only option serve takes; a second option would need a
  // test of the name here.
  TakeOptions(line, [&dir](const std::string&, const std::string& value) { dir = value; });
  NoOperands(line);
  return RunServe(ModuleFile(line.module), dir);
}

int SampleCommand(const CommandLine& line) {
  SampleOptions sample;
  TakeOptions(line, [&sample](const std::string& name, const std::string& value) {
    if (name == "--dir") {
      sample.dir = value;
    } else if (name == "--hex") {
      sample.hex = true;
    } else if (name == "--points") {
      sample.points = ParseInt32(value, "--points");
      // Checked as each value comes, so "--points 1 --points 5" is refused although the later
      // value would be valid.
      if (sample.points < 2) UsageError("--points must be at least 2");
    } else if (name == "--margin") {
      const std::string error = ReadDecimal(value, sample.margin);
      // Written as a negated comparison so that a NaN would be refused too, which a plain test for
      // less than 0 would let through.
      if (!error.empty() || !(sample.margin >= 0))
        UsageError("--margin needs a number of at least 0, not '" + EchoText(value) + "'");
    }
  });
  if (line.operands.size() != 1) UsageError("sample needs one function number");
  sample.function = ParseInt32(line.operands[0], "sample");
  return RunSample(ModuleFile(line.module), sample);
}

// "catalog, eval, check or sample"
std::string CommandList() {
  std::string list;
  const size_t count = sizeof Commands / sizeof Commands[0];
  // The first name gets no separator, the last " or ", the others a comma: the five entries give
  // "catalog, eval, check, sample or serve".
  for (size_t i = 0; i < count; ++i)
    list += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(Commands[i].name);
  return list;
}

}  // namespace

}  // namespace tesk::tools

using namespace tesk;
using namespace tesk::tools;

// Arguments are only collected in the loop and the command runs after it, so options may stand
// before or after the command. Errors and --help take effect in the order met: --help after an
// unknown option is not reached, and directly after --dir it is taken as the directory.
int main(int argc, char** argv) {
  CommandLine line;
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
    for (const Option& o : Options)
      if (arg == o.name) option = &o;
    if (option != nullptr) {
      if (option->takesValue && i + 1 >= argc) UsageError(arg + " needs a value");
      // The increment consumes the value, so the loop does not see it again as an option or
      // operand.
      const std::string value = option->takesValue ? argv[++i] : "";
      // Kept apart from the other options because every command takes it; TakeOptions would refuse
      // it, as no entry of Commands lists it.
      if (arg == "--module")
        line.module = value;
      else
        line.options.emplace_back(arg, value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not come here; it counts as a command or operand. A negative number given
      // as an operand, such as -3, does.
      UsageError("unknown option " + EchoText(arg));
    } else if (line.command.empty()) {
      line.command = arg;
    } else {
      line.operands.push_back(arg);
    }
  }
  if (line.command.empty()) UsageError("missing command: " + CommandList());
  const Command* command = CommandNamed(line.command);
  // The commands rely on this test: TakeOptions looks the name up again and uses the entry
  // unchecked.
  if (command == nullptr) UsageError("unknown command " + EchoText(line.command));
  return command->run(line);
}

