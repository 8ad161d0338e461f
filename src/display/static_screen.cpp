// The static analyser screen: palette, title, scope grid and time labels,
// settings panel with its labels and starting values, spectrum grid and the
// frequency-axis labels. Drawn with the BIOS with the refresh off.
#include "display/static_screen.h"

#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "display/readouts.h"
#include "display/vga_ports.h"
#include "display/video.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

int16_t background_level = background_level_default;
int16_t grid_level = grid_level_default;

void static_screen_reset() {
  background_level = background_level_default;
  grid_level = grid_level_default;
}

const char title_line[] = "Tarvek V1.22 - audio spectrum analyser, (c) the Tarvek developers";

namespace {

constexpr uint8_t video_bios = 0x10;
constexpr uint16_t bios_refresh_off = 0x1201;  // AH 12h, AL 1
constexpr uint16_t bios_refresh_on = 0x1200;   // AH 12h, AL 0
constexpr uint16_t bios_refresh_control = 0x0036;
constexpr uint16_t bios_set_overscan = 0x1001;
constexpr uint16_t overscan_colour_0 = 0x0030;  // BH 0: the border shows colour 0

constexpr uint16_t bright = 10;
constexpr uint16_t dim = 2;

void text_at(int column, int row, const char* text) {
  console_goto(column, row);
  console_print("%s", text);
}

void number_at(int column, int row, const char* format, int value) {
  console_goto(column, row);
  console_print(format, value);
}

void text_at(ReadoutPlace place, const char* text) { text_at(place.column, place.row, text); }

void number_at(ReadoutPlace place, const char* format, int value) {
  number_at(place.column, place.row, format, value);
}

// One group of grid pixels: the fixed coordinate runs over its values, and
// for each of them the other coordinate over its run.
void vertical_lines(int x_first, int x_step, int x_limit, int y_first, int y_step, int y_last) {
  for (int x = x_first; x < x_limit; x += x_step)
    for (int y = y_first; y <= y_last; y += y_step) put_pixel(uint16_t(x), uint16_t(y));
}

void horizontal_lines(int y_first, int y_step, int y_limit, int x_first, int x_step, int x_last) {
  for (int y = y_first; y < y_limit; y += y_step)
    for (int x = x_first; x <= x_last; x += x_step) put_pixel(uint16_t(x), uint16_t(y));
}

void settings_panel_rules() {
  static const int rows[] = {170, 186, 202, 218, 234};
  static const int columns[] = {8, 150, 232, 314, 356, 438, 480, 632};
  for (int x = 8; x < 632; x += 2)
    for (int y : rows) put_pixel(uint16_t(x), uint16_t(y));
  for (int y = 170; y < 235; y += 2)
    for (int x : columns) put_pixel(uint16_t(x), uint16_t(y));
}

void settings_labels() {
  text_at(3, 23, "Sampling at");
  text_at(3, 25, "Sampling Source");
  text_at(3, 27, "Cursor Position");
  text_at(3, 29, "Bar Mode");
  text_at(31, 23, "Base Adr");
  text_at(31, 25, "DMA chn.");
  text_at(31, 27, " IRQ # ");
  text_at(31, 29, "Resolut.");
  text_at(46, 23, " Lines ");
  text_at(46, 25, "IN Volume");
  text_at(46, 27, " x Scale");
  text_at(46, 29, " Decay ");
  text_at(62, 23, "[F1, F2, F3 & F4]");
  text_at(62, 25, "[   Use + & -   ]");
  text_at(62, 27, "[ Use Up & Down ]");
  text_at(62, 29, "[Use PgUP & PgDn]");
  text_at(3, 34, "Peak");
}

void settings_values() {
  number_at(port_place, "%xh", sb_base_port);
  number_at(dma_place, " %i ", dma_channel);
  number_at(irq_place, " %i ", irq_number);
  text_at(mode_place, "Shrinked ");
  text_at(input_place, "LINE  IN ");
  // The volume's first value without the leading blank of later ones.
  text_at(volume_place.column + 1, volume_place.row, "10 ");
  number_at(scale_place, " %i ", scale_dbv);
  number_at(decay_place, " %i ", decay_step_max - decay_step);
  text_at(unit_place, "dBV");
  text_at(peak_switch_place, "OFF");
}

void scope_grid() {
  pixel_colour = bright;
  vertical_lines(64, 128, 576, 139, 2, 143);  // ticks
  vertical_lines(64, 16, 576, 16, 2, 144);    // fine verticals
  horizontal_lines(16, 16, 148, 64, 2, 574);  // fine horizontals
  pixel_colour = dim;
  horizontal_lines(16, 32, 174, 64, 1, 579);  // main horizontals
  vertical_lines(64, 32, 608, 16, 1, 142);    // main verticals
}

void spectrum_grid() {
  vertical_lines(64, 8, 576, 256, 2, 478);    // fine verticals, still dim
  horizontal_lines(256, 8, 479, 64, 2, 574);  // fine horizontals
  pixel_colour = bright;
  horizontal_lines(256, 32, 480, 64, 2, 578);  // main horizontals
  vertical_lines(64, 32, 608, 256, 2, 478);    // main verticals
  horizontal_lines(479, 1, 480, 64, 2, 578);   // base line
}

void bios_regs_call(uint16_t ax, uint16_t bx) {
  bios_regs.ax = ax;
  bios_regs.bx = bx;
  pc::int86(video_bios, bios_regs);
}

}  // namespace

void draw_static_screen() {
  set_palette_colour(1, 240, 255, 0);
  set_palette_colour(background_palette_register, 0, uint16_t(background_level), 0);
  set_palette_colour(grid_palette_register, 0, uint16_t(grid_level), 0);
  set_palette_colour(4, 255, 255, 255);

  // The screen stays blank while some thirty thousand BIOS pixels go in.
  bios_regs_call(bios_refresh_off, bios_refresh_control);

  console_colour(bright);
  text_at(5, 1, title_line);
  text_at(9, 10, "0s");
  number_at(70, 10, "%3.2dms", int(unsigned(sample_period_100ns) / 10u));
  text_at(37, 20, "SETTINGS");

  pixel_colour = bright;
  settings_panel_rules();

  console_colour(dim);
  settings_labels();
  console_colour(readout_colour);
  settings_values();

  // Later groups win where they cross: the solid dim scope lines cover the
  // bright dots, the bright spectrum lines cover the dim ones.
  scope_grid();
  spectrum_grid();

  console_colour(readout_colour);
  text_at(lines_place.column + 1, lines_place.row, "512");
  axis_labels_draw(0, 0);

  select_planes(plane_0);
  bios_regs_call(bios_refresh_on, bios_refresh_control);
  bios_regs_call(bios_set_overscan, overscan_colour_0);
}
