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

  int column() const { return column_; }  // 1-based inside the window
  int row() const { return row_; }
  uint8_t attribute() const { return attribute_; }

 private:
  void put_char(char c);
  void scroll_up();
  Vga& vga_;
  Keyboard& keyboard_;
  std::function<void()> boundary_;
  int left_ = 1, top_ = 1, right_ = 80, bottom_ = 25;
  int column_ = 1, row_ = 1;
  uint8_t attribute_ = 0x07;
  bool direct_video_ = true;
  int pending_scan_ = -1;  // second half of an extended key for getch
};

}  // namespace machine
