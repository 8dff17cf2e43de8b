// The coldstart in-process: parameter file, data file, grid files, the
// per-kind dispatch and function statistics.
#include "store/teskfun.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data_files.h"
#include "store/report.h"
#include "support.h"

using namespace tesk;

namespace {

// A data directory with "$teskfun.par" and "data.gms".
struct Load {
  TempDir dir;
  // Construction only writes the two files. Nothing is read until run() or printed(), so a derived
  // type can still add files to dir in its own constructor. The directory is deleted along with
  // this object.
  Load(const std::vector<std::string>& rows, const std::string& data,
       const std::vector<std::string>& gridFiles = {}) {
    dir.write("$teskfun.par", ParameterFile("data.gms", rows, gridFiles));
    dir.write("data.gms", data);
  }
  // Runs the coldstart; returns the fatal line or "".
  std::string run() { return ColdstartIn(dir.path()); }
  // Runs the coldstart and returns what it printed besides the banner.
  std::string printed() {
    testing::internal::CaptureStdout();
    const std::string line = run();
    std::string out = testing::internal::GetCapturedStdout();
    // The capture must be taken before this check, because a fatal stop also leaves the banner on
    // standard output. ColdstartIn has already turned the stop into a returned line.
    const std::string banner =
        "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n";
    EXPECT_EQ(out.compare(0, banner.size(), banner), 0);
    out.erase(0, banner.size());
    // The fatal line follows the printed text, so a test that expects "" rules out both a stray
    // message and a stop. A test that expects only messages also proves that no stop came after
    // them.
    return line.empty() ? out : out + line;
  }
};

// Samples of x*x at the knots 0, 1 and 2 for function 1. Each record is function.index.code and a
// value, with indexes counted from 0.
const char* const Parabola = "1.0.X 0\n1.1.X 1\n1.2.X 2\n1.0.F 0\n1.1.F 1\n1.2.F 4\n";

TEST(Coldstart, PrintsTheBannerAndLoadsASpline) {
  Load load({"1"}, DataBlock(Parabola));
  EXPECT_EQ(load.printed(), "");
  const FunctionRegistry& r = Registry();
  EXPECT_EQ(r.FunctionCount, 1);
  EXPECT_TRUE(FunctionExists(Registry(), 1));
  EXPECT_EQ(FunctionDimension(Registry(), 1), 1);
  EXPECT_EQ(FunctionPreparedAs(r, 1), Prepared::Spline);
  Derivatives<1> out;
  const double t = 1.5;
  // At t = 1.5 the curve x*x has value 2.25, slope 3 and second derivative 2, and the spline must
  // reproduce all three. Forcing the second derivative to zero at both end knots would give 3 at
  // the middle knot and so 1.5 here, so this also fixes the end conditions.
  EvaluateSpline(r, 1, &t, out);
  EXPECT_NEAR(out.value, 2.25, 1e-14);
  EXPECT_NEAR(out.grad[0], 3.0, 1e-14);
  EXPECT_NEAR(out.hess[0], 2.0, 1e-14);
}

TEST(Coldstart, ASecondRunRebuildsTheRegistry) {
  // Function 2 has a single knot and a single value, which is enough for it to exist after this
  // run.
  Load first({"1 2"}, DataBlock(Parabola + std::string("2.0.X 0\n2.0.F 1\n")));
  ASSERT_EQ(first.run(), "");
  EXPECT_TRUE(FunctionExists(Registry(), 2));
  Load second({"1"}, DataBlock(Parabola));
  ASSERT_EQ(second.run(), "");
  // Data left over from the first run would show up here as function 2, since the second parameter
  // file does not name it.
  EXPECT_FALSE(FunctionExists(Registry(), 2));
  EXPECT_EQ(Registry().FunctionCount, 1);
}

TEST(ParameterFile, KindRowsAndGridFileLines) {
  // Row 6 lists 9 before 7; the file-name lines follow the function numbers.
  Load load({"1 2", "5", "", "", "", "9 7"}, DataBlock(""), {"seven.bin", "nine.bin"});
  // The data block is empty, so what follows comes from the parameter file alone. Listing a
  // function needs no data for it.
  ASSERT_EQ(load.run(), "");
  const FunctionRegistry& r = Registry();
  EXPECT_EQ(r.DataFileName, "data.gms");
  // The row decides the kind: the first row fills NaturalSpline and the second GriddedSpline.
  // Empty rows still count, which is why three blank strings stand before the sixth row.
  EXPECT_TRUE(r.KindMember[NaturalSpline][1] && r.KindMember[NaturalSpline][2]);
  EXPECT_TRUE(r.KindMember[GriddedSpline][5]);
  EXPECT_TRUE(r.Declared[7] && r.Declared[9]);
  EXPECT_FALSE(r.Declared[3]);
  // File names go to the functions of row 6 in ascending order of number, not in the order the row
  // lists them. With the row "9 7", the first name belongs to 7 and the second to 9.
  EXPECT_EQ(r.ExternalFileName[7], "seven.bin");
  EXPECT_EQ(r.ExternalFileName[9], "nine.bin");
}

TEST(ParameterFile, OnlyTheFirstLineDeclaresNothing) {
  TempDir dir;
  // The file is written by hand because it has to end right after the name, without a line end or
  // any row. Missing rows count as empty ones, so function 1 is undeclared and its records in the
  // data file are skipped.
  dir.write("$teskfun.par", "data.gms");
  dir.write("data.gms", DataBlock(Parabola));
  ASSERT_EQ(ColdstartIn(dir.path()), "");
  EXPECT_EQ(Registry().FunctionCount, 0);
  EXPECT_FALSE(FunctionExists(Registry(), 1));
}

TEST(TextFiles, LineEndsByteOrderMarksAndTheEndOfFileByte) {
  const std::string bom = "\xEF\xBB\xBF";
  // All cases describe the same curve, knots 0 and 1 with values 5 and 7, and differ only in line
  // ends and leading bytes. If a lone CR were taken as ordinary text, several lines would merge
  // into one and the file name or the records would be lost. Two CRs in a row only make an empty
  // line.
  struct Case {
    const char* what;
    std::string parameters, data;
  } cases[] = {
      {"CR LF", "data.gms\r\n1\r\n\r\n\r\n\r\n\r\n\r\n",
       "parameter fun_data_(*,fun_s_,*) /\r\n1.0.X 0\r\n1.1.X 1\r\n1.0.F 5\r\n1.1.F 7\r\n/;\r\n"},
      {"lone CR, also at the end", "data.gms\r1\r\r\r\r\r\r",
       "parameter fun_data_(*,fun_s_,*) /\r1.0.X 0\r1.1.X 1\r1.0.F 5\r1.1.F 7\r/;\r"},
      {"lone CR before LF lines", "data.gms\r1\n",
       "parameter fun_data_(*,fun_s_,*) /\r1.0.X 0\r\r1.1.X 1\n1.0.F 5\r\n1.1.F 7\r/;"},
      {"byte-order marks", bom + "data.gms\n1\n",
       bom + DataBlock("1.0.X 0\n1.1.X 1\n1.0.F 5\n1.1.F 7\n")},
      {"byte-order mark and lone CR", bom + "data.gms\r1\r",
       bom + "parameter fun_data_(*,fun_s_,*) /\r1.0.X 0\r1.1.X 1\r1.0.F 5\r1.1.F 7\r/;\r"},
  };
  for (const Case& c : cases) {
    // In the data written below, the end-of-file byte is a string literal of its own. A hex escape
    // takes every hex digit that follows, so joined to "1.2.X" it would swallow the 1.
    TempDir dir;
    dir.write("$teskfun.par", c.parameters);
    // Nothing after the end-of-file byte is read.
    dir.write("data.gms", c.data + "\x1a" "1.2.X 9\r\n");
    ASSERT_EQ(ColdstartIn(dir.path()), "") << c.what;
    ASSERT_TRUE(FunctionExists(Registry(), 1)) << c.what;
    // An exact count of 2 catches both a record lost at a line break and one too many.
    EXPECT_EQ(Registry().XKnots[1]->count, 2) << c.what;
    EXPECT_EQ(Registry().XKnots[1]->at(2), 1.0) << c.what;
    EXPECT_EQ(Registry().FValues[1]->at(2), 7.0) << c.what;
  }
}

TEST(DataFile, WhichLinesAreRead) {
  // Records that would stop the coldstart if they were read.
  const std::string stopping = "1.0.x 1\n";
  const std::string curve = "1.0.X 0\n1.1.X 1\n1.0.F 5\n1.1.F 7\n";
  // The cases can fail in two ways. Where loads is false, a header wrongly accepted would read the
  // lower-case code x and stop the run. Where it is true, skipping too much leaves function 1
  // without its knots, and skipping too little reads the stopping record. The "$ontexts" case
  // shows that a keyword must match as a whole word: if its beginning were enough, the curve would
  // be lost in a comment region.
  struct Case {
    const char* what;
    std::string data;
    bool loads;  // function 1 gets the knots 0, 1
  } cases[] = {
      {"a header in another case", "Parameter fun_data_(*,fun_s_,*) /\n" + stopping + "/;\n",
       false},
      {"a header with two blanks", "parameter  fun_data_(*,fun_s_,*) /\n" + stopping + "/;\n",
       false},
      {"a header with blanks inside", "parameter fun_data_(*, fun_s_, *) /\n" + stopping + "/;\n",
       false},
      {"a header without the blank before /", "parameter fun_data_(*,fun_s_,*)/\n" + stopping,
       false},
      {"a header of 'parameters'", "parameters fun_data_(*,fun_s_,*) /\n" + stopping + "/;\n",
       false},
      {"a header with text after it", "parameter fun_data_(*,fun_s_,*) / 'data'\n" + curve + "/;\n",
       true},
      {"a comment region inside a block",
       DataBlock("1.0.X 0\n$ontext\n" + stopping + "/;\n$offtext\n1.1.X 1\n1.0.F 5\n1.1.F 7\n"),
       true},
      {"a block inside a comment region", "$onText\n" + DataBlock(stopping) + "$offText\n" +
                                              DataBlock(curve),
       true},
      {"comment keywords in upper case and with text after them",
       DataBlock("$ONTEXT the old data\n" + stopping + "$OFFTEXT\n" + curve), true},
      {"a comment region to the end of the file",
       DataBlock(curve) + "$ontext\n" + DataBlock(stopping), true},
      {"keywords that only begin like the comment keywords",
       DataBlock("$ontexts\n" + curve + "$offtext\n"), true},
      {"a record code is its first character",
       DataBlock("1.0.Xtra 0\n1.1.XY 1\n1.0.F. 5\n1.1.Fx 7\n"), true},
  };
  for (const Case& c : cases) {
    Load load({"1"}, c.data);
    ASSERT_EQ(load.run(), "") << c.what;
    // An empty fatal line is not enough for the refused headers. The function must also be absent,
    // which shows that the block was passed over.
    ASSERT_EQ(FunctionExists(Registry(), 1), c.loads) << c.what;
    // A function without records has no knot arrays to look into, so the checks below apply only
    // to the cases that load.
    if (!c.loads) continue;
    EXPECT_EQ(Registry().XKnots[1]->count, 2) << c.what;
    EXPECT_EQ(Registry().XKnots[1]->at(2), 1.0) << c.what;
    EXPECT_EQ(Registry().FValues[1]->at(2), 7.0) << c.what;
  }
}

TEST(DataFile, RecordsOutsideBlocksAndDollarLinesAreIgnored) {
  // The curve is spread over two blocks, with 1.1.X in the first and the other three records in
  // the second, so blocks have to add to each other. Inside a block, "$offlisting", the empty line
  // and the line of blanks are passed over without ending it.
  const std::string data = "* a comment\n9.0.X 1\n" + DataBlock("$offlisting\n1.1.X 2\n") +
                           "set s / a, b /;\n" +
                           DataBlock("1.0.X 1\n\n   \n1.1.F 20\n1.0.F 10\n");
  Load load({"1"}, data);
  ASSERT_EQ(load.run(), "");
  const FunctionRegistry& r = Registry();
  // Index 1 came before index 0: positions follow the indexes.
  EXPECT_EQ(r.XKnots[1]->count, 2);
  // Positions in a knot array count from 1 while record indexes count from 0, so index 0 is at(1)
  // and index 1 is at(2).
  EXPECT_EQ(r.XKnots[1]->at(1), 1.0);
  EXPECT_EQ(r.XKnots[1]->at(2), 2.0);
  // The F records also came in reverse order, 20 for index 1 before 10 for index 0, and are sorted
  // into place in the same way.
  EXPECT_EQ(r.FValues[1]->at(1), 10.0);
}

TEST(DataFile, UndeclaredFunctionsAreSkipped) {
  Load load({"2"}, DataBlock(Parabola));
  ASSERT_EQ(load.run(), "");
  // Function 2 is declared but has no records, and function 1 has records but is not declared.
  // Neither counts, so the count covers functions that have both.
  EXPECT_EQ(Registry().FunctionCount, 0);
  EXPECT_FALSE(FunctionExists(Registry(), 1));
}

TEST(DataFile, TheLastKnotIndexIsAccepted) {
  // 1024 knots carry the indexes 0 to 1023, so this is the fullest array allowed. The fatal cases
  // below show that index 1024 stops the run.
  std::vector<double> x(1024), f(1024);
  for (int i = 0; i < 1024; ++i) x[i] = i, f[i] = i % 7;
  Load load({"1"}, DataBlock(Records(1, 'X', x) + Records(1, 'F', f)));
  ASSERT_EQ(load.run(), "");
  EXPECT_EQ(Registry().XKnots[1]->count, 1024);
}

TEST(DataFile, ValuesBelowTheSmallestDoubleReadAsZero) {
  // The smallest positive double is about 4.9e-324, and -2e-324 is less than half of that, so it
  // rounds to zero and keeps its sign. The last exponent is too long for any integer type and must
  // still read as a tiny value, not as an error. Too large a value, in contrast, stops the run.
  Load load({"1"}, DataBlock("1.0.X 0\n1.1.X 1\n1.2.X 2\n1.3.X 3\n"
                             "1.0.F 1e-400\n1.1.F -2e-324\n1.2.F 1e-310\n"
                             "1.3.F 0.5e-99999999999999999999\n"));
  ASSERT_EQ(load.run(), "");
  const KnotArray& f = *Registry().FValues[1];
  EXPECT_EQ(f.at(1), 0.0);
  // 0.0 and -0.0 compare equal, so the sign has to be tested separately.
  EXPECT_FALSE(std::signbit(f.at(1)));
  EXPECT_EQ(f.at(2), 0.0);
  EXPECT_TRUE(std::signbit(f.at(2)));
  EXPECT_EQ(f.at(3), 1e-310);  // subnormal, but not zero
  EXPECT_EQ(f.at(4), 0.0);
}

struct FatalCase {
  const char* what;
  std::vector<std::string> rows;
  std::string records;
  std::string line;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// FatalCase. Without it, a failing case is shown as a dump of bytes.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.what; }

// Gives n values in steps of 1 from start, so Range(3, 1) is 1, 2, 3. Range(0) is empty.
std::vector<double> Range(int n, double start = 0) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = start + i;
  return v;
}

// The fixture holds nothing. It exists so that two lists of cases can share one test body: one for
// faults found while reading records, one for faults found while preparing functions.
class FatalLoad : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalLoad, StopsWithItsLine) {
  const FatalCase& c = GetParam();
  Load load(c.rows, DataBlock(c.records));
  EXPECT_EQ(load.run(), c.line) << c.what;
}

