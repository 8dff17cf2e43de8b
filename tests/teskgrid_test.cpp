// teskgrid, run as a user runs it: text to grid file, grid file to text, and
// every refusal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "store/report.h"
#include "support.h"

using namespace tesk;

namespace {

// Reads the whole file in binary, so no byte is translated. A file that cannot be opened gives an
// empty string, so a run that wrote nothing shows up as a byte mismatch in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the built program with its argument list, leaving the directory, standard input and address
// space at the defaults of RunProcess.
ProcessResult Teskgrid(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TESKGRID_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// Writes text to a grid file and returns its bytes; the run must succeed.
// options go between "write" and the files.
std::string WriteGrid(const TempDir& dir, const std::string& text,
                      const std::vector<std::string>& options = {}) {
  const std::string textPath = dir.write("grid.txt", text);
  const std::string gridPath = dir.path() + "/grid.bin";
  std::vector<std::string> args = {"write"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {textPath, gridPath});
  const ProcessResult r = Teskgrid(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return ReadFile(gridPath);
}

// Fixes the argument type to a vector of doubles, so that the tests can pass a braced list such as
// {-1, 0.5}.
std::string Counted(const std::vector<double>& values) { return CountedRecords(values); }

// The smallest grid, byte by byte: type, dimension, x, y, then f, fxx, fxy,
// fyy, each a count record and its values.
TEST(Teskgrid, ByteLayoutOfATinyGrid) {
  TempDir dir;
  const std::string bytes = WriteGrid(dir,
                                      "dimension 2\n"
                                      "x 0 1\n"
                                      "y -1 0.5\n"
                                      "f 1 2 3 4\n"
                                      "fxx 5 6 7 8\n"
                                      "fxy 9 10 11 12\n"
                                      "fyy 13 14 15 0.25\n");
  const std::string expected = TypeRecord(0) + CountRecord(2) + Counted({0, 1}) +
                               Counted({-1, 0.5}) + Counted({1, 2, 3, 4}) + Counted({5, 6, 7, 8}) +
                               Counted({9, 10, 11, 12}) + Counted({13, 14, 15, 0.25});
  EXPECT_EQ(bytes, expected);
  // The size counted in 8-byte records: 2 for type and dimension, 2 axis counts, 4 knots, 4 array
  // counts and 16 node values, which makes 28 records or 224 bytes.
  EXPECT_EQ(bytes.size(), 8u * (2 + 2 + 4 + 4 + 16));
}

// Items may come in any order; the file has w first, then x, y, z, and the
// node arrays in their fixed order. Values may continue on later lines.
TEST(Teskgrid, FourDimensionalFileOrder) {
  TempDir dir;
  // The axes are given in reverse, so a writer that kept the order of the text would put z first
  // and fail the comparison. Two knots on each of four axes make 16 nodes.
  std::string text = "dimension 4\nz 5 6\ny 3 4\nx 1 2\nw -1 0\n";
  const std::vector<std::string> arrays = {"f",   "fww", "fwx", "fwy", "fwz", "fxx",
                                           "fxy", "fxz", "fyy", "fyz", "fzz"};
  // The test and the decrement are one expression, so the body sees 10 down to 0 and the unsigned
  // index is never used after wrapping.
  for (size_t k = arrays.size(); k-- > 0;) {  // backwards, on two lines each
    text += arrays[k];
    // Each value encodes its array and its place: array k holds 100k to 100k + 15, so fzz (k = 10)
    // holds 1000 to 1015. A swapped array or a shifted node therefore changes the bytes. The line
    // break before p = 8 tests continuation lines.
    for (int p = 0; p < 16; ++p) text += (p == 8 ? "\n  " : " ") + std::to_string(100 * k + p);
    text += "\n";
  }
  std::string expected = TypeRecord(0) + CountRecord(4) + Counted({-1, 0}) + Counted({1, 2}) +
                         Counted({3, 4}) + Counted({5, 6});
  for (size_t k = 0; k < arrays.size(); ++k) {
    std::vector<double> values;
    for (int p = 0; p < 16; ++p) values.push_back(100.0 * k + p);
    expected += Counted(values);
  }
  EXPECT_EQ(WriteGrid(dir, text), expected);
}

// Text -> file -> text gives the canonical text (each value in the shortest
// form that reads back as the same double, fixed or scientific, whichever is
// shorter), which writes the same bytes again; awkward doubles survive
// unchanged.
TEST(Teskgrid, RoundTrip) {
  TempDir dir;
  // The printed form puts as many values on a line as the last axis has knots, two here, so the 3
  // x 2 x 2 = 12 values of f take six lines.
  const std::string canonical =
      "dimension 3\n"
      "x 0 0.1 1e+300\n"
      "y -2.5 -0.3333333333333333\n"
      "z 10 100\n"
      "f\n"
      "  5e-324 -0\n"
      "  1.7976931348623157e+308 2.2250738585072014e-308\n"
      "  0.1 0.2\n"
      "  0.30000000000000004 0.001\n"
      "  -1 123456789012345680\n"
      "  1e-04 1e+22\n";
  std::string text = canonical;
  const std::vector<std::string> partials = {"fxx", "fxy", "fxz", "fyy", "fyz", "fzz"};
  // All six second-derivative arrays are given, so that nothing is derived and the text can be
  // compared in full. Array k pairs its own index with a running i, which tells the arrays and
  // their rows apart.
  for (size_t k = 0; k < partials.size(); ++k) {
    text += partials[k] + "\n";
    for (int i = 0; i < 6; ++i) text += "  " + std::to_string(k) + " " + std::to_string(i) + "\n";
  }
  // The same grid written untidily: comments, blanks, CR LF, other spellings.
  std::string untidy = "# three axes\r\ndimension 3 # d\r\n";
  // Other spellings of the same doubles: a missing leading zero, a capital E, trailing zeros, and
  // more digits than are needed for the double nearest to -1/3.
  untidy += "x 0 .1 1E300\r\ny -2.50 -0.333333333333333314829616256247\r\nz 1e1 100.0\r\n";
  untidy +=
      "f 4.9406564584124654e-324 -0.0 1.7976931348623157e308 2.2250738585072014e-308\r\n"
      "\t0.1 0.2 0.30000000000000004 1e-3 -1 123456789012345678 .0001 1e22\r\n";
  // Everything after the canonical part of text, that is the second-derivative arrays, is reused
  // unchanged. Its lines end in LF only, so the input mixes both kinds of line end.
  untidy += text.substr(canonical.size());

  // The bytes are kept here because the last WriteGrid of this test overwrites grid.bin. The file
  // must be printed before that call, or the comparison would no longer be about the untidy text.
  const std::string first = WriteGrid(dir, untidy);
  const std::string gridPath = dir.path() + "/grid.bin";
  const ProcessResult printed = Teskgrid({"print", gridPath});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, text);
  EXPECT_EQ(WriteGrid(dir, printed.out), first);

  // The values in the file are the doubles the literals denote.
  std::string expected =
      TypeRecord(0) + CountRecord(3) + Counted({0, 0.1, 1e300}) + Counted({-2.5, -1.0 / 3}) +
      Counted({10, 100}) +
      Counted({4.9406564584124654e-324, -0.0, 1.7976931348623157e308, 2.2250738585072014e-308, 0.1,
               0.2, 0.1 + 0.2, 0.001, -1, 123456789012345678.0, 0.0001, 1e22});
  // Only the part up to the end of f is compared, 25 records or 200 bytes; the arrays after it are
  // already covered by the text comparison. Comparing bytes rather than numbers also tells -0.0
  // from 0.0, which compare equal as doubles.
  EXPECT_EQ(first.substr(0, expected.size()), expected);
}

TEST(Teskgrid, HelpAndUsage) {
  const ProcessResult help = Teskgrid({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("teskgrid write TEXT GRIDFILE"), std::string::npos);
  EXPECT_NE(help.out.find("teskgrid write --ends runout TEXT GRIDFILE"), std::string::npos);
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"print"},
                                               {"write", "a"},
                                               {"write", "--ends", "a", "b"},
                                               {"write", "--ends", "natural", "a", "b"},
                                               {"write", "a", "b", "--ends", "runout"},
                                               {"print", "a", "b"},
                                               {"dump", "a"}}) {
    const ProcessResult r = Teskgrid(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

// A fault is one line on standard error and a nonzero exit.
void ExpectOneLineError(const ProcessResult& r, const std::string& message) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The callers end their message with a newline. As only one newline is allowed, the message
  // found below has to contain it, so no further line can precede or follow unnoticed.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
}

// One text that write must refuse. The name becomes part of the test's name, so it has to be
// unique in the list and made of letters, digits or underscores.
struct TextCase {
  std::string name;
  std::string text;
  std::string message;  // after "teskgrid: <path>"
};

// GoogleTest finds this overload by the argument's type and shows the name in its reports instead
// of the raw bytes of the object.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Gives n rising values, each preceded by a blank: Values(3) is " 1.000000 2.000000 3.000000". As
// they increase strictly they serve as valid knots as well as node values.
std::string Values(int n, double start = 1.0) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + std::to_string(start + i);
  return s;
}

const std::string Axes2 = "dimension 2\nx 0 1\ny 0 1 2\n";

// 1 MB of ESC and BEL bytes, and how a message shows it.
std::string Controls() {
  std::string controls;
  for (int i = 0; i < 500000; ++i) controls += "\x1b\x07";
  return controls;
}
std::string EchoedControls() {
  std::string echoed;
  for (int i = 0; i < 32; ++i) echoed += "\\x1B\\x07";
  return echoed + "...";
}
const std::string TooLarge = ": f is too large for the spacing of its knots";
const std::string Arrays2 =
    "f" + Values(6) + "\nfxx" + Values(6) + "\nfxy" + Values(6) + "\nfyy" + Values(6) + "\n";

std::vector<TextCase> TextCases() {
  return {
      {"Empty", "", ": no 'dimension' line"},
      {"OnlyComments", "# nothing\n\n", ": no 'dimension' line"},
      {"NotFirst", "x 0 1\ndimension 2\n", ":1: the text must begin with 'dimension'"},
      {"ValueFirst", "\n2\n", ":2: the text must begin with 'dimension'"},
      {"DimensionFive", "dimension 5\n", ":1: dimension '5': only 2, 3 and 4 are grids"},
      {"DimensionWord", "dimension two\n", ":1: dimension 'two': only 2, 3 and 4 are grids"},
      {"DimensionTwoValues", "dimension 2 3\n", ":1: 'dimension' takes one value: 2, 3 or 4"},
      {"DimensionNoValue", "dimension\n", ":1: 'dimension' takes one value: 2, 3 or 4"},
      {"DimensionAgain", Axes2 + "dimension 2\n", ":4: 'dimension' already given on line 1"},
      {"UnknownItem", Axes2 + "z 0 1\n", ":4: unknown item 'z' for dimension 2"},
      {"UnknownArray", Axes2 + "fzz 1\n", ":4: unknown item 'fzz' for dimension 2"},
      {"Repeated", Axes2 + "f 1\nx 3 4\n", ":5: 'x' already given on line 2"},
      {"ValueBeforeItem", "dimension 2\n0 1\n", ":2: value '0' before the first item name"},
      {"NotANumber", "dimension 2\nx 0 1\ny 0 1,5\n", ":3: '1,5' is not a number"},
      {"Hexadecimal", "dimension 2\nx 0 0x1p0\n", ":2: '0x1p0' is not a number"},
      {"NulInAValue", std::string("dimension 2\nx 0 1\0 2\n", 19), ":2: '1\\x00' is not a number"},
      {"NulAsAValue", std::string("dimension 2\nx 0 \0 1\n", 18), ":2: '\\x00' is not a number"},
      {"LongTokenWithControls", "dimension 2\nx 0 " + Controls() + "\n",
       ":2: '" + EchoedControls() + "' is not a number"},
      {"LongName", Axes2 + "f" + std::string(1000000, 'q') + " 1\n",
       ":4: unknown item 'f" + std::string(63, 'q') + "...' for dimension 2"},
      {"LongDimension", "dimension " + Controls() + "\n",
       ":1: dimension '" + EchoedControls() + "': only 2, 3 and 4 are grids"},
      {"NameAmongValues", Axes2 + "f 1 2 fxx\n", ":4: 'fxx' is not a number"},
      {"Infinite", "dimension 2\nx 0 1e999\n", ":2: '1e999' is not a number"},
      {"NotFinite", "dimension 2\nx 0 nan\n", ":2: 'nan' is not a number"},
      {"AxisMissing", "dimension 2\nx 0 1\n" + Arrays2, ": the knots of axis 'y' are missing"},
      {"OneKnot", "dimension 2\nx 0\ny 0 1\n", ":2: axis 'x' needs 2 to 1024 knots, not 1"},
      {"TooManyKnots", "dimension 2\nx" + Values(1025) + "\ny 0 1\n",
       ":2: axis 'x' needs 2 to 1024 knots, not 1025"},
      {"EqualKnots", "dimension 2\nx 0 1\ny 0 1 1\n",
       ":3: axis 'y' knots must increase strictly (knot 3)"},
      {"FallingKnots", "dimension 2\nx 1 0\ny 0 1\n",
       ":2: axis 'x' knots must increase strictly (knot 2)"},
      {"TooManyNodes", "dimension 2\nx" + Values(300) + "\ny" + Values(300) + "\n",
       ": the grid has 90000 nodes; at most 65535 are possible"},
      {"ValuesMissing",
       Axes2 + "fxx" + Values(6) + "\nfxy" + Values(6) + "\nfyy" + Values(6) + "\n",
       ": the node array 'f' is missing"},
      {"ArrayShort",
       Axes2 + "f" + Values(6) + "\nfxx" + Values(6) + "\nfxy" + Values(5) + "\nfyy" + Values(6) +
           "\n",
       ":6: node array 'fxy' needs 6 values (one per node), not 5"},
      {"ArrayLong", Axes2 + Arrays2 + "  7\n",
       ":7: node array 'fyy' needs 6 values (one per node), not 7"},
      {"ThreeDimensionalNeedsZ", "dimension 3\nx 0 1\ny 0 1\n",
       ": the knots of axis 'z' are missing"},
      // Finite values whose derived second derivatives overflow.
      {"DerivedInfinite", "dimension 2\nx 0 1 2\ny 0 1\nf 1e308 -1e308 -1e308 1e308 1e308 -1e308\n",
       ": 'fxx', derived from f, is not finite at node 1 (x=0, y=0)" + TooLarge},
      {"DerivedInfiniteOnALaterLine",
       "dimension 2\nx 0 1 2\ny 0 1 2\nf 0 0 1e308 0 0 -1e308 0 0 1e308\n",
       ": 'fxx', derived from f, is not finite at node 3 (x=0, y=2)" + TooLarge},
      {"DerivedCrossTermInfinite",
       "dimension 2\nx 0 1 2\ny 0 1\nf 1e308 -1e308 -1e308 1e308 1e308 -1e308\n"
       "fxx 0 0 0 0 0 0\nfyy 0 0 0 0 0 0\n",
       ": 'fxy', derived from f, is not finite at node 1 (x=0, y=0)" + TooLarge},
      {"DerivedInThreeDimensions",
       "dimension 3\nx 0 1\ny 0 1\nz 0 1 2\nf 0 0 0 0 0 0 0 0 0 1e308 -1e308 1e308\n",
       ": 'fxz', derived from f, is not finite at node 4 (x=0, y=1, z=0)" + TooLarge},
      {"KnotsTooClose", "dimension 2\nx 0 5e-324 1e-323\ny 0 1\nf 0 0 1 0 0 1\n",
       ": 'fxx', derived from f, is not finite at node 1 (x=0, y=0)" + TooLarge},
  };
}

class TextError : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextError, RefusedWithTheLineNamed) {
  TempDir dir;
  const std::string textPath = dir.write("grid.txt", GetParam().text);
  const std::string gridPath = dir.path() + "/grid.bin";
  // The expected text includes the path as it was passed, so the message must name the file just
  // as the user typed it.
  ExpectOneLineError(Teskgrid({"write", textPath, gridPath}),
                     "teskgrid: " + textPath + GetParam().message + "\n");
  // The directory is new for each case, so a grid file found here could only come from this run.
  EXPECT_FALSE(std::filesystem::exists(gridPath)) << "no file is written on a fault";
}

