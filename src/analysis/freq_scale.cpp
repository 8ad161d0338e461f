// Bins to hertz: the sample rate recomputed from the time constant, the
// whole-number resolution, the axis tick table, and what a change of bar
// width redraws.
#include "analysis/freq_scale.h"

#include <cstdint>

#include "control/frame_loop.h"
#include "display/bars.h"
#include "display/readouts.h"
#include "display/video.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

double bin_width = 0.0;
int16_t freq_label_table[4][5] = {};

void freq_scale_reset() {
  bin_width = 0.0;
  for (auto& row : freq_label_table)
    for (int16_t& tick : row) tick = 0;
}

void freq_label_table_fill(int32_t rate) {
  const int32_t q = rate >> 3;
  for (int m = 0; m < 4; ++m) {
    const uint16_t tick = uint16_t(q >> m);
    for (int j = 1; j <= 4; ++j) freq_label_table[m][j] = int16_t(uint16_t(j * tick));
  }
}

void frequency_scale_setup(int16_t mode) {
  pan_offset = 0;
  // The rate of the time constant the card was given, 1,000,000 / (256 - tc)
  // for its 131..234, so the readouts name the rate the card samples at.
  const int32_t divisor = 65536 - (int32_t(card_time_constant(time_constant)) << 8);
  sample_rate = int32_t(256000000 / divisor);
  bin_width = double(sample_rate / 1024);
  freq_label_table_fill(sample_rate);
  axis_labels_draw(0, mode);
  rate_readouts_draw();
}

void bar_mode_apply(int16_t mode) {
  pan_offset = 0;
  axis_labels_draw(0, mode);
  clear_marker_band();
  draw_cursor(int16_t((1 << mode) + mode));
  cursor_frequency_show(1);
  bar_count_readout_draw(mode);
}
