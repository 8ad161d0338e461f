// pc.h on a real PC in real mode, under DOS: the ports, the BIOS and DOS
// themselves. The program's code is one segment, its data and stack the next
// (exe.ld); the far heap is the conventional memory DOS has left above them.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "dos/runtime/format.h"
#include "pc/pc.h"
#include "real_mode.h"
#include "startup/startup.h"

extern "C" {
// In start.S: the entry of each interrupt slot (an offset in the code
// segment) and the handler each calls.
extern const uint32_t interrupt_slot_entries[];
extern pc::interrupt_handler interrupt_slot_handlers[];
}

namespace pc {

// An open file: its DOS handle, and in text mode whether the end-of-file
// mark has been read.
struct File {
  uint16_t handle = 0;
  bool open = false;
  bool text = false;
  bool at_end = false;
};

}  // namespace pc

namespace {

using dos::RealModeRegs;

constexpr int interrupt_slots = 4;  // as many as start.S has entries
constexpr int saved_vector_count = 4;
constexpr int max_open_files = 4;
pc::File files[max_open_files];

// The far vectors that getvect handed out for vectors whose segment is zero,
// which a plain 32-bit value cannot tell from a near handler.
struct SavedVector {
  uint16_t segment = 0, offset = 0;
  uint8_t vector = 0;
  bool used = false;
};
SavedVector saved_vectors[saved_vector_count];
// Which vector each slot's entry is installed on (-1: free).
int16_t slot_vector[interrupt_slots] = {-1, -1, -1, -1};

constexpr uint8_t dos_set_vector = 0x25;
constexpr uint8_t dos_get_vector = 0x35;
constexpr uint8_t dos_allocate = 0x48;
constexpr uint8_t dos_free = 0x49;

constexpr uint8_t bios_set_mode = 0x00;
constexpr uint8_t bios_set_cursor = 0x02;
constexpr uint8_t bios_get_cursor = 0x03;
constexpr uint8_t bios_scroll_up = 0x06;
constexpr uint8_t bios_write_char = 0x09;
constexpr uint16_t bios_load_8x8_font = 0x1112;
constexpr uint8_t text_mode_80x25 = 0x03;

constexpr uint8_t keyboard_read = 0x00;
constexpr uint8_t keyboard_peek = 0x01;
constexpr uint8_t keyboard_read_extended = 0x10;
constexpr uint8_t keyboard_peek_extended = 0x11;

constexpr uint16_t graphics_segment = 0xA000;
constexpr uint16_t text_segment = 0xB800;
constexpr uint16_t text_page_bytes = 80 * 50 * 2;

constexpr uint8_t carriage_return = 13;
constexpr uint8_t end_of_file_mark = 26;
constexpr uint16_t read_block = 256;

uint16_t hi_lo(int high, int low) { return uint16_t((high & 0xFF) << 8 | (low & 0xFF)); }
uint8_t high_byte(uint32_t word) { return uint8_t(word >> 8); }

void set_vector(uint8_t vector, uint16_t segment, uint16_t offset) {
  RealModeRegs regs = dos::regs_for(hi_lo(dos_set_vector, vector));
  regs.ds = segment;
  regs.edx = offset;
  dos::dos_call(regs);
}

// ---- The console ---------------------------------------------------------
// The text-window console of the DOS compilers over the video BIOS: the
// cursor is the BIOS cursor of page 0, "\n" goes down a row without
// returning, "\r" returns, output wraps at the window's right edge and the
// window scrolls past its bottom.
constexpr int screen_columns = 80;
constexpr uint8_t normal_attribute = 0x07;
constexpr uint8_t background_bits = 0x70;
constexpr uint8_t foreground_and_blink_bits = 0x8F;

struct Console {
  int left = 1, top = 1, right = 80, bottom = 25;
  int column = 1, row = 1;
  uint8_t attribute = normal_attribute;
  bool direct_video = true;
  int pending_scan = -1;  // the scan code getch owes after an extended key's 0
};
Console console;

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void bios_cursor_to(int screen_column, int screen_row) {
  RealModeRegs regs = dos::regs_for(hi_lo(bios_set_cursor, 0));
  regs.ebx = 0;
  regs.edx = hi_lo(screen_row - 1, screen_column - 1);
  dos::video_bios(regs);
}

void store_cursor() {
  bios_cursor_to(console.left + console.column - 1, console.top + console.row - 1);
}

void load_cursor() {
  RealModeRegs regs = dos::regs_for(hi_lo(bios_get_cursor, 0));
  regs.ebx = 0;
  dos::video_bios(regs);
  const int bios_row = high_byte(regs.edx), bios_column = uint8_t(regs.edx);
  console.column = clamp(bios_column - console.left + 2, 1, console.right - console.left + 1);
  console.row = clamp(bios_row - console.top + 2, 1, console.bottom - console.top + 1);
}

void scroll_window(uint8_t lines) {
  RealModeRegs regs = dos::regs_for(hi_lo(bios_scroll_up, lines));  // 0 blanks it all
  regs.ebx = hi_lo(console.attribute, 0);
  regs.ecx = hi_lo(console.top - 1, console.left - 1);
  regs.edx = hi_lo(console.bottom - 1, console.right - 1);
  dos::video_bios(regs);
}

bool graphics_mode() {
  // The BIOS keeps the current mode at 0040:0049; 0..3 and 7 are text modes.
  const uint8_t mode = dos::far_read(0x0040, 0x0049);
  return mode > text_mode_80x25 && mode != 7;
}

void put_char(char c) {
  const int width = console.right - console.left + 1;
  const int height = console.bottom - console.top + 1;
  switch (c) {
    case '\a':
      return;
    case '\b':
      if (console.column > 1) --console.column;
      return;
    case '\r':
      console.column = 1;
      return;
    case '\n':
      ++console.row;
      break;
    default: {
      const int screen_column = console.left + console.column - 1;
      const int screen_row = console.top + console.row - 1;
      const uint8_t ch = static_cast<uint8_t>(c);
      if (console.direct_video && !graphics_mode()) {
        const uint16_t offset =
            uint16_t(2 * ((screen_row - 1) * screen_columns + screen_column - 1));
        dos::far_write(text_segment, offset, ch);
        dos::far_write(text_segment, uint16_t(offset + 1), console.attribute);
      } else {
        bios_cursor_to(screen_column, screen_row);
        RealModeRegs regs = dos::regs_for(hi_lo(bios_write_char, ch));
        regs.ebx = console.attribute;
        regs.ecx = 1;
        dos::video_bios(regs);
      }
      if (++console.column > width) {
        console.column = 1;
        ++console.row;
      }
      break;
    }
  }
  if (console.row > height) {
    scroll_window(1);
    console.row = height;
  }
}

void console_put(void*, char c) { put_char(c); }

// ---- Standard output ---------------------------------------------------------
// Formatted text goes out in blocks of a small buffer.
struct HandleBuffer {
  uint16_t handle;
  uint16_t used;
  char bytes[128];
};

void handle_flush(HandleBuffer& out) {
  dos::write_all(out.handle, out.bytes, out.used);
  out.used = 0;
}

void handle_put(void* context, char c) {
  auto& out = *static_cast<HandleBuffer*>(context);
  if (out.used == sizeof out.bytes) handle_flush(out);
  out.bytes[out.used++] = c;
}

int handle_vprintf(uint16_t handle, const char* format, va_list args) {
  HandleBuffer out{handle, 0, {}};
  const int n = dosrt::vformat(handle_put, &out, format, args);
  handle_flush(out);
  return n;
}

uint32_t length_of(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// ---- Time ------------------------------------------------------------------
// delay is timed by the timer chip's channel 0, which the BIOS runs at
// 1,193,182 Hz over a full 65,536 count (one BIOS tick). In the BIOS's mode 3
// the counter steps by two, in mode 2 by one; counting every step as two
// clocks can only make a wait longer. The BIOS tick bounds the wait as well,
// so a timer that cannot be read never makes it endless.
constexpr uint16_t pit_channel_0 = 0x40;
constexpr uint16_t pit_command = 0x43;
constexpr uint8_t pit_latch_channel_0 = 0x00;
constexpr uint32_t pit_hz = 1193182;
constexpr uint32_t tick_us = 54925;  // 65,536 / 1,193,182 s, rounded down

uint16_t pit_count() {
  // The latch and the two reads belong together: no interrupt handler may
  // latch or read in between. The interrupt flag is put back as it was.
  uint16_t flags;
  asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
  pc::outp(pit_command, pit_latch_channel_0);
  const uint8_t low = pc::inp(pit_channel_0);
  const uint8_t high = pc::inp(pit_channel_0);
  asm volatile("pushw %0\n\tpopfw" : : "r"(flags) : "memory", "cc");
  return uint16_t(high << 8 | low);
}

#ifdef TARVEK_COUNT_FRAMES
// The frame counter's build: every key-available test and every wait for a
// key is a frame boundary. The count and the BIOS tick at the first and the
// last boundary are written to FRAMES.TXT when the program ends, with the
// most stack the program used (the stack is filled with a mark at start and
// the deepest byte that lost it is found at the end).
uint32_t boundaries = 0;
uint32_t first_tick = 0;
uint32_t last_tick = 0;

void boundary() {
  last_tick = dos::bios_ticks();
  if (boundaries == 0) first_tick = last_tick;
  ++boundaries;
}

void put_decimal(char*& at, uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) *at++ = digits[--n];
}

void put_line(char*& at, const char* label, uint32_t value) {
  while (*label != '\0') *at++ = *label++;
  put_decimal(at, value);
  *at++ = '\r';
  *at++ = '\n';
}

}  // namespace

