// The text-window console: its window after textmode, gotoxy inside it, the
// attribute, cprintf's control characters, wrap and scroll through the video
// BIOS or straight into text memory, clrscr, and kbhit/getch over the
// type-ahead buffer with the two halves of an extended key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace {

using machine::Console;
using machine::Keyboard;
using machine::Vga;

struct Drawn {
  int column, row;  // 1-based, as the text trace writes them
  uint8_t attr;
  char ch;
  bool operator==(const Drawn&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Drawn& d) {
  return os << "(" << d.column << "," << d.row << " attr " << int(d.attr) << " '" << d.ch << "')";
}

// A VGA, a keyboard and the console over them, with every character the BIOS
// draws recorded, and a boundary that counts itself and may type a key.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console(vga, keyboard, [this] { on_boundary(); }) {
    vga.set_char_tracer([this](int column, int row, uint8_t attr, uint8_t ch) {
      drawn.push_back({column + 1, row + 1, attr, char(ch)});
    });
  }

  void on_boundary() {
    ++boundaries;
    if (boundaries == type_at_boundary) keyboard.push(key_to_type);
  }

  void bios(uint16_t ax, uint16_t bx = 0) {
    pc::Regs regs;
    regs.ax = ax;
    regs.bx = bx;
    vga.bios(regs);
  }

  // Character and attribute of a text cell (1-based).
  std::pair<char, uint8_t> cell(int column, int row) {
    uint16_t offset = uint16_t(2 * ((row - 1) * 80 + column - 1));
    return {char(vga.text_read(offset)), vga.text_read(uint16_t(offset + 1))};
  }

  void expect_cursor(int column, int row) {
    EXPECT_EQ(console.column(), column);
    EXPECT_EQ(console.row(), row);
  }

  Vga vga;
  Keyboard keyboard;
  Console console;
  std::vector<Drawn> drawn;
  int boundaries = 0;
  int type_at_boundary = -1;
  uint16_t key_to_type = 0;
};

TEST_F(ConsoleTest, TextmodeSetsTheWindowAndGotoxyIgnoresPositionsOutsideIt) {
  const struct {
    int mode;
    int column, row;
    bool inside;
  } cases[] = {
      {pc::C80, 1, 1, true},     {pc::C80, 80, 25, true},    {pc::C80, 1, 26, false},
      {pc::C80, 81, 1, false},   {pc::C80, 0, 5, false},     {pc::C80, 5, 0, false},
      {pc::C80, -1, -1, false},  {pc::C4350, 80, 50, true},  {pc::C4350, 1, 26, true},
      {pc::C4350, 1, 51, false}, {pc::C4350, 81, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.column << "," << c.row);
    console.textmode(c.mode);
    expect_cursor(1, 1);
    EXPECT_EQ(console.attribute(), 0x07);
    console.gotoxy(7, 3);
    console.gotoxy(c.column, c.row);
    if (c.inside)
      expect_cursor(c.column, c.row);
    else
      expect_cursor(7, 3);
  }
}

TEST_F(ConsoleTest, TextmodeC4350LoadsTheSmallFontAndC80DoesNot) {
  console.textmode(pc::C4350);
  EXPECT_EQ(vga.mode(), 0x03);
  EXPECT_EQ(vga.text_rows(), 50);
  console.textmode(pc::C80);
  EXPECT_EQ(vga.text_rows(), 25);
}

TEST_F(ConsoleTest, TextcolorSetsForegroundAndBlinkBitsOnly) {
  const struct {
    int colour;
    uint8_t attr;
  } cases[] = {{10, 0x0A}, {2, 0x02}, {0x8F, 0x8F}, {0x7A, 0x0A}, {0x1F4, 0x84}, {0, 0x00}};
  console.textmode(pc::C80);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colour);
    console.textcolor(c.colour);
    EXPECT_EQ(console.attribute(), c.attr);
  }
}

