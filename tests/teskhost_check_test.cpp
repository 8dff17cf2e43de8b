// teskhost check: the summary of a load, the warnings about loads that succeed
// but are likely not what was meant, a stop that keeps what was read before
// it, the exit statuses and the JSON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data_files.h"
#include "support.h"

using namespace tesk;

namespace {

const std::string Examples = TESK_EXAMPLES_DIR;

// Runs the check command of teskhost on a directory, in its readable form or, with json set, as
// JSON.
ProcessResult Check(const std::string& dir, bool json = false) {
  std::vector<std::string> args = {"check", "--dir", dir};
  if (json) args.push_back("--json");
  return RunHost(args);
}

// Counts overlapping matches too, as each search resumes one character after the start of the last
// match: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The JSON read by Python's own parser, digested to one line per item; every
// object must have exactly the keys the Python package reads.
std::string Digest(const std::string& json) {
  TempDir dir;
  const std::string script = dir.write("digest.py", R"(import json, sys
d = json.load(sys.stdin)
assert set(d) == {"status", "stop", "functions", "warnings", "kinds", "capacities"}, d.keys()
for k in d["kinds"]:
    assert set(k) == {"kind", "export", "dimension", "least_knots", "most_knots",
                      "most_nodes"}, k.keys()
assert set(d["capacities"]) == {"functions", "knots", "grid_nodes"}, d["capacities"].keys()
print(d["status"], d["stop"])
for f in d["functions"]:
    assert set(f) == {"number", "kind", "export", "dimension", "axes", "values", "direction",
                      "grid_file", "nodes", "outside_fraction"}, f.keys()
    for a in f["axes"]:
        assert set(a) == {"name", "count", "min", "max", "knots"}, a.keys()
    axes = " ".join("%s:%r:%r:%r:%s" % (a["name"], a["count"], a["min"], a["max"],
                                        ",".join(map(repr, a["knots"]))) for a in f["axes"])
    v = f["values"]
    print(f["number"], f["kind"], f["export"], f["dimension"], axes,
          "values:%r:%r:%r:%r" % (v["count"], v["min"], v["max"], v["nan"]), f["direction"],
          f["grid_file"], f["nodes"], f["outside_fraction"])
for w in d["warnings"]:
    assert set(w) == {"file", "line", "text"}, w.keys()
    print(w["file"], w["line"], w["text"])
)");
  const ProcessResult r = RunProcess({TESK_PYTHON3, script}, "", json);
  EXPECT_EQ(r.status, 0) << r.err << json;
  return r.out;
}

TEST(Check, ExamplesAreCleanAndEveryKindIsNamed) {
  const ProcessResult human = Check(Examples);
  EXPECT_EQ(human.status, 0) << human.out << human.err;
  EXPECT_EQ(Count(human.out, "[TESK] Coldstarting"), 1u) << "the library's lines appear once";
  EXPECT_NE(human.out.find("\ncheck: 9 functions, no warnings\n"), std::string::npos) << human.out;

  const ProcessResult json = Check(Examples, true);
  EXPECT_EQ(json.status, 0);
  // The knots in the order read, each in its shortest form.
  EXPECT_NE(json.out.find("{\"name\": \"x\", \"count\": 20, \"min\": 0.1, \"max\": 3.9, "
                          "\"knots\": [0.1, 1.3, 2.6, 3.8, 0.4, "),
            std::string::npos)
      << json.out;
  if (std::string(TESK_PYTHON3).empty()) GTEST_SKIP() << "no Python to read the JSON";
  EXPECT_EQ(Digest(json.out),
            "clean None\n"
            "1 spline PCSX 1 x:7:0:6:0,1,2,3,4,5,6 values:7:0:5.2:0 None None None None\n"
            "2 gridded spline PCSXYG 2 x:4:0:3:0,1,2,3 y:3:0:2:0,1,2 values:12:0:9:0 None None 12 "
            "None\n"
            "3 scattered PCSXYS 2 "
            "x:20:0.1:3.9:0.1,1.3,2.6,3.8,0.4,1.7,2.9,3.5,0.2,1.1,2.2,3.3,0.6,1.9,2.7,3.9,0.9,2.4,"
            "3.1,1.5 "
            "y:20:0.1:3.9:0.2,0.4,0.1,0.5,1.1,1.4,1.2,1.8,2.3,2.6,2.2,2.9,3.4,3.1,3.7,3.3,3.9,0.8,"
            "2.5,2 values:20:-1.8:24.78:0 None None 20 0\n"
            "4 monotone PCHX 1 x:6:0:10:0,1,2,4,6,10 values:6:0:6.2:0 ['increasing'] None None None\n"
            "5 monotone bicubic PCHXYG 2 x:5:0:4:0,1,2,3,4 y:5:0:4:0,1,2,3,4 "
            "values:25:1:11.18033989:0 ['increasing', 'increasing'] None 25 None\n"
            "6 monotone bicubic PCHXYG 2 x:5:0:4:0,1,2,3,4 y:4:0:4.5:0,1.5,3,4.5 "
            "values:20:-0.9775301177:4.997494987:0 ['increasing', 'not monotone'] None 20 None\n"
            "7 grid file PCSYZG 2 x:4:0:3:0,1,2,3 y:4:0:2:0,0.5,1,2 values:16:0:20:0 None grid2.bin "
            "16 None\n"
            "8 grid file PCSXYZG 3 x:3:0:2:0,1,2 y:4:0:3:0,1,2,3 z:3:-1:1:-1,0,1 values:36:0:9:0 None "
            "grid3.bin 36 None\n"
            "9 grid file PCSWXYZG 4 w:2:0:1:0,1 x:3:0:2:0,1,2 y:2:0:1:0,1 z:3:0:2:0,1,2 "
            "values:36:0:5:0 None grid4.bin 36 None\n");
}

// Loads that succeed but are likely not what was meant: each warning names the
// file and the line where there is one.
struct WarningCase {
  std::string name;
  // Fewer than six rows may be given, since the test adds empty ones after them.
  std::string rows;  // kind rows 1..6, one per line
  std::string data;  // the data file
  std::string warning;  // "file:line: text" as check prints it, or a part of it
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

const std::string Spline1 = Records(1, 'X', {0, 1, 2}) + Records(1, 'F', {0, 1, 4});

// Function 1, scattered: f = x + y on the 4 x 4 lattice of 0..3 (node 5 is at
// (1, 1)), and node 16 at 1e-7 from node 5 with a value 4 off the plane.
std::string CloseNodes() {
  std::vector<double> x, y, f;
  for (int i = 0; i < 16; ++i) {
    x.push_back(i / 4);
    y.push_back(i % 4);
    f.push_back(x.back() + y.back());
  }
  x.push_back(1.0000001);
  y.push_back(1);
  f.push_back(6);
  return DataBlock(Records(1, 'X', x) + Records(1, 'Y', y) + Records(1, 'F', f));
}

std::vector<WarningCase> WarningCases() {
  const std::string looksLikeStart =
      ": looks like the start of the data block but is not the line the reader takes, which "
      "begins exactly 'parameter fun_data_(*,fun_s_,*) /'; the lines after it are skipped";
  return {
      {"CapitalP", "1", "* cost\nParameter fun_data_(*,fun_s_,*) /\n" + Spline1 + "/;\n",
       "data.gms:2" + looksLikeStart},
      {"Parameters", "1", "parameters fun_data_(*,fun_s_,*) /\n" + Spline1 + "/;\n",
       "data.gms:1" + looksLikeStart},
      {"BlanksAfterCommas", "1", "parameter fun_data_(*, fun_s_, *) /\n" + Spline1 + "/;\n",
       "data.gms:1" + looksLikeStart},
      {"Indented", "1", "  parameter fun_data_(*,fun_s_,*) /\n" + Spline1 + "/;\n",
       "data.gms:1" + looksLikeStart},
      {"SlashOnTheNextLine", "1", "parameter fun_data_(*,fun_s_,*)\n/\n" + Spline1 + "/;\n",
       "data.gms:1" + looksLikeStart},
      {"RecordsOutsideTheBlock", "1", "parameter fun_data_(*, fun_s_, *) /\n" + Spline1 + "/;\n",
       "data.gms:2: this line and 5 more up to line 7 look like records but lie outside every "
       "data block, so they are skipped"},
      {"NoBlock", "1", "* nothing here\n",
       "data.gms: no line begins with 'parameter fun_data_(*,fun_s_,*) /', so no record is "
       "read"},
      {"RecordsAfterTheEnd", "1 2", DataBlock(Spline1) + "\n2.0.X 0\n2.1.X 1\n",
       "data.gms:10: this line and 1 more up to line 11 look like records but lie outside every "
       "data block, so they are skipped (the block before ends on line 8)"},
      {"ListedWithoutData", "1\n\n7", DataBlock(Spline1),
       "$teskfun.par:4: function 7 is listed on line 4 (PCHX) but 'data.gms' gives it no values, "
       "so every call of it is refused"},
      {"DataInNoKindRow", "1", DataBlock(Spline1 + Records(5, 'X', {0, 1}) + Records(5, 'F', {1, 2})),
       "data.gms:8: function 5 has records but is on none of lines 2 to 7 of '$teskfun.par', so "
       "they are skipped"},
      {"UnknownFormat", "\n\n3",
       DataBlock(Records(3, 'X', {0, 1}) + Records(3, 'Y', {0, 1}) + Records(3, 'F', {0, 1, 2, 3})),
       "$teskfun.par:4: function 3 has 2-argument data, which line 4 (PCHX) does not take: the "
       "library writes \"Oops, unknown format detected for iFun = 3.\" and refuses every call "
       "of it"},
      {"UnknownFormatOnTwoLines", "\n\n3\n\n\n3",
       DataBlock(Records(3, 'X', {0, 1}) + Records(3, 'Y', {0, 1}) + Records(3, 'F', {0, 1, 2, 3})),
       "$teskfun.par:4: function 3 has 2-argument data, which neither line 4 (PCHX) nor line 7 "
       "(grid files) takes: the library writes \"Oops, unknown format detected for iFun = 3.\" "
       "and refuses every call of it"},
      // A function has one kind: the setup takes one of its lines and the
      // other's calls are refused.
      {"GridOnTheGridAndTheMonotoneLines", "\n3\n3",
       DataBlock(Records(3, 'X', {0, 1}) + Records(3, 'Y', {0, 1}) + Records(3, 'F', {0, 1, 2, 3})),
       "$teskfun.par:3: function 3 is listed on line 3 (PCSXYG) and on line 4 (PCHX), but a "
       "function has one kind: the library sets it up as line 3 (PCSXYG) says; list it on one "
       "line"},
      {"CurveOnTheSplineAndTheMonotoneLines", "1\n\n1", DataBlock(Spline1),
       "$teskfun.par:2: function 1 is listed on line 2 (PCSX and PCSXYS) and on line 4 (PCHX), "
       "but a function has one kind: the library sets it up as line 2 (PCSX and PCSXYS) says; "
       "list it on one line"},
      {"ListedTwiceWithoutData", "1\n7\n7", DataBlock(Spline1),
       "$teskfun.par:3: function 7 is listed on line 3 (PCSXYG) and on line 4 (PCHX), but a "
       "function has one kind; list it on one line"},
      // Two nodes 1e-7 apart among nodes 1 apart, named with the line of the
      // first one's X record.
      {"CloseScatteredNodes", "1", CloseNodes(),
       "data.gms:7: function 1: the nodes of index 5 at (1, 1) with value 2 and of index 16 at "
       "(1.0000001, 1) with value 6 are 1e-07 apart, 1e-07 times the set's typical spacing 1 "
       "(the median distance from a node to its nearest neighbour), so the local fits near them "
       "are ill-conditioned; merge them or move them apart"},
  };
}

class CheckWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(CheckWarning, IsPrintedWithItsFileAndLine) {
  const WarningCase& c = GetParam();
  TempDir dir;
  // The six newlines end the last row given and add five empty ones, so even a single row is
  // followed by enough lines for all six kinds.
  dir.write("$teskfun.par", "data.gms\n" + c.rows + "\n\n\n\n\n\n");
  dir.write("data.gms", c.data);
  const ProcessResult r = Check(dir.path());
  // Status 3 means that the load succeeded but gave warnings, as distinct from 0 for none and 1
  // for a load that stopped.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("\nwarnings:\n"), std::string::npos) << r.out;
  // The indent and the newline belong to the match, so the warning must run to the end of its line
  // with nothing after it.
  EXPECT_NE(r.out.find("  " + c.warning + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" warning"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Check, CheckWarning, ::testing::ValuesIn(WarningCases()),
                         [](const auto& info) { return info.param.name; });

// Second derivatives left zero for values that are not linear are likely a
// slip; derived ones, and zero ones for linear values, are not.
TEST(Check, GridFileWithZeroSecondDerivatives) {
  TempDir dir;
  // Functions 1, 2 and 3 are all in the sixth kind row and take the grid files in the order
  // listed.
  dir.write("$teskfun.par", ParameterFile("data.gms", {"", "", "", "", "", "1 2 3"},
                                          {"zero.bin", "derived.bin", "linear.bin"}));
  dir.write("data.gms", DataBlock("1.0.E 2\n2.0.E 2\n3.0.E 2\n"));
  const std::string axes = "dimension 2\nx 0 1 3\ny 0 0.5\n";
  const std::string zeros = "fxx 0 0 0 0 0 0\nfxy 0 0 0 0 0 0\nfyy 0 0 0 0 0 0\n";
  // With y running fastest, "0 0 1 1 9 9" is x^2 at x = 0, 1, 3. In the last grid rounding keeps
  // the slopes from being exactly equal, as (0.3 - 0.1) / 2 is not quite 0.1 in doubles, so the
  // check has to allow for rounding when it calls values linear.
  const std::pair<std::string, std::string> grids[] = {
      {axes + "f 0 0 1 1 9 9\n" + zeros, "zero.bin"},     // x^2
      {axes + "f 0 0 1 1 9 9\n", "derived.bin"},          // x^2, derived
      {axes + "f 0 1 0.1 1.1 0.3 1.3\n" + zeros, "linear.bin"},  // 0.1 x + 2 y
  };
  // The text file is overwritten in each round; only the grid files, which have names of their
  // own, are needed afterwards.
  for (const auto& [text, grid] : grids)
    ASSERT_EQ(RunProcess({TESKGRID_PATH, "write", dir.write("grid.txt", text),
                          dir.path() + "/" + grid})
                  .status,
              0);
  const ProcessResult r = Check(dir.path());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("  zero.bin: function 1: every second-derivative array is zero although "
                       "the values are not linear"),
            std::string::npos)
      << r.out;
  // One mention in the whole output shows that neither the derived grid nor the linear one is
  // warned about.
  EXPECT_EQ(Count(r.out, "second-derivative"), 1u) << r.out;
}

// Two far clusters of scattered nodes: most of their box lies outside every
// radius. The share is the library's own verdict on a lattice of the box.
TEST(Check, ScatteredDataShareOutsideEveryRadius) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1"}));
  dir.write("data.gms", TwoClusters());
  const ProcessResult r = Check(dir.path());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("  data.gms: function 1: about "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" of the nodes' box [0, 11] x [0, 11.05] lies outside every node's radius"),
            std::string::npos)
      << r.out;
  if (std::string(TESK_PYTHON3).empty()) GTEST_SKIP() << "no Python to read the JSON";
  const std::string digest = Digest(Check(dir.path(), true).out);
  // The node count stands between blanks only in the field before the share; the counts of the
  // axes and values are set off by colons. Skipping the 4 characters of " 72 " leads to the share
  // itself, which stod reads up to the end of the line.
  const size_t at = digest.find(" 72 ");  // nodes, then the share
  ASSERT_NE(at, std::string::npos) << digest;
  const double share = std::stod(digest.substr(at + 4));
  // Loose bounds, because the share is an estimate from a lattice; more than half but not all of
  // the box must lie outside.
  EXPECT_GT(share, 0.5);
  EXPECT_LT(share, 1.0);
}

// A stop shows the library's line and keeps the summary of what was read
// before it: in the data file the functions read so far, in the setup all.
TEST(Check, StopKeepsWhatWasReadBeforeIt) {
  struct Case {
    std::string data;
    std::string stop;
    std::string functions;  // the numbers listed, as the digest starts them
  } cases[] = {
      {DataBlock(Spline1 + "2.0.X 0\n2.0.F x\n"),
       "[TESK] File 'data.gms' line 9: value 'x' is not a number.", "1 "},
      {DataBlock(Spline1 + Records(2, 'X', {0, 2, 1}) + Records(2, 'F', {0, 1, 2})),
       "[TESK] X-knots are not stricly ascending for function 2 at X=  2.00000000000000E+0000",
       "1 2 "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("$teskfun.par", ParameterFile("data.gms", {"1 2"}));
    dir.write("data.gms", c.data);
    const ProcessResult human = Check(dir.path());
    EXPECT_EQ(human.status, 1) << human.out << human.err;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of the beginning of the output. The library's own lines end in CR LF, while the lines
    // that check adds end in LF.
    EXPECT_EQ(human.out.rfind("[TESK] Coldstarting Tesk-for-Gams Extrinsic Functions Package...\r\n" +
                                  c.stop + "\r\n",
                              0),
              0u)
        << human.out;
    EXPECT_NE(human.out.find("Read before the stop:\nfun  kind"), std::string::npos) << human.out;
    EXPECT_NE(human.out.find("\ncheck: the load stopped: " + c.stop + "\n"), std::string::npos);

    const ProcessResult json = Check(dir.path(), true);
    EXPECT_EQ(json.status, 1);
    // Goes on to the next case instead of skipping the test, so its readable output is still
    // checked without Python.
    if (std::string(TESK_PYTHON3).empty()) continue;
    const std::string digest = Digest(json.out);
    EXPECT_EQ(digest.rfind("stopped " + c.stop + "\n", 0), 0u) << digest;
    std::string numbers;
    // Visits each line after the first and takes its text up to and including the first blank, so
    // "1 spline ..." adds "1 ". The newline at the very end stops the loop. A warning line would
    // add its file name here and fail the comparison.
    for (size_t at = digest.find('\n'); at + 1 < digest.size(); at = digest.find('\n', at + 1))
      numbers += digest.substr(at + 1, digest.find(' ', at + 1) - at);
    EXPECT_EQ(numbers, c.functions) << digest;
  }
}

// The kinds and limits that clients writing data directories read, even from
// a directory that does not load: one per evaluation export of the catalogue,
// in its order, with the export's number of data arguments.
TEST(Check, PublishesTheKindsAndTheCapacities) {
  TempDir dir;
  const ProcessResult json = Check(dir.path(), true);
  EXPECT_EQ(json.status, 1) << json.err;
  if (std::string(TESK_PYTHON3).empty()) GTEST_SKIP() << "no Python to read the JSON";
  const std::string script = dir.write("limits.py", R"(import json, sys
d = json.load(sys.stdin)
for k in d["kinds"]:
    print(k["export"], k["dimension"], k["kind"], k["least_knots"], k["most_knots"],
          k["most_nodes"])
c = d["capacities"]
print(c["functions"], c["knots"], c["grid_nodes"])
)");
  const ProcessResult limits = RunProcess({TESK_PYTHON3, script}, "", json.out);
  EXPECT_EQ(limits.status, 0) << limits.err;
  EXPECT_EQ(limits.out,
            "PCSX 1 spline 2 1024 1024\n"
            "PCSXYS 2 scattered 10 1024 1024\n"
            "PCSXYG 2 gridded spline 2 1024 1024\n"
            "PCSYZG 2 grid file 2 1024 65535\n"
            "PCSXYZG 3 grid file 2 1024 65535\n"
            "PCSWXYZG 4 grid file 2 1024 65535\n"
            "PCHX 1 monotone 4 1024 1024\n"
            "PCHXYG 2 monotone bicubic 4 32 1024\n"
            "64 1024 65535\n");

  // The same exports and argument counts as the catalogue gives them.
  const ProcessResult catalog = RunHost({"catalog"});
  std::string fromCatalog, name;
  for (size_t at = catalog.out.find("query("); at != std::string::npos;
       at = catalog.out.find("query(", at + 1)) {
    const std::string line = catalog.out.substr(at, catalog.out.find('\n', at) - at);
    const size_t comma = line.find(", "), close = line.find("): ");
    const std::string code = line.substr(comma + 2, close - comma - 2);
    if (line.compare(0, 8, "query(0,") == 0) continue;
    const size_t integer = line.find("integer ") + 8;
    const size_t text = line.find("text \"") + 6;
    if (code == "1") name = line.substr(text, line.size() - 1 - text);
    if (code == "7" && name != "FUNSTAT")
      fromCatalog += name + " " + std::to_string(std::stoi(line.substr(integer)) - 1) + "\n";
  }
  std::string fromKinds;
  for (size_t at = 0; at < limits.out.size();) {
    const size_t end = limits.out.find('\n', at);
    const std::string line = limits.out.substr(at, end - at);
    if (line.find(' ') != line.rfind(' ') && line[0] == 'P')
      fromKinds += line.substr(0, line.find(' ', line.find(' ') + 1)) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(fromKinds, fromCatalog) << catalog.out;
}

// Values sampled through the exports far outside the data's values: the
// warning names a call that eval gives the same value for, and that value
// lies farther outside the data's values than they span.
TEST(Check, SampledValuesFarOutsideTheData) {
  struct Case {
    std::string name;
    std::vector<std::string> rows;
    std::string data;
    std::string gridText;  // for the grid file g.bin, when not empty
    std::string file;      // where the warning points
    std::string call;      // the export the call is named by
  } cases[] = {
      // Knots 0.001 apart with a unit step between them.
      {"SplineWithCloseKnots", {"1"},
       DataBlock(Records(1, 'X', {0, 1, 1.001, 2, 3}) + Records(1, 'F', {0, 0, 1, 1, 1})), "",
       "data.gms", "PCSX("},
      {"CloseScatteredNodes", {"1"}, CloseNodes(), "", "data.gms", "PCSXYS("},
      // Second derivatives a thousand times what the values can have.
      {"GridFileWithWrongCurvature", {"", "", "", "", "", "1"}, DataBlock("1.0.E 2\n"),
       "dimension 2\nx 0 1\ny 0 1\nf 0 1 1 2\nfxx 1000 1000 1000 1000\nfxy 0 0 0 0\n"
       "fyy 0 0 0 0\n",
       "g.bin", "PCSYZG("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("$teskfun.par", ParameterFile("data.gms", c.rows, {"g.bin"}));
    dir.write("data.gms", c.data);
    if (!c.gridText.empty()) {
      ASSERT_EQ(RunProcess({TESKGRID_PATH, "write", dir.write("g.txt", c.gridText),
                            dir.path() + "/g.bin"})
                    .status,
                0);
    }
    const ProcessResult r = Check(dir.path());
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    // "  FILE: function 1: CALL = VALUE, farther outside the data's values [LO, HI] ..."
    const std::string head = "  " + c.file + ": function 1: ";
    const size_t at = r.out.find(head + c.call);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line =
        r.out.substr(at + head.size(), r.out.find('\n', at) - at - head.size());
    const size_t equals = line.find(" = ");
    const size_t comma = line.find(", farther outside the data's values [");
    ASSERT_NE(comma, std::string::npos) << line;
    const std::string call = line.substr(0, equals);
    const std::string value = line.substr(equals + 3, comma - equals - 3);
    const size_t open = line.find('[', comma), close = line.find(']', comma);
    const std::string range = line.substr(open + 1, close - open - 1);
    const double lo = std::stod(range), hi = std::stod(range.substr(range.find(", ") + 2));
    const double v = std::stod(value);
    EXPECT_TRUE(v < lo - (hi - lo) || v > hi + (hi - lo)) << line;
    const ProcessResult eval = RunHost({"eval", "--dir", dir.path(), call});
    const size_t f = eval.out.find(": return 0, f ");
    ASSERT_NE(f, std::string::npos) << call << "\n" << eval.out << eval.err;
    EXPECT_EQ(std::stod(eval.out.substr(f + 14)), v) << call << "\n" << eval.out;
  }
}

// What makes the others: the header that is not a block start comes first, the
// records it leaves outside every block next, then the functions they leave
// without data, each saying where its records are.
TEST(Check, RootCauseComesFirst) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1 2"}));
  dir.write("data.gms", "Parameter fun_data_(*,fun_s_,*) /\n" + Spline1 +
                            Records(2, 'X', {0, 1}) + Records(2, 'F', {1, 2}) + "/;\n");
  const ProcessResult r = Check(dir.path());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  const std::string list = r.out.substr(r.out.find("\nwarnings:\n") + 11);
  const std::string expected[] = {
      "  data.gms:1: looks like the start of the data block",
      "  data.gms:2: this line and 9 more up to line 11 look like records but lie outside every "
      "data block",
      "  data.gms: no line begins with",
      "  $teskfun.par:2: function 1 is listed on line 2 (PCSX and PCSXYS) but 'data.gms' gives "
      "it no values (its records lie outside every data block, the first on line 2), so every "
      "call of it is refused\n",
      "  $teskfun.par:2: function 2 is listed on line 2 (PCSX and PCSXYS) but 'data.gms' gives "
      "it no values (its records lie outside every data block, the first on line 8), so every "
      "call of it is refused\n",
      "\ncheck: 0 functions, 5 warnings\n"};
  size_t at = 0;
  for (const std::string& part : expected) {
    const size_t found = list.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nafter " << at << " in\n" << list;
    at = found + part.size();
  }
}

// A kind row's numbers are separated by single blanks: check shows the
// library's stop and says which separator made it; what the library takes
// checks clean.
TEST(Check, KindRowSeparators) {
  struct Case {
    std::string row;
    std::string stop;     // the library's line after "line 2: ", or empty
    std::string warning;  // the text after "$teskfun.par:2: "
  } cases[] = {
      {"1  2", "function number '' is not a 16-bit integer.",
       "two blanks in a row (column 2) enclose an empty function number, which stops the load; "
       "separate the numbers by single blanks"},
      {" 1", "function number '' is not a 16-bit integer.",
       "the line begins with a blank, which makes an empty first function number, which stops "
       "the load; separate the numbers by single blanks"},
      {"1\t2", "function number '1\\x092' is not a 16-bit integer.",
       "a tab (column 2) separates nothing: the text around it is read as one function number, "
       "which stops the load; separate the numbers by single blanks"},
      {"1 2 ", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TempDir dir;
    dir.write("$teskfun.par", ParameterFile("data.gms", {c.row}));
    dir.write("data.gms", DataBlock(Spline1 + Records(2, 'X', {0, 1}) + Records(2, 'F', {1, 2})));
    const ProcessResult r = Check(dir.path());
    if (c.stop.empty()) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("\ncheck: 2 functions, no warnings\n"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string stop = "[TESK] File '$teskfun.par' line 2: " + c.stop;
    EXPECT_EQ(ColdstartIn(dir.path()), stop);
    EXPECT_NE(r.out.find("\ncheck: the load stopped: " + stop + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwarnings:\n  $teskfun.par:2: " + c.warning + "\n"), std::string::npos)
        << r.out;
  }
}

// Lines outside the blocks of any length, which the library skips, cost check
// their length: 50,000 digits, a million blanks, and a record-like line of a
// million blanks more.
TEST(Check, LongLinesOutsideTheBlock) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"1"}));
  dir.write("data.gms", std::string(50000, '7') + "\n" + std::string(1000000, ' ') + "\n" +
                            DataBlock(Spline1) + "1.3.X " + std::string(1000000, ' ') + "\n");
  const ProcessResult r = Check(dir.path());
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("\nwarnings:\n  data.gms:11: looks like a record but lies outside every "
                       "data block, so it is skipped (the block before ends on line 10)\n\ncheck: "
                       "1 function, 1 warning\n"),
            std::string::npos)
      << r.out;
}

// A NaN among a grid file's node values is never hidden by the range: the
// load refuses it, or the range shows NaN and a warning counts it.
TEST(Check, NaNInTheValueRange) {
  TempDir dir;
  dir.write("$teskfun.par", ParameterFile("data.gms", {"", "", "", "", "", "1"}, {"g.bin"}));
  dir.write("data.gms", DataBlock("1.0.E 2\n"));
  std::string grid = TypeRecord(gridformat::GridType) + CountRecord(2) +
                     CountedRecords({0, 1}) + CountedRecords({0, 1}) +
                     CountedRecords({0, 1, NAN, 3});
  for (int k = 1; k < gridformat::NodeArrayCount(2); ++k) grid += CountedRecords({0, 0, 0, 0});
  dir.write("g.bin", grid);
  const ProcessResult r = Check(dir.path());
  if (r.status == 1) {
    EXPECT_NE(r.out.find("not finite"), std::string::npos) << r.out;
    return;
  }
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  const size_t row = r.out.find("\n1 ");
  ASSERT_NE(row, std::string::npos) << r.out;
  EXPECT_EQ(Count(r.out.substr(row, r.out.find('\n', row + 1) - row), " NaN "), 2u) << r.out;
  EXPECT_NE(r.out.find("  g.bin: function 1: 1 of its 4 values are NaN, so its value range is not "
                       "known\n"),
            std::string::npos)
      << r.out;
  if (std::string(TESK_PYTHON3).empty()) GTEST_SKIP() << "no Python to read the JSON";
  EXPECT_NE(Digest(Check(dir.path(), true).out).find(" values:4:None:None:1 "), std::string::npos);
}

TEST(Check, UsageAndFailures) {
  TempDir dir;
  // A directory that does not exist is a failure of the run, with status 1, not a usage error.
  const ProcessResult missing = Check(dir.path() + "/none");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot change to directory"), std::string::npos) << missing.err;
  // A stray argument and options that check does not take are refused with status 2 and nothing on
  // standard output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "3"}, {"check", "--csv"}, {"check", "--points", "3"}}) {
    const ProcessResult r = RunHost(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