// The case adds the line number and the rest. Only faults tied to one record start this way;
// limits and faults of a whole function have messages without a line.
const std::string In = "[TESK] File 'data.gms' line ";
const std::string Par = "[TESK] File '$teskfun.par' line ";

// The checks run in a fixed order, and each case reaches just one of them. 99999 fails as a 16-bit
// integer, 65 fits but exceeds the maximum even when undeclared, and 0 and -3 are outside the
// range. For the index left out, F has 0, 2 and 3, so the first gap is 1, and the line named is
// that of the record with index 3, not the last line read. The largest double is about
// 1.7976931348623157e308, and the value ending in 159 is already too far above it to round back.
INSTANTIATE_TEST_SUITE_P(
    DataFile, FatalLoad,
    testing::Values(
        FatalCase{"function above 64, undeclared", {"1"}, "65.0.X 1\n",
                  "[TESK] Maximum number of functions is 64."},
        FatalCase{"knot index 1024", {"1"}, "1.1024.X 1\n",
                  "[TESK] Maximum number of knots is 1024."},
        FatalCase{"value index 1024", {"1"}, "1.1024.F 1\n",
                  "[TESK] Maximum number of knots is 1024."},
        FatalCase{"y knot index 1024", {"1"}, "1.1024.Y 1\n",
                  "[TESK] Maximum number of knots is 1024."},
        FatalCase{"lower-case code", {"1"}, "1.0.x 1\n",
                  "[TESK] Oops, invalid record code 'x' found in input file."},
        FatalCase{"bad function number", {"1"}, "a.0.X 1\n",
                  In + "2: function number 'a' is not a 16-bit integer."},
        FatalCase{"function number 0", {"1"}, "0.0.X 1\n",
                  In + "2: function number 0 is outside 1..64."},
        FatalCase{"negative function number", {"1"}, "-3.0.X 1\n",
                  In + "2: function number -3 is outside 1..64."},
        FatalCase{"function number beyond 16 bits", {"1"}, "99999.0.X 1\n",
                  In + "2: function number '99999' is not a 16-bit integer."},
        FatalCase{"bad index", {"1"}, "1.a.X 1\n", In + "2: index 'a' is not a 16-bit integer."},
        FatalCase{"index beyond 16 bits", {"1"}, "1.40000.X 1\n",
                  In + "2: index '40000' is not a 16-bit integer."},
        FatalCase{"negative index", {"1"}, "1.-1.X 1\n", In + "2: index -1 is negative."},
        FatalCase{"no points", {"1"}, "1 0 X 1\n",
                  In + "2: '1 0 X 1' is not a record fun.index.code value."},
        FatalCase{"no blank before the value", {"1"}, "1.0.X\n",
                  In + "2: '1.0.X' is not a record fun.index.code value."},
        FatalCase{"special value", {"1"}, "1.0.X EPS\n", In + "2: value 'EPS' is not a number."},
        FatalCase{"value with trailing text", {"1"}, "1.0.X 1.5,\n",
                  In + "2: value '1.5,' is not a number."},
        FatalCase{"value without digits", {"1"}, "1.0.X .e5\n",
                  In + "2: value '.e5' is not a number."},
        FatalCase{"value beyond a double", {"1"}, "1.0.X 1e999\n",
                  In + "2: value '1e999' is not a number."},
        FatalCase{"value just beyond the largest double", {"1"}, "1.0.X -1.7976931348623159e308\n",
                  In + "2: value '-1.7976931348623159e308' is not a number."},
        FatalCase{"an index twice", {"1"}, "1.0.X 1\n1.1.X 2\n1.0.X 3\n",
                  In + "4: X index 0 of function 1 is given twice."},
        FatalCase{"an index left out", {"1"}, "1.0.F 1\n1.2.F 2\n1.3.F 5\n1.1.X 0\n",
                  In + "4: function 1 has F index 3 but no F record of index 1."},
        FatalCase{"E record without a grid file", {"1"}, "1.0.E 2\n",
                  In + "2: function 1 has no grid file name in '$teskfun.par'."},
        FatalCase{"E after F records", {"", "", "", "", "", "1"}, "1.0.F 1\n1.0.E 2\n",
                  In + "3: function 1 has F, X or Y records, so it takes no E record."}));

