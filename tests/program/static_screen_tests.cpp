// The static analyser screen as the BIOS leaves it in the planes and the text
// cells: palette, captions and starting values, the two grids where their
// groups cross, the panel rules, and the state the drawing ends in.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/levels.h"
#include "display/static_screen.h"
#include "display/video.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace {

struct Cell {
  uint8_t attr = 0;
  char ch = ' ';
};

class StaticScreenTest : public ::testing::Test {
 protected:
  StaticScreenTest() {
    program_reset();
    sb_base_port = 0x220;
    dma_channel = 1;
    irq_number = 5;
    sample_period_100ns = 450;  // time constant 211: 22,222 Hz
    background_level = 10;
    grid_level = 224;
    scale_dbv = 40;
    decay_step = 15;
    machine_.vga().set_char_tracer([this](int column, int row, uint8_t attr, uint8_t ch) {
      cells_[{column + 1, row + 1}] = Cell{attr, char(ch)};
      refresh_seen_on_ |= machine_.vga().refresh_on();
    });
  }

  void draw() {
    pc::set_directvideo(0);
    enter_graphics_screen();
    draw_static_screen();
  }

  int colour(int x, int y) {
    int c = 0;
    for (int p = 0; p < 4; ++p)
      if (machine_.vga().plane(p, uint16_t(y * 80 + (x >> 3))) & (0x80 >> (x & 7))) c |= 1 << p;
    return c;
  }

  // The characters last written from (column, row) on, as many as text has.
  std::string text_at(int column, int row, size_t length) {
    std::string s;
    for (size_t k = 0; k < length; ++k) {
      auto it = cells_.find({column + int(k), row});
      s += it == cells_.end() ? '\0' : it->second.ch;
    }
    return s;
  }

  uint8_t attr_at(int column, int row) { return cells_[{column, row}].attr; }

  machine::Machine machine_;
  std::map<std::pair<int, int>, Cell> cells_;
  bool refresh_seen_on_ = false;
};

TEST_F(StaticScreenTest, CaptionsAndStartingValuesAtTheirCells) {
  draw();
  struct Case {
    int column, row;
    const char* text;
    uint8_t colour;
  };
  const Case cases[] = {
      {5, 1, "Tarvek V1.22 ", 10},
      {9, 10, "0s", 10},
      {70, 10, " 45ms", 10},
      {37, 20, "SETTINGS", 10},
      {3, 23, "Sampling at", 2},
      {3, 25, "Sampling Source", 2},
      {3, 27, "Cursor Position", 2},
      {3, 29, "Bar Mode", 2},
      {31, 23, "Base Adr", 2},
      {31, 25, "DMA chn.", 2},
      {31, 27, " IRQ # ", 2},
      {31, 29, "Resolut.", 2},
      {46, 23, " Lines ", 2},
      {46, 25, "IN Volume", 2},
      {46, 27, " x Scale", 2},
      {46, 29, " Decay ", 2},
      {62, 23, "[F1, F2, F3 & F4]", 2},
      {62, 25, "[   Use + & -   ]", 2},
      {62, 27, "[ Use Up & Down ]", 2},
      {62, 29, "[Use PgUP & PgDn]", 2},
      {3, 34, "Peak", 2},
      {41, 23, "220h", 10},
      {41, 25, " 1 ", 10},
      {41, 27, " 5 ", 10},
      {21, 29, "Shrinked ", 10},
      {21, 25, "LINE  IN ", 10},
      {58, 25, "10 ", 10},
      {57, 27, " 40 ", 10},
      {57, 29, " 10 ", 10},
      {75, 34, "dBV", 10},
      {4, 36, "OFF", 10},
      {57, 23, "512", 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_at(c.column, c.row, std::strlen(c.text)), c.text) << c.column << "," << c.row;
    for (size_t k = 0; k < std::strlen(c.text); ++k)
      EXPECT_EQ(attr_at(c.column + int(k), c.row), c.colour)
          << c.text << " at " << c.column + int(k);
  }
}

