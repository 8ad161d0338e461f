// pc.h on the emulated machine.
#include "pc/pc.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "machine/machine.h"

using machine::Machine;

namespace {

// Dereferences the current machine unchecked, so one must be alive before the program calls in
// here.
Machine& m() { return *Machine::current(); }

// Formatting consumes a va_list, so the first pass works on a copy and leaves args whole for a
// second pass. A formatting error gives an empty string.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // 255 characters still fit beside the terminator; 256 or more take the second pass.
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

}  // namespace

namespace pc {

uint8_t inp(uint16_t port) {
  // Due transfers and interrupts come first, so the program reads the device as it stands at this
  // moment.
  m().catch_up();
  return m().bus().read(port);
}

void outp(uint16_t port, uint8_t value) {
  // Whatever this write itself makes due, such as an interrupt released by an EOI, waits for the
  // next catch-up.
  m().catch_up();
  m().bus().write(port, value);
}

void disable() { m().set_interrupts_enabled(false); }
// Enabling catches up at once, so handlers of pending interrupts can run before this returns.
void enable() { m().set_interrupts_enabled(true); }

interrupt_handler getvect(uint8_t vector) { return m().vector(vector); }
void setvect(uint8_t vector, interrupt_handler handler) { m().set_vector(vector, handler); }

far_ptr farmalloc(uint32_t bytes) { return m().memory().farmalloc(bytes); }
void farfree(far_ptr p) { m().memory().farfree(p); }

// Memory sees the state of the last catch-up (a port access, a boundary, a
// wait, interrupts enabled again): reading the host's clock for every byte
// would cost more than the program's own work.
uint8_t peekb(far_ptr p) { return m().memory().read(linear(p)); }

void pokeb(far_ptr p, uint8_t value) { m().memory().write(linear(p), value); }

// Only 0x10 and 0x16 are served, directly by the devices and not through the vector table; other
// numbers leave regs as they were.
void int86(uint8_t interrupt, Regs& regs) {
  Machine& machine = m();
  machine.catch_up();
  if (interrupt == 0x10) {
    machine.vga().bios(regs);
  } else if (interrupt == 0x16) {
    switch (regs.ah()) {
      // Each turn of the wait runs a boundary, whose hook can supply the key or throw ProgramExit
      // to end the wait.
      case 0x00:
      case 0x10:  // wait for a key
        while (!machine.keyboard().available()) machine.boundary();
        regs.ax = machine.keyboard().pop();
        break;
      case 0x01:
      case 0x11:  // key waiting? (no flags here: AX 0 means none)
        // The boundary precedes the test, so a key its hook adds is reported by this same call.
        machine.boundary();
        regs.ax = machine.keyboard().available() ? machine.keyboard().peek() : 0;
        break;
      case 0x02:
        // AL carries the shift flags: zero reports none held, and AH is kept.
        regs.ax = regs.ax & 0xFF00;
        break;
      default:
        break;
    }
  }
}

uint8_t video_read(uint16_t offset) { return m().vga().mem_read(offset); }
void video_write(uint16_t offset, uint8_t value) { m().vga().mem_write(offset, value); }

// Bytes beyond the text buffer are dropped.
void text_memory_write(const uint8_t* bytes, uint16_t count) {
  Machine& machine = m();
  for (uint16_t i = 0; i < count && i < machine::Vga::text_bytes; ++i)
    machine.vga().text_write(i, bytes[i]);
}

void textmode(int mode) { m().console().textmode(mode); }
void clrscr() { m().console().clrscr(); }
void gotoxy(int column, int row) { m().console().gotoxy(column, row); }
void textcolor(int colour) { m().console().textcolor(colour); }
void set_directvideo(int on) { m().console().set_directvideo(on != 0); }

int cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  m().console().put_text(text);
  return int(text.size());
}

int kbhit() { return m().console().kbhit(); }
int getch() { return m().console().getch(); }

File* fopen(const char* name, const char* mode) { return m().dos().open(name, mode); }
size_t fread(void* buffer, size_t size, size_t count, File* file) {
  return m().dos().read(buffer, size, count, file);
}
int fclose(File* file) { return m().dos().close(file); }

void write_stdout(const char* text) { m().write_stdout(text); }
void write_stderr(const char* text) { m().write_stderr(text); }

// Returns the formatted length even when the write fails; that error is kept in the machine's
// stdout_error.
int printf_stdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  m().write_stdout(text);
  return int(text.size());
}

int printf_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  m().write_stderr(text);
  return int(text.size());
}

void delay(unsigned ms) {
  Machine& machine = m();
  // Settles what was due before the pause; the second catch-up then carries out what came due
  // during it.
  machine.catch_up();
  machine.clock().pause_us(uint64_t(ms) * 1000);
  machine.catch_up();
}

// Unwinds the program's frames, running their destructors, until Machine::run catches it and
// returns the status.
void exit(int status) { throw machine::ProgramExit{status}; }

}  // namespace pc
