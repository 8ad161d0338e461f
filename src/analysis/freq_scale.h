// Bins to hertz: the sample rate, the resolution and the axis tick table.
#pragma once

#include <cstdint>

extern double bin_width;
extern int16_t freq_label_table[4][5];

// Entries [m][1..4] = j * low 16 bits of ((rate >> 3) >> m), in 16 bits.
void freq_label_table_fill(int32_t rate);
void freq_scale_reset();
void frequency_scale_setup(int16_t mode);
void bar_mode_apply(int16_t mode);
