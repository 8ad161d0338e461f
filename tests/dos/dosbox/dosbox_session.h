// DOSBox as a peer PC for the tests: a private X server (Xvfb -displayfd),
// DOSBox started on it with a configuration of the test's own, keys typed
// into its window with xdotool and its own screenshots read back.
// Every process here is started by the test and ended by its PID.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/png_reader.h"

extern char** environ;

namespace dosbox {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::Png;

inline std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A started process: argv with extra environment variables, standard input
// from /dev/null, standard output and error into log (or /dev/null), and
// keep_fd (when not -1) left open for it.
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
          const fs::path& log, int keep_fd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& v : env_extra) {
      const std::string name = v.substr(0, v.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(v);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out = log.empty() ? "/dev/null" : log.string();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that is killed takes its X server and DOSBox with it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int in = ::open("/dev/null", O_RDONLY);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in < 0 || fd < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      // keep_fd has no close-on-exec: it stays open across the exec.
      (void)keep_fd;
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept { *this = std::move(other); }
  Process& operator=(Process&& other) noexcept {
    stop();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
    return *this;
  }
  ~Process() { stop(); }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether it has ended; its wait status is then in status().
  bool ended() {
    if (pid_ <= 0) return true;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = raw;
      pid_ = -1;
      return true;
    }
    return false;
  }
  bool wait_end(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!ended()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int status() const { return status_; }
  // SIGTERM, then SIGKILL after a second: only this process, by its PID.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_end(1.0)) {
      ::kill(pid_, SIGKILL);
      wait_end(5.0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs argv to its end (at most limit seconds); its exit status, -1 when it
// did not end normally.
inline int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               double limit = 20) {
  Process p(argv, env, "");
  if (!p.started() || !p.wait_end(limit)) return -1;
  return WIFEXITED(p.status()) ? WEXITSTATUS(p.status()) : -1;
}

// Runs argv and returns its standard output (at most limit seconds).
inline std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env,
                                            const fs::path& scratch, double limit = 20) {
  std::error_code ec;
  fs::remove(scratch, ec);
  Process p(argv, env, scratch);
  if (!p.started() || !p.wait_end(limit) || !WIFEXITED(p.status()) || WEXITSTATUS(p.status()) != 0)
    return std::nullopt;
  std::ifstream in(scratch);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(scratch, ec);
  return text;
}

// A private X server on a free display, the number of which Xvfb itself
// chooses and reports (-displayfd).
class XServer {
 public:
  explicit XServer(const fs::path& log) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string xvfb = find_program("Xvfb");
    if (!xvfb.empty()) {
      // The write end stays open in the child (no close-on-exec).
      process_ = Process({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                          "-nolisten", "tcp", "-noreset"},
                         {}, log, fds[1]);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (process_.started() && Clock::now() < until) {
      if (::poll(&p, 1, 100) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number.push_back(c);
      }
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  bool ready() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  Process process_;
  std::string display_;
};

// The [section] key=value lines of a DOSBox configuration, then the
// autoexec lines.
struct Config {
  std::string cycles = "fixed 30000";
  std::string sbtype = "sb16";
  std::vector<std::string> autoexec;

  std::string text(const fs::path& drive_c, const fs::path& captures,
                   const fs::path& mapper) const {
    std::string s;
    s += "[sdl]\nfullscreen=false\noutput=surface\nusescancodes=false\nwaitonerror=false\n";
    s += "mapperfile=" + mapper.string() + "\n";
    s += "[dosbox]\nmachine=svga_s3\nmemsize=16\ncaptures=" + captures.string() + "\n";
    s += "[render]\nframeskip=0\naspect=false\nscaler=none\n";
    s += "[cpu]\ncore=normal\ncputype=auto\ncycles=" + cycles + "\n";
    s += "[mixer]\nnosound=false\n";
    s += "[sblaster]\nsbtype=" + sbtype + "\nsbbase=220\nirq=5\ndma=1\nhdma=5\noplmode=none\n";
    s += "[gus]\ngus=false\n[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n";
    s += "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n";
    s += "[autoexec]\nmount c \"" + drive_c.string() + "\"\nc:\n";
    for (const std::string& line : autoexec) s += line + "\n";
    s += "exit\n";
    return s;
  }
};

// DOSBox's key bindings (its mapper file, SDL 1.2 key numbers): the keys the
// tests type, and the screenshot on F12 alone, which reaches no program. The
// default screenshot key, Ctrl+F5, is a combination: were its Ctrl lost, the
// analyser would take an F5 (background darker).
inline std::string mapper_text() {
  std::string s = "hand_scrshot \"key 293\"\n";
  auto bind = [&](const std::string& name, int key) {
    s += "key_" + name + " \"key " + std::to_string(key) + "\"\n";
  };
  for (int i = 1; i <= 10; ++i) bind("f" + std::to_string(i), 281 + i);
  for (char c = 'a'; c <= 'z'; ++c) bind(std::string(1, c), c);
  for (char c = '0'; c <= '9'; ++c) bind(std::string(1, c), c);
  const std::pair<const char*, int> keys[] = {
      {"esc", 27},       {"enter", 13},    {"space", 32},   {"tab", 9},        {"bspace", 8},
      {"up", 273},       {"down", 274},    {"right", 275},  {"left", 276},     {"insert", 277},
      {"home", 278},     {"end", 279},     {"pageup", 280}, {"pagedown", 281}, {"delete", 127},
      {"kp_minus", 269}, {"kp_plus", 270}, {"lshift", 304}, {"lctrl", 306},    {"lalt", 308},
  };
  for (const auto& [name, key] : keys) bind(name, key);
  return s;
}

// The xdotool key name of a word of a tarvek key script.
inline std::string xdotool_key(const std::string& word) {
  static const std::pair<const char*, const char*> names[] = {
      {"Esc", "Escape"},          {"PgUp", "Prior"},  {"PgDn", "Next"},  {"Enter", "Return"},
      {"Space", "space"},         {"Tab", "Tab"},     {"KP+", "KP_Add"}, {"KP-", "KP_Subtract"},
      {"Alt+Z", "alt+z"},         {"Alt+X", "alt+x"}, {"Ins", "Insert"}, {"Del", "Delete"},
      {"Backspace", "BackSpace"},
  };
  for (const auto& [tarvek, x] : names)
    if (word == tarvek) return x;
  if (word.size() == 1 && word[0] >= 'A' && word[0] <= 'Z')
    return std::string(1, char(word[0] + 32));
  return word;  // F1..F12, Up, Down, Left, Right, Home, End, lower-case letters
}

// One DOSBox run in folder: drive C is folder/c, its screenshots land in
// folder/captures.
class Session {
 public:
  Session(const XServer& x, const fs::path& folder, const Config& config)
      : folder_(folder), display_(x.display()) {
    fs::create_directories(drive_c());
    fs::create_directories(captures());
    {
      std::ofstream conf(folder / "dosbox.conf");
      conf << config.text(drive_c(), captures(), folder / "keys.map");
      std::ofstream map(folder / "keys.map");
      map << mapper_text();
    }
    const std::string program = find_program("dosbox");
    if (program.empty()) return;
    process_ = Process({program, "-conf", (folder / "dosbox.conf").string(), "-noconsole"},
                       {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "HOME=" + folder.string()},
                       folder / "dosbox.log");
  }

  const fs::path& folder() const { return folder_; }
  fs::path drive_c() const { return folder_ / "c"; }
  fs::path captures() const { return folder_ / "captures"; }
  Process& process() { return process_; }

  // DOSBox's window, found by the PID of the DOSBox started here.
  bool find_window(double seconds = 15) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until && !process_.ended()) {
      if (auto out = output_of({xdotool(), "search", "--pid", std::to_string(process_.pid())},
                               env(), folder_ / ".xdotool")) {
        const std::string id = out->substr(0, out->find('\n'));
        if (!id.empty()) {
          window_ = id;
          return run({xdotool(), "windowfocus", "--sync", window_}, env()) == 0;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Types keys (xdotool names) into the focused window.
  bool type(const std::vector<std::string>& keys) {
    if (keys.empty()) return true;
    std::vector<std::string> argv = {xdotool(), "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return run(argv, env()) == 0;
  }

  // A new screenshot: F12 (mapper_text), then the PNG DOSBox writes into
  // captures/. A key that comes before DOSBox reads its window's events is
  // lost: the key is typed again each second until the picture comes.
  std::optional<Png> screenshot(double seconds = 10) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    auto typed = Clock::now() - std::chrono::seconds(2);
    while (Clock::now() < until) {
      if (Clock::now() - typed > std::chrono::seconds(1)) {
        if (!type({"F12"})) return std::nullopt;
        typed = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      for (const auto& entry : fs::directory_iterator(captures())) {
        if (entry.path().extension() != ".png") continue;
        Png png;
        // A file that does not decode yet is still being written.
        if (!test_support::read_png(entry.path(), png)) continue;
        fs::remove(entry.path());
        ++shots_;
        return png;
      }
      if (process_.ended()) return std::nullopt;
    }
    return std::nullopt;
  }
  int shots() const { return shots_; }

 private:
  std::vector<std::string> env() const { return {"DISPLAY=" + display_}; }
  static std::string xdotool() {
    static const std::string path = find_program("xdotool");
    return path;
  }

  fs::path folder_;
  std::string display_;
  Process process_;
  std::string window_;
  int shots_ = 0;
};

}  // namespace dosbox