TEST_F(ConsoleTest, BiosOutputSetsTheCursorThenWritesEachCharacter) {
  console.textmode(pc::C4350);
  console.set_directvideo(false);
  console.textcolor(10);
  console.gotoxy(21, 23);
  console.put_text("2.5");
  EXPECT_EQ(drawn,
            (std::vector<Drawn>{{21, 23, 0x0A, '2'}, {22, 23, 0x0A, '.'}, {23, 23, 0x0A, '5'}}));
  // The BIOS cursor is left behind the last character.
  EXPECT_EQ(vga.cursor_column(), 23);
  EXPECT_EQ(vga.cursor_row(), 22);
  expect_cursor(24, 23);
  EXPECT_EQ(cell(21, 23), std::make_pair('2', uint8_t(0x0A)));
}

TEST_F(ConsoleTest, LineFeedGoesDownWithoutReturnAndReturnGoesToTheLeftEdge) {
  console.textmode(pc::C80);
  console.set_directvideo(false);
  console.gotoxy(5, 2);
  console.put_text("ab\ncd\n\ref\a\bg");
  EXPECT_EQ(drawn, (std::vector<Drawn>{{5, 2, 7, 'a'},
                                       {6, 2, 7, 'b'},
                                       {7, 3, 7, 'c'},
                                       {8, 3, 7, 'd'},
                                       {1, 4, 7, 'e'},
                                       {2, 4, 7, 'f'},
                                       {2, 4, 7, 'g'}}));
  // Backspace stops at the left edge.
  console.put_text("\r\b\bh");
  EXPECT_EQ(drawn.back(), (Drawn{1, 4, 7, 'h'}));
}

TEST_F(ConsoleTest, PastTheRightEdgeTextWrapsToTheNextRow) {
  console.textmode(pc::C4350);
  console.set_directvideo(false);
  console.gotoxy(79, 10);
  console.put_text("xyz");
  EXPECT_EQ(drawn, (std::vector<Drawn>{{79, 10, 7, 'x'}, {80, 10, 7, 'y'}, {1, 11, 7, 'z'}}));
}

TEST_F(ConsoleTest, PastTheBottomTheWindowScrollsAndTheCursorStaysOnTheLastRow) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct video" : "BIOS output");
    console.textmode(pc::C80);
    console.set_directvideo(direct);
    console.gotoxy(3, 2);
    console.put_text("top");
    console.gotoxy(1, 25);
    console.put_text("end\nX");
    expect_cursor(5, 25);
    EXPECT_EQ(cell(3, 1).first, 't');  // row 2 moved up to row 1
    EXPECT_EQ(cell(1, 24).first, 'e');
    EXPECT_EQ(cell(4, 25).first, 'X');
    EXPECT_EQ(cell(1, 25).first, ' ');
    // The 80th character of the last row wraps and scrolls at once.
    console.gotoxy(80, 25);
    console.put_text("W");
    expect_cursor(1, 25);
    EXPECT_EQ(cell(80, 24).first, 'W');
    EXPECT_EQ(cell(4, 24).first, 'X');
  }
}

TEST_F(ConsoleTest, ScrollFillsTheNewRowWithTheCurrentAttribute) {
  console.textmode(pc::C80);
  console.textcolor(0x0E);
  console.gotoxy(1, 25);
  console.put_text("\n");
  EXPECT_EQ(cell(40, 25), std::make_pair(' ', uint8_t(0x0E)));
}

TEST_F(ConsoleTest, DirectVideoStoresIntoTextMemoryAndBypassesTheBios) {
  console.textmode(pc::C4350);
  console.textcolor(12);
  console.gotoxy(10, 40);
  console.put_text("Hi");
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(vga.text_read(2 * (39 * 80 + 9)), 'H');
  EXPECT_EQ(vga.text_read(2 * (39 * 80 + 9) + 1), 0x0C);
  EXPECT_EQ(cell(11, 40), std::make_pair('i', uint8_t(0x0C)));
}

TEST_F(ConsoleTest, InGraphicsModeDirectVideoFallsBackToTheBiosAndKeepsTheTextWindow) {
  // As the analyser enters its screen: 80x50 text, mode 0x12, the 8x8
  // graphics font (60 rows of cells).
  console.textmode(pc::C4350);
  bios(0x0012);
  bios(0x1123, 0x0003);
  console.textcolor(10);
  // Rows 26..50 still lie inside the window the console was given in text mode.
  console.gotoxy(1, 50);
  expect_cursor(1, 50);
  console.gotoxy(4, 36);
  console.put_text("Hz");
  EXPECT_EQ(drawn, (std::vector<Drawn>{{4, 36, 0x0A, 'H'}, {5, 36, 0x0A, 'z'}}));
}

