// DOS files: which names open what in the program's directory, the text-mode
// read (carriage returns dropped, data ending at the end-of-file mark), short
// files, item counts, and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/dos.h"

namespace {

namespace fs = std::filesystem;
using machine::Dos;

// A fresh directory of the test's own, removed afterwards, with a DOS over it.
class DosTest : public ::testing::Test {
 protected:
  DosTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("tarvek-dos-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root);
    dir = root / "run";
    fs::create_directories(dir);
  }
  ~DosTest() override { fs::remove_all(root); }

  void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Opens name, reads count items of size bytes into a buffer of 0xEE bytes
  // (a few more than asked, to see any overrun), closes.
  struct Result {
    size_t items;
    std::string data;  // the whole buffer
  };
  Result read_all(const char* name, const char* mode, size_t size, size_t count) {
    Dos dos(dir);
    pc::File* file = dos.open(name, mode);
    EXPECT_NE(file, nullptr) << name;
    std::string buffer(size * count + 4, '\xEE');
    size_t items = file ? dos.read(buffer.data(), size, count, file) : 0;
    if (file) {
      EXPECT_EQ(dos.close(file), 0);
    }
    return {items, buffer};
  }

  fs::path root, dir;
};

TEST_F(DosTest, PlainNamesOnly) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"CONFIG.TVK", true},
      {"hlp_eng.dat", true},
      {"a", true},
      {"...", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../CONFIG.TVK", false},
      {"run/x", false},
      {"/etc/passwd", false},
      {"..\\x", false},
      {"C:CONFIG.TVK", false},
      {std::string("CON\0FIG", 7), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dos::plain_name(c.name), c.plain);
  }
}

TEST_F(DosTest, NamesThatLeaveTheDirectoryAreNeverOpened) {
  write(root / "outside.txt", "secret");
  fs::create_directories(dir / "sub");
  write(dir / "sub" / "inner.txt", "inner");
  const std::string absolute = (root / "outside.txt").string();
  Dos dos(dir);
  for (const char* name : {"../outside.txt", "..\\outside.txt", "sub/inner.txt", "sub\\inner.txt",
                           absolute.c_str(), "..", "."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos.open(name, "rb"), nullptr);
  }
  EXPECT_EQ(dos.open_files(), 0u);
}

// A name the program opens and what it reads there; null: not opened.
struct OpenCase {
  const char* name;
  const char* content;
};

template <size_t N>
void expect_opens(const fs::path& dir, const OpenCase (&cases)[N]) {
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dos dos(dir);
    pc::File* file = dos.open(c.name, "rb");
    ASSERT_EQ(file != nullptr, c.content != nullptr);
    if (!file) continue;
    char buffer[16] = {};
    size_t n = dos.read(buffer, 1, sizeof buffer, file);
    EXPECT_EQ(std::string(buffer, n), c.content);
    dos.close(file);
  }
}

TEST_F(DosTest, OpenFindsTheExactNameFirstElseOneThatDiffersOnlyInCase) {
  write(dir / "CONFIG.TVK", "upper");
  write(dir / "hlp_eng.dat", "help");
  const OpenCase cases[] = {
      {"CONFIG.TVK", "upper"}, {"config.tvk", "upper"},  {"Config.Tvk", "upper"},
      {"HLP_ENG.DAT", "help"}, {"hlp_eng.dat", "help"},  {"hlp_ita.dat", nullptr},
      {"CONFIG.TV", nullptr},  {"CONFIG.TVKX", nullptr},
  };
  expect_opens(dir, cases);
  // With both spellings present the exact one wins.
  write(dir / "config.tvk", "lower");
  Dos dos(dir);
  pc::File* file = dos.open("config.tvk", "rb");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(dos.read(buffer, 1, 5, file), 5u);
  EXPECT_EQ(std::string(buffer), "lower");
}

