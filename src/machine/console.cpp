/*
 * Emulates windowed text output and key input on top of the VGA's BIOS calls and the keyboard
 * buffer. Positions are 1-based inside the window, while BIOS calls take 0-based screen cells,
 * hence the small offsets throughout. The BIOS cursor holds the position between calls: put_text
 * loads it, lets put_char move column_ and row_, then stores it back. Key input runs the boundary
 * callback, which gives the rest of the machine its chance to deliver keys.
 */
#include "machine/console.h"

#include <algorithm>

#include "pc/pc.h"

namespace machine {

namespace {

constexpr int screen_columns = 80;
constexpr uint8_t normal_attribute = 0x07;
constexpr uint8_t background_bits = 0x70;
constexpr uint8_t foreground_and_blink_bits = 0x8F;

constexpr uint16_t bios_set_mode_80x25 = 0x0003;
constexpr uint16_t bios_load_8x8_font = 0x1112;
constexpr uint8_t bios_set_cursor = 0x02;
constexpr uint8_t bios_get_cursor = 0x03;
constexpr uint8_t bios_scroll_up = 0x06;
constexpr uint8_t bios_write_char = 0x09;

uint16_t hi_lo(int high, int low) { return uint16_t((high & 0xFF) << 8 | (low & 0xFF)); }

}  // namespace

Console::Console(Vga& vga, Keyboard& keyboard, std::function<void()> boundary)
    : vga_(vga), keyboard_(keyboard), boundary_(std::move(boundary)) {}

// Any mode other than C4350 ends as 80x25. The window goes back to the full screen before
// store_cursor, which works out the cell from left_ and top_.
void Console::textmode(int mode) {
  pc::Regs regs;
  regs.ax = bios_set_mode_80x25;
  vga_.bios(regs);
  int rows = 25;
  if (mode == pc::C4350) {
    // The 8x8 font in text mode gives 50 rows on a VGA.
    regs = pc::Regs{};
    regs.ax = bios_load_8x8_font;
    vga_.bios(regs);
    rows = 50;
  }
  left_ = 1;
  top_ = 1;
  right_ = screen_columns;
  bottom_ = rows;
  attribute_ = normal_attribute;
  column_ = 1;
  row_ = 1;
  store_cursor();
}

void Console::clrscr() {
  pc::Regs regs;
  regs.ax = hi_lo(bios_scroll_up, 0);  // AL 0: blank the whole window
  regs.bx = hi_lo(attribute_, 0);
  regs.cx = hi_lo(top_ - 1, left_ - 1);
  regs.dx = hi_lo(bottom_ - 1, right_ - 1);
  vga_.bios(regs);
  column_ = 1;
  row_ = 1;
  store_cursor();
}

void Console::gotoxy(int column, int row) {
  // A position outside the window is ignored whole, leaving the cursor where it was.
  if (column < 1 || row < 1 || column > right_ - left_ + 1 || row > bottom_ - top_ + 1) return;
  column_ = column;
  row_ = row;
  store_cursor();
}

int Console::column() const {
  return std::clamp(vga_.cursor_column() - left_ + 2, 1, right_ - left_ + 1);
}

int Console::row() const { return std::clamp(vga_.cursor_row() - top_ + 2, 1, bottom_ - top_ + 1); }

void Console::load_cursor() {
  pc::Regs regs;
  regs.ax = hi_lo(bios_get_cursor, 0);
  regs.bx = 0;
  vga_.bios(regs);
  // Undoes store_cursor's offset: with left_ 1, BIOS column 0 gives 1. The clamp brings in a
  // cursor that stands outside the window.
  column_ = std::clamp(regs.dl() - left_ + 2, 1, right_ - left_ + 1);
  row_ = std::clamp(regs.dh() - top_ + 2, 1, bottom_ - top_ + 1);
}

void Console::store_cursor() {
  pc::Regs regs;
  regs.ax = hi_lo(bios_set_cursor, 0);
  regs.bx = 0;
  regs.dx = hi_lo(top_ + row_ - 2, left_ + column_ - 2);
  vga_.bios(regs);
}

void Console::textcolor(int colour) {
  // The background bits stay as they are: 0x1E over attribute 0x07 gives 0x0E.
  attribute_ = uint8_t((attribute_ & background_bits) | (colour & foreground_and_blink_bits));
}

void Console::put_text(const std::string& text) {
  load_cursor();
  for (char c : text) put_char(c);
  store_cursor();
}

void Console::put_char(char c) {
  const int width = right_ - left_ + 1;
  const int height = bottom_ - top_ + 1;
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (column_ > 1) --column_;
      return;
    case '\r':
      column_ = 1;
      return;
    case '\n':
      // A line feed keeps the column; only a carriage return goes back to column 1.
      ++row_;
      break;
    default: {
      const int screen_column = left_ + column_ - 1;
      const int screen_row = top_ + row_ - 1;
      const uint8_t ch = static_cast<uint8_t>(c);
      if (direct_video_ && !vga_.graphics()) {
        // Two bytes a cell, character then attribute: row 2, column 1 is at offset 160.
        const uint16_t offset =
            uint16_t(2 * ((screen_row - 1) * screen_columns + screen_column - 1));
        vga_.text_write(offset, ch);
        vga_.text_write(uint16_t(offset + 1), attribute_);
      } else {
        pc::Regs regs;
        // The BIOS write does not move the cursor, so it must be placed before each character.
        regs.ax = hi_lo(bios_set_cursor, 0);
        regs.bx = 0;
        regs.dx = hi_lo(screen_row - 1, screen_column - 1);
        vga_.bios(regs);
        regs.ax = hi_lo(bios_write_char, ch);
        regs.bx = attribute_;
        regs.cx = 1;
        vga_.bios(regs);
      }
      // The wrap comes at once, so filling the bottom right cell already scrolls the window.
      if (++column_ > width) {
        column_ = 1;
        ++row_;
      }
      break;
    }
  }
  if (row_ > height) {
    scroll_up();
    row_ = height;
  }
}

void Console::scroll_up() {
  pc::Regs regs;
  regs.ax = hi_lo(bios_scroll_up, 1);
  regs.bx = hi_lo(attribute_, 0);
  regs.cx = hi_lo(top_ - 1, left_ - 1);
  regs.dx = hi_lo(bottom_ - 1, right_ - 1);
  vga_.bios(regs);
}

int Console::kbhit() {
  // Runs before the test, so that a program polling in a loop still lets keys arrive.
  boundary_();
  return (pending_scan_ >= 0 || keyboard_.available()) ? 1 : 0;
}

int Console::getch() {
  if (pending_scan_ >= 0) {
    int scan = pending_scan_;
    pending_scan_ = -1;
    return scan;
  }
  while (!keyboard_.available()) boundary_();
  uint16_t key_word = keyboard_.pop();
  // The key word leaves the buffer whole, so the scan code waits here: 0x4800 gives 0, then 0x48.
  // Meanwhile kbhit reports a key.
  uint8_t ch = uint8_t(key_word & 0xFF);
  // An extended key gives character 0 now and its scan code on the next call.
  if (ch == 0) pending_scan_ = key_word >> 8;
  return ch;
}

}  // namespace machine