INSTANTIATE_TEST_SUITE_P(Teskgrid, TextError, ::testing::ValuesIn(TextCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Teskgrid, ValidTextIsAccepted) {
  TempDir dir;
  // Records again: 2 for type and dimension, 6 counts (two axes and four arrays), 5 knots and 4 x
  // 6 = 24 node values, 37 in all.
  EXPECT_EQ(WriteGrid(dir, Axes2 + Arrays2).size(), 8u * (2 + 6 + 5 + 24));
}

// Inputs that are not regular files are refused before they are opened, so
// neither command waits for a FIFO's writer or reads a device.
TEST(Teskgrid, FilesThatCannotBeOpened) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> inputs[] = {
      {dir.path() + "/missing.txt", "cannot open '" + dir.path() + "/missing.txt'"},
      {fifo, "'" + fifo + "' is not a regular file"},
      {"/dev/zero", "'/dev/zero' is not a regular file"},
      {dir.path(), "'" + dir.path() + "' is not a regular file"},
  };
  const std::string grid = dir.path() + "/g.bin";
  for (const auto& [input, message] : inputs) {
    ExpectOneLineError(Teskgrid({"write", input, grid}), "teskgrid: " + message + "\n");
    EXPECT_FALSE(std::filesystem::exists(grid)) << input;
    ExpectOneLineError(Teskgrid({"print", input}), "teskgrid: " + message + "\n");
  }
  const std::string text = dir.write("grid.txt", Axes2 + Arrays2);
  const std::string noDirectory = dir.path() + "/none/g.bin";
  ExpectOneLineError(Teskgrid({"write", text, noDirectory}),
                     "teskgrid: cannot create '" + noDirectory + "'\n");
  // A name is echoed as the library echoes file names: cut, control bytes
  // as \xNN.
  const std::string strange = dir.path() + "/\x1b[2J" + std::string(100, 'g');
  ExpectOneLineError(Teskgrid({"print", strange}),
                     "teskgrid: cannot open '" + EchoText(strange) + "'\n");
  ExpectOneLineError(Teskgrid({"write", text, strange + "/g.bin"}),
                     "teskgrid: cannot create '" + EchoText(strange + "/g.bin") + "'\n");
}

