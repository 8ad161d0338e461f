// Spectrum bars in plane 0, the cursor line in planes 0 and 2, the marker band.
#pragma once

#include <cstdint>

// The spectrum's width in pixels: 512 bars one pixel wide, fewer and wider
// in the other bar modes.
constexpr int16_t spectrum_columns = 512;

// The number of bars in a bar mode, 512 >> mode; a mode beyond the 16-bit
// shift's reach has none.
inline int16_t bar_count_for(int16_t mode) {
  return mode < 0 || mode > 15 ? 0 : int16_t(spectrum_columns >> mode);
}

extern int16_t last_cursor_x;

void bars_reset();
void draw_bar_1px(int16_t i, uint16_t level);
void draw_bar_2px(int16_t i, uint16_t level);
void draw_bar_4px(int16_t i, uint16_t level);
void draw_bar_8px(int16_t i, uint16_t level);
void draw_cursor(int16_t x);
void clear_marker_band();
