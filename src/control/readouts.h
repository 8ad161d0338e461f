// The settings readouts that the key commands and the return from the help
// page both write, and the one key both act on.
#pragma once

#include <cstdint>

constexpr uint16_t key_esc = 0x011B;

constexpr int readout_colour = 10;  // every readout on the graphics screen
constexpr int mode_column = 21, mode_row = 29;
constexpr int scale_column = 57, scale_row = 27;
constexpr int unit_column = 75, unit_row = 34;
constexpr int peak_column = 4, peak_row = 36;
