// The video and keyboard layer: the video BIOS, the VGA plane registers, the
// palette and the console text that lands on the graphics screen.
#include "display/video.h"

#include <cstdarg>
#include <cstdio>

#include "display/bars.h"
#include "display/readouts.h"
#include "display/static_screen.h"
#include "display/trace.h"
#include "display/vga_ports.h"

namespace {

constexpr uint8_t video_bios = 0x10;
constexpr uint8_t keyboard_bios = 0x16;

constexpr uint16_t bios_write_pixel = 0x0C00;            // AH = 0Ch
constexpr uint16_t bios_read_palette_register = 0x1007;  // AX = 1007h
constexpr uint16_t bios_write_dac = 0x1010;              // AX = 1010h
constexpr uint16_t bios_graphics_font_8x8 = 0x1123;      // AX = 1123h
constexpr uint16_t font_rows_43 = 0x0003;                // BL row specifier 3
constexpr uint16_t mode_graphics = 0x0012;

// Formats into a line of at most 255 characters, cut to cells when cells is
// 0 or more, and writes it through the console.
int console_vprint(int cells, const char* format, va_list args) {
  char text[256];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return n;
  if (cells >= 0 && cells < int(sizeof text)) text[cells] = '\0';
  return pc::cprintf("%s", text);
}

}  // namespace

uint16_t pixel_colour = 1;
uint16_t pixel_page = 0;
pc::Regs bios_regs;
pc::far_ptr video_memory = {0xA000, 0x0000};

void display_reset() {
  pixel_colour = 1;
  pixel_page = 0;
  bios_regs = pc::Regs{};
  video_memory = {0xA000, 0x0000};
  bars_reset();
  readouts_reset();
  trace_reset();
  static_screen_reset();
}

void video_bios_call(uint16_t ax) {
  video_memory = {0xA000, 0x0000};
  bios_regs.ax = ax;
  pc::int86(video_bios, bios_regs);
}

void put_pixel(uint16_t x, uint16_t y) {
  pc::Regs regs;
  regs.ax = uint16_t(bios_write_pixel | (pixel_colour & 0xFF));
  regs.bx = uint16_t((pixel_page & 0xFF) << 8);
  regs.cx = x;
  regs.dx = y;
  pc::int86(video_bios, regs);
}

void set_palette_colour(uint16_t reg, uint16_t red, uint16_t green, uint16_t blue) {
  pc::Regs regs;
  regs.ax = bios_read_palette_register;
  regs.bx = uint16_t(reg & 0xFF);
  pc::int86(video_bios, regs);
  // The palette register names the DAC entry that its colour index shows.
  uint16_t dac_index = regs.bh();
  regs.ax = bios_write_dac;
  regs.bx = dac_index;
  regs.dx = uint16_t((red & 0xFF) << 8);
  regs.cx = uint16_t(((green & 0xFF) << 8) | (blue & 0xFF));
  pc::int86(video_bios, regs);
}

void select_planes(uint16_t mask) {
  pc::outp(sequencer_index_port, sequencer_map_mask);
  pc::outp(sequencer_data_port, uint8_t(mask));
  pc::outp(graphics_index_port, graphics_read_map_select);
  pc::outp(graphics_data_port, 0x00);
}

uint16_t read_key() {
  bios_regs.ax = 0;
  pc::int86(keyboard_bios, bios_regs);
  return bios_regs.ax;
}

void enter_graphics_screen() {
  // The console keeps its 80 x 50 window across the mode set that follows,
  // so it accepts text positions down to row 50 on the graphics screen.
  pc::textmode(pc::C4350);
  video_bios_call(mode_graphics);
  bios_regs.ax = bios_graphics_font_8x8;
  bios_regs.bx = font_rows_43;
  pc::int86(video_bios, bios_regs);
}

void console_goto(int column, int row) { pc::gotoxy(column, row); }

void console_colour(int colour) { pc::textcolor(colour); }

int console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = console_vprint(-1, format, args);
  va_end(args);
  return n;
}

int console_print_cut(int cells, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = console_vprint(cells, format, args);
  va_end(args);
  return n;
}