// One byte string that print must refuse; the message is the part after the path, without the
// newline.
struct FileCase {
  std::string name;
  std::string bytes;
  std::string message;  // after "teskgrid: <path>: "
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

std::vector<FileCase> FileCases() {
  const std::string head = TypeRecord(0) + CountRecord(2) + Counted({0, 1}) + Counted({0, 1});
  const std::string arrays =
      Counted({1, 2, 3, 4}) + Counted({0, 0, 0, 0}) + Counted({0, 0, 0, 0}) + Counted({0, 0, 0, 0});
  return {
      {"Empty", "", "record 1: the file ends before the type record"},
      {"NoDimension", TypeRecord(0), "record 2: the file ends before the dimension record"},
      {"PartialRecord", TypeRecord(0) + std::string("\x02\x00\x00", 3),
       "record 2: the file ends before the dimension record"},
      {"TimeGrid", TypeRecord(1) + CountRecord(2),
       "grid type code 1 (TimeGrid); only Grid files (code 0) are grids"},
      {"OtherType", TypeRecord(7), "grid type code 7; only Grid files (code 0) are grids"},
      {"DimensionOne", TypeRecord(0) + CountRecord(1), "dimension 1: only 2, 3 and 4 are grids"},
      {"DimensionFive", TypeRecord(0) + CountRecord(5), "dimension 5: only 2, 3 and 4 are grids"},
      {"NoAxisCount", TypeRecord(0) + CountRecord(2),
       "record 3: the file ends before the count of 'x'"},
      {"ShortAxis", TypeRecord(0) + CountRecord(2) + CountRecord(2) + ValueRecord(0),
       "record 5: the file ends before value 2 of 'x'"},
      {"ShortArray", head + arrays.substr(0, arrays.size() - 8),
       "record 28: the file ends before value 4 of 'fyy'"},
      {"Trailing", head + arrays + "\x01", "1 bytes follow the last node array"},
      // write refuses values that are not finite, so print shows none.
      {"NaNValue", head + Counted({1, NaN, 3, 4}), "'f' is not finite at node 2 (nan)"},
      {"InfiniteKnot", TypeRecord(0) + CountRecord(2) + Counted({0, 1}) + Counted({0, Inf}),
       "'y' is not finite at knot 2 (inf)"},
      {"InfiniteDerivative",
       head + Counted({1, 2, 3, 4}) + Counted({0, 0, 0, 0}) + Counted({0, 0, 0, -Inf}),
       "'fxy' is not finite at node 4 (-inf)"},
  };
}

class FileError : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileError, RefusedWithTheRecordNamed) {
  TempDir dir;
  const std::string path = dir.write("grid.bin", GetParam().bytes);
  ExpectOneLineError(Teskgrid({"print", path}),
                     "teskgrid: " + path + ": " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Teskgrid, FileError, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) { return info.param.name; });

