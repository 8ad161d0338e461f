// The static analyser screen: palette, title, grids, settings panel.
#pragma once

// The title line: "Tarvek V1.22", a blank and the maker's notice.
extern const char title_line[];

void draw_static_screen();
