// The DOS build of the analyser in DOSBox, a PC emulator that nobody here
// wrote, held against the same program on Tarvek's emulated PC: the same key
// script typed into both, the two screens compared at every step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/dosbox/dosbox_session.h"
#include "support/png_reader.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Png;
using test_support::slurp;

// DOSBox shows a DAC value v (six bits) as the eight-bit (v << 2) | (v >> 4).
constexpr uint8_t expand_dac(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

fs::path probe(const std::string& name) { return fs::path(DOS_PROBE_DIR) / name; }

// A test with a private X server; skipped, saying why, where DOSBox, Xvfb
// or xdotool are missing or the server does not start.
class DosBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dosbox", "Xvfb", "xdotool"}) {
      if (dosbox::find_program(tool).empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh dos)";
    }
    x_ = std::make_unique<dosbox::XServer>(dir_.path() / "xvfb.log");
    if (!x_->ready()) GTEST_SKIP() << "Xvfb did not start: " << slurp(dir_.path() / "xvfb.log");
  }

  // A DOSBox session with the probes and files on its drive C.
  std::unique_ptr<dosbox::Session> start(const dosbox::Config& config,
                                         const std::vector<fs::path>& files) {
    auto session = std::make_unique<dosbox::Session>(*x_, dir_.path() / "dosbox", config);
    for (const fs::path& f : files)
      fs::copy_file(f, session->drive_c() / f.filename(), fs::copy_options::overwrite_existing);
    return session;
  }

  test_support::TempDir dir_{"dosbox"};
  std::unique_ptr<dosbox::XServer> x_;
};

// What the comparisons rest on: DOSBox's screenshot colours are the DAC's
// six-bit values expanded one way for every value, and its video BIOS hands
// out an 8x8 font.
TEST_F(DosBoxTest, ScreenshotColoursAreTheDacExpandedAndTheBiosHasAn8x8Font) {
  dosbox::Config config;
  config.autoexec = {"FONTDUMP", "DACPROBE"};
  auto session = start(config, {probe("FONTDUMP.COM"), probe("DACPROBE.COM")});
  ASSERT_TRUE(session->find_window()) << slurp(dir_.path() / "dosbox" / "dosbox.log");

  std::optional<Png> shot;
  for (int tries = 0; tries < 50; ++tries) {
    shot = session->screenshot();
    ASSERT_TRUE(shot) << "no screenshot";
    if (shot->width == 320 && shot->height == 200 && shot->at(255, 100)[0] != 0) break;
  }
  ASSERT_EQ(shot->width, 320);
  int wrong = 0;
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = uint8_t(i & 63), g = uint8_t(63 - (i & 63)), b = uint8_t(i >> 2);
    const std::array<uint8_t, 3> want = {expand_dac(r), expand_dac(g), expand_dac(b)};
    if (shot->at(i, 0) != want || shot->at(i, 199) != want) {
      if (++wrong < 8)
        ADD_FAILURE() << "DAC entry " << i << " (" << int(r) << "," << int(g) << "," << int(b)
                      << ") shows as " << int(shot->at(i, 0)[0]) << "," << int(shot->at(i, 0)[1])
                      << "," << int(shot->at(i, 0)[2]);
    }
  }
  EXPECT_EQ(wrong, 0);
  ASSERT_TRUE(session->type({"space"}));
  ASSERT_TRUE(session->process().wait_end(20)) << "DOSBox did not end after the probe";

  const std::string font = slurp(session->drive_c() / "FONT.BIN");
  ASSERT_EQ(font.size(), 2048u);
  // 'A' has pixels, the blank has none, and no two printable glyphs agree.
  EXPECT_NE(font.substr(8 * 'A', 8), std::string(8, '\0'));
  EXPECT_EQ(font.substr(8 * ' ', 8), std::string(8, '\0'));
  for (int c = 33; c < 127; ++c)
    for (int d = c + 1; d < 127; ++d)
      EXPECT_NE(font.substr(8 * size_t(c), 8), font.substr(8 * size_t(d), 8)) << c << " " << d;
}

}  // namespace