// Every value print shows, the extremes of a double among them, writes back
// to the same bytes; a file holding a value that is not finite prints
// nothing (FileError above).
TEST(Teskgrid, PrintedExtremesWriteBackToTheSameBytes) {
  TempDir dir;
  const double big = std::numeric_limits<double>::max(), tiny = 4.9406564584124654e-324;
  const std::string bytes =
      TypeRecord(0) + CountRecord(2) + Counted({-big, big}) + Counted({-tiny, 0, tiny}) +
      Counted({big, -big, tiny, -0.0, 1, -tiny}) + Counted({-big, big, -big, big, -big, big}) +
      Counted({tiny, tiny, tiny, tiny, tiny, tiny}) + Counted({0, -0.0, big, big, -tiny, 1e-300});
  const std::string path = dir.write("extremes.bin", bytes);
  const ProcessResult printed = Teskgrid({"print", path});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(WriteGrid(dir, printed.out), bytes);
  std::string nan = bytes;
  nan.replace(nan.size() - 8, 8, ValueRecord(NaN));
  ExpectOneLineError(Teskgrid({"print", dir.write("nan.bin", nan)}),
                     "'fyy' is not finite at node 6");
}

// Whatever a readable file holds is printed as it is: unused record bytes are
// ignored and counts that do not match the grid are shown, not judged.
TEST(Teskgrid, PrintShowsTheFileAsItIs) {
  TempDir dir;
  std::string padded = TypeRecord(0) + CountRecord(2);
  // This is the fourth byte of the type record, and the type must still be read as 0.
  padded[3] = '\x7f';  // bytes beyond the item are not read
  // The axes make 2 x 3 = 6 nodes, yet the arrays hold 3, 0, 1 and 7 values. Print breaks its
  // lines after 3 values, the knots of y: an empty array leaves only its name, and the seventh
  // value gets a line of its own.
  const std::string bytes = padded + Counted({0, 1}) + Counted({0, 1, 2}) + Counted({1, 2, 3}) +
                            Counted({}) + Counted({5}) + Counted({1, 2, 3, 4, 5, 6, 7});
  const ProcessResult r = Teskgrid({"print", dir.write("grid.bin", bytes)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dimension 2\nx 0 1\ny 0 1 2\nf\n  1 2 3\nfxx\nfxy\n  5\nfyy\n  1 2 3\n  4 5 6\n  7\n");
}

// ---------------------------------------------------------------------------
// Second derivatives derived from f

// A polynomial as a sum of terms c * prod x_a^e_a, with its exact second
// partials.
struct Term {
  // For two arguments, {3, {1, 1}} stands for 3xy and {-2, {0, 1}} for -2y.
  double c;
  std::vector<int> e;  // one exponent per argument
};

// The term at x, differentiated once for each of a and b that is not negative; a == b gives the
// pure second derivative.
double Monomial(const Term& t, const std::vector<double>& x, int a = -1, int b = -1) {
  std::vector<int> e = t.e;
  double v = t.c;
  for (int axis : {a, b}) {
    if (axis < 0) continue;
    // The factor is the exponent before it is lowered. For x^2 with a = b = 0 the factors are 2
    // and then 1, which leaves the constant 2. An exponent of 0 makes the whole term 0; it is held
    // at 0 because pow(0, -1) is infinite, and 0 times that would give NaN at a knot of 0.
    v *= e[axis];
    e[axis] = std::max(e[axis] - 1, 0);
  }
  for (size_t i = 0; i < x.size(); ++i) v *= std::pow(x[i], e[i]);
  return v;
}

// Sums the terms, which is enough for the derivatives too, since differentiation is linear.
double Value(const std::vector<Term>& p, const std::vector<double>& x, int a = -1, int b = -1) {
  double v = 0;
  for (const Term& t : p) v += Monomial(t, x, a, b);
  return v;
}

// Every node of the grid, the last axis fastest.
std::vector<std::vector<double>> Nodes(const std::vector<std::vector<double>>& axes) {
  // Starts from one node without coordinates, as an empty list would leave nothing to extend. Each
  // axis then replaces every node by one copy per knot: {0, 1} and {5, 6} give (0,5), (0,6),
  // (1,5), (1,6).
  std::vector<std::vector<double>> nodes = {{}};
  for (const std::vector<double>& knots : axes) {
    std::vector<std::vector<double>> longer;
    for (const std::vector<double>& node : nodes)
      for (double k : knots) {
        longer.push_back(node);
        longer.back().push_back(k);
      }
    nodes = longer;
  }
  return nodes;
}

// Indexed by dimension - 2 and then by axis; in the shorter rows the unused places are null
// pointers. The letter w comes first, and only with four axes.
const char* const AxisLetters[3][4] = {{"x", "y"}, {"x", "y", "z"}, {"w", "x", "y", "z"}};

// The text of a grid with the knots given and f from the function; nothing else.
std::string ValuesOnly(const std::vector<std::vector<double>>& axes,
                       const std::function<double(const std::vector<double>&)>& f) {
  const size_t d = axes.size();
  std::string text = "dimension " + std::to_string(d) + "\n";
  char number[32];
  for (size_t a = 0; a < d; ++a) {
    text += AxisLetters[d - 2][a];
    // The comma expression prints into the buffer and then yields it. Seventeen significant digits
    // bring back the same double, and 32 characters hold the longest such number with its blank,
    // sign and exponent.
    for (double k : axes[a]) text += (std::snprintf(number, sizeof number, " %.17g", k), number);
    text += "\n";
  }
  text += "f\n";
  // Nodes runs the last axis fastest, which is the order in which the text lists the values of f.
  for (const std::vector<double>& node : Nodes(axes))
    text += (std::snprintf(number, sizeof number, " %.17g", f(node)), number);
  return text + "\n";
}

// The items of a grid file in file order (axes, then node arrays).
std::vector<std::vector<double>> Items(const std::string& bytes) {
  // Assembles record r from its 8 bytes, lowest byte first, whatever the byte order of the
  // machine. The cast to unsigned char keeps bytes above 0x7F from being sign-extended over the
  // rest.
  auto record = [&](size_t r) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[8 * r + b]);
    return bits;
  };
  const int d = static_cast<int>(record(1));
  // The d axes, f, and one array for each pair a <= b. Two dimensions give 6 items: x, y, f, fxx,
  // fxy, fyy at indices 0 to 5. The bytes must be a complete file, as the loop trusts the counts
  // in it.
  std::vector<std::vector<double>> items(d + 1 + d * (d + 1) / 2);
  size_t r = 2;
  for (std::vector<double>& item : items) {
    // Only the low 16 bits of a count record are the count.
    const uint64_t count = record(r++) & 0xFFFF;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t bits = record(r++);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      item.push_back(v);
    }
  }
  return items;
}