TEST(ParameterFile, BadRowsStop) {
  // Each row becomes the first row of the file. A single blank separates numbers, so the two
  // blanks in "1  2" enclose an empty number, which is reported as '' and not skipped.
  struct Case {
    std::string row, line;
  } cases[] = {
      {"1 x", Par + "2: function number 'x' is not a 16-bit integer."},
      {"1  2", Par + "2: function number '' is not a 16-bit integer."},
      {"65", Par + "2: function number 65 is outside 1..64."},
      {"0", Par + "2: function number 0 is outside 1..64."},
      {"-2", Par + "2: function number -2 is outside 1..64."},
  };
  for (const Case& c : cases) {
    Load load({c.row}, DataBlock(""));
    EXPECT_EQ(load.run(), c.line) << c.row;
  }
}

TEST(Coldstart, MissingFilesStop) {
  // The parameter file is opened first, so an empty directory stops there. The second directory
  // has only that file, and the message repeats the data file name it gives.
  TempDir empty;
  EXPECT_EQ(ColdstartIn(empty.path()), "[TESK] File '$teskfun.par' not found.");
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("nope.gms", {"1"}));
  EXPECT_EQ(ColdstartIn(dir.path()), "[TESK] File 'nope.gms' not found.");
}

TEST(EchoText, CutAtSixtyFourBytesWithControlBytesEscaped) {
  // Exactly 64 bytes pass unchanged, and a 65th turns into "...". Bytes 00 to 1F and 7F are
  // escaped, while 80 and above pass through, so UTF-8 names stay readable. An escaped CR or LF
  // cannot break a message into two lines. The string that begins with a zero byte needs its
  // length of 6 given, since it would otherwise end at once.
  struct Case {
    std::string piece, text;
  } cases[] = {
      {"data.gms", "data.gms"},
      {"", ""},
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'a'), std::string(64, 'a') + "..."},
      {std::string(100000, 'a'), std::string(64, 'a') + "..."},
      {"a\r[TESK] forged\nb", "a\\x0D[TESK] forged\\x0Ab"},
      {std::string("\0\x1f\x7f\x80 ~", 6), "\\x00\\x1F\\x7F\x80 ~"},
      {"donn\xc3\xa9" "es", "donn\xc3\xa9" "es"},
      // Cut first, then escaped: the 64 bytes shown are the first 64 of the input.
      {std::string(70, '\x1b'), [] {
         // The limit counts input bytes, not output characters: 64 escape bytes become 64 * 4 =
         // 256 characters, and then the dots follow.
         std::string t;
         for (int i = 0; i < 64; ++i) t += "\\x1B";
         return t + "...";
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(EchoText(c.piece), c.text);
}

TEST(FormatReal, TwentyThreeCharacters) {
  // The width is 23 for these values: a sign or blank, one digit, the point, 14 decimals, E, the
  // exponent sign and four exponent digits, or 1 + 1 + 1 + 14 + 1 + 1 + 4. Negative zero keeps its
  // minus sign.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1.5, " 1.50000000000000E+0000"},   {0.5, " 5.00000000000000E-0001"},
               {-3, "-3.00000000000000E+0000"},    {0, " 0.00000000000000E+0000"},
               {1e-300, " 1.00000000000000E-0300"}, {123456.789, " 1.23456789000000E+0005"},
               {-0.0, "-0.00000000000000E+0000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FormatReal(c.v), c.text);
    EXPECT_EQ(FormatReal(c.v).size(), 23u);
  }
}

// An ascent fault names the knot before the one that fails to rise: 1, 3, 2 reports 3. The message
// has one blank after the equals sign and FormatReal adds its own for a positive number, hence two
// blanks there and one before a minus. Size limits come before other checks: the 40 x 30 grid
// stops at 1200 nodes although it has only one F value, and the 33 x 4 grid although its knots do
// not ascend. Among the duplicate nodes, index 10 repeats the point (1, 1) of index 5.
INSTANTIATE_TEST_SUITE_P(
    PrepareFunctions, FatalLoad,
    testing::Values(
        FatalCase{"x knots 1, 3, 2", {"1"}, "1.0.X 1\n1.1.X 3\n1.2.X 2\n" + Records(1, 'F', {1, 2, 3}),
                  "[TESK] X-knots are not stricly ascending for function 1 at X=  "
                  "3.00000000000000E+0000"},
        FatalCase{"equal knots", {"1"}, Records(1, 'X', {0, 0.5, 0.5}) + Records(1, 'F', {1, 2, 3}),
                  "[TESK] X-knots are not stricly ascending for function 1 at X=  "
                  "5.00000000000000E-0001"},
        FatalCase{"negative knot in the message", {"1"},
                  Records(1, 'X', {-2, -1.5, -1.5}) + Records(1, 'F', {1, 2, 3}),
                  "[TESK] X-knots are not stricly ascending for function 1 at X= "
                  "-1.50000000000000E+0000"},
        FatalCase{"gridded y knots", {"", "1"},
                  Records(1, 'X', {0, 1}) + Records(1, 'Y', {0, 2, 1}) +
                      Records(1, 'F', {1, 2, 3, 4, 5, 6}),
                  "[TESK] Y-knots are not stricly ascending for function 1 at Y=  "
                  "2.00000000000000E+0000"},
        FatalCase{"fewer F values than knots", {"1"},
                  Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {1, 2}),
                  "[TESK] Function 1 has 3 X knots but only 2 F values."},
        FatalCase{"F values without knots", {"", "", "1"}, Records(1, 'F', {1, 2}),
                  "[TESK] Function 1 has F values but no X knots."},
        FatalCase{"grid not filled", {"", "1"},
                  Records(1, 'X', {0, 1, 2}) + Records(1, 'Y', {0, 1}) +
                      Records(1, 'F', {1, 2, 3, 4, 5}),
                  "[TESK] Function 1 has 5 F values for a 3 x 2 grid of 6 nodes."},
        FatalCase{"grid above 1024 nodes", {"", "1"},
                  Records(1, 'X', Range(40)) + Records(1, 'Y', Range(30)) + Records(1, 'F', {1}),
                  "[TESK] Function 1 has a 40 x 30 grid of 1200 nodes; at most 1024 are "
                  "allowed."},
        FatalCase{"grid without x knots", {"", "1"}, Records(1, 'Y', {0, 1}) + Records(1, 'F', {1, 2}),
                  "[TESK] Function 1 has Y knots but no X knots."},
        FatalCase{"scattered, 9 points", {"1"},
                  Records(1, 'X', {0, 1, 2, 3, 4, 5, 6, 7, 8}) +
                      Records(1, 'Y', {0, 1, 2, 3, 4, 5, 6, 7, 8}) +
                      Records(1, 'F', {0, 1, 2, 3, 4, 5, 6, 7, 8}),
                  "[TESK] Minimum number of knots is 10 for XY-scattered data."},
        FatalCase{"scattered, fewer y than x", {"1"},
                  Records(1, 'X', std::vector<double>(12, 1)) +
                      Records(1, 'Y', std::vector<double>(11, 1)) +
                      Records(1, 'F', std::vector<double>(12, 1)),
                  "[TESK] Function 1 has 12 X knots but 11 Y knots and 12 F values."},
        FatalCase{"scattered, duplicate nodes", {"1"},
                  Records(1, 'X', {0, 1, 2, 3, 0, 1, 2, 3, 0, 1.5}) +
                      Records(1, 'Y', {0, 0, 0, 0, 1, 1, 1, 1, 2, 0}) + Records(1, 'F', Range(10)) +
                      "1.10.X 1\n1.10.Y 1\n1.10.F 0\n",
                  "[TESK] Interpolation with XY-scattered data failed during initialization. "
                  "Duplicate nodes were encountered."},
        FatalCase{"scattered, collinear nodes", {"1"},
                  Records(1, 'X', Range(10)) + Records(1, 'Y', Range(10, 5)) +
                      Records(1, 'F', Range(10)),
                  "[TESK] Interpolation with XY-scattered data failed during initialization. "
                  "All nodes are collinear."},
        FatalCase{"scattered, nodes on one vertical line", {"1"},
                  Records(1, 'X', std::vector<double>(10, 2)) + Records(1, 'Y', Range(10)) +
                      Records(1, 'F', Range(10)),
                  "[TESK] Interpolation with XY-scattered data failed during initialization. "
                  "All nodes are collinear."},
        FatalCase{"33 x 4 monotone grid, before the knot check", {"", "", "", "1"},
                  Records(1, 'X', std::vector<double>(33, 0)) +
                      Records(1, 'Y', {3, 2, 1, 0}) + Records(1, 'F', {1}),
                  "[TESK] Maximum number of knots is 32 along X- and 32 along Y-axes."}));

