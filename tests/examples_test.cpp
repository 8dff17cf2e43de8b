// The bundled example data: the README's first command, and grid files that
// match their text descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "support.h"

namespace {

const std::string Examples = TESK_EXAMPLES_DIR;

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
    ASSERT_TRUE(f.count(c.call)) << c.call << "\n" << run.out;
    EXPECT_NEAR(f[c.call], c.value, 1e-9) << c.call;
  }
  EXPECT_NE(run.out.find("callback 1 1 \"PCSX(:,10) does not exist\""), std::string::npos);
}

TEST(Examples, GridFilesMatchTheirText) {
  for (const char* name : {"grid2", "grid3", "grid4"}) {
    TempDir dir;
    const std::string written = dir.path() + "/" + name + ".bin";
    const ProcessResult run =
        RunProcess({TESKGRID_PATH, "write", Examples + "/" + name + ".txt", written});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(written), ReadFile(Examples + "/" + name + ".bin")) << name;
  }
}

}  // namespace
