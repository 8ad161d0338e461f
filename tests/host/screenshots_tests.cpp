/*
 * Checks how the pictures and music folders are chosen, how a screenshot is named and written, and
 * how the window title reads. The folder tests are tables that hand over a home directory and the
 * text of a user-dirs file and compare the resulting path. The PNG tests share a fixture that
 * gives each one an emptied temporary directory and a default-built Vga, then look at what is on
 * disk afterwards.
 */
#include "host/screenshots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/png.h"
#include "host/runner.h"
#include "session/screen_painter.h"

namespace {

namespace fs = std::filesystem;

TEST(PicturesFolder, FromUserDirsUnlessItNamesHome) {
  struct Case {
    const char* what;
    const char* user_dirs;
    const char* folder;
  };
  // fs::path compares element by element and a trailing slash adds an empty last element, so
  // "/data/shots/" has to come back without its slash to match.
  const Case cases[] = {
      {"no file", "", "/home/u/Pictures"},
      {"the usual line", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"a translated name", "# comment\nXDG_PICTURES_DIR=\"$HOME/Immagini\"\n", "/home/u/Immagini"},
      {"an absolute path", "XDG_PICTURES_DIR=\"/data/shots/\"\n", "/data/shots"},
      {"home itself", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u/Pictures"},
      {"home with a slash", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/u/Pictures"},
      {"home spelt out", "XDG_PICTURES_DIR=\"/home/u\"\n", "/home/u/Pictures"},
      {"a relative path", "XDG_PICTURES_DIR=\"Pictures\"\n", "/home/u/Pictures"},
      {"no quotes", "XDG_PICTURES_DIR=$HOME/Foto\n", "/home/u/Pictures"},
      {"other folders only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/u/Pictures"},
      {"the last line counts", "XDG_PICTURES_DIR=\"$HOME/A\"\n  XDG_PICTURES_DIR=\"$HOME/B\"\n",
       "/home/u/B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::pictures_folder_in("/home/u", c.user_dirs), fs::path(c.folder)) << c.what;
  }
}

TEST(MusicFolder, ItsOwnLineOnlyElseMusicAtHome) {
  struct Case {
    const char* what;
    const char* user_dirs;
    const char* folder;
  };
  const Case cases[] = {
      {"no file", "", "/home/u/Music"},
      {"a translated name", "XDG_MUSIC_DIR=\"$HOME/Musica\"\n", "/home/u/Musica"},
      {"the pictures' line is not its", "XDG_PICTURES_DIR=\"$HOME/Foto\"\n", "/home/u/Music"},
      {"home itself", "XDG_MUSIC_DIR=\"$HOME\"\n", "/home/u/Music"},
      {"an absolute path", "XDG_MUSIC_DIR=\"/data/audio\"\n", "/data/audio"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::music_folder_in("/home/u", c.user_dirs), fs::path(c.folder)) << c.what;
  }
}

TEST(Screenshot, NamedByLocalTime) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 11 must print as 12; the single digits
  // elsewhere show the zero padding.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 4;
  t.tm_hour = 3;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(host::screenshot_stem(t), "tarvek-20261204-030509");
}

class NewPng : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side out of each other's folder.
    dir = fs::temp_directory_path() / ("tarvek-newpng-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  fs::path dir;
  machine::Vga vga;
};

TEST_F(NewPng, NeverReplacesAFileAndTakesTheNextFreeName) {
  std::ofstream(dir / "shot.png") << "keep";
  std::ofstream(dir / "shot-3.png") << "keep too";
  // fs::exists follows links and would report this name as free; writing through it would then
  // create elsewhere.png, which is checked below.
  fs::create_symlink(dir / "elsewhere.png", dir / "shot-2.png");  // a dangling link counts
  const machine::VgaPicture::Image image = host::screen_image(vga);
  // The plain name, -2 and -3 are taken, which leaves -4; that file makes the next call move on to
  // -5.
  EXPECT_EQ(host::write_new_png(dir, "shot", image), dir / "shot-4.png");
  EXPECT_EQ(host::write_new_png(dir, "shot", image), dir / "shot-5.png");
  EXPECT_EQ(read(dir / "shot.png"), "keep");
  EXPECT_EQ(read(dir / "shot-3.png"), "keep too");
  EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
  EXPECT_EQ(read(dir / "shot-4.png").substr(1, 3), "PNG");
}

TEST_F(NewPng, AFolderThatCannotBeWrittenIsAnErrorNamingTheFile) {
  // A regular file used as a folder fails for root too, which a read-only directory would not.
  std::ofstream(dir / "not-a-folder") << "x";
  const fs::path folder = dir / "not-a-folder";
  try {
    host::write_new_png(folder, "shot", host::screen_image(vga));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((folder / "shot.png").string()), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(host::save_screenshot_in(folder / "sub", vga), std::runtime_error);
}

TEST_F(NewPng, SaveMakesTheFolderAndUsesTheTimeStamp) {
  const fs::path saved = host::save_screenshot_in(dir / "a" / "b", vga);
  EXPECT_EQ(saved.parent_path(), dir / "a" / "b");
  // The stamp is the current time, so only its length can be compared; each field has a fixed
  // width.
  EXPECT_EQ(saved.filename().string().size(), std::string("tarvek-20261204-030509.png").size());
  EXPECT_TRUE(fs::is_regular_file(saved));
}

TEST(WindowTitle, NamesEveryInputAndAMissingDevice) {
  // Only the true flag adds "(no device)": mic is also set to capture but leaves the flag out.
  EXPECT_EQ(host::window_title({{"line", "capture", true}, {"cd", "demo"}, {"mic", "capture"}}),
            "Tarvek \u2014 line: capture (no device) \u00B7 cd: demo \u00B7 mic: capture");
  EXPECT_EQ(host::window_title({{"line", "tone:1000"}, {"cd", "file:a b.wav"}, {"mic", "silence"}}),
            "Tarvek \u2014 line: tone:1000 \u00B7 cd: file:a b.wav \u00B7 mic: silence");
}

}  // namespace
