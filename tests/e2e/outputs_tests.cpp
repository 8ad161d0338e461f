// What the built tarvek does with the files and streams it writes when they
// cannot take its bytes: a folder that is not there (73, before the first
// frame), streams and pipes (written straight, the banner out of the way),
// two outputs on one file (64), a full disk (74, the earlier file untouched), a device that fails
// every write (74, the device left alone), standard output that is full (74).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::TempDir;

// Runs in the test's folder, so a relative name such as gone/s.png or text.txt is looked for under
// dir.
Result run(const TempDir& dir, const std::vector<std::string>& args) {
  return e2e::tarvek(dir.path(), args);
}

// Each case adds one output in the missing folder to a run that also has a good one, text.txt. The
// good file must stay unmade too, which shows that the whole set of outputs is checked before one
// is opened.
TEST(Outputs, InAFolderThatIsNotThereAreRefusedWith73BeforeTheFirstFrame) {
  TempDir dir("outputs");
  dir.copy_run_folder();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--screenshot", "gone/s.png"}, "--screenshot: cannot write gone/s.png"},
      {{"--dump-screen", "gone/d.bin"}, "--dump-screen: cannot write gone/d.bin"},
      {{"--trace-ports", "gone/p.txt"}, "--trace-ports: cannot write gone/p.txt"},
      {{"--trace-text", "gone/t.txt"}, "--trace-text: cannot write gone/t.txt"},
      {{"--trace-spectrum", "gone/s.json"}, "--trace-spectrum: cannot write gone/s.json"},
      {{"--keys", "@3 shot:gone/k.png"}, "--keys: cannot write gone/k.png"},
  };
  for (const auto& [args, start] : cases) {
    // The good output comes first, so a run that opened its outputs in the order given would leave
    // text.txt behind. The case that gives --trace-text again expects the later name, gone/t.txt,
    // in the message.
    std::vector<std::string> all = {"--line", "silence", "--trace-text", "text.txt"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = run(dir, all);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 73) << start;
    // The whole of standard error is compared, so a second complaint would fail as well. For the
    // script's screenshot it is "tarvek: --keys: cannot write gone/k.png: no such directory gone".
    EXPECT_EQ(r.err, "tarvek: " + start + ": no such directory gone\n") << r;
    EXPECT_EQ(r.out, "") << "no frame ran, no banner";
    EXPECT_FALSE(fs::exists(dir / "text.txt")) << start;
  }
  // Looked at once after all the cases: none of them may have made the missing folder itself.
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// Whether text is nothing but whole lines of a port or a text trace.
bool whole_trace(const std::string& text) {
  // The first form takes a port line such as "120 out 0226 01", the second a text line such as "7
  // 3 12 41 1f". Hex digits must be lower case.
  static const std::regex line(
      "([0-9]+ (in|out) [0-9a-f]{4} [0-9a-f]{2}|[0-9]+ [0-9]+ [0-9]+ [0-9a-f]{2} [0-9a-f]{2})");
  // getline would hand over a last line without its newline as if it were whole, so a cut-off end
  // has to be caught here. Empty text fails too: a trace that never arrived is no trace.
  if (text.empty() || text.back() != '\n') return false;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!std::regex_match(l, line)) return false;
  return true;
}

