// teskgrid, run as a user runs it: text to grid file, grid file to text, and
// every refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProcessResult Teskgrid(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TESKGRID_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv);
}

// Writes text to a grid file and returns its bytes; the run must succeed.
std::string WriteGrid(const TempDir& dir, const std::string& text) {
  const std::string textPath = dir.write("grid.txt", text);
  const std::string gridPath = dir.path() + "/grid.bin";
  const ProcessResult r = Teskgrid({"write", textPath, gridPath});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return ReadFile(gridPath);
}

std::string Counted(const std::vector<double>& values) {
  std::string bytes = CountRecord(static_cast<uint16_t>(values.size()));
  for (double v : values) bytes += ValueRecord(v);
  return bytes;
}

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
  EXPECT_EQ(bytes.size(), 8u * (2 + 2 + 4 + 4 + 16));
}

// Items may come in any order; the file has w first, then x, y, z, and the
// node arrays in their fixed order. Values may continue on later lines.
TEST(Teskgrid, FourDimensionalFileOrder) {
  TempDir dir;
  std::string text = "dimension 4\nz 5 6\ny 3 4\nx 1 2\nw -1 0\n";
  const std::vector<std::string> arrays = {"f",   "fww", "fwx", "fwy", "fwz", "fxx",
                                           "fxy", "fxz", "fyy", "fyz", "fzz"};
  for (size_t k = arrays.size(); k-- > 0;) {  // backwards, on two lines each
    text += arrays[k];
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
  for (size_t k = 0; k < partials.size(); ++k) {
    text += partials[k] + "\n";
    for (int i = 0; i < 6; ++i) text += "  " + std::to_string(k) + " " + std::to_string(i) + "\n";
  }
  // The same grid written untidily: comments, blanks, CR LF, other spellings.
  std::string untidy = "# three axes\r\ndimension 3 # d\r\n";
  untidy += "x 0 .1 1E300\r\ny -2.50 -0.333333333333333314829616256247\r\nz 1e1 100.0\r\n";
  untidy +=
      "f 4.9406564584124654e-324 -0.0 1.7976931348623157e308 2.2250738585072014e-308\r\n"
      "\t0.1 0.2 0.30000000000000004 1e-3 -1 123456789012345678 .0001 1e22\r\n";
  untidy += text.substr(canonical.size());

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
  EXPECT_EQ(first.substr(0, expected.size()), expected);
}

TEST(Teskgrid, HelpAndUsage) {
  const ProcessResult help = Teskgrid({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("teskgrid write TEXT GRIDFILE"), std::string::npos);
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"print"},
                                               {"write", "a"},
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
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
}

struct TextCase {
  std::string name;
  std::string text;
  std::string message;  // after "teskgrid: <path>"
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

std::string Values(int n, double start = 1.0) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " " + std::to_string(start + i);
  return s;
}

const std::string Axes2 = "dimension 2\nx 0 1\ny 0 1 2\n";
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
      {"NameAmongValues", Axes2 + "f 1 2 fxx\n", ":4: 'fxx' is not a number"},
      {"Infinite", "dimension 2\nx 0 1e999\n", ":2: '1e999' is not a finite number"},
      {"NotFinite", "dimension 2\nx 0 nan\n", ":2: 'nan' is not a finite number"},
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
      {"ArrayMissing", Axes2 + "f" + Values(6) + "\nfxx" + Values(6) + "\nfyy" + Values(6) + "\n",
       ": the node array 'fxy' is missing"},
      {"ArrayShort",
       Axes2 + "f" + Values(6) + "\nfxx" + Values(6) + "\nfxy" + Values(5) + "\nfyy" + Values(6) +
           "\n",
       ":6: node array 'fxy' needs 6 values (one per node), not 5"},
      {"ArrayLong", Axes2 + Arrays2 + "  7\n",
       ":7: node array 'fyy' needs 6 values (one per node), not 7"},
      {"ThreeDimensionalNeedsZ", "dimension 3\nx 0 1\ny 0 1\n",
       ": the knots of axis 'z' are missing"},
  };
}

class TextError : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextError, RefusedWithTheLineNamed) {
  TempDir dir;
  const std::string textPath = dir.write("grid.txt", GetParam().text);
  const std::string gridPath = dir.path() + "/grid.bin";
  ExpectOneLineError(Teskgrid({"write", textPath, gridPath}),
                     "teskgrid: " + textPath + GetParam().message + "\n");
  EXPECT_FALSE(std::filesystem::exists(gridPath)) << "no file is written on a fault";
}

INSTANTIATE_TEST_SUITE_P(Teskgrid, TextError, ::testing::ValuesIn(TextCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Teskgrid, ValidTextIsAccepted) {
  TempDir dir;
  EXPECT_EQ(WriteGrid(dir, Axes2 + Arrays2).size(), 8u * (2 + 6 + 5 + 24));
}

TEST(Teskgrid, FilesThatCannotBeOpened) {
  TempDir dir;
  const std::string missing = dir.path() + "/missing.txt";
  ExpectOneLineError(Teskgrid({"write", missing, dir.path() + "/g.bin"}),
                     "teskgrid: cannot open '" + missing + "'\n");
  ExpectOneLineError(Teskgrid({"print", missing}), "teskgrid: cannot open '" + missing + "'\n");
  const std::string text = dir.write("grid.txt", Axes2 + Arrays2);
  const std::string noDirectory = dir.path() + "/none/g.bin";
  ExpectOneLineError(Teskgrid({"write", text, noDirectory}),
                     "teskgrid: cannot create '" + noDirectory + "'\n");
}

struct FileCase {
  std::string name;
  std::string bytes;
  std::string message;  // after "teskgrid: <path>: "
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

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

// Whatever a readable file holds is printed as it is: unused record bytes are
// ignored and counts that do not match the grid are shown, not judged.
TEST(Teskgrid, PrintShowsTheFileAsItIs) {
  TempDir dir;
  std::string padded = TypeRecord(0) + CountRecord(2);
  padded[3] = '\x7f';  // bytes beyond the item are not read
  const std::string bytes = padded + Counted({0, 1}) + Counted({0, 1, 2}) + Counted({1, 2, 3}) +
                            Counted({}) + Counted({5}) + Counted({1, 2, 3, 4, 5, 6, 7});
  const ProcessResult r = Teskgrid({"print", dir.write("grid.bin", bytes)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dimension 2\nx 0 1\ny 0 1 2\nf\n  1 2 3\nfxx\nfxy\n  5\nfyy\n  1 2 3\n  4 5 6\n  7\n");
}

}  // namespace
