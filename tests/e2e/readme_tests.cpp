// The README's commands run as written. Every line of its ```sh blocks that
// starts tarvek or tvk-setup (as "tarvek", "tvk-setup", "build/tarvek",
// "build/tvk-setup" or "../tarvek") runs verbatim, in the README's order,
// with a settings folder of its own: "../tarvek" from a copy of the build's
// run folder, "build/..." from a folder holding the build, the others from
// an empty folder with both programs on the PATH. A headless run (or any
// run that prints and ends) must end with status 0 and leave every file it
// names; one that opens a window must run, on SDL's dummy video driver,
// until it is stopped after two seconds; a headless run of a live input into
// a reader (a measuring tool, which goes on until its reader leaves) has its
// reader's output cut after three lines. Audio goes to SDL's dummy driver. The scripts and the
// install commands (./scripts/..., cmake, sudo) are left to the scripts' own runs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> readme_shell_lines() {
  std::ifstream in(fs::path(TARVEK_SOURCE_DIR) / "README.md");
  std::vector<std::string> lines;
  std::string line;
  bool in_shell = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      in_shell = !in_shell && line == "```sh";
      continue;
    }
    if (in_shell && !line.empty()) lines.push_back(line);
  }
  return lines;
}

enum class Where { run_folder, repository, anywhere, not_run };

Where where_it_runs(const std::string& line) {
  for (const char* start : {"tarvek ", "tvk-setup "})
    if (line.starts_with(start)) return Where::anywhere;
  for (const char* start : {"build/tarvek ", "build/tvk-setup "})
    if (line.starts_with(start)) return Where::repository;
  if (line.starts_with("../tarvek ")) return Where::run_folder;
  return Where::not_run;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Whether the command opens a window: a tarvek run without --headless that
// does not only print something and end.
bool opens_window(const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  if (words.empty() || words[0].find("tarvek") == std::string::npos) return false;
  for (const std::string& w : words) {
    if (w == "--headless" || w == "--help" || w == "-h" || w == "--version" || w == "-V" ||
        w == "--list-devices")
      return false;
  }
  return true;
}

// The files a command writes: the values of its file options.
std::vector<std::string> files_named(const std::string& command) {
  std::vector<std::string> files;
  bool next_is_file = false;
  for (const std::string& word : words_of(command)) {
    if (next_is_file) files.push_back(word);
    next_is_file = word == "--screenshot" || word == "--dump-screen" || word == "--trace-ports" ||
                   word == "--trace-text";
  }
  return files;
}

// A headless run of a named capture input, without --frames, piped into a
// reader: it ends only when the reader does.
bool measures_live(const std::string& line) {
  const std::vector<std::string> words = words_of(line);
  bool headless = false, capture = false, frames = false, piped = false;
  for (size_t i = 0; i < words.size(); ++i) {
    headless = headless || words[i] == "--headless";
    frames = frames || words[i] == "--frames";
    piped = piped || words[i] == "|";
    capture = capture || (i > 0 && words[i - 1] == "--line" && words[i].starts_with("capture"));
  }
  return headless && capture && !frames && piped;
}

TEST(Readme, HasTheCommandsANewUserNeeds) {
  const std::vector<std::string> lines = readme_shell_lines();
  size_t headless_in_run_folder = 0, anywhere = 0, windows = 0;
  bool start = false, test = false, package = false;
  for (const std::string& line : lines) {
    start = start || line.starts_with("./scripts/start.sh");
    test = test || line.starts_with("./scripts/test.sh");
    package = package || line.starts_with("./scripts/package.sh");
    headless_in_run_folder += where_it_runs(line) == Where::run_folder;
    anywhere += where_it_runs(line) == Where::anywhere;
    windows += opens_window(line);
  }
  EXPECT_TRUE(start && test && package);
  EXPECT_GE(headless_in_run_folder, 2u);
  EXPECT_GE(anywhere, 3u);
  EXPECT_GE(windows, 1u);
}

TEST(Readme, EveryCommandRunsAsWritten) {
  const e2e::TempDir top("readme");
  const fs::path repository = top / "repository", build = repository / "build";
  const fs::path run = build / "run", anywhere = top / "anywhere", bin = top / "bin";
  for (const fs::path& p : {run, anywhere, bin}) fs::create_directories(p);
  for (const auto& entry : fs::directory_iterator(TARVEK_RUN_DIR))
    fs::copy(entry.path(), run / entry.path().filename());
  for (const fs::path& folder : {build, bin}) {
    fs::create_symlink(TARVEK_BINARY, folder / "tarvek");
    fs::create_symlink(TVK_SETUP_BINARY, folder / "tvk-setup");
  }
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  const std::string config_home = (top / "config").string();

  size_t ran = 0;
  for (const std::string& command : readme_shell_lines()) {
    const Where where = where_it_runs(command);
    if (where == Where::not_run) continue;
    SCOPED_TRACE(command);
    ++ran;
    const fs::path dir = where == Where::run_folder   ? run
                         : where == Where::repository ? repository
                                                      : anywhere;
    const bool window = opens_window(command);
    // SDL's dummy drivers: a window without a display, capture without a
    // sound server (no devices, so the inputs hear silence).
    std::vector<e2e::EnvChange> env = {{"PATH", path.c_str()},
                                       {"XDG_CONFIG_HOME", config_home.c_str()},
                                       {"SDL_AUDIODRIVER", "dummy"}};
    if (window) env.push_back({"SDL_VIDEODRIVER", "dummy"});
    // exec: the time limit's alarm reaches the program itself.
    const std::string line = measures_live(command) ? command + " | head -n 3" : command;
    const e2e::Result r =
        e2e::run_in(dir, {"/bin/sh", "-c", "exec " + line}, window ? 2 : 120, env);
    if (window) {
      EXPECT_TRUE((!r.exited && r.signal == SIGALRM) || (r.exited && r.status == 0)) << r;
      continue;
    }
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 0) << r;
    for (const std::string& file : files_named(command)) {
      EXPECT_TRUE(fs::exists(dir / file)) << file;
      if (fs::exists(dir / file)) {
        EXPECT_GT(fs::file_size(dir / file), 0u) << file;
      }
    }
  }
  EXPECT_GE(ran, 6u);
}

}  // namespace