TEST(Outputs, GoToPipesStreamsAndNamedPipesOrAreRefused) {
  TempDir dir("targets");
  dir.copy_run_folder();
  // Made once for all the cases and left out of the names removed between them, so the check after
  // the loop covers every run that wrote to it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Ends in a space because each case appends its own options and redirections. A case may give
  // --frames again to run longer.
  const std::string t = std::string(TARVEK_BINARY) +
                        " --headless --line tone:1000 --cd silence --mic silence --frames 5 ";
  // What arrives is got.png or got.txt; the shell ends with tarvek's status.
  enum class Got { png, trace, nothing };
  // A pipeline's status is that of its last command, so the cases with cat exit with
  // PIPESTATUS[0]. In "3>&1 >/dev/null" the order counts: descriptor 3 takes the pipe before
  // standard output leaves it. The shell does not wait for a process substitution, hence the short
  // sleep before got.png is read.
  const struct Case {
    const char* what;
    std::string command;
    int status;
    Got got;
    const char* err;  // a line standard error holds
    bool banner_on_stderr;
  } cases[] = {
      {"a screenshot through /dev/stdout",
       t + "--screenshot /dev/stdout | cat >got.png; exit ${PIPESTATUS[0]}", 0, Got::png, "", true},
      {"a port trace through /dev/stdout",
       t + "--trace-ports /dev/stdout | cat >got.txt; exit ${PIPESTATUS[0]}", 0, Got::trace, "",
       true},
      {"a text trace through /dev/fd/3",
       t + "--trace-text /dev/fd/3 3>&1 >/dev/null | cat >got.txt; exit ${PIPESTATUS[0]}", 0,
       Got::trace, "", false},
      {"a screenshot into a process substitution",
       t + "--screenshot >(cat >got.png) >/dev/null; s=$?; sleep 0.5; exit $s", 0, Got::png, "",
       false},
      {"a screenshot into a named pipe with a reader",
       "cat fifo >got.png & " + t + "--screenshot fifo; s=$?; wait; exit $s", 0, Got::png, "",
       false},
      {"a trace into a named pipe whose reader quits early",
       "head -c 100 fifo >/dev/null & " + t +
           "--frames 100000 --trace-ports fifo; s=$?; wait; exit $s",
       74, Got::nothing, "tarvek: cannot write fifo: Broken pipe\n", false},
      {"one file for the screenshot and the dump", t + "--screenshot same --dump-screen same", 64,
       Got::nothing,
       "tarvek: --screenshot and --dump-screen both name same: give each output a file of its "
       "own\n",
       false},
      {"one file for both traces, through a link",
       "ln -s same link; " + t + "--trace-ports same --trace-text link", 64, Got::nothing,
       "tarvek: --trace-ports and --trace-text both name link: give each output a file of its "
       "own\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A got.png left by one case would let the next pass without writing anything. Removing link
    // takes away the link, not its target, and a name that is not there is no error.
    for (const char* name : {"got.png", "got.txt", "same", "link"}) fs::remove(dir / name);
    const auto start = std::chrono::steady_clock::now();
    // PIPESTATUS and >( ) belong to bash, so a plain sh would not do.
    const Result r = e2e::run_in(dir.path(), {"/bin/bash", "-c", c.command}, 30);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_LT(seconds, 5.0);
    // This case asks for 100000 frames, so a run that noticed the broken pipe only when it
    // finished would take far longer than one that stops at once.
    if (c.status == 74) {
      EXPECT_LT(seconds, 1.0) << "the run ends at the first failed write";
    }
    // An empty err is found in any text, so those cases demand nothing here.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r;
    // Standard output carries the picture or the trace here, and a banner among those bytes would
    // spoil them. Where the flag is false the banner's place is not checked.
    if (c.banner_on_stderr) {
      EXPECT_NE(r.err.find("Tarvek V1.22"), std::string::npos) << r;
    }
    if (c.got == Got::png) {
      e2e::Png png;
      EXPECT_TRUE(e2e::read_png(dir / "got.png", png)) << "a whole PNG and nothing else";
      EXPECT_EQ(png.width, 672);
    }
    if (c.got == Got::trace) {
      EXPECT_TRUE(whole_trace(e2e::slurp(dir / "got.txt")));
    }
    if (c.status == 64) {
      EXPECT_EQ(r.out, "") << "no frame ran, no banner";
      // In the case with the link, same is its target, so this also catches a file made through
      // the link.
      EXPECT_FALSE(fs::exists(dir / "same"));
    }
  }
  // An output finished by renaming a temporary over its target would have left an ordinary file in
  // the pipe's place.
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// The temporary files of unfinished outputs in folder.
std::vector<std::string> temporaries(const fs::path& folder) {
  // A folder is listed in no fixed order, so callers compare the count or expect an empty list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tarvek-")) names.push_back(name);
  }
  return names;
}

// The process must clean up and still die of the signal itself. One folder serves all the signals,
// so a temporary left by one would also end the next one's wait too early.
TEST(Outputs, LeaveNoTemporaryAfterASignalThatEndsTheProcess) {
  TempDir dir("fatal-signal");
  dir.copy_run_folder();
  for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    // Forked by hand because the test needs the process id while the run is still going.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      // _exit skips the exit handlers and the buffered output the child inherited from the test,
      // which would otherwise run or appear twice.
      if (null < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(TARVEK_BINARY, TARVEK_BINARY, "--headless", "--line", "tone:1000", "--cd", "silence",
              "--mic", "silence", "--frames", "100000000", "--trace-ports", "ports.txt",
              "--trace-text", "text.txt", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Has to stop the test here: kill with a process id of -1 would signal every process the user
    // may reach.
    ASSERT_GT(pid, 0);
    // Both traces are under way once their temporaries are there.
    for (int i = 0; i < 500 && temporaries(dir.path()).size() < 2; ++i) ::usleep(10'000);
    ::usleep(100'000);
    // Does not stop the test on failure, so the child is still signalled and waited for below.
    EXPECT_EQ(temporaries(dir.path()).size(), 2u);
    ::kill(pid, sig);
    int raw = 0;
    // Returns only when the child has ended, so the listing that follows shows what it finally
    // left.
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // A run that caught the signal, tidied up and then exited with a status of its own would fail
    // here.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << "status " << raw;
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    // The trace grows under its temporary name, so the final name must not appear for a run that
    // was cut short.
    EXPECT_FALSE(fs::exists(dir / "ports.txt")) << "nothing final half-written";
  }
}

// A small file system of its own, mounted for the test and filled up.
class FullDisk {
 public:
  // Mounting takes privileges the test may lack, so a refusal is only noted and the caller asks
  // mounted() before relying on the disk.
  explicit FullDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~FullDisk() {
    // The lazy unmount works even while something still holds a file there open.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every block that is left.
  void fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Stops at the first failed write. The loop could write 1000 x 4096 = 4,096,000 bytes against
    // the 262,144 of the mount, so the disk runs out long before the count does.
    for (int i = 0; i < 1000 && filler; ++i) filler.write(block.data(), block.size());
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(Outputs, ThatFailOnAFullDiskKeepTheEarlierFilesAndEndWith74) {
  TempDir dir("full-disk");
  dir.copy_run_folder();
  // Declared after dir, so it is unmounted before dir is destroyed.
  FullDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
  const struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {"the end screenshot", {"--screenshot", "disk/shot.png"}, "shot.png"},
      {"the end dump", {"--dump-screen", "disk/dump.bin"}, "dump.bin"},
      {"a screenshot of the script", {"--keys", "@2 shot:disk/key.png"}, "key.png"},
      {"a dump of the script", {"--keys", "@2 dump:disk/key.bin"}, "key.bin"},
      {"a trace", {"--trace-ports", "disk/ports.txt"}, "ports.txt"},
  };
  // The earlier files have to be written before the disk is filled, as there is no room for them
  // afterwards.
  for (const Case& c : cases) e2e::write_file(dir / "disk" / c.file, "earlier");
  e2e::write_file(dir / "disk" / "CONFIG.TVK", "earlier");
  disk.fill();
  // tvk-setup's record is whole or absent too.
  const Result setup =
      e2e::run_in(dir.path(), {TVK_SETUP_BINARY, "--out", "disk/CONFIG.TVK", "--irq", "7"});
  EXPECT_EQ(setup.status, 74) << setup;
  EXPECT_EQ(setup.err, "tvk-setup: cannot write disk/CONFIG.TVK: No space left on device\n");
  EXPECT_EQ(e2e::slurp(dir / "disk" / "CONFIG.TVK"), "earlier");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text trace goes outside the full disk, so each run has one output that can succeed
    // beside the one that fails.
    std::vector<std::string> args = {"--line", "tone:1000",    "--frames",
                                     "5",      "--trace-text", "text.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(dir, args);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 74) << r;
    EXPECT_NE(r.err.find(std::string("tarvek: cannot write disk/") + c.file +
                         ": No space left on device\n"),
              std::string::npos)
        << r;
    // Opening the target itself for writing would have emptied it before the first write failed.
    EXPECT_EQ(e2e::slurp(dir / "disk" / c.file), "earlier");
    EXPECT_GT(fs::file_size(dir / "text.txt"), 0u) << "the other files are written";
    for (const auto& entry : fs::directory_iterator(dir / "disk"))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvek-")) << entry.path();
  }
}

// /dev/full takes an open but fails every write with "No space left on device", so the failure
// comes from the write and not from the check of the name.
TEST(Outputs, ThatAreDevicesAreWrittenStraightAndKept) {
  TempDir dir("device");
  dir.copy_run_folder();
  for (const char* option : {"--dump-screen", "--screenshot", "--trace-ports"}) {
    const Result r = run(dir, {"--line", "silence", "--frames", "3", option, "/dev/full"});
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 74) << option << r;
    EXPECT_NE(r.err.find("tarvek: cannot write /dev/full: No space left on device\n"),
              std::string::npos)
        << r;
    // Replacing or removing the name, as suits an ordinary output, would destroy the device node
    // for the whole system when the tests run as root.
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << option;
  }
  // The same path with a device that takes everything: being a device is not in itself an error.
  const Result r = run(dir, {"--line", "silence", "--frames", "3", "--dump-screen", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Outputs, StandardOutputThatIsFullEndsWith74) {
  TempDir dir("stdout");
  dir.copy_run_folder();
  const std::string tarvek = TARVEK_BINARY;
  for (const std::string args :
       {"--help", "--version", "--headless --line silence --mic silence --frames 3"}) {
    // exec puts tarvek in the shell's place, so the status is its own. Short output may sit in a
    // buffer until the end, so even --help has to notice a flush that fails.
    const Result r = e2e::shell_in(dir.path(), "exec " + tarvek + " " + args + " >/dev/full");
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 74) << args;
    EXPECT_EQ(r.err, "tarvek: cannot write standard output: No space left on device\n") << args;
  }
  const Result r =
      e2e::shell_in(dir.path(), "exec " + std::string(TVK_SETUP_BINARY) + " --help >/dev/full");
  EXPECT_EQ(r.status, 74) << r;
}

TEST(Outputs, DeviceListWithoutAWorkingDriverEndsWith69) {
  TempDir dir("devices");
  const Result r = e2e::run_in(dir.path(), {TARVEK_BINARY, "--list-devices"}, 20,
                               {{"SDL_AUDIODRIVER", "bogus"}});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 69);
  EXPECT_EQ(r.out, "");
  // Only the start is fixed, since the reason after it depends on the audio library. The line
  // count below keeps that reason to a single line.
  EXPECT_TRUE(r.err.starts_with("tarvek: cannot list the capture devices: ")) << r;
  EXPECT_EQ(e2e::count_lines(r.err), 1u) << r;
}

}  // namespace
