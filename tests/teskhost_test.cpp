// teskhost end to end: its command line, the call syntax, and what it prints
// of each call made through the real module.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace tesk;

namespace {

const std::string kModule = TESK_MODULE_PATH;
// The library ends its lines with CR LF, teskhost its own with LF. Plain eval output has this
// banner on standard output ahead of the results; with --csv it goes to standard error.
const std::string kBanner =
    "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n";

// Cuts at LF and leaves a CR in place. A last line without a line end still counts and an empty
// text gives no lines, so a size of 1 means exactly one message.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Function 1 is the natural spline through the parabola x^2 at 0, 1, 2; with
// parabolic runout it reproduces the parabola exactly, so at 1.5 the value is
// 2.25 (0x1.2p+1), the slope 3 (0x1.8p+1), the curvature 2 (0x1p+1), all exact
// in binary. Function 2 has a single knot: every call of it is refused.
class TeskhostEval : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first line names the data file and the second lists functions 1 and 2. The remaining
    // lines are left empty.
    dir_.write("$teskfun.par", "data.gms\n1 2\n\n\n\n\n\n");
    dir_.write("data.gms",
               "parameter fun_data_(*,fun_s_,*) /\n"
               "1.0.X 0\n1.1.X 1\n1.2.X 2\n"
               "1.0.F 0\n1.1.F 1\n1.2.F 4\n"
               "2.0.X 0\n2.0.F 0\n"
               "/;\n");
  }

  // The command, module and directory go in front of the caller's arguments, so a test passes just
  // its options and calls. args is a copy, and the caller's list stays as it was.
  ProcessResult Eval(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), {"eval", "--module", kModule, "--dir", dir_.path()});
    return RunHost(args, input);
  }

  // GoogleTest builds a new fixture for each test, so files written here by one test are not seen
  // by the next.
  TempDir dir_;
};

TEST(TeskhostCommandLine, UsageErrorsGiveOneLineAndStatusTwo) {
  // The rows cover a missing or unknown command, an unknown option, a mode outside 0 to 2, an
  // option without its value, integers that are malformed or too large (4294967296 is 2^32), calls
  // given both by file and as arguments, and things catalog does not take.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--bogus", "eval"},
      {"eval", "--mode", "3"},
      {"eval", "--mode", "-1"},
      {"eval", "--mode"},
      {"eval", "--callback-result", "x"},
      {"eval", "--callback-result", "1.5"},
      {"eval", "--callback-result", "4294967296"},
      {"eval", "--file", "calls.txt", "PCSX(1, 1)"},
      {"catalog", "--hex"},
      {"catalog", "PCSX(1, 1)"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> withModule = args;
    // The module option goes before the command, which also shows that it is accepted there. The
    // empty case becomes a command line with a module and no command.
    withModule.insert(withModule.begin(), {"--module", kModule});
    const ProcessResult r = RunHost(withModule);
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind("teskhost: ", 0), 0u) << shown << ": " << r.err;
    // One line means that no usage text follows the message.
    EXPECT_EQ(Lines(r.err).size(), 1u) << shown << ": " << r.err;
  }
}