extern "C" {
// From the linker script.
extern uint8_t __bss_end[];
extern uint8_t __stack_top[];
}

namespace {

constexpr uint8_t stack_mark = 0xA5;

void mark_stack() {
  uint8_t here;
  // Below this frame, keeping a little for the calls that mark it.
  uint8_t* const end = &here - 64;
  for (uint8_t* p = __bss_end; p < end; ++p) *p = stack_mark;
}

uint32_t stack_used() {
  const uint8_t* p = __bss_end;
  while (p < __stack_top && *p == stack_mark) ++p;
  return uint32_t(__stack_top - p);
}

void write_frame_count() {
  char text[128];
  char* at = text;
  put_line(at, "boundaries ", boundaries);
  put_line(at, "first_tick ", first_tick);
  put_line(at, "last_tick ", last_tick);
  put_line(at, "stack_bytes_used ", stack_used());
  put_line(at, "stack_bytes ", uint32_t(__stack_top - __bss_end));
  uint16_t handle = 0;
  if (!dos::file_create("FRAMES.TXT", handle)) return;
  dos::write_all(handle, text, uint32_t(at - text));
  dos::file_close(handle);
}
#else
void boundary() {}
void mark_stack() {}
void write_frame_count() {}
#endif

}  // namespace

namespace pc {

// ---- Processor ---------------------------------------------------------------
uint8_t inp(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void outp(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

void disable() { asm volatile("cli" ::: "memory"); }
void enable() { asm volatile("sti" ::: "memory"); }

// ---- Interrupt vectors -------------------------------------------------------
// setvect with one of the program's handlers puts a slot's entry on the
// vector; with what getvect returned it puts that vector back as it was.
// getvect gives a vector that holds a slot's entry as that slot's handler,
// and any other as its far address in the 32 bits of the handler's type
// (segment high, offset low): the program's own handlers are near addresses
// below 64 KiB, so the two never meet. A far vector with segment zero and a
// nonzero offset is kept in a small table and given out as that entry's
// address.
interrupt_handler getvect(uint8_t vector) {
  RealModeRegs regs = dos::regs_for(hi_lo(dos_get_vector, vector));
  dos::dos_call(regs);
  const uint16_t segment = regs.es;
  const uint16_t offset = uint16_t(regs.ebx);
  if (segment == dos::code_segment()) {
    for (int slot = 0; slot < interrupt_slots; ++slot) {
      if (slot_vector[slot] == vector && interrupt_slot_entries[slot] == offset)
        return interrupt_slot_handlers[slot];
    }
  }
  if (segment == 0 && offset != 0) {
    for (SavedVector& saved : saved_vectors) {
      if (!saved.used || (saved.vector == vector && saved.offset == offset)) {
        saved = SavedVector{segment, offset, vector, true};
        return reinterpret_cast<interrupt_handler>(&saved);
      }
    }
    return nullptr;
  }
  return reinterpret_cast<interrupt_handler>(uintptr_t(segment) << 16 | offset);
}

void setvect(uint8_t vector, interrupt_handler handler) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handler);
  for (const SavedVector& saved : saved_vectors) {
    if (saved.used && value == reinterpret_cast<uintptr_t>(&saved)) {
      set_vector(vector, saved.segment, saved.offset);
      for (int slot = 0; slot < interrupt_slots; ++slot)
        if (slot_vector[slot] == vector) slot_vector[slot] = -1;
      return;
    }
  }
  if (value == 0 || value > 0xFFFF) {
    // A far vector as getvect gave it, or a null one.
    for (int slot = 0; slot < interrupt_slots; ++slot)
      if (slot_vector[slot] == vector) slot_vector[slot] = -1;
    set_vector(vector, uint16_t(value >> 16), uint16_t(value));
    return;
  }
  int chosen = -1;
  for (int slot = 0; slot < interrupt_slots && chosen < 0; ++slot)
    if (slot_vector[slot] == vector) chosen = slot;
  for (int slot = 0; slot < interrupt_slots && chosen < 0; ++slot)
    if (slot_vector[slot] < 0) chosen = slot;
  if (chosen < 0) return;  // more vectors than slots: the program uses one
  disable();
  interrupt_slot_handlers[chosen] = handler;
  slot_vector[chosen] = vector;
  set_vector(vector, dos::code_segment(), uint16_t(interrupt_slot_entries[chosen]));
  enable();
}

// ---- Memory ----------------------------------------------------------------
far_ptr farmalloc(uint32_t bytes) {
  const uint32_t paragraphs = (bytes + 15) / 16;
  if (bytes == 0 || paragraphs > 0xFFFF) return far_ptr{};
  RealModeRegs regs = dos::regs_for(hi_lo(dos_allocate, 0));
  regs.ebx = paragraphs;
  dos::dos_call(regs);
  if (dos::carry(regs)) return far_ptr{};
  return far_ptr{uint16_t(regs.eax), 0};
}

void farfree(far_ptr p) {
  if (is_null(p)) return;
  RealModeRegs regs = dos::regs_for(hi_lo(dos_free, 0));
  regs.es = p.segment;
  dos::dos_call(regs);
}

uint8_t peekb(far_ptr p) { return dos::far_read(p.segment, p.offset); }
void pokeb(far_ptr p, uint8_t value) { dos::far_write(p.segment, p.offset, value); }

// ---- BIOS ----------------------------------------------------------------------
void int86(uint8_t interrupt, Regs& regs) {
  if (interrupt != 0x10 && interrupt != 0x16) return;
  RealModeRegs r = dos::regs_for(regs.ax);
  r.ebx = regs.bx;
  r.ecx = regs.cx;
  r.edx = regs.dx;
  r.esi = regs.si;
  r.edi = regs.di;
  if (interrupt == 0x10) {
    dos::video_bios(r);
  } else {
    const uint8_t function = regs.ah();
    if (function == keyboard_read || function == keyboard_peek ||
        function == keyboard_read_extended || function == keyboard_peek_extended)
      boundary();
    dos::keyboard_bios(r);
    // The key-available test's answer is the zero flag: AX 0 means none.
    if ((function == keyboard_peek || function == keyboard_peek_extended) &&
        (r.flags & dos::flag_zero) != 0)
      r.eax = 0;
  }
  regs.ax = uint16_t(r.eax);
  regs.bx = uint16_t(r.ebx);
  regs.cx = uint16_t(r.ecx);
  regs.dx = uint16_t(r.edx);
  regs.si = uint16_t(r.esi);
  regs.di = uint16_t(r.edi);
}

// ---- Video memory --------------------------------------------------------------
uint8_t video_read(uint16_t offset) { return dos::far_read(graphics_segment, offset); }
void video_write(uint16_t offset, uint8_t value) {
  dos::far_write(graphics_segment, offset, value);
}

void text_memory_write(const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count && i < text_page_bytes; ++i)
    dos::far_write(text_segment, i, bytes[i]);
}

