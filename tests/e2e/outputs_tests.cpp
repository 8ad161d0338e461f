// What the built tarvek does with the files and streams it writes when they
// cannot take its bytes: a folder that is not there (73, before the first
// frame), a full disk (74, the earlier file untouched), a device that fails
// every write (74, the device left alone), standard output that is full (74).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::TempDir;

Result run(const TempDir& dir, const std::vector<std::string>& args) {
  return e2e::tarvek(dir.path(), args);
}

TEST(Outputs, InAFolderThatIsNotThereAreRefusedWith73BeforeTheFirstFrame) {
  TempDir dir("outputs");
  dir.copy_run_folder();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--screenshot", "gone/s.png"}, "--screenshot: cannot write gone/s.png"},
      {{"--dump-screen", "gone/d.bin"}, "--dump-screen: cannot write gone/d.bin"},
      {{"--trace-ports", "gone/p.txt"}, "--trace-ports: cannot write gone/p.txt"},
      {{"--trace-text", "gone/t.txt"}, "--trace-text: cannot write gone/t.txt"},
      {{"--keys", "@3 shot:gone/k.png"}, "--keys: cannot write gone/k.png"},
  };
  for (const auto& [args, start] : cases) {
    std::vector<std::string> all = {"--line", "silence", "--trace-text", "text.txt"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = run(dir, all);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 73) << start;
    EXPECT_EQ(r.err, "tarvek: " + start + ": no such directory gone\n") << r;
    EXPECT_EQ(r.out, "") << "no frame ran, no banner";
    EXPECT_FALSE(fs::exists(dir / "text.txt")) << start;
  }
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// A small file system of its own, mounted for the test and filled up.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Takes every block that is left.
  void fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 1000 && filler; ++i) filler.write(block.data(), block.size());
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(Outputs, ThatFailOnAFullDiskKeepTheEarlierFilesAndEndWith74) {
  TempDir dir("full-disk");
  dir.copy_run_folder();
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
    EXPECT_EQ(e2e::slurp(dir / "disk" / c.file), "earlier");
    EXPECT_GT(fs::file_size(dir / "text.txt"), 0u) << "the other files are written";
    for (const auto& entry : fs::directory_iterator(dir / "disk"))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvek-")) << entry.path();
  }
}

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
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << option;
  }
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
  EXPECT_TRUE(r.err.starts_with("tarvek: cannot list the capture devices: ")) << r;
  EXPECT_EQ(e2e::count_lines(r.err), 1u) << r;
}

}  // namespace