const char* const GridExports[] = {"PCSYZG", "PCSXYZG", "PCSWXYZG"};

// What the module gives at a point: value, gradient, Hessian (row-major).
struct Evaluation {
  double f;
  std::vector<double> g, h;
};

// The module's value, gradient and Hessian at the points for the grid file
// as function 1.
std::vector<Evaluation> ModuleDerivatives(const TempDir& dir, int d,
                                          const std::vector<std::vector<double>>& points) {
  dir.write("$teskfun.par", "data.gms\n\n\n\n\n\n1\ngrid.bin\n");
  dir.write("data.gms", "parameter fun_data_(*,fun_s_,*) /\n1.0.E " + std::to_string(d) + "\n/;\n");
  std::string calls;
  char number[32];
  for (const std::vector<double>& p : points) {
    calls += GridExports[d - 2] + std::string("(");
    for (double v : p) calls += (std::snprintf(number, sizeof number, "%.17g, ", v), number);
    calls += "1)\n";
  }
  const ProcessResult run = RunHost({"eval", "--csv", "--mode", "2", "--dir", dir.path()}, calls);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Columns after the call and its return: f, g1..g4, then the Hessian's
  // upper triangle h11 h12 h13 h14 h22 h23 h24 h33 h34 h44.
  std::vector<Evaluation> results;
  const std::regex row(R"(^"[^"]*",0,(.*)$)");
  std::istringstream rows(run.out);
  std::string line;
  std::smatch m;
  while (std::getline(rows, line)) {
    if (!std::regex_match(line, m, row)) continue;
    std::vector<std::string> fields;
    std::istringstream cells(m[1].str());
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() < 15) continue;
    Evaluation e{std::stod(fields[0]), std::vector<double>(d), std::vector<double>(d * d)};
    for (int a = 0; a < d; ++a) {
      e.g[a] = std::stod(fields[1 + a]);
      for (int b = a; b < d; ++b)
        e.h[a * d + b] = e.h[b * d + a] = std::stod(fields[5 + a * (7 - a) / 2 + b]);
    }
    results.push_back(e);
  }
  EXPECT_EQ(results.size(), points.size()) << run.out;
  return results;
}

