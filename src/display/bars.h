// Spectrum bars in plane 0, the cursor line in planes 0 and 2, the marker band.
#pragma once

#include <cstdint>

extern int16_t last_cursor_x;

void bars_reset();
void draw_bar_1px(int16_t i, uint16_t level);
void draw_bar_2px(int16_t i, uint16_t level);
void draw_bar_4px(int16_t i, uint16_t level);
void draw_bar_8px(int16_t i, uint16_t level);
void draw_cursor(int16_t x);
void clear_marker_band();
