// Output files are whole or absent: what stood at the name survives a write
// that fails, pipes and devices are written straight and never removed, a
// kept name is never overwritten, and no temporary file is left behind.
#include "session/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using host::OutputError;
using host::OutputFile;
using test_support::FileSizeLimit;

// A file that cannot be opened reads as an empty string, so comparing with the expected bytes also
// fails when the file is missing.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class Output : public testing::Test {
 protected:
  Output() {
    // The process id and the test's name keep tests that run at the same time apart. Process ids
    // come round again, so whatever an earlier run left under this name is removed first.
    dir_ =
        fs::temp_directory_path() / ("tarvek-output-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Output() override { fs::remove_all(dir_); }

  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder, temporaries included.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.push_back(e.path().filename());
    // A directory iterator gives its entries in no set order; sorted, they can be compared with a
    // literal list.
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path dir_;
};

TEST_F(Output, ANewFileAndAReplacedOneAreWholeWithNothingLeftBeside) {
  host::write_output_file(at("new.bin"), "first", 5);
  EXPECT_EQ(slurp(at("new.bin")), "first");
  ::chmod(at("new.bin").c_str(), 0640);
  host::write_output_file(at("new.bin"), "second", 6);
  EXPECT_EQ(slurp(at("new.bin")), "second");
  struct stat st {};
  ASSERT_EQ(::stat(at("new.bin").c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions";
  EXPECT_EQ(names(), std::vector<std::string>{"new.bin"});
}

TEST_F(Output, AFailedWriteKeepsTheEarlierFileAndRemovesItsTemporary) {
  put(at("shot.png"), "the earlier picture");
  std::string big(1 << 20, 'x');
  {
    // The text of 1,048,576 bytes is 256 times this limit, so it cannot fit.
    FileSizeLimit limit(4096);
    try {
      host::write_output_file(at("shot.png"), big.data(), big.size());
      FAIL() << "the write should fail";
    } catch (const OutputError& e) {
      EXPECT_EQ(e.status(), OutputError::write_failed);
      // Finding the text at position 0 makes it a prefix; the system's own reason follows the
      // colon and is left open.
      EXPECT_EQ(std::string(e.what()).find("cannot write " + at("shot.png") + ": "), 0u)
          << e.what();
    }
  }
  EXPECT_EQ(slurp(at("shot.png")), "the earlier picture");
  EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
}

TEST_F(Output, AnOutputNeverCommittedLeavesNothing) {
  put(at("trace.txt"), "old");
  {
    // Leaving the block without commit() is the case under test, here over an earlier file and
    // below under a name not yet taken.
    OutputFile out(at("trace.txt"));
    std::fputs("half a li", out.stream());
  }
  {
    OutputFile out(at("fresh.txt"));
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(slurp(at("trace.txt")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"trace.txt"});
}

TEST_F(Output, ASymbolicLinkStaysAndTheFileItNamesIsWritten) {
  fs::create_directory(dir_ / "real");
  put(dir_ / "real" / "file", "old");
  // A relative target counts from the link's own folder, not from the working directory, so this
  // one means real/file under dir_.
  fs::create_symlink("real/file", dir_ / "link");
  fs::create_symlink("real/later", dir_ / "dangling");
  host::write_output_file(at("link"), "new", 3);
  host::write_output_file(at("dangling"), "made", 4);
  // A rename onto the link's own name would put a regular file in its place, and this would be
  // false.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_EQ(slurp(dir_ / "real" / "file"), "new");
  EXPECT_EQ(slurp(dir_ / "real" / "later"), "made");
}

TEST_F(Output, PipesAndDevicesAreWrittenStraightAndNeverRemoved) {
  // A device that fails every write: the failure is reported, the node stays.
  try {
    host::write_output_file("/dev/full", "x", 1);
    FAIL() << "/dev/full takes no bytes";
  } catch (const OutputError& e) {
    EXPECT_EQ(e.status(), OutputError::write_failed);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));

  // A pipe with a reader: the bytes arrive through it, the pipe stays.
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for writing waits until something opens it for reading, so the reader needs its
  // own process. It reads until the writer closes the pipe, then leaves by _exit, which skips the
  // fixture's destructor and so keeps the folder for the parent.
  pid_t reader = ::fork();
  if (reader == 0) {
    std::ifstream in(at("pipe"), std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ::_exit(all == "through the pipe" ? 0 : 1);
  }
  host::write_output_file(at("pipe"), "through the pipe", 16);
  // Starting from -1 means a failed waitpid does not pass for an exit with status 0.
  int status = -1;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(Output, AKeptNameIsNeverOverwrittenAndAnotherMayBeTried) {
  put(at("shot-1.png"), "one");
  fs::create_symlink("nowhere", dir_ / "shot-2.png");
  {
    OutputFile out(at("shot-1.png"), OutputFile::Existing::keep);
    std::fputs("new", out.stream());
    try {
      out.commit();
      FAIL() << "the name is taken";
    } catch (const OutputError& e) {
      EXPECT_EQ(e.status(), OutputError::cannot_create);
    }
  }
  OutputFile out(at("shot-1.png"), OutputFile::Existing::keep);
  std::fputs("three", out.stream());
  // A refused name returns false where commit() throws, and the written bytes stay with the
  // object: the same "three" is offered to three names and lands in the last.
  EXPECT_FALSE(out.commit_as_new(at("shot-1.png")));
  EXPECT_FALSE(out.commit_as_new(at("shot-2.png"))) << "a dangling link takes the name too";
  EXPECT_TRUE(out.commit_as_new(at("shot-3.png")));
  EXPECT_EQ(slurp(at("shot-1.png")), "one");
  EXPECT_EQ(slurp(at("shot-3.png")), "three");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(names(), (std::vector<std::string>{"shot-1.png", "shot-2.png", "shot-3.png"}));
}

TEST_F(Output, PathsAreCheckedBeforeAnythingIsWritten) {
  put(at("file"), "");
  put(at("read-only"), "");
  ::chmod(at("read-only").c_str(), 0444);
  // Root may write a file whatever its permission bits say, so the read-only case expects no
  // problem there.
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string path;
    std::string problem;  // empty: writable
  };
  const Case cases[] = {
      {at("new.png"), ""},
      {at("file"), ""},
      {"/dev/null", ""},
      {"relative-name.png", ""},
      {"", "the file name is empty"},
      {at("missing/new.png"), "no such directory " + at("missing")},
      {at("file/new.png"), at("file") + " is not a directory"},
      {dir_.string(), "it is a directory"},
      {at("read-only"), root ? "" : "Permission denied"},
      {std::string(5000, 'a'), "File name too long"},
  };
  for (const Case& c : cases) {
    // The 5000-character name is cut to 80 in the failure message.
    EXPECT_EQ(host::output_path_problem(c.path), c.problem) << c.path.substr(0, 80);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"file", "read-only"}));
}

}  // namespace