// ---- Console -------------------------------------------------------------------
void textmode(int mode) {
  RealModeRegs regs = dos::regs_for(hi_lo(bios_set_mode, text_mode_80x25));
  dos::video_bios(regs);
  int rows = 25;
  if (mode == C4350) {
    // The 8x8 font in text mode gives 50 rows on a VGA.
    regs = dos::regs_for(bios_load_8x8_font);
    regs.ebx = 0;
    dos::video_bios(regs);
    rows = 50;
  }
  console.left = 1;
  console.top = 1;
  console.right = screen_columns;
  console.bottom = rows;
  console.attribute = normal_attribute;
  console.column = 1;
  console.row = 1;
  store_cursor();
}

void clrscr() {
  scroll_window(0);
  console.column = 1;
  console.row = 1;
  store_cursor();
}

void gotoxy(int column, int row) {
  if (column < 1 || row < 1 || column > console.right - console.left + 1 ||
      row > console.bottom - console.top + 1)
    return;
  console.column = column;
  console.row = row;
  store_cursor();
}

void textcolor(int colour) {
  console.attribute =
      uint8_t((console.attribute & background_bits) | (colour & foreground_and_blink_bits));
}

int cprintf(const char* format, ...) {
  load_cursor();
  va_list args;
  va_start(args, format);
  const int n = dosrt::vformat(console_put, nullptr, format, args);
  va_end(args);
  store_cursor();
  return n;
}

