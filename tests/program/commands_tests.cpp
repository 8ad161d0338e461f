// The keyboard command table: where each key word continues, the cursor's and
// the pan's limits, the bar modes, the settings with their readouts, the
// palette keys, the inputs, the freeze and the keys that do nothing. Most
// cases call dispatch_key on the analyser's graphics screen, as the frame loop
// does after computing cursor_x; a few whole runs check sequences of keys.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "control/commands.h"
#include "control/frame_loop.h"
#include "control/help_exit.h"
#include "display/bars.h"
#include "display/static_screen.h"
#include "display/trace.h"
#include "fixture.h"
#include "soundcard/mixer.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

using tvk_test::ProgramRun;
using tvk_test::RunSpec;

constexpr uint16_t key_e = 0x1245, key_e_lower = 0x1265;
constexpr uint16_t key_r = 0x1352, key_r_lower = 0x1372;
constexpr uint16_t key_t = 0x1454, key_t_lower = 0x1474;
constexpr uint16_t key_p = 0x1950, key_p_lower = 0x1970;
constexpr uint16_t key_f = 0x2146, key_f_lower = 0x2166;
constexpr uint16_t key_h = 0x2348, key_h_lower = 0x2368;
constexpr uint16_t key_l = 0x264C, key_l_lower = 0x266C;
constexpr uint16_t key_c = 0x2E43, key_c_lower = 0x2E63;
constexpr uint16_t key_m = 0x324D, key_m_lower = 0x326D;
constexpr uint16_t key_z = 0x2C5A, key_z_lower = 0x2C7A, key_alt_z = 0x2C00;
constexpr uint16_t key_x = 0x2D58, key_x_lower = 0x2D78, key_alt_x = 0x2D00;
constexpr uint16_t key_f1 = 0x3B00, key_f2 = 0x3C00, key_f3 = 0x3D00, key_f4 = 0x3E00;
constexpr uint16_t key_f5 = 0x3F00, key_f6 = 0x4000, key_f7 = 0x4100, key_f8 = 0x4200;
constexpr uint16_t key_up = 0x4800, key_down = 0x5000;
constexpr uint16_t key_page_up = 0x4900, key_page_down = 0x5100;
constexpr uint16_t key_left = 0x4B00, key_right = 0x4D00;
constexpr uint16_t key_keypad_minus = 0x4A2D, key_keypad_plus = 0x4E2B;

// Pixel x of the spectrum's left edge; the cursor line runs down rows 257..479.
constexpr int spectrum_left = 64;
constexpr int cursor_probe_row = 300;
constexpr int16_t no_cursor_drawn = 333;  // a last_cursor_x no case can draw

bool plane_pixel(machine::Machine& m, int plane, int x, int y) {
  return (m.vga().plane(plane, uint16_t(y * 80 + (x >> 3))) & (0x80 >> (x & 7))) != 0;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.graphics();
    sb_base_port = 0x220;
    sample_rate = 22222;
    bin_width = 21;
    freq_label_table_fill(sample_rate);
    console_colour(10);  // every readout is written in colour 10
    rig.clear_traces();
  }
  // What the frame loop does with a key word it has read.
  Continue press(uint16_t key) {
    cursor_x = int16_t((cursor_bin - pan_offset) << bar_mode);
    return dispatch_key(key);
  }
  void view(int16_t mode, int16_t pan, int16_t bin) {
    bar_mode = mode;
    pan_offset = pan;
    cursor_bin = bin;
    last_cursor_x = no_cursor_drawn;
  }
  bool nothing_output() { return rig.characters_drawn() == 0 && rig.ports().empty(); }

  tvk_test::MachineRig rig;
};

TEST_F(Commands, EveryKeyWordContinuesWhereItsRowSays) {
  struct Case {
    uint16_t key;
    Continue next;
  };
  const Case cases[] = {
      {key_e, Continue::outer},
      {key_e_lower, Continue::outer},
      {key_r, Continue::outer},
      {key_r_lower, Continue::outer},
      {key_t, Continue::inner},
      {key_t_lower, Continue::inner},
      {key_p, Continue::outer},
      {key_p_lower, Continue::outer},
      {key_h, Continue::outer},
      {key_h_lower, Continue::outer},
      {key_l, Continue::outer},
      {key_l_lower, Continue::outer},
      {key_c, Continue::outer},
      {key_c_lower, Continue::outer},
      {key_m, Continue::outer},
      {key_m_lower, Continue::outer},
      {key_z, Continue::outer},
      {key_z_lower, Continue::outer},
      {key_alt_z, Continue::outer},
      {key_x, Continue::outer},
      {key_x_lower, Continue::outer},
      {key_alt_x, Continue::outer},
      {key_f1, Continue::outer},
      {key_f2, Continue::outer},
      {key_f3, Continue::outer},
      {key_f4, Continue::outer},
      {key_f5, Continue::inner},
      {key_f6, Continue::inner},
      {key_f7, Continue::inner},
      {key_f8, Continue::inner},
      {key_up, Continue::outer},
      {key_down, Continue::outer},
      {key_page_up, Continue::outer},
      {key_page_down, Continue::outer},
      {key_left, Continue::outer},
      {key_right, Continue::outer},
      {key_keypad_minus, Continue::outer},
      {key_keypad_plus, Continue::outer},
  };
  help_missing = 1;  // H would wait for Esc on the help page otherwise
  for (const Case& c : cases) EXPECT_EQ(press(c.key), c.next) << std::hex << c.key;
}

