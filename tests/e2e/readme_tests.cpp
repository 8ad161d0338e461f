// The README's headless examples run as written: each shell block that calls
// ../tarvek --headless is run verbatim from a copy of the build's run folder
// (with ../tarvek beside it), must end with status 0, and must leave every file
// it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readme_headless_commands() {
  std::ifstream in(fs::path(TARVEK_SOURCE_DIR) / "README.md");
  std::vector<std::string> commands;
  std::string line;
  bool in_shell = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      in_shell = !in_shell && line == "```sh";
      continue;
    }
    if (in_shell && line.rfind("../tarvek --headless", 0) == 0) commands.push_back(line);
  }
  return commands;
}

// The files a command writes: the values of its file options.
std::vector<std::string> files_named(const std::string& command) {
  std::vector<std::string> files;
  std::istringstream words(command);
  std::string word;
  bool next_is_file = false;
  while (words >> word) {
    if (next_is_file) files.push_back(word);
    next_is_file = word == "--screenshot" || word == "--dump-screen" || word == "--trace-ports" ||
                   word == "--trace-text";
  }
  return files;
}

TEST(Readme, HasHeadlessExamples) { EXPECT_GE(readme_headless_commands().size(), 2u); }

TEST(Readme, EveryHeadlessExampleRunsAsWritten) {
  const e2e::TempDir top("readme");
  fs::create_directories(top / "run");
  for (const auto& entry : fs::directory_iterator(TARVEK_RUN_DIR)) {
    fs::copy(entry.path(), top / "run" / entry.path().filename());
  }
  fs::create_symlink(TARVEK_BINARY, top / "tarvek");

  for (const std::string& command : readme_headless_commands()) {
    SCOPED_TRACE(command);
    const e2e::Result r = e2e::shell_in(top / "run", command);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 0) << r;
    for (const std::string& file : files_named(command)) {
      EXPECT_TRUE(fs::exists(top / "run" / file)) << file;
      EXPECT_GT(fs::file_size(top / "run" / file), 0u) << file;
    }
  }
}

}  // namespace
