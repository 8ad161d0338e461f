// The static analyser screen: palette, title, grids, settings panel.
#pragma once

#include <cstdint>

// The greens of the background (palette entry 0) and of the grid (entry 2):
// their first values, their limits, and the levels F5 to F8 set.
constexpr uint16_t background_palette_register = 0;
constexpr uint16_t grid_palette_register = 2;
constexpr int16_t background_level_default = 10;
constexpr int16_t grid_level_default = 224;
constexpr int16_t background_level_max = 128;
constexpr int16_t grid_level_max = 255;
extern int16_t background_level;  // 0..128
extern int16_t grid_level;        // 0..255

// The title line: "Tarvek V1.22", a blank and the maker's notice.
extern const char title_line[];

void static_screen_reset();
void draw_static_screen();
