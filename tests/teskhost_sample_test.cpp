// teskhost sample: a function's knot box as CSV, every row the call the
// module answers for that point; and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_files.h"
#include "support.h"

using namespace tesk;

namespace {

// Set by the build. The tests that use it read the example functions stored there, so the rows and
// corner points expected below depend on that data.
const std::string Examples = TESK_EXAMPLES_DIR;

// Empty parts between two separators are kept, but nothing is added after a final separator:
// "a,,b," gives "a", "" and "b". A text that ends in a line end therefore yields no extra row.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0, end;
  while ((end = text.find(separator, start)) != std::string::npos) {
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// Every row of the sample is what eval --csv gives for the same call: the
// value, the gradient and the upper triangle of the Hessian.
TEST(Sample, RowsAreTheCallsOfEvalOnTheWidenedBox) {
  struct Case {
    std::string function, name, header, first, last;
    size_t rows;
  } cases[] = {
      {"2", "PCSXYG", "x,y,f,fx,fy,fxx,fxy,fyy", "-0.75,-0.5", "3.75,2.5", 16},
      {"8", "PCSXYZG", "x,y,z,f,fx,fy,fz,fxx,fxy,fxz,fyy,fyz,fzz", "-0.5,-0.75,-1.5", "2.5,3.75,1.5",
       64},
  };
  for (const Case& c : cases) {
    // Four points per axis give 4 * 4 = 16 rows for function 2 and 4 * 4 * 4 = 64 for function 8.
    // The header adds one.
    const ProcessResult sample =
        RunHost({"sample", "--dir", Examples, c.function, "--points", "4", "--margin", "0.25"});
    ASSERT_EQ(sample.status, 0) << sample.err;
    EXPECT_EQ(sample.err, "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n")
        << "the library's lines go to standard error";
    const std::vector<std::string> rows = Split(sample.out, '\n');
    ASSERT_EQ(rows.size(), c.rows + 1);
    EXPECT_EQ(rows[0], c.header);
    // With a start position of 0, rfind can match at the beginning alone, so this is a prefix
    // test. The added comma stops -0.5 from matching a cell such as -0.55.
    EXPECT_EQ(rows[1].rfind(c.first + ",", 0), 0u) << rows[1];
    EXPECT_EQ(rows.back().rfind(c.last + ",", 0), 0u) << rows.back();

    // The header width tells the dimension: 2 + 1 + 2 + 3 = 8 columns for two arguments, 3 + 1 + 3
    // + 6 = 13 for three.
    const size_t d = Split(c.header, ',').size() == 8 ? 2 : 3;
    std::string calls;
    // The calls are built from the printed coordinates, for example "PCSXYG(-0.75, -0.5, 2)".
    // Coordinates printed with too few digits would make eval work at another point.
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> cells = Split(rows[i], ',');
      calls += c.name + "(";
      for (size_t a = 0; a < d; ++a) calls += cells[a] + ", ";
      calls += c.function + ")\n";
    }
    // Both outputs begin with a header and keep the order of the points, so row i of the sample
    // belongs to answer i.
    const ProcessResult eval = RunHost({"eval", "--csv", "--dir", Examples}, calls);
    ASSERT_EQ(eval.status, 0) << eval.err;
    const std::vector<std::string> answers = Split(eval.out, '\n');
    ASSERT_EQ(answers.size(), rows.size());
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::vector<std::string> cells = Split(rows[i], ','), answer = Split(answers[i], ',');
      // eval: "call" (quoted, so split at its commas), return, f, g1..g4, h11..h44.
      const size_t f = d + 2;
      ASSERT_EQ(answer[f - 1], "0") << answers[i];
      std::vector<std::string> expected = {answer[f]};
      for (size_t a = 0; a < d; ++a) expected.push_back(answer[f + 1 + a]);
      const size_t h = f + 5;  // h11
      // Offsets from h11 in eval's ten columns, h11 h12 h13 h14 h22 h23 h24 h33 h34 h44. Two
      // arguments need h11, h12 and h22, at 0, 1 and 4.
      const size_t upper[2][6] = {{0, 1, 4}, {0, 1, 2, 4, 5, 7}};
      for (size_t k = 0; k < d * (d + 1) / 2; ++k) expected.push_back(answer[h + upper[d - 2][k]]);
      // The cells are compared as text, so both commands must also write a number in the same
      // form.
      EXPECT_EQ(std::vector<std::string>(cells.begin() + d, cells.end()), expected) << rows[i];
    }
  }
}