// A directory, a pipe or a link out of the folder is as good as absent: the
// name goes to a file of the same name in another case, or to nothing.
// Links that stay inside the folder are followed.
TEST_F(DosTest, OpensOnlyFilesThatLieInsideTheFolder) {
  fs::create_directories(dir / "Config.Tvk");  // sorts before config.tvk
  write(dir / "config.tvk", "the file");
  fs::create_directories(dir / "pages");
  write(dir / "pages" / "help.dat", "inside");
  fs::create_symlink("pages/help.dat", dir / "hlp_eng.dat");
  fs::create_symlink("hlp_eng.dat", dir / "twice.dat");
  write(root / "outside.dat", "outside");
  fs::create_symlink(root / "outside.dat", dir / "hlp_ita.dat");
  fs::create_symlink("../outside.dat", dir / "up.dat");
  fs::create_symlink("pages", dir / "folder.dat");
  const OpenCase cases[] = {
      {"CONFIG.TVK", "the file"}, {"Config.Tvk", "the file"}, {"hlp_eng.dat", "inside"},
      {"twice.dat", "inside"},    {"hlp_ita.dat", nullptr},   {"up.dat", nullptr},
      {"folder.dat", nullptr},
  };
  expect_opens(dir, cases);
}

TEST_F(DosTest, OnlyReadableRegularFilesOpenAndOnlyForReading) {
  write(dir / "data.bin", "x");
  fs::create_directories(dir / "CONFIG.TVK");
  fs::create_directories(dir / "Help");
  Dos dos(dir);
  EXPECT_EQ(dos.open("CONFIG.TVK", "rt"), nullptr);  // a directory
  EXPECT_EQ(dos.open("help", "rt"), nullptr);        // a directory, by its folded name
  for (const char* mode : {"w", "wt", "wb", "a", "r+", "rb+", "w+", "", "x"}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(dos.open("data.bin", mode), nullptr);
  }
  EXPECT_EQ(dos.open(nullptr, "rt"), nullptr);
  EXPECT_EQ(dos.open("data.bin", nullptr), nullptr);
  EXPECT_EQ(dos.open_files(), 0u);
  for (const char* mode : {"r", "rt", "rb"}) {
    SCOPED_TRACE(mode);
    pc::File* file = dos.open("data.bin", mode);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dos.close(file), 0);
  }
  if (::geteuid() != 0) {  // root reads every file
    write(dir / "locked.bin", "x");
    fs::permissions(dir / "locked.bin", fs::perms::none);
    EXPECT_EQ(dos.open("locked.bin", "rb"), nullptr);
  }
}

