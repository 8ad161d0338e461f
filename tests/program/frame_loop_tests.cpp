// Whole runs of the analyser: the screen after start-up, the frame cycle's
// planes and its two entries, one key per frame, the trace switch, a tone's
// bar, and the busy wait between frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/fft.h"
#include "analysis/levels.h"
#include "control/frame_loop.h"
#include "fixture.h"

namespace {

using tvk_test::ProgramRun;
using tvk_test::RunSpec;
using tvk_test::ToneSource;

constexpr int plane_size = 38400;

bool pixel(machine::Machine& m, int plane, int x, int y) {
  return (m.vga().plane(plane, uint16_t(y * 80 + (x >> 3))) & (0x80 >> (x & 7))) != 0;
}

std::vector<uint8_t> plane_copy(machine::Machine& m, int plane) {
  std::vector<uint8_t> bytes(plane_size);
  for (int offset = 0; offset < plane_size; ++offset)
    bytes[size_t(offset)] = m.vga().plane(plane, uint16_t(offset));
  return bytes;
}

// Rows lit in plane 0 of one column of the spectrum, counted up from row 479.
int bar_height(machine::Machine& m, int x) {
  int rows = 0;
  while (rows < 224 && pixel(m, 0, x, 479 - rows)) ++rows;
  return rows;
}

TEST(FrameLoopRun, ScreenAfterStartUp) {
  ToneSource tone(1000.0);
  RunSpec spec;
  spec.line = &tone;
  spec.boundary_limit = 2;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  machine::Machine& m = run.machine();

  struct Text {
    int column, row;
    const char* text;
  };
  const Text texts[] = {
      {3, 23, "Sampling at"}, {57, 23, "512"},   {41, 23, "220h"},        {4, 36, "OFF"},
      {9, 10, "0s"},          {70, 10, " 45ms"}, {5, 1, "Tarvek V1.22 "},
  };
  for (const Text& t : texts) EXPECT_EQ(run.text_at(t.column, t.row, std::strlen(t.text)), t.text);

  // The static grid lives in planes 1 and 3 (the trace may cross it in plane 0).
  struct Dot {
    int x, y, colour;
  };
  const Dot dots[] = {
      {64, 143, 10}, {192, 143, 10}, {320, 143, 10}, {448, 143, 10}, {64, 141, 2},  {80, 18, 10},
      {96, 32, 2},   {72, 256, 10},  {72, 258, 2},   {96, 260, 10},  {66, 288, 10}, {64, 479, 10},
  };
  for (const Dot& d : dots) {
    int colour = (pixel(m, 1, d.x, d.y) ? 2 : 0) | (pixel(m, 3, d.x, d.y) ? 8 : 0);
    EXPECT_EQ(colour, d.colour) << "(" << d.x << ", " << d.y << ")";
  }
  // No cursor line until a key draws one.
  for (int offset = 0; offset < plane_size; ++offset)
    ASSERT_EQ(m.vga().plane(2, uint16_t(offset)), 0) << offset;
}

TEST(FrameLoopRun, FramesDrawOnlyIntoTheirOwnPlanes) {
  // Commands that print (and leave the BIOS's plane registers behind) between
  // frames: every frame after them must still draw into plane 0 alone.
  ToneSource tone(1500.0);
  RunSpec spec;
  spec.line = &tone;
  spec.keys = {{3, 0x2D78},  {5, 0x3D00},  {7, 0x4D00},  {9, 0x2D78},
               {11, 0x1950}, {13, 0x1245}, {15, 0x4800}, {17, 0x4900}};  // x F3 Right x P E Up PgUp
  spec.boundary_limit = 30;
  std::vector<uint8_t> first_plane1, first_plane3;
  spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
    if (passed == 1) {
      first_plane1 = plane_copy(m, 1);
      first_plane3 = plane_copy(m, 3);
    }
  };
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  machine::Machine& m = run.machine();