TEST(TeskhostCommandLine, HelpShowsTheSynopsisAndTheModuleLocation) {
  // No module is named here, and help must still succeed with nothing on standard error.
  const ProcessResult r = RunHost({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("teskhost [--module PATH] catalog\n"), std::string::npos);
  EXPECT_NE(r.out.find("teskhost [--module PATH] eval [--dir DIR] [--mode 0|1|2] [--hex]"),
            std::string::npos);
  EXPECT_NE(r.out.find("[--callback-result N] [--file F | CALL...]"), std::string::npos);
  EXPECT_NE(r.out.find("libteskdclib-nf.so next to"), std::string::npos);
  EXPECT_NE(r.out.find("../src"), std::string::npos);
}

TEST(TeskhostCommandLine, UnloadableModuleIsAFailure) {
  TempDir dir;
  const std::string notAModule = dir.write("libteskdclib-nf.so", "not a module");
  // Two ways to fail: no file at the path, and a file that exists under the usual library name but
  // holds plain text. Both messages must name the path that was tried.
  for (const std::string& path : {dir.path() + "/missing.so", notAModule}) {
    const ProcessResult r = RunHost({"catalog", "--module", path});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
  }
}

TEST(TeskhostCommandLine, MissingCallFileIsAFailure) {
  TempDir dir;
  const ProcessResult r = RunHost({"eval", "--module", kModule, "--file", dir.path() + "/none"});
  // The command line is well formed, so this is a failure with status 1 and not a usage error with
  // status 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(dir.path() + "/none"), std::string::npos) << r.err;
}

// The catalogue as the module documents it, rendered line by line.
TEST(TeskhostCatalog, PrintsEveryQueryOfTheCatalogue) {
  struct Entry {
    const char* name;
    const char* description;
    std::vector<const char*> arguments;  // all data arguments, flag 1; then "ifun", flag 0
  };
  // The order matters: an entry's position plus one is the index used to query it, as index 0 asks
  // about the library itself.
  const std::vector<Entry> entries = {
      {"FUNSTAT", "Function Statistics", {"x"}},
      {"PCSX", "Piecewise Cubic Natural Spline - One dimension", {"x"}},
      {"PCSXYS", "Piecewise Cubic Natural Spline - Two dimensions scattered", {"x", "y"}},
      {"PCSXYG", "Piecewise Cubic Natural Spline - Two dimensions gridded", {"x", "y"}},
      {"PCSYZG", "Piecewise Cubic Natural Spline - Two dimensions gridded", {"x", "y"}},
      {"PCSXYZG", "Piecewise Cubic Natural Spline - Three dimensions gridded", {"x", "y", "z"}},
      {"PCSWXYZG", "Piecewise Cubic Natural Spline - Four dimensions gridded",
       {"w", "x", "y", "z"}},
      {"PCHX", "Piecewise Cubic Hermite Spline - One dimension", {"x"}},
      {"PCHXYG", "Piecewise Cubic Hermite Spline - Two dimensions gridded", {"x", "y"}},
  };
  // Builds a line as catalog prints it. An empty text stands for a query that gave none and is
  // shown as "no text".
  auto query = [](int index, int code, int integer, const std::string& text) {
    return "query(" + std::to_string(index) + ", " + std::to_string(code) + "): result 1, integer " +
           std::to_string(integer) + ", " + (text.empty() ? "no text" : "text \"" + text + "\"");
  };
  std::vector<std::string> expected = {
      query(0, 0, 2, "Bad parameter(s)"),
      "",  // code 1: the notice, checked apart
      query(0, 2, 9, "Tesk-for-Gams Extrinsic Functions Package Version 1.2"),
      query(0, 3, 0, "Bad parameter(s)"),
  };
  for (size_t e = 0; e < entries.size(); ++e) {
    const int index = static_cast<int>(e) + 1;
    // The function number is an argument too, so n is one more than the data arguments: 4 for
    // PCSXYZG.
    const int n = static_cast<int>(entries[e].arguments.size()) + 1;
    expected.push_back(query(index, 1, 0, entries[e].name));
    expected.push_back(query(index, 2, 0, entries[e].description));
    // The integers expected for codes 3 to 8, in that order. For PCSXYZG they are 0, 1, 0, 4, 4
    // and 2.
    const int integers[6] = {0, 1, 0, n, n, 2};
    for (int code = 3; code <= 8; ++code) expected.push_back(query(index, code, integers[code - 3], ""));
    // Argument k is queried with code 1000 + k. For PCSXYZG, 1001 to 1003 give x, y and z with
    // integer 1, and 1004 gives ifun with 0.
    for (int k = 1; k < n; ++k) expected.push_back(query(index, 1000 + k, 1, entries[e].arguments[k - 1]));
    expected.push_back(query(index, 1000 + n, 0, "ifun"));
  }

  // Once by an explicit path, once by the default location (../src from tools/).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"catalog", "--module", kModule}, {"catalog"}}) {
    const ProcessResult r = RunHost(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    // This must stop the test on a mismatch, since the lines below index both lists by the same
    // position. The total is 4 + 9 * 8 + 27 = 103 lines, 27 being the sum of n over the entries.
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    EXPECT_EQ(lines[1].rfind("query(0, 1): result 1, integer 1, text \"", 0), 0u) << lines[1];
    // Only the start of the notice is compared. Blanking the line afterwards makes it equal to the
    // empty placeholder in expected, so the loop needs no exception.
    lines[1] = "";
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  }
}

// Each mode writes its own part of the arrays; the rest shows as untouched,
// including the elements of the function-number argument.
TEST_F(TeskhostEval, PrintsWhatEachModeWrote) {
  // The gradient has one element per argument, the function number included, and the Hessian has
  // the square of that: 2 and 4 for PCSX. The row without options shows that mode 2 is the
  // default.
  const struct {
    std::vector<std::string> options;
    std::string line;
  } cases[] = {
      {{"--mode", "0"}, "PCSX(1.5, 1): return 0, f 0x1.2p+1, g [- -], h [- - - -]"},
      {{"--mode", "1"}, "PCSX(1.5, 1): return 0, f 0x1.2p+1, g [0x1.8p+1 -], h [- - - -]"},
      {{"--mode", "2"}, "PCSX(1.5, 1): return 0, f 0x1.2p+1, g [0x1.8p+1 -], h [0x1p+1 - - -]"},
      {{}, "PCSX(1.5, 1): return 0, f 0x1.2p+1, g [0x1.8p+1 -], h [0x1p+1 - - -]"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--hex");
    args.push_back("PCSX(1.5, 1)");
    const ProcessResult r = Eval(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
  }
}

// The CSV form: one row per call under a header; the numbers in the shortest
// form, untouched elements empty, the callback's codes and message in their
// own columns; the library's lines on standard error.
TEST_F(TeskhostEval, CsvFormHasOneRowPerCall) {
  // The four calls are a success, a function that does not exist, a statistic and a wrong argument
  // count. FUNSTAT(4, 1) gives 2, the last x knot of function 1, and writes no derivatives.
  const ProcessResult r =
      Eval({"--csv", "PCSX(1.5, 1)", "PCSX(1.5, 3)", "FUNSTAT(4, 1)", "PCSX(1,2,3,4,5)"});
  // A call refused by the module is a result to report, not a failure of teskhost, so the status
  // is 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  // Fields that hold a comma are quoted, so "PCSX(:,3) does not exist" has quotes and the message
  // about two arguments has none. The Hessian columns are the upper triangle, ten for four
  // arguments.
  EXPECT_EQ(r.out,
            "call,return,f,g1,g2,g3,g4,h11,h12,h13,h14,h22,h23,h24,h33,h34,h44,callback,message\n"
            "\"PCSX(1.5, 1)\",0,2.25,3,,,,2,,,,,,,,,,,\n"
            "\"PCSX(1.5, 3)\",1,,,,,,,,,,,,,,,,1 1,\"PCSX(:,3) does not exist\"\n"
            "\"FUNSTAT(4, 1)\",0,2,,,,,,,,,,,,,,,,\n"
            "\"PCSX(1,2,3,4,5)\",1,,,,,,,,,,,,,,,,1 1,PCSX needs two arguments\n");
  const ProcessResult hex = Eval({"--csv", "--hex", "--mode", "1", "PCSX(1.5, 1)"});
  // The header is skipped by starting after the first line end. With mode 1 the Hessian cells stay
  // empty.
  EXPECT_EQ(hex.out.substr(hex.out.find('\n') + 1),
            "\"PCSX(1.5, 1)\",0,0x1.2p+1,0x1.8p+1,,,,,,,,,,,,,,,\n");
}

TEST_F(TeskhostEval, DecimalOutputRoundTripsToTheHexadecimalBits) {
  // 0.1, 0.3 and 1.7 have no exact binary form, so the results need many digits. The last two
  // points lie outside the knots 0 to 2 and must be answered as well.
  const std::vector<std::string> calls = {"PCSX(0.1, 1)", "PCSX(0.3, 1)", "PCSX(1.7, 1)",
                                          "PCSX(-3.3e-7, 1)", "PCSX(5.5, 1)"};
  std::vector<std::string> args = calls;
  const ProcessResult decimal = Eval(args);
  // Inserted after the decimal run, so the two runs differ in this option alone.
  args.insert(args.begin(), "--hex");
  const ProcessResult hex = Eval(args);
  ASSERT_EQ(decimal.status, 0) << decimal.err;
  ASSERT_EQ(hex.status, 0) << hex.err;
  // Split every result line into its number fields ("-" stays as it is).
  auto fields = [](const std::string& line) {
    std::vector<std::string> out;
    // Starting at f drops the echoed call and its return code, whose digits look the same in both
    // forms and would fail the check for 0x below.
    std::string rest = line.substr(line.find(", f ") + 1);
    for (char& ch : rest) {
      if (ch == '[' || ch == ']' || ch == ',') ch = ' ';
    }
    size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && rest[i] == ' ') ++i;
      size_t end = rest.find(' ', i);
      if (end == std::string::npos) end = rest.size();
      if (end > i) out.push_back(rest.substr(i, end - i));
      i = end;
    }
    return out;
  };
  const auto d = Lines(decimal.out), h = Lines(hex.out);
  ASSERT_EQ(d.size(), calls.size() + 1);
  ASSERT_EQ(h.size(), calls.size() + 1);
  for (size_t k = 1; k < d.size(); ++k) {
    const auto df = fields(d[k]), hf = fields(h[k]);
    ASSERT_EQ(df.size(), hf.size()) << d[k] << " / " << h[k];
    int numbers = 0;
    for (size_t i = 0; i < df.size(); ++i) {
      // Labels start with a small letter and an untouched element is a lone "-". A negative number
      // is longer than "-" and goes on to the numeric comparison.
      if (df[i] == "-" || (df[i][0] >= 'a' && df[i][0] <= 'z')) {
        EXPECT_EQ(df[i], hf[i]);
        continue;
      }
      EXPECT_NE(hf[i].find("0x"), std::string::npos) << hf[i];
      const double fromDecimal = std::strtod(df[i].c_str(), nullptr);
      const double fromHex = std::strtod(hf[i].c_str(), nullptr);
      // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
      EXPECT_EQ(std::memcmp(&fromDecimal, &fromHex, sizeof fromDecimal), 0)
          << df[i] << " vs " << hf[i];
      ++numbers;
    }
    // Without this count, a line whose numbers were all missing or taken for labels would pass
    // with nothing compared.
    EXPECT_EQ(numbers, 3) << d[k];  // f, g[0], h[0]
  }
}

TEST_F(TeskhostEval, ShowsTheCallbackRecordAndReturnsItsResult) {
  // Whatever the callback returns comes back as the call's result, even -7, or 0 beside an f that
  // was not written. The arrays follow the arguments given: three make 3 and 9 elements, none
  // makes empty brackets.
  const struct {
    std::string call;
    std::string callbackResult;
    std::string line;
  } cases[] = {
      {"PCSX(1.5, 1, 2)", "1",
       "PCSX(1.5, 1, 2): return 1, f -, g [- - -], h [- - - - - - - - -], "
       "callback 1 1 \"PCSX needs two arguments\""},
      {"PCSX(1.5, 1, 2)", "-7",
       "PCSX(1.5, 1, 2): return -7, f -, g [- - -], h [- - - - - - - - -], "
       "callback 1 1 \"PCSX needs two arguments\""},
      {"PCSX()", "0", "PCSX(): return 0, f -, g [], h [], callback 1 1 \"PCSX needs two arguments\""},
      {"PCSX(1.5, 3)", "1",
       "PCSX(1.5, 3): return 1, f -, g [- -], h [- - - -], callback 1 1 \"PCSX(:,3) does not exist\""},
      {"PCSX(2e12, 1)", "2",
       "PCSX(2e12, 1): return 2, f -, g [- -], h [- - - -], callback 1 4 \"PCSX: |x| > 1e12\""},
      {"PCSXYG(1, 2, 1)", "1",
       "PCSXYG(1, 2, 1): return 1, f -, g [- - -], h [- - - - - - - - -], "
       "callback 1 1 \"PCSXYG(:,1) is two-dimensional\""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Eval({"--callback-result", c.callbackResult, c.call});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + c.line + "\n");
  }
}

// Blanks, signs, exponents, case, comments, empty lines and CR LF line ends;
// the same text by standard input, by --file, and as arguments.
TEST_F(TeskhostEval, AcceptsCallsAsWrittenInAModel) {
  // The last line has no line end and must still be read. The next to last begins with a tab and
  // ends in blanks.
  const std::string input =
      "* a comment line\n"
      "\n"
      "   \t\n"
      "pcsx ( +1.5e0 , 1 )\r\n"
      "PcSx(15E-1,+1.)\n"
      "\tPCSX(.15e+1,1.0e0)  \n"
      "PCSX(0.5 , 0.01e2)";
  const std::string tail = ": return 0, f 0x1.2p+1, g [0x1.8p+1 -], h [0x1p+1 - - -]\n";
  // The echo keeps case and inner blanks but loses outer blanks and the CR. The function number
  // may be written as a real: 0.01e2 is 1. At 0.5 the parabola gives 0.25, 1 and 2, or 0x1p-2,
  // 0x1p+0 and 0x1p+1.
  const std::string expected = kBanner + "pcsx ( +1.5e0 , 1 )" + tail + "PcSx(15E-1,+1.)" + tail +
                               "PCSX(.15e+1,1.0e0)" + tail +
                               "PCSX(0.5 , 0.01e2): return 0, f 0x1p-2, g [0x1p+0 -], h [0x1p+1 - - -]\n";

  const ProcessResult byInput = Eval({"--hex"}, input);
  EXPECT_EQ(byInput.status, 0) << byInput.err;
  EXPECT_EQ(byInput.out, expected);

  const std::string file = dir_.write("calls.txt", input);
  const ProcessResult byFile = Eval({"--hex", "--file", file});
  EXPECT_EQ(byFile.status, 0) << byFile.err;
  EXPECT_EQ(byFile.out, expected);

  // Comments and empty strings are skipped among arguments just as they are among lines.
  const ProcessResult byArguments = Eval({"--hex", "* skipped", "", "pcsx ( +1.5e0 , 1 )",
                                          "PcSx(15E-1,+1.)", "\tPCSX(.15e+1,1.0e0)  ",
                                          "PCSX(0.5 , 0.01e2)"});
  EXPECT_EQ(byArguments.status, 0) << byArguments.err;
  EXPECT_EQ(byArguments.out, expected);
}

// A bad line stops teskhost before the module runs anything, naming the line.
TEST_F(TeskhostEval, RejectsMalformedCallsNamingTheLine) {
  // Number syntax is narrower than that of strtod: hexadecimal, inf and nan are refused although
  // strtod reads them, and so is 1e400, which overflows a double. A comment must have its star in
  // the first column.
  const std::vector<std::string> bad = {
      "PCSX(1.5; 1)",   "PCSX(1.5, )",    "PCSX(, 1)",       "PCSX 1.5, 1",
      "PCSX(1.5, 1",    "PCSX(1.5, 1) x", "PCSX(1.5, 1);",   "PCSX(0x1p0, 1)",
      "PCSX(1.5.2, 1)", "PCSX(e5, 1)",    "PCSX(1e, 1)",     "PCSX(., 1)",
      "PCSX(inf, 1)",   "PCSX(nan, 1)",   "PCSX(1 5, 1)",    "PCSX(--1, 1)",
      "(1.5, 1)",       "2PCSX(1.5, 1)",  "PCSX(1e400, 1)",  "  * not in column one",
      "FOO(1.5, 1)",    "PCSXX(1.5, 1)",
  };
  for (const std::string& line : bad) {
    // The bad line stands between two good ones. Empty output then proves that all lines are
    // parsed before the first call runs, as otherwise the banner and the first result would show.
    const ProcessResult r = Eval({}, "PCSX(1.5, 1)\n" + line + "\nPCSX(0.5, 1)\n");
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err.rfind("teskhost: line 2: ", 0), 0u) << line << ": " << r.err;
    // The message echoes the line without its leading blanks, so they are removed before the
    // search.
    EXPECT_NE(r.err.find(line.substr(line.find_first_not_of(" "))), std::string::npos)
        << line << ": " << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
  const ProcessResult r = Eval({"PCSX(1.5, 1)", "PCSX(1.5,, 1)"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("teskhost: call 2: ", 0), 0u) << r.err;
}

// A call of more arguments than the widest export takes (PCSWXYZG: four and
// the function number) is refused before its arrays are sized, which grow with
// the square of the count: a line of 480 KB gives one short line.
TEST_F(TeskhostEval, RefusesMoreArgumentsThanAnyExportTakes) {
  const ProcessResult five = Eval({"PCSWXYZG(1, 1, 1, 1, 1)"});
  // Five arguments are within the limit, so teskhost makes the call and the module refuses it.
  // That is a reported result, hence status 0.
  EXPECT_EQ(five.status, 0) << five.err;
  EXPECT_NE(five.out.find("PCSWXYZG(1, 1, 1, 1, 1): return 1,"), std::string::npos)
      << "passed on, refused by the module: " << five.out;
  std::string ones = "1";
  // Builds 240000 arguments. Their Hessian would have 240000 * 240000 = 57.6 billion elements,
  // about 460 GB of doubles, so the count has to be checked before anything is allocated.
  for (int i = 1; i < 240000; ++i) ones += ",1";
  for (const std::string& call :
       {std::string("PCSWXYZG(1, 1, 1, 1, 1, 1)"), "PCSX(" + ones + ")"}) {
    // The calls go through a file because the long one exceeds what a single command-line argument
    // may hold.
    const ProcessResult r = Eval({"--file", dir_.write("calls.txt", call + "\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The echo is cut at 64 bytes. The six-argument call is shorter than that and appears whole.
    EXPECT_EQ(r.err.rfind("teskhost: line 1: more than 5 arguments, the most an export takes: " +
                              call.substr(0, 64),
                          0),
              0u)
        << r.err.substr(0, 300);
    EXPECT_EQ(Lines(r.err).size(), 1u);
    EXPECT_LT(r.err.size(), 200u);
  }
}

// Echoed input is cut at 64 bytes and its control bytes are written as \xNN,
// on every path to a message: a token of 1 MB of ESC and BEL bytes (128 KB
// on the command line, the most one argument may hold) gives one short line.
TEST(TeskhostMessages, EchoedInputIsCutAndEscaped) {
  TempDir dir;
  std::string controls;
  for (int i = 0; i < 500000; ++i) controls += "\x1b\x07";
  std::string echoed;
  // 32 pairs are the 64 bytes that are kept. Each byte is written as four characters, so the echo
  // is 256 characters long, followed by the dots.
  for (int i = 0; i < 32; ++i) echoed += "\\x1B\\x07";
  echoed += "...";
  const std::string argument = controls.substr(0, 100000);
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string calls;  // the call file, when not empty
    int status;
    // The option and the module path start with one plain character that counts towards the 64
    // bytes, so their cut falls elsewhere than in echoed. Those two rows compare just the first 62
    // characters.
    std::string message;
  } cases[] = {
      {"a number of a call", {}, "PCSX(" + controls + ", 1)", 1,
       "'" + echoed + "' is not a number"},
      {"a name of a call", {}, std::string(1000000, 'A') + "(1, 1)", 1,
       "unknown function " + std::string(64, 'A') + "...: " + std::string(64, 'A') + "..."},
      {"a value of an option", {"eval", "--callback-result", argument}, "", 2,
       "--callback-result needs an integer, not '" + echoed + "'"},
      {"an option", {"eval", "-" + argument}, "", 2, "unknown option -" + echoed.substr(0, 62)},
      {"a command", {argument}, "", 2, "unknown command " + echoed},
      {"a data directory", {"eval", "--dir", argument, "PCSX(1, 1)"}, "", 1,
       "cannot change to directory '" + echoed + "'"},
      {"a call file", {"eval", "--file", argument}, "", 1,
       "cannot open call file '" + echoed + "'"},
      {"a module", {"catalog", "--module", "/" + argument}, "", 1,
       "cannot load module '/" + echoed.substr(0, 62)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // A row with a call text leaves args empty and gets the full eval command here. This test must
    // come first, as the next one reads args[0]. The catalog row brings its own --module and is
    // left alone.
    if (!c.calls.empty())
      args = {"eval", "--module", kModule, "--dir", dir.path(), "--file",
              dir.write("calls.txt", c.calls + "\n")};
    else if (c.args[0] != "catalog")
      args.insert(args.begin(), {"--module", kModule});
    const ProcessResult r = RunHost(args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err.substr(0, 400);
    EXPECT_EQ(Lines(r.err).size(), 1u) << c.name;
    // The bound leaves room for two full echoes of 259 characters each, with the words around
    // them.
    EXPECT_LT(r.err.size(), 700u) << c.name;
    // The cast is needed where char is signed: bytes from 0x80 up would otherwise be negative and
    // be counted as control bytes.
    EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(),
                            [](char b) { return static_cast<unsigned char>(b) < 0x20; }),
              1)
        << c.name << ": only the line end is a control byte";
  }
}

// A call that the module refuses in the middle of the calls: the calls after
// it run.
TEST_F(TeskhostEval, ARefusedCallLeavesTheNextOnesRunning) {
  // Function 2 has one knot and is refused. Its line shows every element as untouched, so nothing
  // from the call before it is carried over.
  const ProcessResult r = Eval({"--hex", "PCSX(0.5, 1)", "PCSX(0, 2)", "PCSX(1.5, 1)"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + "PCSX(0.5, 1): return 0, f 0x1p-2, g [0x1p+0 -], h [0x1p+1 - - -]\n" +
                       "PCSX(0, 2): return 1, f -, g [- -], h [- - - -], callback 1 1 \"Oops, bad "
                       "abscissa in bisection.\"\n" +
                       "PCSX(1.5, 1): return 0, f 0x1.2p+1, g [0x1.8p+1 -], h [0x1p+1 - - -]\n");
}

TEST(TeskhostFatalStop, MissingParameterFileStopsTheColdstart) {
  TempDir empty;
  const ProcessResult r =
      RunHost({"eval", "--module", kModule, "--dir", empty.path(), "PCSX(1.5, 1)"});
  EXPECT_EQ(r.status, 1);
  // In plain eval output the library's lines share standard output with the results. The coldstart
  // ends the process, so no line for the call follows.
  EXPECT_EQ(r.out, kBanner + "[TESK] File '$teskfun.par' not found.\r\n");
}

TEST(TeskhostFatalStop, MissingDataDirectoryIsAFailureBeforeTheColdstart) {
  TempDir dir;
  const ProcessResult r =
      RunHost({"eval", "--module", kModule, "--dir", dir.path() + "/none", "PCSX(1.5, 1)"});
  EXPECT_EQ(r.status, 1);
  // Empty output, without even the banner, shows that the directory is entered before the module's
  // coldstart begins.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(dir.path() + "/none"), std::string::npos) << r.err;
}

}  // namespace
