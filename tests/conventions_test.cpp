// What users expect of any package: --version on both tools, and an install
// that holds the module, the tools and the documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.h"

using namespace tesk;

namespace {

namespace fs = std::filesystem;

// Both tools print the version text the module's catalogue answers.
TEST(Conventions, ToolsPrintTheLibrarysVersion) {
  Module module;
  int32_t integer = 0;
  char* text = nullptr;
  module.querylibrary(0, 2, &integer, &text);
  ASSERT_NE(text, nullptr);
  for (const char* tool : {TESKHOST_PATH, TESKGRID_PATH}) {
    const ProcessResult r = RunProcess({tool, "--version"});
    EXPECT_EQ(r.status, 0) << tool;
    EXPECT_EQ(r.out, std::string(text) + "\n") << tool;
    EXPECT_EQ(r.err, "") << tool;
  }
}

// The installed teskhost finds the installed module by itself and answers
// the installed example calls as the build tree does.
TEST(Conventions, InstallHoldsTheModuleTheToolsAndTheDocuments) {
  TempDir prefix;
  const ProcessResult install =
      RunProcess({CMAKE_COMMAND, "--install", TESK_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const fs::path root = prefix.path();
  for (const char* file :
       {"bin/teskhost", "bin/teskgrid", "lib/libteskdclib-nf.so", "share/doc/tesk/README.md",
        "share/doc/tesk/docs/behaviour.md", "share/doc/tesk/docs/guide.md",
        "share/doc/tesk/examples/calls.txt", "share/doc/tesk/examples/model.gms"})
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;

  const std::string examples = (root / "share/doc/tesk/examples").string();
  const ProcessResult installed = RunProcess({(root / "bin/teskhost").string(), "eval", "--dir",
                                              examples, "--file", examples + "/calls.txt"});
  const ProcessResult built =
      RunHost({"eval", "--dir", TESK_EXAMPLES_DIR, "--file", TESK_EXAMPLES_DIR "/calls.txt"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out, built.out);
  EXPECT_NE(installed.out.find(": return 0, f "), std::string::npos);
}

}  // namespace
