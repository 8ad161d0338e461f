// The bar pass: one logarithmic level per shown bar, the stored heights that
// jump up at once and fall by decay_step a frame, and the frame's peak bar.
#include "analysis/levels.h"

#include <cmath>

#include "analysis/fft.h"
#include "control/frame_loop.h"
#include "display/bars.h"
#include "display/readouts.h"
#include "display/vga_ports.h"
#include "display/video.h"
#include "soundcard/sample_rate.h"

namespace {

constexpr uint8_t highest_level = 255;
constexpr uint8_t peak_threshold = 15;  // a peak must stand above this level

using BarDrawing = void (*)(int16_t, uint16_t);

BarDrawing bar_drawing_for(int16_t mode) {
  switch (mode) {
    case 1:
      return draw_bar_2px;
    case 2:
      return draw_bar_4px;
    case 3:
      return draw_bar_8px;
    default:
      return draw_bar_1px;
  }
}

}  // namespace

uint8_t bar_levels[513] = {};
uint8_t peak_level = 0;
int16_t peak_index = 0;
int16_t peak_bin = 0;
float peak_bin_width = 0.0f;
uint16_t shrinked_mode = shrinked_mode_default;
int16_t scale_dbv = scale_dbv_default;
int16_t scale_dbw = scale_dbw_default;
uint8_t decay_step = decay_step_default;
uint16_t peak_display = 0;

void levels_reset() {
  for (uint8_t& level : bar_levels) level = 0;
  peak_level = 0;
  peak_index = 0;
  peak_bin = 0;
  peak_bin_width = 0.0f;
  shrinked_mode = shrinked_mode_default;
  scale_dbv = scale_dbv_default;
  scale_dbw = scale_dbw_default;
  decay_step = decay_step_default;
  peak_display = 0;
}

uint8_t bar_level_of(double q) {
  double v;
  if (shrinked_mode == 1) {
    v = std::log(std::sqrt(q) + 1.0) * double(scale_dbv);
  } else {
    v = std::log(q + 1.0) * double(scale_dbw);
  }
  // The integer part, at most 255 (the test is written so that it also
  // catches a value that is not a number).
  if (!(v < 255.0)) return highest_level;
  return uint8_t(v);
}

uint8_t bar_decay(uint8_t height, uint8_t n, uint8_t step) {
  // Not max(n, height - step): a height at or above the new level falls the
  // whole step, even below n.
  if (height < n) return n;
  if (height > step) return uint8_t(height - step);
  return 0;
}

void bar_pass_setup() {
  peak_bin_width = float(sample_rate / 1024.0);
  for (uint8_t& level : bar_levels) level = 0;
  peak_index = 0;
  peak_bin = 0;
}

void bar_pass() {
  peak_level = 0;
  const int16_t bars = bar_count_for(bar_mode);
  const BarDrawing draw = bar_drawing_for(bar_mode);
  for (int16_t k = 0; k < bars; ++k) {
    const uint16_t p = bit_reverse(int16_t(k + pan_offset));
    const double q = fft_re[p] * fft_re[p] + fft_im[p] * fft_im[p];
    const uint8_t n = bar_level_of(q);
    bar_levels[k] = bar_decay(bar_levels[k], n, decay_step);
    draw(k, bar_levels[k]);
    if (n > peak_level && k > 0 && n > peak_threshold) {
      peak_index = k;
      peak_bin = int16_t(k + pan_offset);
      peak_level = n;
    }
  }
}

void peak_readout() {
  if (peak_display == 0 || peak_index == 0) return;
  // The bin the peak was found in: a pan since then moves the window, not
  // the peak.
  const float frequency = float(peak_bin * peak_bin_width);
  peak_frequency_readout_draw(frequency);
  select_planes(plane_0);
}
