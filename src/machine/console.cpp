// STUB: replaced by the console library implementation.
#include "machine/console.h"
namespace machine {
Console::Console(Vga& vga, Keyboard& keyboard, std::function<void()> boundary)
    : vga_(vga), keyboard_(keyboard), boundary_(std::move(boundary)) {}
void Console::textmode(int) {}
void Console::clrscr() {}
void Console::gotoxy(int, int) {}
void Console::textcolor(int) {}
void Console::put_text(const std::string&) {}
int Console::kbhit() {
  boundary_();
  return keyboard_.available();
}
int Console::getch() {
  while (!keyboard_.available()) boundary_();
  return keyboard_.pop() & 0xFF;
}
void Console::put_char(char) {}
void Console::scroll_up() {}
}  // namespace machine
