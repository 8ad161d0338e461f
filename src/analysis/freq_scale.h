// Bins to hertz: the sample rate, resolution, axis labels and readouts.
#pragma once

#include <cstdint>

extern double bin_width;
extern int16_t freq_label_table[4][5];
// The number of cells each axis label took when it was last written.
extern uint8_t axis_label_widths[5];

// Entries [m][1..4] = j * low 16 bits of ((rate >> 3) >> m), in 16 bits.
void freq_label_table_fill(int32_t rate);
void freq_scale_reset();
void frequency_scale_setup(int16_t mode);
void axis_labels_draw(int16_t pan, int16_t mode);
void cursor_frequency_show(uint16_t bin);
void bar_mode_apply(int16_t mode);