  // Planes 1 and 3 of the scope and of the spectrum below the text rows are
  // the static screen's, untouched.
  std::vector<uint8_t> plane1 = plane_copy(m, 1), plane3 = plane_copy(m, 3);
  for (int row = 0; row < 480; ++row) {
    if (!((row >= 16 && row <= 143) || row >= 288)) continue;
    for (int column = 0; column < 80; ++column) {
      size_t offset = size_t(row * 80 + column);
      ASSERT_EQ(plane1[offset], first_plane1[offset])
          << "plane 1 row " << row << " column " << column;
      ASSERT_EQ(plane3[offset], first_plane3[offset])
          << "plane 3 row " << row << " column " << column;
    }
  }
  // Plane 2 holds the cursor line alone: bin 3 at pan 1 in bar mode 2 is
  // spectrum column 10, rows 257..479.
  for (int offset = 0; offset < plane_size; ++offset) {
    int row = offset / 80, column = offset % 80;
    uint8_t expected = (row >= 257 && column == 9) ? 0x20 : 0x00;
    ASSERT_EQ(m.vga().plane(2, uint16_t(offset)), expected)
        << "row " << row << " column " << column;
  }
  // Plane 0 only inside the scope trace and the spectrum.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      bool scope = y >= 16 && y <= 143 && x >= 62 && x <= 578;
      bool spectrum = y >= 256 && x >= 64 && x <= 575;
      if (!scope && !spectrum) {
        ASSERT_FALSE(pixel(m, 0, x, y)) << "(" << x << ", " << y << ")";
      }
    }
}

// The plane-register writes of the frame a key starts: one select_planes(1)
// at the end for a command that continues at the outer entry, none for the
// inner entry.
TEST(FrameLoopRun, CommandsContinueAtTheirEntry) {
  struct Case {
    uint16_t key;
    bool outer;
  };
  const Case cases[] = {
      {0x0D2B, false},  // main-row +: no command
      {0x1071, false},  // q: no command
      {0x1474, false},  // t: trace
      {0x3F00, false},  // F5: background darker
      {0x1245, true},   // E: amplitude mode
      {0x1970, true},   // p: peak readout
      {0x2D78, true},   // x: cursor up, which draws with planes 0 and 2 first
  };
  for (const Case& c : cases) {
    RunSpec spec;
    spec.keys = {{5, c.key}};
    spec.boundary_limit = 8;
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
    std::vector<std::string> plane_writes;
    for (const tvk_test::PortAccess& a : run.ports())
      if (a.frame == 6 && a.out &&
          (a.port == 0x3C4 || a.port == 0x3C5 || a.port == 0x3CE || a.port == 0x3CF))
        plane_writes.push_back(tvk_test::port_access_text(a));
    const std::vector<std::string> select_plane_0 = {"out 03c4 02", "out 03c5 01", "out 03ce 04",
                                                     "out 03cf 00"};
    if (c.outer) {
      ASSERT_GE(plane_writes.size(), 4u) << std::hex << c.key;
      EXPECT_EQ(std::vector<std::string>(plane_writes.end() - 4, plane_writes.end()),
                select_plane_0)
          << std::hex << c.key;
    } else {
      EXPECT_TRUE(plane_writes.empty()) << std::hex << c.key;
    }
    // Frames without a key select nothing either.
    for (const tvk_test::PortAccess& a : run.ports())
      if (a.frame >= 2 && a.frame <= 5) {
        EXPECT_NE(a.port, 0x3C4) << "frame " << a.frame;
      }
  }
}

TEST(FrameLoopRun, KeysTypedTogetherAreHandledOnePerFrame) {
  RunSpec spec;
  spec.keys = {{3, 0x2D78}, {3, 0x2D78}, {3, 0x2D78}};  // x x x
  spec.boundary_limit = 8;
  std::vector<int16_t> bins;
  spec.on_boundary = [&](machine::Machine&, uint64_t) { bins.push_back(cursor_bin); };
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  EXPECT_EQ(bins, (std::vector<int16_t>{1, 1, 1, 1, 2, 3, 4, 4}));
}

// Silence on the line input draws the trace flat on row 80; switching to a
// tone on CD moves it, unless the trace was switched off first.
TEST(FrameLoopRun, TraceFollowsTheInputOnlyWhileSwitchedOn) {
  struct Case {
    bool trace_off;
    bool flat_at_end;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    ToneSource tone(700.0, 0.9);
    RunSpec spec;
    spec.cd = &tone;
    spec.keys = {{10, 0x2E43}};                                         // C
    if (c.trace_off) spec.keys.insert(spec.keys.begin(), {6, 0x1474});  // t
    spec.boundary_limit = 20;
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
    bool flat = true;
    for (int y = 16; y <= 143; ++y)
      for (int x = 60; x <= 580; ++x)
        if (pixel(run.machine(), 0, x, y) != (y == 80 && x >= 64 && x <= 576)) flat = false;
    EXPECT_EQ(flat, c.flat_at_end) << "trace off: " << c.trace_off;
  }
}