TEST_F(ConsoleTest, OutputStartsAtTheBiosCursorWhereverTheBiosPutIt) {
  console.textmode(pc::C4350);
  console.set_directvideo(false);
  console.textcolor(10);
  console.gotoxy(30, 36);
  EXPECT_EQ(vga.cursor_column(), 29);
  EXPECT_EQ(vga.cursor_row(), 35);
  console.put_text("x");
  // A mode set through the BIOS homes its cursor; the console's window stays
  // 80x50, and the next text starts at the top left.
  bios(0x0003);
  expect_cursor(1, 1);
  console.put_text("T\n\rE");
  // The program moving the BIOS cursor itself moves the console's too.
  pc::Regs regs;
  regs.ax = 0x0200;
  regs.dx = 0x0405;  // row 4, column 5 (0-based)
  vga.bios(regs);
  console.put_text("B");
  EXPECT_EQ(drawn,
            (std::vector<Drawn>{
                {30, 36, 0x0A, 'x'}, {1, 1, 0x0A, 'T'}, {1, 2, 0x0A, 'E'}, {6, 5, 0x0A, 'B'}}));
  expect_cursor(7, 5);
}

TEST_F(ConsoleTest, ClrscrBlanksTheWindowWithTheAttributeAndHomesTheCursor) {
  console.textmode(pc::C80);
  console.gotoxy(1, 1);
  console.put_text("corner");
  console.gotoxy(80, 25);
  console.put_text("\b\bZ");
  console.textcolor(0x0B);
  console.clrscr();
  expect_cursor(1, 1);
  EXPECT_EQ(cell(1, 1), std::make_pair(' ', uint8_t(0x0B)));
  EXPECT_EQ(cell(78, 25), std::make_pair(' ', uint8_t(0x0B)));
}

TEST_F(ConsoleTest, KbhitIsABoundaryAndReportsAWaitingKey) {
  EXPECT_EQ(console.kbhit(), 0);
  EXPECT_EQ(boundaries, 1);
  keyboard.push(0x1E61);
  EXPECT_NE(console.kbhit(), 0);
  EXPECT_EQ(boundaries, 2);
  EXPECT_EQ(keyboard.count(), 1u);  // kbhit takes nothing
}

TEST_F(ConsoleTest, GetchGivesZeroThenTheScanCodeOfAnExtendedKey) {
  keyboard.push(0x3B00);  // F1
  keyboard.push(0x0D2B);  // '+'
  keyboard.push(0x4E2B);  // keypad '+'
  EXPECT_EQ(console.getch(), 0);
  // The held half counts as a waiting key even with the buffer's next taken.
  EXPECT_NE(console.kbhit(), 0);
  EXPECT_EQ(console.getch(), 0x3B);
  EXPECT_EQ(console.getch(), '+');
  EXPECT_EQ(console.getch(), '+');
  EXPECT_EQ(boundaries, 1);  // keys were waiting: no wait, only the kbhit
  EXPECT_EQ(console.kbhit(), 0);
}

TEST_F(ConsoleTest, KbhitHoldsTheSecondHalfWithAnEmptyBuffer) {
  keyboard.push(0x2C00);  // Alt+Z
  EXPECT_EQ(console.getch(), 0);
  EXPECT_FALSE(keyboard.available());
  EXPECT_NE(console.kbhit(), 0);
  EXPECT_EQ(console.getch(), 0x2C);
  EXPECT_EQ(console.kbhit(), 0);
}

TEST_F(ConsoleTest, GetchWaitsThroughBoundariesUntilAKeyArrives) {
  type_at_boundary = 4;
  key_to_type = 0x011B;
  EXPECT_EQ(console.getch(), 0x1B);
  EXPECT_EQ(boundaries, 4);
}

TEST_F(ConsoleTest, GetchReturnsHighCharactersUnsigned) {
  keyboard.push(0x00E9);
  EXPECT_EQ(console.getch(), 0xE9);
}

}  // namespace