TEST_F(StaticScreenTest, TitleLineEndsBeforeColumn80) {
  draw();
  std::string title = title_line;
  ASSERT_EQ(title.rfind("Tarvek V1.22 ", 0), 0u);
  EXPECT_GT(title.size(), std::strlen("Tarvek V1.22 "));
  EXPECT_LT(5 + int(title.size()) - 1, 80);
  EXPECT_EQ(text_at(5, 1, title.size()), title);
  EXPECT_EQ(cells_.count({5 + int(title.size()), 1}), 0u);
}

TEST_F(StaticScreenTest, TimeLabelAndDecayValueFormats) {
  struct Case {
    uint16_t period_100ns;
    uint8_t decay;
    const char* time_label;
    const char* decay_text;
  };
  const Case cases[] = {
      {1250, 25, "125ms", " 0 "},  // 8,000 Hz
      {453, 1, " 45ms", " 24 "},   // 22,050 Hz
      {220, 15, " 22ms", " 10 "},  // 45,454 Hz
      {50, 15, " 05ms", " 10 "},   // at least two digits
  };
  for (const Case& c : cases) {
    cells_.clear();
    sample_period_100ns = c.period_100ns;
    decay_step = c.decay;
    draw();
    EXPECT_EQ(text_at(70, 10, 5), c.time_label);
    EXPECT_EQ(text_at(57, 29, std::strlen(c.decay_text)), c.decay_text);
  }
}