// The module's values only.
std::vector<double> ModuleValues(const TempDir& dir, int d,
                                 const std::vector<std::vector<double>>& points) {
  std::vector<double> values;
  for (const Evaluation& e : ModuleDerivatives(dir, d, points)) values.push_back(e.f);
  return values;
}

struct PolynomialCase {
  std::string name;
  std::vector<std::vector<double>> axes;  // uneven knots
  std::vector<Term> f;
  std::vector<std::string> options;  // of teskgrid write: the end rule
};

void PrintTo(const PolynomialCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> Runout = {"--ends", "runout"};

// Every term of two variables at most, of degree at most 2 in each variable
// for both end rules (the splines along the grid lines are exact, and so are
// the cells), of degree 3 for the not-a-knot default, which is exact for
// cubics on four knots or more (for parabolas on three, lines on two).
std::vector<PolynomialCase> PolynomialCases() {
  const std::vector<double> u = {-1, 0, 0.5, 2}, v = {0, 1, 2.5, 4, 4.5}, s = {-2, -1, 3},
                            w = {-2, -1, 0.5, 3};
  const std::vector<Term> two = {{1, {2, 2}}, {3, {1, 1}}, {1, {2, 0}}, {-2, {0, 1}}, {5, {0, 0}}},
                          three = {{1, {2, 2, 0}}, {1, {1, 1, 0}}, {1, {0, 0, 2}}, {-0.5, {2, 0, 1}}},
                          four = {{1, {2, 2, 0, 0}},
                                  {2, {0, 0, 1, 1}},
                                  {1, {1, 0, 0, 2}},
                                  {-1, {0, 1, 2, 0}},
                                  {1, {0, 1, 0, 0}}};
  return {
      {"Two", {u, v}, two, {}},
      {"Three", {u, v, s}, three, {}},
      {"Four", {s, u, v, s}, four, {}},
      {"TwoRunout", {u, v}, two, Runout},
      {"ThreeRunout", {u, v, s}, three, Runout},
      {"FourRunout", {s, u, v, s}, four, Runout},
      {"TwoCubic", {u, v}, {{1, {3, 3}}, {-2, {3, 1}}, {0.5, {1, 3}}, {1, {3, 0}}, {1, {0, 2}}}, {}},
      // Two knots give the line, three the parabola.
      {"TwoOnFewKnots", {{0.5, 2}, s}, {{1, {1, 2}}, {-1, {0, 2}}, {3, {1, 0}}}, {}},
      {"ThreeCubic",
       {u, v, w},
       {{1, {3, 0, 2}}, {0.25, {0, 3, 3}}, {-1, {3, 1, 0}}, {1, {0, 0, 3}}},
       {}},
      {"FourCubic",
       {w, u, v, w},
       {{1, {3, 3, 0, 0}}, {-0.5, {0, 1, 0, 3}}, {1, {3, 0, 0, 2}}, {1, {0, 0, 3, 0}}},
       {}},
  };
}

class DerivedArrays : public ::testing::TestWithParam<PolynomialCase> {};

// Each derived array holds the exact second partial at every node.
TEST_P(DerivedArrays, AreExactAtTheNodes) {
  const PolynomialCase& c = GetParam();
  const int d = static_cast<int>(c.axes.size());
  TempDir dir;
  const auto items = Items(
      WriteGrid(dir, ValuesOnly(c.axes, [&](const auto& x) { return Value(c.f, x); }), c.options));
  const std::vector<std::vector<double>> nodes = Nodes(c.axes);
  size_t k = d + 1;
  for (int a = 0; a < d; ++a)
    for (int b = a; b < d; ++b, ++k) {
      ASSERT_EQ(items[k].size(), nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_NEAR(items[k][i], Value(c.f, nodes[i], a, b), 1e-10)
            << "array " << k << " node " << i;
    }
}

// Off the nodes too the cells give f, the module evaluating the written file.
TEST_P(DerivedArrays, CellsReproduceTermsOfTwoVariables) {
  const PolynomialCase& c = GetParam();
  const int d = static_cast<int>(c.axes.size());
  TempDir dir;
  WriteGrid(dir, ValuesOnly(c.axes, [&](const auto& x) { return Value(c.f, x); }), c.options);
  std::vector<std::vector<double>> points;
  for (double t : {0.1, 0.37, 0.5, 0.81}) {
    std::vector<double> p;
    for (int a = 0; a < d; ++a) {
      const std::vector<double>& knots = c.axes[a];
      const double r = std::fmod(t + 0.29 * a, 1.0);  // a different place on each axis
      p.push_back(knots.front() + r * (knots.back() - knots.front()));
    }
    points.push_back(p);
  }
  const std::vector<double> values = ModuleValues(dir, d, points);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_NEAR(values[i], Value(c.f, points[i]), 1e-10) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Teskgrid, DerivedArrays, ::testing::ValuesIn(PolynomialCases()),
                         [](const auto& info) { return info.param.name; });

// Arrays the text gives are written as given; only the others are derived.
TEST(Teskgrid, GivenArraysAreKept) {
  TempDir dir;
  const auto items = Items(WriteGrid(dir,
                                     "dimension 2\nx 0 1 2\ny 0 1 3\nf 0 0 0 1 1 1 4 4 4\n"
                                     "fxy 7 7 7 7 7 7 7 7 7\n"));
  // The values 0, 1, 4 at x = 0, 1, 2 are x^2 and do not depend on y, so the derived fxx is 2 and
  // fyy is 0. The true fxy would be 0 as well; finding 7 shows that the given array was not
  // replaced.
  EXPECT_EQ(items[3], std::vector<double>(9, 2.0));  // fxx of x^2
  EXPECT_EQ(items[4], std::vector<double>(9, 7.0));
  EXPECT_EQ(items[5], std::vector<double>(9, 0.0));
}

// With not-a-knot ends the derived arrays keep the cells' orders up to the
// box's boundary: on a smooth function the largest errors of value,
// gradient and Hessian, over points in every cell band, the edge cells
// included, fall with the knot spacing h as h^4, h^3 and h^2. The runout
// ends lose one order at the boundary.
TEST(Teskgrid, DerivedArraysKeepTheOrderUpToTheBoundary) {
  const auto f = [](double x, double y) { return std::exp(x) * std::sin(y); };
  std::vector<std::vector<double>> points;
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 24; ++j) points.push_back({2.0 * (i + 0.3) / 24, 2.0 * (j + 0.6) / 24});
  const int sizes[] = {9, 17, 33};
  double errors[3][3] = {};  // by grid: value, gradient, Hessian
  for (int r = 0; r < 3; ++r) {
    std::vector<double> knots;
    for (int i = 0; i < sizes[r]; ++i) knots.push_back(2.0 * i / (sizes[r] - 1));
    TempDir dir;
    WriteGrid(dir, ValuesOnly({knots, knots}, [&](const auto& p) { return f(p[0], p[1]); }));
    const std::vector<Evaluation> results = ModuleDerivatives(dir, 2, points);
    ASSERT_EQ(results.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      const double x = points[i][0], y = points[i][1], e = std::exp(x), s = std::sin(y),
                   c = std::cos(y);
      const double g[2] = {e * s, e * c}, h[4] = {e * s, e * c, e * c, -e * s};
      const Evaluation& got = results[i];
      errors[r][0] = std::max(errors[r][0], std::fabs(got.f - f(x, y)));
      for (int k = 0; k < 2; ++k) errors[r][1] = std::max(errors[r][1], std::fabs(got.g[k] - g[k]));
      for (int k = 0; k < 4; ++k) errors[r][2] = std::max(errors[r][2], std::fabs(got.h[k] - h[k]));
    }
  }
  const double least[3] = {3.8, 2.8, 1.8};
  const char* const what[3] = {"value", "gradient", "Hessian"};
  for (int r = 1; r < 3; ++r)
    for (int k = 0; k < 3; ++k) {
      const double order = std::log2(errors[r - 1][k] / errors[r][k]);
      EXPECT_GE(order, least[k]) << what[k] << " from " << sizes[r - 1] << " to " << sizes[r]
                                 << " knots: errors " << errors[r - 1][k] << ", " << errors[r][k];
    }
}

// On a smooth function the cells come nearer to it as the grid is refined.
TEST(Teskgrid, DerivedArraysConvergeOnASmoothFunction) {
  auto f = [](const std::vector<double>& x) { return std::sin(x[0]) * std::exp(x[1] * x[2]); };
  const std::vector<std::vector<double>> points = {
      {0.3, 0.2, 0.7}, {1.1, 0.55, 0.1}, {2.9, 0.95, 0.4}, {1.7, 0.05, 0.95}, {0.05, 0.6, 0.5}};
  double previous = 0;
  // The knot counts give 4, 8 and 16 intervals per axis, so each round halves the spacing.
  for (int n : {5, 9, 17}) {
    std::vector<std::vector<double>> axes(3);
    for (int i = 0; i < n; ++i) {
      axes[0].push_back(3.0 * i / (n - 1));
      axes[1].push_back(1.0 * i / (n - 1));
      axes[2].push_back(1.0 * i / (n - 1));
    }
    TempDir dir;
    WriteGrid(dir, ValuesOnly(axes, f));
    const std::vector<double> values = ModuleValues(dir, 3, points);
    double error = 0;
    for (size_t i = 0; i < values.size(); ++i)
      error = std::max(error, std::fabs(values[i] - f(points[i])));
    // The first round has nothing to compare with. Later the largest error must fall to less than
    // a quarter, that is, shrink faster than the square of the spacing.
    if (n > 5) {
      EXPECT_LT(error, previous / 4) << n << " knots per axis";
    }
    previous = error;
  }
}

}  // namespace