// Key words that are not in the table: nothing changes, nothing is written,
// and the next frame starts at the inner entry.
TEST_F(Commands, UnknownKeyWordsDoNothing) {
  const uint16_t keys[] = {
      0x0D2B,  // + of the main row (Shift+=)
      0x0C2D,  // - of the main row
      0x1E61,  // a
      0x3920,  // Space
      0x1C0D,  // Enter
      0x4300,  // F9
      0x4700,  // Home
      0x372A,  // keypad *
      0x2C1A,  // Ctrl+Z
      0x5400,  // Shift+F1
      0x0000,
  };
  view(1, 10, 20);
  for (uint16_t key : keys) {
    EXPECT_EQ(press(key), Continue::inner) << std::hex << key;
    EXPECT_EQ(bar_mode, 1);
    EXPECT_EQ(pan_offset, 10);
    EXPECT_EQ(cursor_bin, 20);
    EXPECT_EQ(scale_dbv, 40);
    EXPECT_EQ(decay_step, 15);
    EXPECT_EQ(line_volume, 0xAA);
    EXPECT_TRUE(nothing_output()) << std::hex << key;
  }
}

// Z, X, Alt+Z and Alt+X: the limits are stated on cursor_x at the key press.
// The cursor line is drawn at cursor_x + bar_mode and the readout shows the
// new bin; a key stopped by its limit draws and writes nothing.
TEST_F(Commands, CursorStepsStopAtTheirLimits) {
  struct Case {
    const char* what;
    int16_t mode, pan, bin;
    uint16_t key;
    int16_t bin_after;
    int16_t column;       // -1: nothing drawn
    const char* readout;  // at 21, 27
  };
  const Case cases[] = {
      {"Z on bar 1", 0, 0, 1, key_z, 1, -1, nullptr},
      {"z on bar 2", 0, 0, 2, key_z_lower, 1, 1, "   22 Hz "},
      {"Z on bar 1, mode 3", 3, 0, 1, key_z, 1, -1, nullptr},
      {"Z on bar 1, panned", 1, 10, 11, key_z, 11, -1, nullptr},
      {"X on the last bar", 0, 0, 511, key_x, 511, -1, nullptr},
      {"x below the last bar", 0, 0, 510, key_x_lower, 511, 511, "11089 Hz "},
      {"X on the last bar, mode 3", 3, 0, 63, key_x, 63, -1, nullptr},
      {"X to the last bar, mode 3", 3, 0, 62, key_x, 63, 507, " 1367 Hz "},
      {"X on the last bar, panned", 1, 10, 265, key_x, 265, -1, nullptr},
      {"Alt+Z from bar 19", 0, 0, 19, key_alt_z, 11, 11, "  239 Hz "},
      {"Alt+Z from bar 18", 0, 0, 18, key_alt_z, 18, -1, nullptr},
      {"Alt+X from bar 493", 0, 0, 493, key_alt_x, 501, 501, "10872 Hz "},
      {"Alt+X from bar 494", 0, 0, 494, key_alt_x, 494, -1, nullptr},
      {"Alt+Z from bar 10, mode 3", 3, 0, 10, key_alt_z, 2, 19, "   43 Hz "},
      {"Alt+Z from bar 9, mode 3", 3, 0, 9, key_alt_z, 9, -1, nullptr},
      {"Alt+X from bar 54, mode 3", 3, 0, 54, key_alt_x, 62, 499, " 1345 Hz "},
      {"Alt+X from bar 55, mode 3", 3, 0, 55, key_alt_x, 55, -1, nullptr},
      {"x in mode 1, panned", 1, 100, 200, key_x_lower, 201, 203, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.clear_traces();
    view(c.mode, c.pan, c.bin);
    EXPECT_EQ(press(c.key), Continue::outer);
    EXPECT_EQ(cursor_bin, c.bin_after);
    if (c.column < 0) {
      EXPECT_EQ(last_cursor_x, no_cursor_drawn);
      EXPECT_TRUE(nothing_output());
      continue;
    }
    EXPECT_EQ(last_cursor_x, c.column);
    EXPECT_EQ(cursor_x, int16_t((c.bin_after - c.pan) << c.mode));
    EXPECT_TRUE(plane_pixel(rig.machine(), 2, spectrum_left + c.column, cursor_probe_row));
    if (c.readout) {
      EXPECT_EQ(rig.text_at(21, 27, 9), c.readout);
    }
  }
}

// A cursor bin whose column lies beyond the window's right end (which R and
// the help page no longer leave behind) is moved by the command table's own
// rules; only where the column they compute would fall outside the spectrum
// is the cursor pulled back onto the window's last bar.
TEST_F(Commands, CursorBeyondTheWindowIsPulledBackOnlyWhereItsColumnLeavesIt) {
  struct Case {
    const char* what;
    int16_t mode, bin;
    uint16_t key;
    int16_t pan_after, bin_after, column;  // column -1: nothing happens
    const char* readout;
  };
  const Case cases[] = {
      // Bin 256 in bar mode 1 is column 512, just past the spectrum.
      {"Z from column 512", 1, 256, key_z, 0, 255, 511, " 5534 Hz "},
      {"X from column 512", 1, 256, key_x, 0, 256, -1, nullptr},
      {"Alt+X from column 512", 1, 256, key_alt_x, 0, 256, -1, nullptr},
      {"Alt+Z from column 512", 1, 256, key_alt_z, 0, 248, 497, " 5382 Hz "},
      {"Z from column 600", 1, 300, key_z, 0, 255, 511, " 5534 Hz "},
      {"X from column 600", 1, 300, key_x, 0, 300, -1, nullptr},
      {"Right from column 600", 1, 300, key_right, 1, 256, 511, " 5556 Hz "},
      {"Z in mode 3", 3, 449, key_z, 0, 63, 507, " 1367 Hz "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.clear_traces();
    view(c.mode, 0, c.bin);
    EXPECT_EQ(press(c.key), Continue::outer);
    EXPECT_EQ(pan_offset, c.pan_after);
    EXPECT_EQ(cursor_bin, c.bin_after);
    if (c.column < 0) {
      EXPECT_EQ(last_cursor_x, no_cursor_drawn);
      EXPECT_TRUE(nothing_output());
      continue;
    }
    EXPECT_EQ(last_cursor_x, c.column);
    EXPECT_EQ(cursor_x + bar_mode, c.column);
    EXPECT_EQ(rig.text_at(21, 27, 9), c.readout);
  }
}

TEST_F(Commands, PanMovesTheWindowAndKeepsTheCursorInIt) {
  struct Case {
    const char* what;
    int16_t mode, pan, bin;
    uint16_t key;
    int16_t pan_after, bin_after, column;  // column -1: nothing happens
    const char* label0;                    // axis label 0 at 9, 32
  };
  const Case cases[] = {
      {"Left in mode 0", 0, 0, 100, key_left, 0, 100, -1, nullptr},
      {"Right in mode 0", 0, 0, 100, key_right, 0, 100, -1, nullptr},
      {"Left at pan 0", 1, 0, 100, key_left, 0, 100, -1, nullptr},
      {"Right at the largest pan, mode 1", 1, 256, 300, key_right, 256, 300, -1, nullptr},
      {"Right at the largest pan, mode 2", 2, 384, 400, key_right, 384, 400, -1, nullptr},
      {"Right at the largest pan, mode 3", 3, 448, 450, key_right, 448, 450, -1, nullptr},
      // Bar mode 1, pan 10, cursor on bar 255 (bin 265): its bar leaves the
      // window, so the cursor moves to bin 264, bar 255 again.
      {"Left, cursor on the last bar", 1, 10, 265, key_left, 9, 264, 511, "195Hz "},
      {"Left, cursor inside", 1, 10, 100, key_left, 9, 100, 183, "195Hz "},
      // The cursor on bar 1 would become bar 0: it moves one bin up.
      {"Right, cursor on bar 1", 1, 0, 1, key_right, 1, 2, 3, "21Hz "},
      {"Right to the largest pan, mode 3", 3, 447, 448, key_right, 448, 449, 11, "9.7kHz "},
      {"Right, cursor inside", 2, 383, 400, key_right, 384, 400, 66, "8.3kHz "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.clear_traces();
    view(c.mode, c.pan, c.bin);
    EXPECT_EQ(press(c.key), Continue::outer);
    EXPECT_EQ(pan_offset, c.pan_after);
    EXPECT_EQ(cursor_bin, c.bin_after);
    if (c.column < 0) {
      EXPECT_EQ(last_cursor_x, no_cursor_drawn);
      EXPECT_TRUE(nothing_output());
      continue;
    }
    EXPECT_EQ(last_cursor_x, c.column);
    EXPECT_EQ(rig.text_at(9, 32, std::string(c.label0).size()), c.label0);
  }
}

// R sets the pan back to 0 and redraws the labels; the cursor keeps its bin
// and its line and readout follow it to the bin's column in the new window.
// A bin beyond the window's end is put on its last bar. The next cursor
// command computes from there.
TEST_F(Commands, PanResetTakesTheCursorsLineAndReadoutAlong) {
  struct Case {
    const char* what;
    int16_t mode, pan, bin;
    int16_t bin_after, column;
    const char* readout;
    int16_t after_x;  // the column after a following X
  };
  const Case cases[] = {
      {"mode 1, bin inside", 1, 100, 150, 150, 301, " 3255 Hz ", 303},
      {"mode 2, bin 1 left of the window", 2, 5, 1, 1, 6, "   22 Hz ", 10},
      // Bar mode 3 panned to 60, cursor on bin 91: bin 91 lies beyond the
      // 64 bars from bin 0, so the cursor goes to the last bar, bin 63.
      {"mode 3, bin beyond", 3, 60, 91, 63, 507, " 1367 Hz ", -1},
      {"mode 1, last bar", 1, 10, 265, 255, 511, " 5534 Hz ", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.clear_traces();
    view(c.mode, c.pan, c.bin);
    EXPECT_EQ(press(key_r_lower), Continue::outer);
    EXPECT_EQ(pan_offset, 0);
    EXPECT_EQ(cursor_bin, c.bin_after);
    EXPECT_EQ(last_cursor_x, c.column);
    EXPECT_EQ(rig.text_at(9, 32, 4), "0Hz ");
    EXPECT_EQ(rig.text_at(21, 27, 9), c.readout);
    EXPECT_TRUE(plane_pixel(rig.machine(), 2, spectrum_left + c.column, cursor_probe_row));
    const int16_t before = last_cursor_x;
    EXPECT_EQ(press(key_x), Continue::outer);
    EXPECT_EQ(last_cursor_x, c.after_x < 0 ? before : c.after_x);
  }
}

// With nothing panned R has nothing to take back: no label, no cursor line,
// no readout is drawn, and the cursor keeps its bin.
TEST_F(Commands, PanResetWithNothingPannedChangesNothing) {
  for (int16_t mode = 0; mode < 4; ++mode) {
    for (uint16_t key : {key_r, key_r_lower}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << std::hex << key);
      rig.clear_traces();
      view(mode, 0, 5);
      EXPECT_EQ(press(key), Continue::outer);
      EXPECT_EQ(pan_offset, 0);
      EXPECT_EQ(cursor_bin, 5);
      EXPECT_EQ(last_cursor_x, no_cursor_drawn);
      EXPECT_TRUE(nothing_output());
    }
  }
}

TEST_F(Commands, BarModeKeysStartTheWindowAtBinOne) {
  struct Case {
    uint16_t key;
    int16_t mode, column;
    const char* bars;  // at 56, 23
  };
  const Case cases[] = {{key_f1, 0, 1, " 512 "},
                        {key_f2, 1, 3, " 256 "},
                        {key_f3, 2, 6, " 128 "},
                        {key_f4, 3, 11, " 64 "}};
  // From a few states each: F2 from any state gives pan 0, bin 1, column 3.
  struct From {
    int16_t mode, pan, bin;
  };
  const From froms[] = {{0, 0, 300}, {1, 256, 500}, {3, 448, 449}, {2, 10, 200}};
  for (const Case& c : cases) {
    for (const From& f : froms) {
      SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << std::dec << " from mode "
                                      << f.mode << " pan " << f.pan);
      rig.clear_traces();
      view(f.mode, f.pan, f.bin);
      bar_levels[7] = 99;
      EXPECT_EQ(press(c.key), Continue::outer);
      EXPECT_EQ(bar_mode, c.mode);
      EXPECT_EQ(pan_offset, 0);
      EXPECT_EQ(cursor_bin, 1);
      EXPECT_EQ(last_cursor_x, c.column);
      EXPECT_EQ(rig.text_at(56, 23, std::string(c.bars).size()), c.bars);
      EXPECT_EQ(rig.text_at(21, 27, 9), "   22 Hz ");
      EXPECT_EQ(bar_levels[7], 99);  // the bar heights are kept
    }
  }
}

// Up/Down, PgUp/PgDn: the readout is written only when the value changed.
TEST_F(Commands, ScaleAndDecayStepWithinTheirBounds) {
  struct Case {
    const char* what;
    uint16_t shrinked;
    int16_t dbv, dbw;
    uint8_t decay;
    uint16_t key;
    int16_t dbv_after, dbw_after;
    uint8_t decay_after;
    int column, row;
    const char* readout;  // nullptr: nothing written
  };
  const Case cases[] = {
      {"Up, Shrinked", 1, 40, 32, 15, key_up, 41, 32, 15, 57, 27, " 41 "},
      {"Down, Shrinked", 1, 40, 32, 15, key_down, 39, 32, 15, 57, 27, " 39 "},
      {"Up at 60", 1, 60, 32, 15, key_up, 60, 32, 15, 0, 0, nullptr},
      {"Down at 1", 1, 1, 32, 15, key_down, 1, 32, 15, 0, 0, nullptr},
      {"Up, Expanded", 0, 40, 32, 15, key_up, 40, 33, 15, 57, 27, " 33 "},
      {"Up at 40, Expanded", 0, 10, 40, 15, key_up, 10, 40, 15, 0, 0, nullptr},
      {"Down at 1, Expanded", 0, 10, 1, 15, key_down, 10, 1, 15, 0, 0, nullptr},
      {"Down to 1, Expanded", 0, 10, 2, 15, key_down, 10, 1, 15, 57, 27, " 1 "},
      {"PgUp from the default", 1, 40, 32, 15, key_page_up, 40, 32, 14, 57, 29, " 11 "},
      {"PgDn from the default", 1, 40, 32, 15, key_page_down, 40, 32, 16, 57, 29, " 9 "},
      {"PgUp to 24", 1, 40, 32, 2, key_page_up, 40, 32, 1, 57, 29, " 24 "},
      {"PgUp at 24", 1, 40, 32, 1, key_page_up, 40, 32, 1, 0, 0, nullptr},
      {"PgDn to 0", 1, 40, 32, 24, key_page_down, 40, 32, 25, 57, 29, " 0 "},
      {"PgDn at 0", 1, 40, 32, 25, key_page_down, 40, 32, 25, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.clear_traces();
    shrinked_mode = c.shrinked;
    scale_dbv = c.dbv;
    scale_dbw = c.dbw;
    decay_step = c.decay;
    EXPECT_EQ(press(c.key), Continue::outer);
    EXPECT_EQ(scale_dbv, c.dbv_after);
    EXPECT_EQ(scale_dbw, c.dbw_after);
    EXPECT_EQ(decay_step, c.decay_after);
    if (c.readout == nullptr) {
      EXPECT_EQ(rig.characters_drawn(), 0u);
    } else {
      const size_t n = std::string(c.readout).size();
      EXPECT_EQ(rig.text_at(c.column, c.row, n), c.readout);
      EXPECT_EQ(rig.characters_drawn(), n);
      for (unsigned attr : rig.attributes_at(c.column, c.row, n)) EXPECT_EQ(attr & 0x0F, 10u);
    }
  }
}

// E twice brings back the first mode with its own scale and unit; each mode
// keeps its own scale.
TEST_F(Commands, AmplitudeModeTogglesWithItsScaleAndUnit) {
  scale_dbv = 45;
  scale_dbw = 12;
  console_colour(2);  // E sets colour 10 itself
  EXPECT_EQ(press(key_e), Continue::outer);
  EXPECT_EQ(shrinked_mode, 0);
  EXPECT_EQ(rig.text_at(21, 29, 9), "Expanded ");
  EXPECT_EQ(rig.text_at(57, 27, 4), " 12 ");
  EXPECT_EQ(rig.text_at(75, 34, 3), "dBW");
  for (unsigned attr : rig.attributes_at(21, 29, 9)) EXPECT_EQ(attr & 0x0F, 10u);

  EXPECT_EQ(press(key_up), Continue::outer);
  EXPECT_EQ(scale_dbw, 13);
  EXPECT_EQ(scale_dbv, 45);

  rig.clear_traces();
  EXPECT_EQ(press(key_e_lower), Continue::outer);
  EXPECT_EQ(shrinked_mode, 1);
  EXPECT_EQ(rig.text_at(21, 29, 9), "Shrinked ");
  EXPECT_EQ(rig.text_at(57, 27, 4), " 45 ");
  EXPECT_EQ(rig.text_at(75, 34, 3), "dBV");
}

TEST_F(Commands, PeakAndTraceSwitches) {
  console_colour(2);
  EXPECT_EQ(press(key_p), Continue::outer);
  EXPECT_EQ(peak_display, 1);
  EXPECT_EQ(rig.text_at(4, 36, 3), "ON ");
  for (unsigned attr : rig.attributes_at(4, 36, 3)) EXPECT_EQ(attr & 0x0F, 10u);
  EXPECT_EQ(press(key_p_lower), Continue::outer);
  EXPECT_EQ(peak_display, 0);
  EXPECT_EQ(rig.text_at(4, 36, 3), "OFF");

  // The trace switch draws and erases nothing.
  rig.clear_traces();
  EXPECT_EQ(press(key_t), Continue::inner);
  EXPECT_EQ(trace_enabled, 0);
  EXPECT_EQ(press(key_t_lower), Continue::inner);
  EXPECT_EQ(trace_enabled, 1);
  EXPECT_TRUE(nothing_output());
}

// F5..F8 write the palette entry on every press, also at the level's bound:
// the DAC entry behind it is set again even when the level did not change.
// A level stops where its next step would carry the DAC's six bits across a
// multiple of 64.
TEST_F(Commands, PaletteKeysWriteTheirEntryAlsoAtTheBound) {
  struct Case {
    const char* what;
    uint16_t key;
    int16_t background, grid;
    int16_t background_after, grid_after;
    int dac_index;
    uint8_t green;  // six bits kept by the DAC
  };
  const Case cases[] = {
      {"F5", key_f5, 10, 224, 9, 224, 0, 9},
      {"F5 at 0", key_f5, 0, 224, 0, 224, 0, 0},
      {"F6", key_f6, 10, 224, 11, 224, 0, 11},
      {"F6 at 128", key_f6, 128, 224, 128, 224, 0, 0},
      {"F7", key_f7, 10, 224, 10, 223, 2, 223 & 63},
      {"F7 at 0", key_f7, 10, 0, 10, 0, 2, 0},
      {"F8", key_f8, 10, 100, 10, 101, 2, 101 & 63},
      {"F8 at 255", key_f8, 10, 255, 10, 255, 2, 63},
      {"F5 from 1", key_f5, 1, 224, 0, 224, 0, 0},
      {"F7 from 1", key_f7, 10, 1, 10, 0, 2, 0},
      {"F5 at 64", key_f5, 64, 224, 64, 224, 0, 0},
      {"F5 from 65", key_f5, 65, 224, 64, 224, 0, 0},
      {"F6 at 63", key_f6, 63, 224, 63, 224, 0, 63},
      {"F6 from 62", key_f6, 62, 224, 63, 224, 0, 63},
      {"F6 from 64", key_f6, 64, 224, 65, 224, 0, 1},
      {"F7 at 192", key_f7, 10, 192, 10, 192, 2, 0},
      {"F7 from 193", key_f7, 10, 193, 10, 192, 2, 0},
      {"F8 at 191", key_f8, 10, 191, 10, 191, 2, 63},
      {"F8 from 192", key_f8, 10, 192, 10, 193, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    background_level = c.background;
    grid_level = c.grid;
    // Scribble on the DAC entry so that a write of the same level shows.
    pc::Regs regs;
    regs.ax = 0x1010;
    regs.bx = uint16_t(c.dac_index);
    regs.dx = 0x1500;
    regs.cx = 0x2A2A;
    pc::int86(0x10, regs);
    EXPECT_EQ(press(c.key), Continue::inner);
    EXPECT_EQ(background_level, c.background_after);
    EXPECT_EQ(grid_level, c.grid_after);
    const std::array<uint8_t, 3> rgb = rig.machine().vga().dac(c.dac_index);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], c.green);
    EXPECT_EQ(rgb[2], 0);
  }
}

// Pressed 80 times from the starting levels, a darker key never brightens
// its DAC entry and a brighter key never darkens it; each stops at the end of
// the six bits it started in.
TEST_F(Commands, PaletteKeysNeverWrapTheDac) {
  struct Case {
    uint16_t key;
    int dac_index;
    int direction;  // -1 darker, +1 brighter
    int16_t level_after;
    uint8_t green_after;
  };
  const Case cases[] = {{key_f5, 0, -1, 0, 0},
                        {key_f6, 0, +1, 63, 63},
                        {key_f7, 2, -1, 192, 0},
                        {key_f8, 2, +1, 255, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key);
    background_level = 10;
    grid_level = 224;
    // One step up and back: the starting level, written to the DAC.
    press(c.dac_index == 0 ? key_f6 : key_f8);
    press(c.dac_index == 0 ? key_f5 : key_f7);
    uint8_t green = rig.machine().vga().dac(c.dac_index)[1];
    for (int i = 0; i < 80; ++i) {
      press(c.key);
      const uint8_t now = rig.machine().vga().dac(c.dac_index)[1];
      if (c.direction < 0) {
        EXPECT_LE(now, green) << "press " << i + 1;
      } else {
        EXPECT_GE(now, green) << "press " << i + 1;
      }
      green = now;
    }
    EXPECT_EQ(c.dac_index == 0 ? background_level : grid_level, c.level_after);
    EXPECT_EQ(green, c.green_after);
  }
}

// L, C and M select their input on the mixer (register 0x0C) and write its
// label; keypad + and - step the current input's volume within its range.
TEST_F(Commands, InputKeysDriveTheMixer) {
  struct Case {
    uint16_t key;
    uint8_t select;
    const char* label;  // at 21, 25
  };
  const Case cases[] = {
      {key_c, input_select_cd, " CD  IN  "},   {key_m_lower, input_select_mic, " MIC  IN "},
      {key_l, input_select_line, "LINE  IN "}, {key_c_lower, input_select_cd, " CD  IN  "},
      {key_m, input_select_mic, " MIC  IN "},  {key_l_lower, input_select_line, "LINE  IN "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key);
    rig.clear_traces();
    EXPECT_EQ(press(c.key), Continue::outer);
    EXPECT_EQ(input_source, c.select);
    EXPECT_EQ(rig.machine().card().mixer_register(mixer_reg_input_select), c.select);
    EXPECT_EQ(rig.text_at(21, 25, 9), c.label);
  }

  struct Step {
    const char* what;
    uint16_t input_key, key;
    uint8_t volume;  // of that input, before
    uint8_t after;
    uint8_t reg;
  };
  const Step steps[] = {
      {"line up", key_l, key_keypad_plus, 0xAA, 0xBB, mixer_reg_line_volume},
      {"line up at the top", key_l, key_keypad_plus, 0xFF, 0xFF, mixer_reg_line_volume},
      {"line down at 0", key_l, key_keypad_minus, 0x00, 0x00, mixer_reg_line_volume},
      {"CD down", key_c, key_keypad_minus, 0xAA, 0x99, mixer_reg_cd_volume},
      {"microphone up at 7", key_m, key_keypad_plus, 7, 7, mixer_reg_mic_volume},
      {"microphone down", key_m, key_keypad_minus, 7, 6, mixer_reg_mic_volume},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    uint8_t& volume = s.reg == mixer_reg_line_volume ? line_volume
                      : s.reg == mixer_reg_cd_volume ? cd_volume
                                                     : mic_volume;
    volume = s.volume;
    press(s.input_key);
    EXPECT_EQ(rig.machine().card().mixer_register(s.reg), s.volume);
    EXPECT_EQ(press(s.key), Continue::outer);
    EXPECT_EQ(volume, s.after);
    EXPECT_EQ(rig.machine().card().mixer_register(s.reg), s.after);
  }
  // The + and - of the main row are other key words: nothing happens.
  line_volume = 0xAA;
  press(key_l);
  rig.clear_traces();
  EXPECT_EQ(press(0x0D2B), Continue::inner);
  EXPECT_EQ(press(0x0C2D), Continue::inner);
  EXPECT_EQ(line_volume, 0xAA);
  EXPECT_TRUE(nothing_output());
}

TEST_F(Commands, HelpWithoutAHelpFileDoesNothing) {
  help_missing = 1;
  view(2, 5, 20);
  EXPECT_EQ(press(key_h), Continue::outer);
  EXPECT_EQ(press(key_h_lower), Continue::outer);
  EXPECT_TRUE(rig.machine().vga().graphics());
  EXPECT_EQ(pan_offset, 5);
  EXPECT_TRUE(nothing_output());
}

// The freeze waits, polling for a key, and takes it whole: a function or
// cursor key leaves no second part behind for the next frame's key test.
TEST_F(Commands, FreezeTakesTheNextKeyWhole) {
  struct Case {
    const char* what;
    uint16_t key;
  };
  const Case cases[] = {
      {"a letter", 0x1E61}, {"a command letter", key_e}, {"F1", key_f1}, {"Right", key_right}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine::Machine& m = rig.machine();
    unsigned polls = 0;
    m.set_boundary_hook([&](machine::Machine& machine) {
      if (++polls == 5) machine.keyboard().push(c.key);
    });
    view(1, 10, 20);
    rig.clear_traces();
    EXPECT_EQ(press(key_f_lower), Continue::inner);
    m.set_boundary_hook(nullptr);
    EXPECT_GE(polls, 5u);
    EXPECT_EQ(pc::kbhit(), 0);
    EXPECT_EQ(bar_mode, 1);
    EXPECT_EQ(pan_offset, 10);
    EXPECT_EQ(shrinked_mode, 1);
    EXPECT_TRUE(nothing_output());
  }
}

// ---- Whole runs ------------------------------------------------------------------

// The pan example and the freeze in the running analyser: bar mode 1, the
// cursor moved to bar 255 and the window panned to 10 with it, then Left.
TEST(CommandRuns, PanExampleAndFreezeInTheRunningAnalyser) {
  RunSpec spec;
  uint64_t at = 3;
  auto type = [&](uint16_t key, int times = 1) {
    for (int i = 0; i < times; ++i) spec.keys.push_back({at++, key});
  };
  type(key_f2);
  type(key_right, 10);  // pan 10: the cursor's bar would become bar 0, so it follows to bin 11
  type(key_alt_x, 31);  // bar 1 -> 249
  type(key_x, 6);       // -> bar 255, bin 265
  const uint64_t left_at = at;
  type(key_left);
  type(key_f);
  type(key_f1);  // taken by the freeze: the bar mode stays 1
  const uint64_t end = at + 3;
  spec.boundary_limit = end + 1;
  int16_t pan_before = -1, bin_before = -1;
  spec.on_boundary = [&](machine::Machine&, uint64_t passed) {
    if (passed == left_at) {
      pan_before = pan_offset;
      bin_before = cursor_bin;
    }
  };
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  EXPECT_EQ(pan_before, 10);
  EXPECT_EQ(bin_before, 265);
  EXPECT_EQ(bar_mode, 1);
  EXPECT_EQ(pan_offset, 9);
  EXPECT_EQ(cursor_bin, 264);
  EXPECT_EQ(last_cursor_x, 511);
  EXPECT_EQ(run.text_at(56, 23, 5), " 256 ");
  EXPECT_FALSE(run.machine().keyboard().available());
}

// The text a run drew at row 35, columns 1..8 (the peak readout), frame by
// frame; frames that drew nothing there are left out.
std::map<uint64_t, std::string> peak_readouts_by_frame(const std::vector<std::string>& lines) {
  std::map<uint64_t, std::string> frames;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    uint64_t frame = 0;
    int column = 0, row = 0;
    unsigned attr = 0, ch = 0;
    in >> frame >> column >> row >> std::hex >> attr >> ch;
    if (row != 35 || column < 1 || column > 8) continue;
    std::string& text = frames.try_emplace(frame, std::string(8, ' ')).first->second;
    text[size_t(column - 1)] = char(ch);
  }
  return frames;
}

// A tone in bin 138 found in bar mode 0; then F3 shows bins 0..127, P turns
// the readout on and Right pans six bins: no bar of the window qualifies,
// and every frame's readout still names bin 138, not bin 138 + pan.
TEST(CommandRuns, ThePeakReadoutKeepsTheBinThePeakWasFoundIn) {
  tvk_test::ToneSource tone(3000.7);
  RunSpec spec;
  spec.line = &tone;
  uint64_t at = 5;
  spec.keys = {{at++, key_f3}, {at++, key_p}};
  for (int i = 0; i < 6; ++i) spec.keys.push_back({at++, key_right});
  spec.boundary_limit = at + 4;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  EXPECT_EQ(bar_mode, 2);
  EXPECT_EQ(pan_offset, 6);
  EXPECT_EQ(peak_bin, 138);

  const std::map<uint64_t, std::string> readouts = peak_readouts_by_frame(run.text_lines());
  ASSERT_FALSE(readouts.empty());
  const uint64_t first = readouts.begin()->first;
  // 138 x 22,222 / 1024 Hz is 2994.8 Hz, in every frame from P on.
  for (uint64_t frame = first; frame < spec.boundary_limit; ++frame) {
    const auto found = readouts.find(frame);
    ASSERT_NE(found, readouts.end()) << "frame " << frame;
    EXPECT_EQ(found->second, "  2995Hz") << "frame " << frame;
  }
  EXPECT_GE(spec.boundary_limit - first, 10u);
}

// In every bar mode: the window panned by 60 bins where it can be, the cursor
// moved 30 bins up, then R, or the help page and back. Afterwards the cursor's
// line stands in its bin's bar, the readout names that bin, and the next Z
// moves it one bin down from there.
TEST(CommandRuns, AfterPanResetAndHelpTheCursorsLineBinAndReadoutAgree) {
  struct Case {
    int16_t mode;
    int16_t bin;  // where the cursor ends, pan 0
  };
  const Case cases[] = {{0, 31}, {1, 91}, {2, 91}, {3, 63}};
  for (const Case& c : cases) {
    for (bool help : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << (help ? ", help page" : ", R"));
      RunSpec spec;
      spec.files["hlp_eng.dat"] = std::string(8000, 'A');
      uint64_t at = 3;
      auto type = [&](uint16_t key, int times = 1) {
        for (int i = 0; i < times; ++i) spec.keys.push_back({at++, key});
      };
      type(uint16_t(key_f1 + 0x100 * c.mode));
      type(key_right, 60);
      type(key_x, 30);
      type(help ? key_h : key_r);
      const uint64_t z_at = at + 2;
      spec.keys.push_back({z_at, key_z});
      // Esc on the help page; just before the Z, the cursor as R or the
      // help page left it.
      bool escaped = false;
      int16_t line_after = -1, bin_after = -1;
      spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
        if (!m.vga().graphics() && !escaped) {
          m.keyboard().push(key_esc);
          escaped = true;
        }
        if (passed == z_at) {
          line_after = last_cursor_x;
          bin_after = cursor_bin;
        }
      };
      spec.boundary_limit = z_at + 2;
      ProgramRun run(spec);
      ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
      EXPECT_EQ(escaped, help);

      EXPECT_EQ(bin_after, c.bin);
      EXPECT_EQ(line_after, (c.bin << c.mode) + c.mode);
      // The readout written last before the Z, then the line and readout
      // that the Z left: one bin down.
      std::vector<std::string> before_z;
      for (const std::string& line : run.text_lines())
        if (std::stoull(line) < z_at) before_z.push_back(line);
      char want[16];
      std::snprintf(want, sizeof want, "%5.0f Hz ", double(float(22222 / 1024.0 * c.bin)));
      EXPECT_EQ(tvk_test::text_in_trace(before_z, 21, 27, 9), want);
      std::snprintf(want, sizeof want, "%5.0f Hz ", double(float(22222 / 1024.0 * (c.bin - 1))));
      EXPECT_EQ(run.text_at(21, 27, 9), want);
      EXPECT_EQ(cursor_bin, c.bin - 1);
      std::vector<int> lit;
      for (int x = 0; x < 512; ++x)
        if (plane_pixel(run.machine(), 2, spectrum_left + x, cursor_probe_row)) lit.push_back(x);
      EXPECT_EQ(lit, std::vector<int>{((c.bin - 1) << c.mode) + c.mode});
    }
  }
}