TEST_F(StaticScreenTest, GridGroupsCrossInTheirOrder) {
  draw();
  struct Case {
    int x, y, colour;
  };
  const Case cases[] = {
      // Scope: bright dots left under the solid verticals only at y 143.
      {64, 143, 10},
      {192, 143, 10},
      {320, 143, 10},
      {448, 143, 10},
      {576, 143, 0},
      {64, 141, 2},
      {192, 139, 2},
      {64, 142, 2},
      {64, 144, 2},
      {576, 100, 2},
      {80, 18, 10},
      {80, 17, 0},
      {66, 32, 10},
      {67, 32, 0},
      {574, 32, 10},
      {575, 32, 0},
      {96, 32, 2},
      {80, 48, 2},
      {65, 48, 2},
      {579, 16, 2},
      {580, 16, 0},
      {64, 74, 2},
      {80, 74, 10},  // the grid crosses "0s"
      // Spectrum: the bright 32-pixel grid over the dim 8-pixel one.
      {64, 256, 10},
      {72, 256, 10},
      {72, 258, 2},
      {73, 258, 0},
      {66, 264, 2},
      {67, 264, 0},
      {96, 260, 10},
      {66, 288, 10},
      {65, 288, 0},
      {72, 478, 2},
      {64, 478, 10},
      {578, 256, 10},
      {576, 258, 10},
      {576, 264, 10},
      {574, 264, 2},
      {577, 258, 0},
      {64, 479, 10},
      {65, 479, 0},
      {578, 479, 10},
      {579, 479, 0},
      {300, 300, 0},
      // Settings panel rules, dotted.
      {8, 170, 10},
      {9, 170, 0},
      {630, 234, 10},
      {631, 234, 0},
      {632, 234, 10},
      {632, 170, 10},
      {634, 170, 0},
      {150, 171, 0},
      {150, 172, 10},
      {480, 200, 10},
      {8, 235, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour(c.x, c.y), c.colour) << "(" << c.x << ", " << c.y << ")";
}

// The settings panel pixel for pixel, over its rows 21..31 (y 160..247):
// outside the cells that text was written into, a pixel is colour 10 exactly
// where a rule's dot is, and colour 0 everywhere else.
TEST_F(StaticScreenTest, PanelRulesPixelForPixel) {
  draw();
  const int rule_rows[] = {170, 186, 202, 218, 234};
  const int rule_columns[] = {8, 150, 232, 314, 356, 438, 480, 632};
  auto on_rule = [&](int x, int y) {
    for (int row : rule_rows)
      if (y == row && x >= 8 && x < 632 && x % 2 == 0) return true;
    for (int column : rule_columns)
      if (x == column && y >= 170 && y < 235 && y % 2 == 0) return true;
    return false;
  };
  int dots = 0, mismatches = 0;
  for (int y = 160; y < 248; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (cells_.count({x / 8 + 1, y / 8 + 1}) != 0) continue;  // a text cell
      const int want = on_rule(x, y) ? 10 : 0;
      dots += want != 0 ? 1 : 0;
      if (colour(x, y) != want && mismatches++ < 10)
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << colour(x, y) << ", not " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Every dot of every rule lies outside the text: 5 x 312 + 8 x 33, less
  // the 5 x 7 where rules cross (the horizontal ones end before x 632).
  EXPECT_EQ(dots, 5 * 312 + 8 * 33 - 5 * 7);
}

TEST_F(StaticScreenTest, LeavesPlanesZeroAndTwoEmpty) {
  draw();
  for (int p : {0, 2})
    for (int offset = 0; offset < 38400; ++offset)
      ASSERT_EQ(machine_.vga().plane(p, uint16_t(offset)), 0) << "plane " << p << " " << offset;
}

TEST_F(StaticScreenTest, PaletteRefreshBorderAndPlanesAtTheEnd) {
  background_level = 20;
  grid_level = 63;
  draw();
  machine::Vga& vga = machine_.vga();
  EXPECT_EQ(vga.dac(1), (std::array<uint8_t, 3>{48, 63, 0}));
  EXPECT_EQ(vga.dac(0), (std::array<uint8_t, 3>{0, 20, 0}));
  EXPECT_EQ(vga.dac(2), (std::array<uint8_t, 3>{0, 63, 0}));
  EXPECT_EQ(vga.dac(4), (std::array<uint8_t, 3>{63, 63, 63}));
  EXPECT_FALSE(refresh_seen_on_) << "text drawn with the refresh on";
  EXPECT_TRUE(vga.refresh_on());
  EXPECT_EQ(vga.overscan(), 0);
  EXPECT_EQ(vga.map_mask(), 0x01);
  EXPECT_EQ(vga.graphics_register(4), 0x00);
  EXPECT_EQ(bios_regs.bx, 0x0030);
  EXPECT_EQ(machine_.console().attribute() & 0x0F, 10);
}

// A palette colour is written to the DAC entry that its attribute register
// names, not to the entry of the register's own number: register 6 names
// 0x14 after the mode set, and a register remapped (BIOS 1000h) names its
// new entry.
TEST_F(StaticScreenTest, PaletteColourGoesToTheDacEntryItsRegisterNames) {
  struct Case {
    uint16_t reg;
    int remap_to;  // -1: the mode set's mapping
    int dac;
  };
  const Case cases[] = {{2, -1, 0x02}, {6, -1, 0x14}, {2, 0x3A, 0x3A}, {0, 0x15, 0x15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "register " << c.reg << " to " << c.remap_to);
    pc::Regs regs;
    regs.ax = 0x0012;
    pc::int86(0x10, regs);
    if (c.remap_to >= 0) {
      regs.ax = 0x1000;
      regs.bx = uint16_t(c.remap_to << 8 | c.reg);
      pc::int86(0x10, regs);
    }
    std::vector<std::array<uint8_t, 3>> before;
    for (int i = 0; i < 256; ++i) before.push_back(machine_.vga().dac(i));
    set_palette_colour(c.reg, 11, 22, 33);
    for (int i = 0; i < 256; ++i) {
      const std::array<uint8_t, 3> want =
          i == c.dac ? std::array<uint8_t, 3>{11, 22, 33} : before[size_t(i)];
      EXPECT_EQ(machine_.vga().dac(i), want) << "DAC " << i;
    }
  }
}

TEST_F(StaticScreenTest, PaletteLevelsKeepTheirLowSixBits) {
  struct Case {
    int16_t level;
    uint8_t green;
  };
  const Case cases[] = {{63, 63}, {64, 0}, {128, 0}, {224, 32}, {255, 63}, {0, 0}};
  pc::Regs regs;
  regs.ax = 0x0012;
  pc::int86(0x10, regs);
  for (const Case& c : cases) {
    set_palette_colour(2, 0, uint16_t(c.level), 0);
    set_palette_colour(0, 0, uint16_t(c.level), 0);
    EXPECT_EQ(machine_.vga().dac(2), (std::array<uint8_t, 3>{0, c.green, 0})) << c.level;
    EXPECT_EQ(machine_.vga().dac(0), (std::array<uint8_t, 3>{0, c.green, 0})) << c.level;
  }
}

}  // namespace
