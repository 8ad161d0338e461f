// The spectrum bars in plane 0, the cursor line in planes 0 and 2 and the
// marker band in plane 2, written straight into video memory.
#include "display/bars.h"

#include "control/frame_loop.h"
#include "display/vga_ports.h"
#include "display/video.h"
#include "pc/pc.h"

namespace {

constexpr uint16_t bytes_per_row = 80;
constexpr uint16_t spectrum_first_column = 8;  // pixel x 64
constexpr uint16_t spectrum_last_column = 71;  // pixel x 568..575
constexpr uint16_t spectrum_top_row = 256;
constexpr uint16_t spectrum_bottom_row = 479;
constexpr uint16_t cursor_top_row = 257;
constexpr uint8_t highest_bar = 223;
constexpr uint16_t marker_band_start = 254 * bytes_per_row + 8;
constexpr uint16_t marker_band_bytes = 160;

uint16_t top_row_for(uint16_t level) {
  uint8_t height = uint8_t(level);
  if (height > highest_bar) height = highest_bar;
  return uint16_t(spectrum_bottom_row - height);
}

void clear_column(uint16_t column, uint16_t first_row, uint16_t last_row) {
  uint16_t offset = uint16_t(first_row * bytes_per_row + column);
  for (uint16_t row = first_row; row <= last_row; ++row, offset += bytes_per_row)
    pc::video_write(offset, 0);
}

void set_column_bits(uint16_t column, uint16_t top, uint8_t mask) {
  uint16_t offset = uint16_t(top * bytes_per_row + column);
  for (uint16_t row = top; row <= spectrum_bottom_row; ++row, offset += bytes_per_row)
    pc::video_write(offset, uint8_t(pc::video_read(offset) | mask));
}

// Bar 0 shows the DC bin whenever the spectrum is not panned; its byte column
// is wiped when bar 1 comes, so it never shows.
void hide_dc_bar() { clear_column(spectrum_first_column, spectrum_top_row, spectrum_bottom_row); }

// A bar index that lands outside the spectrum's byte columns draws nothing:
// only bar_pass's own indices reach the screen.
bool column_in_spectrum(int32_t column) {
  return column >= spectrum_first_column && column <= spectrum_last_column;
}

// The shared widths: the first bar of a byte wipes the byte column, every bar
// then sets its own bits from its own top row down.
void draw_shared_bar(int16_t i, uint16_t level, int shift, uint8_t mask, bool first_of_byte,
                     bool hide_dc) {
  int32_t column = spectrum_first_column + (i >> shift);
  if (!column_in_spectrum(column)) return;
  uint16_t top = top_row_for(level);
  if (i == 1 && hide_dc) hide_dc_bar();
  if (first_of_byte) clear_column(uint16_t(column), spectrum_top_row, spectrum_bottom_row);
  set_column_bits(uint16_t(column), top, mask);
}

}  // namespace

int16_t last_cursor_x = 0;

void bars_reset() { last_cursor_x = 0; }

void draw_bar_1px(int16_t i, uint16_t level) {
  // At width 1 the spectrum cannot be panned, so bar 0 is always the DC bin.
  uint8_t mask = uint8_t(0x80 >> (i & 7));
  draw_shared_bar(i, level, 3, mask, mask == 0x80, true);
}

void draw_bar_2px(int16_t i, uint16_t level) {
  uint8_t mask = uint8_t(0xC0 >> (2 * (i & 3)));
  draw_shared_bar(i, level, 2, mask, mask == 0xC0, pan_offset == 0);
}

void draw_bar_4px(int16_t i, uint16_t level) {
  uint8_t mask = (i & 1) ? 0x0F : 0xF0;
  draw_shared_bar(i, level, 1, mask, mask == 0xF0, pan_offset == 0);
}

void draw_bar_8px(int16_t i, uint16_t level) {
  int32_t column = spectrum_first_column + i;
  if (!column_in_spectrum(column)) return;
  uint16_t top = top_row_for(level);
  if (i == 1 && pan_offset == 0) hide_dc_bar();
  if (top > spectrum_top_row) clear_column(uint16_t(column), spectrum_top_row, uint16_t(top - 1));
  uint16_t offset = uint16_t(top * bytes_per_row + column);
  for (uint16_t row = top; row <= spectrum_bottom_row; ++row, offset += bytes_per_row)
    pc::video_write(offset, 0xFF);
}

void draw_cursor(int16_t x) {
  uint8_t mask = uint8_t(0x80 >> (x & 7));
  int32_t new_column = spectrum_first_column + (x >> 3);
  int32_t old_column = spectrum_first_column + (last_cursor_x >> 3);
  // A column outside 0..511 lies beyond the spectrum's byte columns: that
  // column is left alone, the other one is still wiped or drawn.
  bool draw_new = x >= 0 && x <= 511;
  bool wipe_old = last_cursor_x >= 0 && last_cursor_x <= 511;

  pc::outp(sequencer_index_port, sequencer_map_mask);
  pc::outp(sequencer_data_port, planes_0_and_2);
  // Set/Reset 1 with Enable Set/Reset still 0 as the mode set left it: no
  // effect on the writes below.
  pc::outp(graphics_index_port, graphics_set_reset);
  pc::outp(graphics_data_port, 0x01);

  uint16_t row_start = uint16_t(cursor_top_row * bytes_per_row);
  for (uint16_t row = cursor_top_row; row <= spectrum_bottom_row;
       ++row, row_start += bytes_per_row) {
    uint16_t new_offset = uint16_t(row_start + new_column);
    uint16_t old_offset = uint16_t(row_start + old_column);
    if (draw_new) pc::video_write(new_offset, 0);
    if (wipe_old) pc::video_write(old_offset, 0);
    if (draw_new) pc::video_write(new_offset, uint8_t(pc::video_read(new_offset) | mask));
  }

  pc::outp(sequencer_index_port, sequencer_map_mask);
  pc::outp(sequencer_data_port, plane_0);
  pc::outp(graphics_index_port, graphics_read_map_select);
  pc::outp(graphics_data_port, 0x00);
  last_cursor_x = x;
}

void clear_marker_band() {
  select_planes(plane_2);
  for (uint16_t k = 0; k < marker_band_bytes; ++k)
    pc::video_write(uint16_t(marker_band_start + k), 0);
}