TEST(PrepareFunctions, TheFirstFittingCaseWins) {
  // Function 1 has y knots and 3 x 3 = 9 values, so it can only be set up as a grid: scattered
  // data would need at least 10 points and as many values as knots.
  const std::string grid =
      Records(1, 'X', {0, 1, 2}) + Records(1, 'Y', {0, 1, 2}) +
      Records(1, 'F', {0, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::string curve = Records(2, 'X', {0, 1, 2, 3}) + Records(2, 'F', {0, 1, 2, 4});
  // When a function stands in several rows, the earliest kind that fits its data is used. Function
  // 1 is gridded even if row 1 names it too. Function 2 is a curve, so row 2 does not fit it, and
  // row 1 wins over row 3. Only when row 3 is its sole row does it become MonotoneHermite.
  struct Case {
    std::vector<std::string> rows;
    Prepared one, two;
  } cases[] = {
      {{"1 2", "1 2"}, Prepared::GriddedSpline, Prepared::Spline},
      {{"2", "1", "2"}, Prepared::GriddedSpline, Prepared::Spline},
      {{"", "1", "2"}, Prepared::GriddedSpline, Prepared::MonotoneHermite},
  };
  for (const Case& c : cases) {
    Load load(c.rows, DataBlock(grid + curve));
    ASSERT_EQ(load.printed(), "");
    EXPECT_EQ(FunctionPreparedAs(Registry(), 1), c.one);
    EXPECT_EQ(FunctionPreparedAs(Registry(), 2), c.two);
  }
}

TEST(PrepareFunctions, NoFittingCaseIsReportedAndTheColdstartGoesOn) {
  const std::string grid =
      Records(1, 'X', {0, 1}) + Records(1, 'Y', {0, 1}) + Records(1, 'F', {0, 1, 2, 3});
  const std::string curve = Records(2, 'X', {0, 1, 2}) + Records(2, 'F', {0, 1, 4});
  // A two-dimensional function in row 3 only, a one-dimensional one in row 2.
  Load load({"", "2", "1"}, DataBlock(grid + curve));
  // Both messages appear, in order of function number, so the first misfit does not keep the
  // second function from being looked at. No fatal line follows them.
  EXPECT_EQ(load.printed(),
            "Oops, unknown format detected for iFun = 1.\r\n"
            "Oops, unknown format detected for iFun = 2.\r\n");
  EXPECT_EQ(FunctionPreparedAs(Registry(), 1), Prepared::Nothing);
  // The data stay in the registry even though nothing was prepared. Existing and being ready for
  // evaluation are separate states.
  EXPECT_TRUE(FunctionExists(Registry(), 1));
}

TEST(PrepareFunctions, TenScatteredPointsAreSetUp) {
  std::vector<double> x, y, f;
  // The points form a 4-wide lattice that is shifted a little more at every step, so no two
  // coincide and they are not all on one line. For k = 3, x is 3 + 0.3, y is 0 + 0.45 and f is
  // about 6.15. Ten points are the fewest accepted; nine stop the run.
  for (int k = 0; k < 10; ++k) {
    x.push_back(k % 4 + 0.1 * k);
    y.push_back(k / 4 + 0.05 * k * k);
    f.push_back(2 * x.back() - y.back());
  }
  Load load({"1"}, DataBlock(Records(1, 'X', x) + Records(1, 'Y', y) + Records(1, 'F', f)));
  ASSERT_EQ(load.printed(), "");
  EXPECT_EQ(FunctionPreparedAs(Registry(), 1), Prepared::Scattered);
  EXPECT_EQ(Registry().Shepard[1]->GridSide, 1);
  Derivatives<2> out;
  const double point[] = {x[3], y[3]};
  EvaluateScattered(Registry(), 1, point, out);
  // The point is a node itself, so its stored value must come back exactly, without a tolerance.
  EXPECT_EQ(out.value, f[3]);
}

TEST(PrepareFunctions, NothingWithoutFunctions) {
  // A declared function without records is passed over silently. The "unknown format" message is
  // only for functions that have data.
  Load load({"1"}, DataBlock(""));
  EXPECT_EQ(load.printed(), "");
}

// Grid files ----------------------------------------------------------------

// The bytes of a "Grid" file: axes in file order, then the node arrays; the
// bytes of the type, dimension and count records after their number are set
// to unused.
std::string GridFile(int d, const std::vector<std::vector<double>>& axes,
                     const std::vector<std::vector<double>>& arrays, uint8_t type = 0,
                     char unused = 0) {
  // Every record is 8 bytes long. This overwrites the bytes from the given position to the end, so
  // a type record keeps its first byte and a count record its first two.
  auto fill = [unused](std::string record, size_t from) {
    record.replace(from, 8 - from, 8 - from, unused);
    return record;
  };
  // Two header records come first, the type and then the number of arguments. The number is taken
  // as given and not compared with the axes, which lets a case build a file that contradicts
  // itself.
  std::string bytes = fill(TypeRecord(type), 1) + fill(CountRecord(static_cast<uint16_t>(d)), 2);
  for (const auto& list : {axes, arrays})
    for (const auto& values : list) {
      // Each axis or array is its count followed by its values. An empty list gives just a count
      // record of 0, as the cases for an axis without knots and for empty node arrays need.
      bytes += fill(CountRecord(static_cast<uint16_t>(values.size())), 2);
      for (double v : values) bytes += ValueRecord(v);
    }
  return bytes;
}

// Loads function 1 from a grid file. It is the only function in row 6, so the single file name
// belongs to it, and by default its E record expects two arguments.
struct GridLoad : Load {
  explicit GridLoad(const std::string& bytes, const std::string& records = "1.0.E 2\n")
      : Load({"", "", "", "", "", "1"}, DataBlock(records), {"g.bin"}) {
    // The base has already created the directory and its two text files, and no coldstart has run
    // yet, so the grid file is in place in time.
    dir.write("g.bin", bytes);
  }
};

TEST(GridFile, TwoArgumentGridLoads) {
  // The axes are 1, 2, 3 and 0, 1, 2, 3, which makes 12 nodes. A function of two arguments has
  // four node arrays, and each starts one higher than the one before, so a mix-up between arrays
  // shows in the values.
  const std::vector<std::vector<double>> axes = {Range(3, 1), Range(4)};
  const std::vector<std::vector<double>> arrays = {Range(12), Range(12, 1), Range(12, 2),
                                                   Range(12, 3)};
  // Neither the unused bytes of the records nor bytes after the last node
  // array are read.
  const std::string files[] = {GridFile(2, axes, arrays), GridFile(2, axes, arrays, 0, '\xff'),
                               GridFile(2, axes, arrays) + "trailing bytes",
                               GridFile(2, axes, arrays, 0, '\x5a') + std::string(8, '\xff')};
  for (const std::string& bytes : files) {
    GridLoad load(bytes);
    ASSERT_EQ(load.run(), "");
    const FunctionRegistry& r = Registry();
    EXPECT_EQ(r.XKnots[1]->count, 3);
    EXPECT_EQ(r.XKnots[1]->at(3), 3.0);
    EXPECT_EQ(r.YKnots[1]->count, 4);
    EXPECT_FALSE(r.ZKnots[1]);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(r.NodeData[k][1]->count, 12);
      // Array k runs from k to k + 11, so its twelfth value is 11 + k.
      EXPECT_EQ(r.NodeData[k][1]->get(12), 11.0 + k);
    }
    EXPECT_EQ(FunctionDimension(Registry(), 1), 2);
    EXPECT_TRUE(FunctionExists(Registry(), 1));
    EXPECT_EQ(FunctionPreparedAs(r, 1), Prepared::GridFile);
  }
}

TEST(GridFile, FourArgumentsReadTheWAxisFirst) {
  // Four arguments take eleven node arrays, each with 2 * 3 * 2 * 2 = 24 values.
  std::vector<std::vector<double>> arrays(11, Range(2 * 3 * 2 * 2));
  GridLoad load(GridFile(4, {Range(2, 10), Range(3), Range(2), Range(2)}, arrays), "1.0.E 4\n");
  ASSERT_EQ(load.run(), "");
  const FunctionRegistry& r = Registry();
  // The first axis in the file holds 10 and 11 and must land in WKnots. The axis with three knots
  // comes second and is x, so taking x first would swap both counts.
  EXPECT_EQ(r.WKnots[1]->count, 2);
  EXPECT_EQ(r.WKnots[1]->at(1), 10.0);
  EXPECT_EQ(r.XKnots[1]->count, 3);
  EXPECT_EQ(r.NodeData[10][1]->count, 24);
  EXPECT_EQ(FunctionDimension(Registry(), 1), 4);
}

TEST(GridFile, NodeDataAcrossBlocks) {
  // Each value is its position minus one, so a value put into the wrong block or at the wrong
  // offset shows up as a wrong number. The 50 x 50 grid needs 2500 values, which spread over three
  // blocks.
  std::vector<std::vector<double>> arrays(4, Range(2500));
  GridLoad load(GridFile(2, {Range(50), Range(50)}, arrays));
  ASSERT_EQ(load.run(), "");
  const BlockVector& f = *Registry().NodeData[0][1];
  EXPECT_EQ(f.blockCount(), 3);
  EXPECT_EQ(f.get(2049), 2048.0);
  EXPECT_EQ(f.get(2500), 2499.0);
}

TEST(GridFile, AnEmptyValueArrayLeavesTheFunctionWithoutData) {
  // The four counts are 0 although the grid has 4 nodes. This is accepted, and the function just
  // does not exist, whereas a count that is neither 0 nor the node count stops the run.
  GridLoad load(GridFile(2, {Range(2), Range(2)}, {{}, {}, {}, {}}));
  ASSERT_EQ(load.run(), "");
  EXPECT_FALSE(FunctionExists(Registry(), 1));
}

TEST(GridFile, FaultsStopWithTheirLine) {
  const std::string file = "[TESK] File 'g.bin' ";
  // Four arrays of 6 values match the 2 x 3 grid of most cases here. Cases that stop before the
  // node data pass no arrays at all.
  const auto good4 = std::vector<std::vector<double>>(4, Range(6));
  // Node arrays are numbered from 0 in the messages, knots and values from 1. In the 2 x 3 file,
  // type, dimension, x count, two x knots and y count are 6 records, so a cut 3 bytes later falls
  // in y knot 1, and the broken record is not counted. Three y knots, then the count and 6 values
  // of array 0, then the count of array 1 make 17, so the next record is value 1 of array 1.
  struct Case {
    const char* what;
    std::string bytes, records, line;
  } cases[] = {
      {"wrong dimension", GridFile(2, {Range(2), Range(3)}, good4), "1.0.E 3\n",
       file + "features a 2-argument function whereas 3 are expected."},
      {"time grid", GridFile(5, {}, {}, 1), "1.0.E 2\n",
       file + "features a TimeGrid-type function whereas Grid is expected."},
      {"unknown type code", GridFile(2, {}, {}, 7), "1.0.E 2\n",
       file + "has grid type code 7; the codes are 0 (Grid) and 1 (TimeGrid)."},
      {"five arguments", GridFile(5, {}, {}), "1.0.E 5\n",
       file + "features a 5-argument function; grid files have 2, 3 or 4 arguments."},
      {"empty file", "", "1.0.E 2\n", file + "ends after 0 records, before its type record."},
      {"cut in a knot", GridFile(2, {Range(2), Range(3)}, good4).substr(0, 8 * 6 + 3),
       "1.0.E 2\n", file + "ends after 6 records, before y knot 1 of 3."},
      {"cut in the node data", GridFile(2, {Range(2), Range(3)}, good4).substr(0, 8 * 17),
       "1.0.E 2\n", file + "ends after 17 records, before value 1 of node array 1."},
      {"axis without knots", GridFile(2, {{}, Range(3)}, good4), "1.0.E 2\n",
       file + "has 0 x knots; an axis has 1 to 1024."},
      {"axis above 1024 knots", GridFile(2, {Range(1025), Range(3)}, good4), "1.0.E 2\n",
       file + "has 1025 x knots; an axis has 1 to 1024."},
      {"node count", GridFile(2, {Range(2), Range(3)}, {Range(6), Range(6), Range(5), Range(6)}),
       "1.0.E 2\n", file + "has 5 values in node array 2 for a grid of 6 nodes."},
      {"more than 65535 nodes",
       GridFile(4, {Range(16), Range(16), Range(16), Range(16)}, {}), "1.0.E 4\n",
       file + "has a grid of 65536 nodes; at most 65535 are allowed."},
      {"read twice", GridFile(2, {Range(2), Range(3)}, good4), "1.0.E 2\n1.1.E 2\n",
       "[TESK] External data for function 1 already red."},
      {"E value out of range", GridFile(2, {Range(2), Range(3)}, good4), "1.0.E -4\n",
       In + "2: E value -4 is not a number of arguments."},
      // The E value is rounded half to even.
      {"E value 2.5", GridFile(3, {Range(2), Range(3), Range(2)}, {}), "1.0.E 2.5\n",
       file + "features a 3-argument function whereas 2 are expected."},
      {"E value 3.5", GridFile(2, {Range(2), Range(3)}, good4), "1.0.E 3.5\n",
       file + "features a 2-argument function whereas 4 are expected."},
      // Every axis strictly ascends, checked as it is read.
      {"descending x knots", GridFile(2, {{0, 2, 1}, Range(3)}, good4), "1.0.E 2\n",
       file + "has x knots that are not strictly ascending after x=  2.00000000000000E+0000."},
      {"repeated y knots", GridFile(2, {Range(2), {-1, -0.5, -0.5}}, good4), "1.0.E 2\n",
       file + "has y knots that are not strictly ascending after y= -5.00000000000000E-0001."},
      {"z knots, before the node count", GridFile(3, {Range(2), Range(2), {0, 1, 2, 3, 1}}, {}),
       "1.0.E 3\n",
       file + "has z knots that are not strictly ascending after z=  3.00000000000000E+0000."},
      {"w knots", GridFile(4, {{5, 4}, Range(2), Range(2), Range(2)}, {}), "1.0.E 4\n",
       file + "has w knots that are not strictly ascending after w=  5.00000000000000E+0000."},
      {"grid file and F records", GridFile(2, {Range(2), Range(3)}, good4), "1.0.E 2\n1.0.F 1\n",
       In + "3: function 1 has an E record, so it takes no F records."},
  };
  for (const Case& c : cases) {
    GridLoad load(c.bytes, c.records);
    EXPECT_EQ(load.run(), c.line) << c.what;
  }
  // GridLoad always writes its grid file, so the missing one needs a plain Load.
  Load missing({"", "", "", "", "", "1"}, DataBlock("1.0.E 2\n"), {"absent.bin"});
  EXPECT_EQ(missing.run(), "[TESK] File 'absent.bin' not found.");
}

// Function statistics -------------------------------------------------------

TEST(FunctionStatistic, TasksPickTheirArray) {
  // There are 10 * 15 * 16 = 2400 nodes with values from -700 to 1699. The two planted extremes
  // are found only by a search through all blocks, not just the first.
  std::vector<double> values = Range(2400, -700);
  values[1200] = 5000;   // the largest value sits in the second block,
  values[2100] = -9000;  // the smallest in the third
  const std::vector<std::vector<double>> arrays(7, values);
  TempDir dir;
  dir.write("$teskfun.par",
            ParameterFile("data.gms", {"1", "", "", "", "", "2"}, {"g.bin"}));
  dir.write("data.gms", DataBlock(Records(1, 'X', {-1, 0, 3}) + Records(1, 'F', {4, -2, 9}) +
                                  "2.0.E 3\n"));
  dir.write("g.bin", GridFile(3, {Range(10, 1), Range(15, -3), Range(16, 0.5)}, arrays));
  ASSERT_EQ(ColdstartIn(dir.path()), "");
  // The sign picks the end, negative for the smallest and positive for the largest, and the size
  // picks the array: 1 the values, 2 the z knots, 3 the y knots, 4 the x knots. So task -3 on
  // function 2 gives its first y knot, -3, and task 4 its last x knot, 10. An axis the function
  // lacks gives 0, as do functions without data and the number 0.
  struct Case {
    int n;
    double task, result;
  } cases[] = {{1, -4, -1}, {1, 4, 3},     {1, -1, -2},  {1, 1, 9},      {1, -2, 0},
               {1, 3, 0},   {2, -1, -9000}, {2, 1, 5000}, {2, -4, 1},    {2, 4, 10},
               {2, -3, -3}, {2, 3, 11},     {2, -2, 0.5}, {2, 2, 15.5},  {2, 5, 0},
               {3, 1, 0},   {0, 1, 0},     {64, -4, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FunctionStatistic(Registry(), c.n, c.task), c.result) << c.n << " " << c.task;
}

TEST(FunctionStatistic, TasksAreTheRoundedNumbersUpToFive) {
  for (double task : {-5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0})
    EXPECT_TRUE(KnownTask(task)) << task;
  // Zero of either sign is no task, and neither are NaN, the infinities and numbers far beyond the
  // range of an int. They must be refused without being converted to an integer first, as C++
  // leaves such a conversion undefined.
  for (double task : {0.0, -0.0, 6.0, -6.0, 1e10, double(NAN), double(INFINITY),
                      -double(INFINITY)})
    EXPECT_FALSE(KnownTask(task)) << task;
}

}  // namespace
