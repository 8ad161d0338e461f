// End-to-end helpers: the built tarvek binary run in a directory of its own,
// and readers for what a run leaves behind (the text trace, the raw screen
// dump, PNG screenshots).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/test_files.h"

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

using test_support::Png;
using test_support::read_png;
using test_support::slurp;
using test_support::write_file;

// A folder of the test's own, with the run folder's files when asked.
class TempDir : public test_support::TempDir {
 public:
  using test_support::TempDir::TempDir;

  // CONFIG.TVK and both help pages, as the build prepares them.
  void copy_run_folder() const {
    for (const char* name : {"CONFIG.TVK", "hlp_eng.dat", "hlp_ita.dat"}) {
      fs::copy_file(fs::path(TARVEK_RUN_DIR) / name, path() / name,
                    fs::copy_options::overwrite_existing);
    }
  }
};

struct Result {
  bool exited = false;  // false: ended by a signal (or could not be started)
  int status = -1;      // exit status when exited
  int signal = 0;       // the signal that ended it otherwise
  std::string out, err;
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  if (r.exited) {
    os << "status " << r.status;
  } else {
    os << "signal " << r.signal << " (" << strsignal(r.signal) << ")";
  }
  return os << "\nstdout: " << r.out.substr(0, 400) << "\nstderr: " << r.err.substr(0, 400);
}

// A change to the environment of one run: the variable set to value, or
// removed when value is null.
struct EnvChange {
  const char* name;
  const char* value;
};

// The user's configuration folder of runs in dir ($XDG_CONFIG_HOME unless
// env changes it): a folder of dir's own, so that no run reads or makes the
// real user's.
inline fs::path config_home(const fs::path& dir) { return dir / ".config-home"; }

// Runs argv (argv[0] is the program) in dir with standard input from
// /dev/null and XDG_CONFIG_HOME at config_home(dir); standard output and
// error land in files of dir. A run that is not over after limit_s seconds
// is ended by SIGALRM (the alarm outlives the exec), so a hang shows as a
// signal, not as a stuck test. A stop (a signal after a delay) is sent when
// given.
struct Stop {
  int signal = 0;
  int after_ms = 0;
};
inline Result run_in(const fs::path& dir, const std::vector<std::string>& argv,
                     unsigned limit_s = 120, const std::vector<EnvChange>& env = {},
                     Stop stop = {}) {
  const fs::path out_path = dir / ".stdout", err_path = dir / ".stderr";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child's environment, made before the fork.
  std::vector<std::string> vars;
  bool config_home_changed = false;
  for (const EnvChange& c : env)
    config_home_changed = config_home_changed || std::string(c.name) == "XDG_CONFIG_HOME";
  if (!config_home_changed) vars.push_back("XDG_CONFIG_HOME=" + config_home(dir).string());
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool changed = name == "XDG_CONFIG_HOME";
    for (const EnvChange& c : env) changed = changed || name == c.name;
    if (!changed) vars.push_back(var);
  }
  for (const EnvChange& c : env)
    if (c.value) vars.push_back(std::string(c.name) + "=" + c.value);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(limit_s);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  Result r;
  int raw = 0;
  if (pid > 0 && stop.signal) {
    ::usleep(useconds_t(stop.after_ms) * 1000);
    ::kill(pid, stop.signal);
  }
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) return r;
  r.exited = WIFEXITED(raw);
  r.status = r.exited ? WEXITSTATUS(raw) : -1;
  r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return r;
}

// tarvek headless in dir, the other two inputs silent unless args set them.
inline Result tarvek(const fs::path& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {TARVEK_BINARY, "--headless", "--cd", "silence", "--mic", "silence"});
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir, argv);
}

// Runs a shell command line in dir, as a user types it.
inline Result shell_in(const fs::path& dir, const std::string& command) {
  return run_in(dir, {"/bin/sh", "-c", command});
}

// The blank-separated words of a command line without quotes.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The host's line after the program's "missing" texts, for a run in folder.
inline std::string missing_config_line(const fs::path& folder) {
  return "tarvek: no readable CONFIG.TVK in " + folder.string() +
         ": run tvk-setup in that folder (tvk-setup --dir " + folder.string() +
         "), or pass --dir with the folder that holds yours\n";
}

inline size_t count_lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// The exit banner's first line begins with the title.
inline bool shows_banner(const Result& r) { return r.out.starts_with("Tarvek V1.22"); }

// ---- The text trace ----------------------------------------------------------------

// One line of --trace-text: a character the video BIOS drew.
struct TracedChar {
  uint64_t frame;
  int column, row;  // 1-based
  unsigned attr, ch;
};

inline std::vector<TracedChar> read_text_trace(const fs::path& path) {
  std::vector<TracedChar> chars;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    TracedChar c{};
    if (std::sscanf(line.c_str(), "%lu %d %d %x %x", &c.frame, &c.column, &c.row, &c.attr, &c.ch) ==
        5) {
      chars.push_back(c);
    }
  }
  return chars;
}

// The graphics screen's character cells as the traced writes leave them.
class TextCells {
 public:
  static constexpr int columns = 80, rows = 60;

  void draw(const TracedChar& c) {
    if (c.column < 1 || c.column > columns || c.row < 1 || c.row > rows) return;
    cells_[size_t(c.row - 1) * columns + size_t(c.column - 1)] = {char(c.ch), uint8_t(c.attr)};
  }
  // length cells from (column, row), a blank where nothing was drawn.
  std::string text(int column, int row, int length) const {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(at(column + i, row).ch);
    return s;
  }
  uint8_t attr(int column, int row) const { return at(column, row).attr; }

 private:
  struct Cell {
    char ch = ' ';
    uint8_t attr = 0;
  };
  const Cell& at(int column, int row) const {
    return cells_[size_t(row - 1) * columns + size_t(column - 1)];
  }
  std::array<Cell, columns * rows> cells_{};
};

inline std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// ---- Screen files ------------------------------------------------------------------

// Layout of --dump-screen: four planes of 38,400 bytes, 16 palette registers,
// the overscan byte, then 256 DAC entries of red, green, blue.
constexpr size_t dump_plane_bytes = 38400;
constexpr size_t dump_dac_offset = 4 * dump_plane_bytes + 16 + 1;
constexpr size_t dump_bytes = dump_dac_offset + 768;

inline std::array<uint8_t, 3> dump_dac(const std::string& dump, int index) {
  const size_t at = dump_dac_offset + 3 * size_t(index);
  return {uint8_t(dump[at]), uint8_t(dump[at + 1]), uint8_t(dump[at + 2])};
}

}  // namespace e2e