// Key scripts in the running analyser, from its start-up state: the readouts
// and the cursor line they leave.
TEST(CommandRuns, ScriptsLeaveTheirReadouts) {
  struct Text {
    int column, row;
    const char* text;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;
    std::vector<Text> texts;
    int cursor_column;  // spectrum column of the cursor line; -1: none drawn
  };
  const Case cases[] = {
      {"PgUp from the default", {key_page_up}, {{57, 29, " 11 "}}, -1},
      {"PgDn from the default", {key_page_down}, {{57, 29, " 9 "}}, -1},
      {"E twice",
       {key_e, key_e_lower},
       {{21, 29, "Shrinked "}, {57, 27, " 40 "}, {75, 34, "dBV"}},
       -1},
      {"E once", {key_e}, {{21, 29, "Expanded "}, {57, 27, " 32 "}, {75, 34, "dBW"}}, -1},
      {"Z on bar 1 at the start", {key_z}, {{21, 27, "   22 Hz "}}, -1},
      {"F4, pan, then F2",
       {key_f4, key_right, key_right, key_x, key_f2},
       {{56, 23, " 256 "}, {21, 27, "   22 Hz "}},
       3},
      {"x twice", {key_x_lower, key_x}, {{21, 27, "   65 Hz "}}, 3},
      {"P", {key_p}, {{4, 36, "ON "}}, -1},
      // Nothing panned: R draws no cursor line where none stood.
      {"R right after start", {key_r}, {{21, 27, "   22 Hz "}, {9, 32, "0Hz "}}, -1},
      {"R after F3", {key_f3, key_r_lower}, {{56, 23, " 128 "}}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec spec;
    for (size_t i = 0; i < c.keys.size(); ++i) spec.keys.push_back({3 + 2 * i, c.keys[i]});
    spec.boundary_limit = 4 + 2 * c.keys.size();
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
    for (const Text& t : c.texts)
      EXPECT_EQ(run.text_at(t.column, t.row, std::string(t.text).size()), t.text);
    machine::Machine& m = run.machine();
    for (int x = 0; x < 512; ++x)
      EXPECT_EQ(plane_pixel(m, 2, spectrum_left + x, cursor_probe_row), x == c.cursor_column) << x;
  }
}

}  // namespace