void set_directvideo(int on) { console.direct_video = on != 0; }

int kbhit() {
  boundary();
  if (console.pending_scan >= 0) return 1;
  RealModeRegs regs = dos::regs_for(hi_lo(keyboard_peek, 0));
  dos::keyboard_bios(regs);
  return (regs.flags & dos::flag_zero) == 0 ? 1 : 0;
}

int getch() {
  if (console.pending_scan >= 0) {
    const int scan = console.pending_scan;
    console.pending_scan = -1;
    return scan;
  }
  boundary();
  RealModeRegs regs = dos::regs_for(hi_lo(keyboard_read, 0));
  dos::keyboard_bios(regs);
  const uint8_t ch = uint8_t(regs.eax);
  // An extended key gives character 0 now and its scan code on the next call.
  if (ch == 0) console.pending_scan = high_byte(regs.eax);
  return ch;
}

// ---- DOS -----------------------------------------------------------------------
namespace {

bool same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A name of the current directory: not empty, not "." or "..", and without
// a drive or a path separator.
bool plain_name(const char* name) {
  if (name[0] == '\0' || same(name, ".") || same(name, "..")) return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\' || *c == ':') return false;
  return true;
}

bool is_open(const File* file) {
  for (const File& f : files)
    if (&f == file) return f.open;
  return false;
}

}  // namespace

File* fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  bool text;
  if (same(mode, "r") || same(mode, "rt")) {
    text = true;
  } else if (same(mode, "rb")) {
    text = false;
  } else {
    return nullptr;  // the program's files are only ever read
  }
  if (!plain_name(name)) return nullptr;
  File* file = nullptr;
  for (File& f : files)
    if (!f.open && file == nullptr) file = &f;
  if (file == nullptr) return nullptr;
  uint16_t handle = 0;
  if (!dos::file_open_read(name, handle)) return nullptr;
  *file = File{handle, true, text, false};
  return file;
}

size_t fread(void* buffer, size_t size, size_t count, File* file) {
  if (buffer == nullptr || size == 0 || count == 0 || !is_open(file)) return 0;
  const uint32_t limit = 0xFFFF;  // one segment is all a near buffer can be
  const uint32_t wanted = count > limit / size ? limit / size * size : uint32_t(size * count);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t have = 0;
  if (!file->text) {
    while (have < wanted) {
      const uint16_t part = wanted - have > 0x8000u ? 0x8000u : uint16_t(wanted - have);
      uint16_t got = 0;
      if (!dos::file_read(file->handle, out + have, part, got) || got == 0) break;
      have += got;
    }
    return have / size;
  }
  // Text mode: every carriage return is dropped and the data ends at the
  // first end-of-file mark. A raw block is never larger than what is still
  // wanted, so no byte is taken from the file that the caller does not get.
  uint8_t block[read_block];
  while (have < wanted && !file->at_end) {
    const uint16_t part = wanted - have > read_block ? read_block : uint16_t(wanted - have);
    uint16_t got = 0;
    if (!dos::file_read(file->handle, block, part, got) || got == 0) break;
    for (uint16_t i = 0; i < got; ++i) {
      if (block[i] == end_of_file_mark) {
        file->at_end = true;
        break;
      }
      if (block[i] != carriage_return) out[have++] = block[i];
    }
  }
  return have / size;
}

int fclose(File* file) {
  if (!is_open(file)) return -1;  // not open: a second close does no harm
  file->open = false;
  return dos::file_close(file->handle) ? 0 : -1;
}

void write_stdout(const char* text) { dos::write_all(1, text, length_of(text)); }
void write_stderr(const char* text) { dos::write_all(2, text, length_of(text)); }

int printf_stdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = handle_vprintf(1, format, args);
  va_end(args);
  return n;
}

int printf_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = handle_vprintf(2, format, args);
  va_end(args);
  return n;
}

void delay(unsigned ms) {
  if (ms == 0) return;
  const uint64_t wanted_clocks = (uint64_t(ms) * pit_hz + 999) / 1000;
  // Whole ticks after the one under way: k + 1 tick changes are more than k
  // whole ticks.
  const uint32_t tick_limit = uint32_t((uint64_t(ms) * 1000 + tick_us - 1) / tick_us) + 1;
  const uint32_t start_tick = dos::bios_ticks();
  uint64_t clocks = 0;
  uint16_t last = pit_count();
  while (clocks < wanted_clocks) {
    const uint16_t now = pit_count();
    clocks += uint16_t(last - now) / 2;
    last = now;
    if (dos::bios_ticks() - start_tick >= tick_limit) break;
  }
}

void exit(int status) {
  write_frame_count();
  dos::terminate(uint8_t(status));
}

}  // namespace pc

// ---- Start-up ----------------------------------------------------------------------
extern "C" [[noreturn]] void dos_start() {
  mark_stack();
  dos::runtime_start();
  tarvek_main();
}
