// The text-window console library of the DOS compilers (textmode, window,
// gotoxy, textcolor, cprintf, clrscr, kbhit, getch), over the video BIOS or
// directly into colour text memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/keyboard.h"
#include "machine/vga.h"

namespace machine {

class Console {
 public:
  // boundary: called at every key-available test and every wait for a key.
  Console(Vga& vga, Keyboard& keyboard, std::function<void()> boundary);

  void textmode(int mode);  // 3: 80x25, 64 (C4350): 80x50
  void clrscr();
  void gotoxy(int column, int row);
  void textcolor(int colour);
  void set_directvideo(bool on) { direct_video_ = on; }
  void put_text(const std::string& text);  // what cprintf writes after formatting
  int kbhit();
  int getch();

  // The cursor is the BIOS cursor of page 0, as the library keeps it: output
  // starts where the BIOS cursor stands (a mode set through the BIOS puts it
  // at the top left) and leaves it behind the last character. 1-based inside
  // the window.
  int column() const;
  int row() const;
  uint8_t attribute() const { return attribute_; }

 private:
  void put_char(char c);
  void scroll_up();
  void load_cursor();   // column_, row_ from the BIOS cursor, kept in the window
  void store_cursor();  // the BIOS cursor to column_, row_
  Vga& vga_;
  Keyboard& keyboard_;
  std::function<void()> boundary_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  int column_ = 1, row_ = 1;  // while output runs
  uint8_t attribute_ = 0x07;
  bool direct_video_ = true;
  int pending_scan_ = -1;  // second half of an extended key for getch
};

}  // namespace machine
