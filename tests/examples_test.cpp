// The bundled example data: the README's first command, grid files that match
// their text descriptions, and the example model's checked values.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support.h"

using namespace tesk;

namespace {

const std::string Examples = TESK_EXAMPLES_DIR;

// Binary mode keeps the bytes of the .bin files unchanged on any platform. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Examples, EveryCallAnswers) {
  const ProcessResult run =
      RunHost({"eval", "--dir", Examples, "--file", Examples + "/calls.txt"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The value each call printed, by call.
  std::map<std::string, double> f;
  // Captures the call as printed and its value: "PCSXYG(1.5, 0.5, 2): return 0, f 2.25," stores
  // 2.25 under "PCSXYG(1.5, 0.5, 2)". Calls with another return code do not match and stay out of
  // the map.
  const std::regex line(R"((\w+\([^)]*\)): return 0, f (\S+),)");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line);
       it != std::sregex_iterator(); ++it)
    f[(*it)[1]] = std::stod((*it)[2]);
  // Data taken from low-degree polynomials come back exactly (up to rounding).
  const struct {
    const char* call;
    double value;
  } exact[] = {
      {"PCSXYG(1.5, 0.5, 2)", 1.5 * 0.5 + 1.5},
      {"PCSXYS(1.5, 1.5, 3)", 1.5 * 1.5 - 1.5 + 1.5 * 1.5},
      {"PCHXYG(2, 1, 5)", std::sqrt(3.0) * 2},
      {"PCSYZG(1.5, 0.75, 7)", 1.5 * 1.5 * 0.75 + 0.75},
      {"PCSXYZG(0.5, 1.5, 0.25, 8)", 0.5 * 1.5 + 0.25 * 0.25 + 0.5},
      {"PCSWXYZG(0.5, 1.5, 0.5, 1, 9)", 0.5 * 1.5 + 0.5 * 1 + 0.25},
      {"FUNSTAT(1, 1)", 5.2},
      {"FUNSTAT(-4, 3)", 0.1},
  };
  for (const auto& c : exact) {
    // The key must equal the printed call, spaces included. Without this check, operator[] below
    // would insert a missing call with value 0.
    ASSERT_TRUE(f.count(c.call)) << c.call << "\n" << run.out;
    EXPECT_NEAR(f[c.call], c.value, 1e-9) << c.call;
  }
  // One of the calls names a function that the data lack; its message must appear in the output,
  // while the run as a whole still ends with status 0.
  EXPECT_NE(run.out.find("callback 1 1 \"PCSX(:,10) does not exist\""), std::string::npos);
}

TEST(Examples, GridFilesMatchTheirText) {
  for (const char* name : {"grid2", "grid3", "grid4"}) {
    // A new directory for each name keeps the written file apart from the bundled one it is
    // compared with byte for byte.
    TempDir dir;
    const std::string written = dir.path() + "/" + name + ".bin";
    const ProcessResult run =
        RunProcess({TESKGRID_PATH, "write", Examples + "/" + name + ".txt", written});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(written), ReadFile(Examples + "/" + name + ".bin")) << name;
  }
}

// examples/model.gms computes one value with every export and aborts unless
// it is within a tolerance of a stated value: the same calls through teskhost
// must give those values.
TEST(Examples, ModelStatesTheLibrarysValues) {
  std::istringstream model(ReadFile(Examples + "/model.gms"));
  // The patterns fix the layout the model must keep: an assignment fills a whole line from its
  // first column, and a check starts its line. "abort$(abs(a - (-2.5)) > 1e-9) " yields a, -2.5
  // and 1e-9; the inner parentheses are optional.
  const std::regex declared(R"(/tesk\.(\w+)/)"), assigned(R"(^(\w+) = ((\w+)\(.*\));$)"),
      checked(R"(^abort\$\(abs\((\w+) - \(?([-+.0-9e]+)\)?\) > ([-.0-9e]+)\) )");
  std::set<std::string> exports, called;
  std::map<std::string, std::string> calls;  // by scalar
  // The maps sort by scalar name, so this list keeps the order of the file, which later pairs each
  // output row with its call.
  std::vector<std::string> order;
  std::map<std::string, std::pair<double, double>> expected;  // value, tolerance
  std::string line;
  std::smatch m;
  while (std::getline(model, line)) {
    for (auto it = std::sregex_iterator(line.begin(), line.end(), declared);
         it != std::sregex_iterator(); ++it)
      exports.insert((*it)[1]);
    if (std::regex_match(line, m, assigned)) {
      calls[m[1]] = m[2];
      order.push_back(m[1]);
      std::string name = m[3];
      // The model may spell a called function in any case, while the set it is compared with is in
      // capitals. toupper needs a non-negative argument, hence the cast through unsigned char.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      called.insert(name);
    }
    if (std::regex_search(line, m, checked))
      expected[m[1]] = {std::stod(m[2]), std::stod(m[3])};
  }
  const std::set<std::string> all = {"FUNSTAT", "PCSX",  "PCSXYS", "PCSXYG",  "PCSYZG",
                                     "PCSXYZG", "PCSWXYZG", "PCHX",   "PCHXYG"};
  EXPECT_EQ(exports, all);
  EXPECT_EQ(called, all);
  // Equal sizes, together with the lookup of each name in the loop below, mean that every computed
  // scalar has a check and no check names an unknown scalar.
  ASSERT_EQ(expected.size(), calls.size());

  std::string input;
  for (const std::string& name : order) input += calls[name] + "\n";
  const ProcessResult run = RunHost({"eval", "--csv", "--dir", Examples}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  // The call is quoted because it contains commas. The fixed 0 is the return code, so a row for a
  // failed call does not match and ends the test.
  const std::regex row(R"(^"[^"]*",0,([^,]+),)");
  std::istringstream rows(run.out);
  std::getline(rows, line);  // the header
  for (const std::string& name : order) {
    ASSERT_TRUE(std::getline(rows, line) && std::regex_search(line, m, row)) << name << ": " << line;
    ASSERT_TRUE(expected.count(name)) << name << " is not checked";
    EXPECT_NEAR(std::stod(m[1]), expected[name].first, expected[name].second)
        << name << " = " << calls[name];
  }
}

}  // namespace