TEST(FrameLoopRun, ToneAtABinFrequencyRaisesThatBar) {
  // Time constant 211: the card samples at 1,000,000 / 45 Hz; bin 100 holds
  // exactly 100 periods per 1024 samples.
  const int bin = 100;
  const double rate = 1000000.0 / 45.0;
  ToneSource tone(bin * rate / 1024.0, 0.5);
  RunSpec spec;
  spec.line = &tone;
  spec.boundary_limit = 60;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  machine::Machine& m = run.machine();

  // The line level 0xAA is -10 dB; the bin holds half the amplitude.
  const double amplitude = 127.0 * 0.5 * std::pow(10.0, -10.0 / 20.0);
  const int level = bar_level_of((amplitude / 2) * (amplitude / 2));
  const int height = bar_height(m, 64 + bin) - 1;
  // Between frames a standing level alternates with one decay step below it.
  EXPECT_TRUE(std::abs(height - level) <= 1 || std::abs(height - (level - decay_step)) <= 1)
      << "height " << height << " level " << level;
  EXPECT_EQ(height, std::min<int>(bar_levels[bin], 223));
  for (int other = bin - 10; other <= bin + 10; ++other)
    if (other != bin) {
      EXPECT_LT(bar_height(m, 64 + other), level / 4) << "bin " << other;
    }
  EXPECT_EQ(bar_height(m, 64), 0) << "the DC bar shows";
}

// One value for ever: a steady input, on or off the centre.
class SteadySource : public machine::AudioSource {
 public:
  explicit SteadySource(float x) : x_(x) {}
  void set_rate(double) override {}
  float next() override { return x_; }

 private:
  float x_;
};

// A steady input from the first frame, silence or two counts off the
// centre: the DC offset is measured once the card has filled the buffer, so
// it is the input's own, and the first frame already holds only the card's
// samples. No bar above the DC bar rises in any frame and no peak is ever
// found, so the peak readout, switched on at once, prints nothing.
TEST(FrameLoopRun, ASteadyInputFromTheStartShowsNoBarsAndNoPeak) {
  struct Case {
    const char* what;
    uint16_t tc;
    uint64_t frame_us;
    float input;  // at the line's default volume, 0.05 is two counts
    int32_t dc_offset;
  };
  const Case cases[] = {
      {"silence, 22,222 Hz", 211, 20000, 0.0f, 128},
      {"silence, 8,000 Hz, short frames", 131, 5000, 0.0f, 128},
      {"silence, 45,454 Hz", 234, 20000, 0.0f, 128},
      {"130, 22,222 Hz", 211, 20000, 0.05f, 130},
      {"130, 8,000 Hz, short frames", 131, 5000, 0.05f, 130},
      {"130, 45,454 Hz", 234, 20000, 0.05f, 130},
      {"126, 45,454 Hz", 234, 20000, -0.05f, 126},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvk_test::ConfigFields fields;
    fields.time_constant = c.tc;
    SteadySource input(c.input);
    RunSpec spec;
    spec.config = tvk_test::config_bytes(fields);
    spec.line = &input;
    spec.frame_us = c.frame_us;
    spec.keys = {{1, 0x1950}};  // P
    spec.boundary_limit = 32;
    int risen = 0, tallest = 0;
    uint64_t first_risen_at = 0;
    spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
      for (int bar = 1; bar < 512; ++bar) {
        if (bar_levels[bar] != 0 && risen++ == 0) first_risen_at = passed;
        tallest = std::max(tallest, bar_height(m, 64 + bar));
      }
    };
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
    EXPECT_EQ(dc_offset, c.dc_offset);
    EXPECT_EQ(risen, 0) << "first at boundary " << first_risen_at;
    EXPECT_LE(tallest, 1);
    EXPECT_EQ(peak_display, 1);
    EXPECT_EQ(peak_index, 0);
    EXPECT_EQ(run.text_at(1, 35, 8), std::string(8, ' '));
  }
}

TEST(FrameBusyWait, TakesItsStepsEveryTime) {
  // 105,000 steps through volatile counters take far more than 20 us on any
  // processor; a spin the optimiser removed takes next to nothing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto start = std::chrono::steady_clock::now();
    frame_busy_wait();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, std::chrono::microseconds(20));
  }
}

}  // namespace
