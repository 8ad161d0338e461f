// The video and keyboard layer over the video BIOS and the VGA registers.
#pragma once

#include <cstdint>

#include "pc/pc.h"

extern uint16_t pixel_colour;
extern uint16_t pixel_page;
extern pc::Regs bios_regs;
// A000:0000, set again by every video_bios_call; the program reaches it
// through pc::video_read and pc::video_write.
extern pc::far_ptr video_memory;

void video_bios_call(uint16_t ax);
void put_pixel(uint16_t x, uint16_t y);
void set_palette_colour(uint16_t reg, uint16_t red, uint16_t green, uint16_t blue);
void select_planes(uint16_t mask);
uint16_t read_key();
void enter_graphics_screen();

// Puts every global of the display modules back to its load-time value.
void display_reset();

// Console text, positioned and coloured (through the video BIOS on the
// graphics screen once start-up has switched direct video off).
void console_goto(int column, int row);
void console_colour(int colour);
int console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, writing at most the first `cells` characters: a readout that
// would run past its field into the next text is cut at the field's end.
int console_print_cut(int cells, const char* format, ...) __attribute__((format(printf, 2, 3)));
