// Fatal stops end the host process, and only the coldstart has them: run
// through teskhost in a subprocess.
#include <gtest/gtest.h>

#include <filesystem>

#include "data_files.h"
#include "support.h"

using namespace tesk;

namespace {

const std::string Banner = "[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n";

struct FatalRun {
  const char* what;
  std::vector<std::string> rows;
  std::string data;
  std::vector<std::string> calls;
  std::string line;  // the last line of standard output, without its CR LF
};

void PrintTo(const FatalRun& c, std::ostream* os) { *os << c.what; }

class FatalStopTest : public testing::TestWithParam<FatalRun> {};

TEST_P(FatalStopTest, WritesOneLineWithCrLfAndEndsWithStatusOne) {
  const FatalRun& c = GetParam();
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", c.rows));
  if (!c.data.empty()) dir.write("data.gms", c.data);
  std::vector<std::string> args{"eval", "--dir", dir.path()};
  args.insert(args.end(), c.calls.begin(), c.calls.end());
  const ProcessResult run = RunHost(args);
  EXPECT_EQ(run.status, 1);
  ASSERT_GE(run.out.size(), Banner.size());
  EXPECT_EQ(run.out.substr(0, Banner.size()), Banner);
  const std::string end = c.line + "\r\n";
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  // Nothing of the stopped call, and nothing after it, reached the output.
  EXPECT_EQ(run.out.find(c.calls.empty() ? "\x01" : c.calls.back()), std::string::npos);
}

const std::string Spline = Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 4});
const std::string SingleKnot = Records(2, 'X', {1}) + Records(2, 'F', {3});

std::string ScatteredData() {
  std::vector<double> x, y, f;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) x.push_back(i), y.push_back(j + 0.2 * i), f.push_back(i * j);
  return Records(3, 'X', x) + Records(3, 'Y', y) + Records(3, 'F', f);
}

INSTANTIATE_TEST_SUITE_P(
    Teskhost, FatalStopTest,
    testing::Values(
        FatalRun{"bad knots at the coldstart", {"1"},
                 DataBlock(Records(1, 'X', {0, 2, 1}) + Records(1, 'F', {0, 1, 4})),
                 {"PCSX(0.5, 1)"},
                 "[TESK] X-knots are not stricly ascending for function 1 at X=  "
                 "2.00000000000000E+0000"},
        FatalRun{"data file missing (no data given)", {"1"}, "", {"PCSX(0.5, 1)"},
                 "[TESK] File 'data.gms' not found."}));

// The faults that only a call meets are the call's: the host gets the
// callback, goes on with its next call and ends normally.
TEST(FatalStop, NoCallEndsTheProcess) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1 2 3"}));
  dir.write("data.gms", DataBlock(Spline + SingleKnot + ScatteredData()));
  const ProcessResult run =
      RunHost({"eval", "--dir", dir.path(), "PCSXYS(1e12, -1e12, 3)", "PCSX(1, 2)",
               "FUNSTAT(6, 1)", "FUNSTAT(-0.4, 1)", "PCSX(0.5, 1)"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            Banner +
                "PCSXYS(1e12, -1e12, 3): return 1, f -, g [- - -], h [- - - - - - - - -], "
                "callback 1 4 \"Interpolation with XY-scattered data failed during evaluation. "
                "Argument is not within the radius for any node.\"\n"
                "PCSX(1, 2): return 1, f -, g [- -], h [- - - -], callback 1 1 \"Oops, bad "
                "abscissa in bisection.\"\n"
                "FUNSTAT(6, 1): return 1, f -, g [- -], h [- - - -], callback 1 1 \"Unknown "
                "task 6 requested.\"\n"
                "FUNSTAT(-0.4, 1): return 1, f -, g [- -], h [- - - -], callback 1 1 \"Unknown "
                "task 0 requested.\"\n"
                "PCSX(0.5, 1): return 0, f 0.25, g [1 -], h [2 - - -]\n");
}

// The sanitizers reserve more address space than any limit here would leave.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESK_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESK_SANITIZED
#endif
#endif

// Loads that need more memory than the host may have, under a limit of its
// address space: one line names the file being read, then the normal stop.
TEST(FatalStop, RunningOutOfMemoryNamesTheFileBeingRead) {
#ifdef TESK_SANITIZED
  GTEST_SKIP() << "no address-space limit under the sanitizers";
#endif
  const long long limit = 200LL << 20;
  // A grid file of 15 x 16 x 16 x 16 nodes (5.4 MB) loaded for 64 functions
  // needs about 340 MB; a data file of one line of 1 GiB (of zero bytes,
  // sparse on disk) needs more than its size.
  std::string grid = TypeRecord(0) + CountRecord(4);
  for (int count : {15, 16, 16, 16}) {
    grid += CountRecord(static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) grid += ValueRecord(i);
  }
  const int nodes = 15 * 16 * 16 * 16;
  for (int k = 0; k < 11; ++k) grid += CountRecord(nodes) + std::string(8 * nodes, '\0');
  std::string all, records;
  for (int n = 1; n <= 64; ++n) {
    all += (n > 1 ? " " : "") + std::to_string(n);
    records += std::to_string(n) + ".0.E 4\n";
  }
  struct Case {
    const char* what;
    std::string parameters, file, line;
  } cases[] = {
      {"node data", ParameterFile("data.gms", {"", "", "", "", "", all},
                                  std::vector<std::string>(64, "g.bin")),
       "", "[TESK] Out of memory while reading file 'g.bin'."},
      {"one long line", ParameterFile("big.gms", {"1"}), "big.gms",
       "[TESK] Out of memory while reading file 'big.gms'."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("$teskfun.par", c.parameters);
    dir.write("data.gms", DataBlock(records));
    dir.write("g.bin", grid);
    if (!c.file.empty()) std::filesystem::resize_file(dir.write(c.file, ""), 1LL << 30);
    const ProcessResult run =
        RunHost({"eval", "--dir", dir.path(), "FUNSTAT(1, 1)"}, "", limit);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.out, Banner + c.line + "\r\n") << c.what;
  }
}

TEST(FatalStop, MissingParameterFile) {
  TempDir dir;
  const ProcessResult run = RunHost({"eval", "--dir", dir.path(), "PCSX(1, 1)"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Banner + "[TESK] File '$teskfun.par' not found.\r\n");
}

TEST(FatalStop, TheUnknownFormatLineIsNotFatal) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"", "1"}));
  dir.write("data.gms", DataBlock(Spline));
  const ProcessResult run = RunHost({"eval", "--dir", dir.path(), "PCSX(1, 1)"});
  EXPECT_EQ(run.status, 0);
  const std::string start = Banner + "Oops, unknown format detected for iFun = 1.\r\n";
  EXPECT_EQ(run.out.substr(0, start.size()), start);
  EXPECT_NE(run.out.find("PCSX(:,1) is not a one-dimensional spline"), std::string::npos);
}

}  // namespace