// The first and last points of an axis are its ends themselves, not the
// weighted sum that gives the points between (20 * 0.11 / 20 is
// 0.11000000000000001).
TEST(Sample, TheEndsOfEachAxisAreTheKnotsThemselves) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1", "2"}));
  dir.write("data.gms", DataBlock(Records(1, 'X', {-0.11, 0, 0.11}) + Records(1, 'F', {0, 1, 0}) +
                                  Records(2, 'X', {-0.11, 0.11}) + Records(2, 'Y', {0.11, 0.33}) +
                                  Records(2, 'F', {0, 1, 2, 3})));
  const struct {
    const char* function;
    std::string first, last;
  } cases[] = {{"1", "-0.11,", "0.11,"}, {"2", "-0.11,0.11,", "0.11,0.33,"}};
  for (const auto& c : cases) {
    const ProcessResult r = RunHost({"sample", "--dir", dir.path(), c.function});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> rows = Split(r.out, '\n');
    // No --points is given, so this fixes the default of 21 points per axis: 21 + 1 rows for one
    // argument, 21 * 21 + 1 = 442 for two.
    ASSERT_EQ(rows.size(), c.function[0] == '1' ? 22u : 442u);
    EXPECT_EQ(rows[1].rfind(c.first, 0), 0u) << rows[1];
    // The comma after the coordinate makes the check exact: "0.11," is no prefix of
    // "0.11000000000000001,".
    EXPECT_EQ(rows.back().rfind(c.last, 0), 0u) << rows.back();
  }
}

// Points that no node's radius covers are refused: their outputs stay
// empty, the rest are answered.
TEST(Sample, ScatteredPointsOutsideEveryRadiusAreLeftEmpty) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1"}));
  dir.write("data.gms", TwoClusters());
  const ProcessResult r = RunHost({"sample", "--dir", dir.path(), "1", "--points", "3"});
  // Refused points do not make the command fail; the status stays 0.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> rows = Split(r.out, '\n');
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[1].rfind("0,0,", 0), 0u);
  EXPECT_NE(rows[1], "0,0,,,,,,") << "a node is answered";
  // With 3 points per axis, row 5 is the second of both axes, the middle of the box: 5.5 is half
  // of 11 and 5.525 half of 11.05.
  EXPECT_EQ(rows[5], "5.5,5.525,,,,,,") << "the gap between the clusters";
  EXPECT_NE(rows[9].substr(0, 11), "11,11.05,,,") << rows[9];
}

TEST(Sample, RefusesWhatItCannotSample) {
  TempDir dir;
  // Function 5 is not listed at all, while function 2 is listed in the third entry with X, Y and F
  // records. They reach two different refusals.
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1", "", "2"}));
  dir.write("data.gms", DataBlock(Records(1, 'X', {0, 1}) + Records(1, 'F', {0, 1}) +
                                  Records(2, 'X', {0, 1}) + Records(2, 'Y', {0, 1}) +
                                  Records(2, 'F', {0, 1, 2, 3})));
  const struct {
    std::vector<std::string> args;
    // Status 1 stands for a function that cannot be sampled, 2 for a command line that is wrong in
    // itself.
    int status;
    std::string message;
  } cases[] = {
      {{"5"}, 1, "teskhost: function 5 has no data\n"},
      {{"2"}, 1, "teskhost: function 2 has data of no kind its rows take (unknown format)\n"},
      {{}, 2, "sample needs one function number"},
      {{"1", "2"}, 2, "sample needs one function number"},
      {{"x"}, 2, "sample needs an integer, not 'x'"},
      {{"1", "--points", "1"}, 2, "--points must be at least 2"},
      {{"1", "--margin", "-1"}, 2, "--margin needs a number of at least 0, not '-1'"},
      {{"1", "--mode", "1"}, 2, "sample takes no --mode"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"sample", "--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunHost(args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    // The message is searched for within the text because standard error can also carry the
    // library's banner.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A load that stops ends sample with the library's line, and no CSV.
TEST(Sample, StoppedLoadShowsTheLibrarysLine) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1"}));
  dir.write("data.gms", DataBlock("1.0.X 0\n1.0.F x\n"));
  const ProcessResult r = RunHost({"sample", "--dir", dir.path(), "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("[TESK] File 'data.gms' line 3: value 'x' is not a number.\r\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