TEST_F(DosTest, TextModeDropsCarriageReturnsAndEndsAtTheEndOfFileMark) {
  const struct {
    const char* label;
    std::string file;
    size_t wanted;
    std::string expected;  // what lands in the buffer
  } cases[] = {
      {"plain", "abcdef", 6, "abcdef"},
      {"CR dropped, bytes move up", std::string("ab\rcd\r\ref", 9), 6, "abcdef"},
      {"CR dropped, short", std::string("ab\rcd", 5), 5, "abcd"},
      {"LF kept", "ab\ncd\n\r", 6, "ab\ncd\n"},
      {"EOF mark ends data", std::string("abc\032def", 7), 7, "abc"},
      {"EOF mark first", std::string("\032abc", 4), 4, ""},
      {"CR before EOF mark", std::string("a\r\032\rb", 5), 5, "a"},
      {"NUL kept", std::string("a\0b", 3), 3, std::string("a\0b", 3)},
      {"empty file", "", 26, ""},
      {"longer than asked", "abcdefgh", 4, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write(dir / "f.dat", c.file);
    Result r = read_all("f.dat", "rt", 1, c.wanted);
    EXPECT_EQ(r.items, c.expected.size());
    EXPECT_EQ(r.data.substr(0, c.expected.size()), c.expected);
    // Nothing past what was read is touched, not even inside the asked size.
    EXPECT_EQ(r.data.substr(c.expected.size()),
              std::string(c.wanted + 4 - c.expected.size(), '\xEE'));
  }
}

TEST_F(DosTest, BinaryModeKeepsEveryByte) {
  const std::string bytes("a\r\032\rb\0", 6);
  write(dir / "f.dat", bytes);
  Result r = read_all("f.dat", "rb", 1, 10);
  EXPECT_EQ(r.items, 6u);
  EXPECT_EQ(r.data.substr(0, 6), bytes);
  EXPECT_EQ(r.data.substr(6), std::string(8, '\xEE'));
  write(dir / "g.dat", "a\r\nb");
  EXPECT_EQ(read_all("g.dat", "r", 1, 4).items, 3u);  // "r" alone is text mode
}

TEST_F(DosTest, ReadCountsWholeItemsAndLeavesTheRestOfTheBuffer) {
  // A 26-byte record read as one item from a file that is short of it, and a
  // carriage return that shortens the data by one.
  write(dir / "CONFIG.TVK", std::string("0123456789\r", 11));
  Result one = read_all("CONFIG.TVK", "rt", 26, 1);
  EXPECT_EQ(one.items, 0u);
  EXPECT_EQ(one.data.substr(0, 10), "0123456789");
  EXPECT_EQ(one.data.substr(10), std::string(20, '\xEE'));

  write(dir / "w.dat", "abcdefg");
  Result words = read_all("w.dat", "rb", 2, 8);
  EXPECT_EQ(words.items, 3u);  // 7 bytes: three whole words, one byte over
  EXPECT_EQ(words.data.substr(0, 7), "abcdefg");
  EXPECT_EQ(words.data.substr(7), std::string(13, '\xEE'));

  Dos dos(dir);
  pc::File* file = dos.open("w.dat", "rt");
  ASSERT_NE(file, nullptr);
  char buffer[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(dos.read(buffer, 0, 4, file), 0u);
  EXPECT_EQ(dos.read(buffer, 4, 0, file), 0u);
  EXPECT_EQ(std::string(buffer, 4), "zzzz");
  EXPECT_EQ(dos.read(nullptr, 1, 4, file), 0u);
}

TEST_F(DosTest, SuccessiveReadsContinueAndStopForGoodAtTheMark) {
  write(dir / "s.dat", std::string("ab\rcd\032ef", 8));
  Dos dos(dir);
  pc::File* file = dos.open("s.dat", "rt");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(dos.read(buffer, 1, 3, file), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(dos.read(buffer, 1, 8, file), 1u);
  EXPECT_EQ(buffer[0], 'd');
  EXPECT_EQ(dos.read(buffer, 1, 8, file), 0u);
  EXPECT_EQ(dos.close(file), 0);
}

TEST_F(DosTest, TextReadAcrossManyBlocksOfALargeFile) {
  // Carriage returns on both sides of every internal block edge.
  std::string content, expected;
  for (int i = 0; i < 20000; ++i) {
    char c = char('a' + i % 26);
    content += c;
    expected += c;
    if (i % 7 == 0) content += '\r';
  }
  content += '\032';
  content += std::string(100000, 'q');
  write(dir / "big.dat", content);
  Result r = read_all("big.dat", "rt", 1, 50000);
  EXPECT_EQ(r.items, expected.size());
  EXPECT_EQ(r.data.substr(0, expected.size()), expected);
  EXPECT_EQ(r.data.find_first_not_of('\xEE', expected.size()), std::string::npos);
}

TEST_F(DosTest, CloseFreesAndASecondCloseOrAForeignPointerIsRefused) {
  write(dir / "a.dat", "abc");
  Dos dos(dir);
  pc::File* a = dos.open("a.dat", "rt");
  pc::File* b = dos.open("A.DAT", "rb");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dos.open_files(), 2u);
  EXPECT_EQ(dos.close(a), 0);
  EXPECT_EQ(dos.open_files(), 1u);
  EXPECT_EQ(dos.close(a), -1);
  EXPECT_EQ(dos.close(nullptr), -1);
  char buffer[4];
  EXPECT_EQ(dos.read(buffer, 1, 4, a), 0u);  // a closed file reads nothing
  EXPECT_EQ(dos.read(buffer, 1, 4, b), 3u);
  // b is left open: the DOS closes it when it goes.
}

}  // namespace
