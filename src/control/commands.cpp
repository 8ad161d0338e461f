// The keyboard command table: one key word per frame, handed over by the frame
// loop after it has computed cursor_x for the current bar mode and pan.
#include "control/commands.h"

#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "control/frame_loop.h"
#include "control/help_exit.h"
#include "display/bars.h"
#include "display/readouts.h"
#include "display/static_screen.h"
#include "display/trace.h"
#include "display/video.h"
#include "pc/pc.h"
#include "soundcard/mixer.h"

namespace {

// Key words: scan code in the high byte, character code in the low byte.
constexpr uint16_t key_e_upper = 0x1245, key_e_lower = 0x1265;
constexpr uint16_t key_r_upper = 0x1352, key_r_lower = 0x1372;
constexpr uint16_t key_t_upper = 0x1454, key_t_lower = 0x1474;
constexpr uint16_t key_p_upper = 0x1950, key_p_lower = 0x1970;
constexpr uint16_t key_f_upper = 0x2146, key_f_lower = 0x2166;
constexpr uint16_t key_h_upper = 0x2348, key_h_lower = 0x2368;
constexpr uint16_t key_l_upper = 0x264C, key_l_lower = 0x266C;
constexpr uint16_t key_c_upper = 0x2E43, key_c_lower = 0x2E63;
constexpr uint16_t key_m_upper = 0x324D, key_m_lower = 0x326D;
constexpr uint16_t key_z_upper = 0x2C5A, key_z_lower = 0x2C7A;
constexpr uint16_t key_alt_z = 0x2C00;
constexpr uint16_t key_x_upper = 0x2D58, key_x_lower = 0x2D78;
constexpr uint16_t key_alt_x = 0x2D00;
constexpr uint16_t key_f1 = 0x3B00, key_f2 = 0x3C00, key_f3 = 0x3D00, key_f4 = 0x3E00;
constexpr uint16_t key_f5 = 0x3F00, key_f6 = 0x4000, key_f7 = 0x4100, key_f8 = 0x4200;
constexpr uint16_t key_up = 0x4800, key_down = 0x5000;
constexpr uint16_t key_page_up = 0x4900, key_page_down = 0x5100;
constexpr uint16_t key_left = 0x4B00, key_right = 0x4D00;
constexpr uint16_t key_keypad_minus = 0x4A2D, key_keypad_plus = 0x4E2B;

constexpr int16_t dac_level_bits = 0x3F;

// The eight-bin steps keep this many pixels clear at both ends of the spectrum.
constexpr int16_t eight_step_margin = 10;

// The cursor's column: (cursor_bin - pan_offset) << bar_mode, in 16 bits.
int16_t cursor_column() { return int16_t(uint16_t(uint16_t(cursor_bin - pan_offset) << bar_mode)); }

int16_t bar_width() { return int16_t(1 << bar_mode); }
int16_t bar_count() { return bar_count_for(bar_mode); }

// Where the column of the cursor's bin lies outside the spectrum's 512
// columns, where draw_cursor has no byte column to draw in, the cursor is put
// on the nearest bar of the window (the last bar, or bar 1 on the left, since
// the cursor never stands on bar 0) and cursor_x is computed again. Columns
// inside the spectrum are left as the command table computed them.
void cursor_pull_back() {
  if (cursor_x >= spectrum_columns) {
    cursor_bin = int16_t(pan_offset + bar_count() - 1);
  } else if (cursor_x < 0) {
    cursor_bin = int16_t(pan_offset + 1);
  } else {
    return;
  }
  cursor_x = cursor_column();
}

void cursor_show() {
  draw_cursor(int16_t(cursor_x + bar_mode));
  cursor_frequency_show(uint16_t(cursor_bin));
}

// Z, X, Alt+Z, Alt+X: the limits are stated on cursor_x at the key press.
void cursor_step(int16_t bins) {
  const int16_t width = bar_width();
  bool allowed;
  if (bins == -1) {
    allowed = cursor_x > width;
  } else if (bins == -8) {
    allowed = cursor_x > int16_t(8 * width + eight_step_margin);
  } else if (bins == 1) {
    allowed = cursor_x < int16_t(spectrum_columns - width);
  } else {
    allowed = cursor_x < int16_t(spectrum_columns - eight_step_margin - 8 * width);
  }
  if (!allowed) return;
  cursor_bin = int16_t(cursor_bin + bins);
  cursor_x = cursor_column();
  cursor_pull_back();
  cursor_show();
}

int16_t pan_offset_max() { return int16_t(spectrum_columns - bar_count()); }

// Left and Right move the window by one bin; the cursor keeps its bin and so
// moves one bar, except where that bar would leave the window.
void pan_step(int16_t bins) {
  if (bins < 0) {
    if (pan_offset <= 0 || bar_mode <= 0) return;
  } else {
    if (pan_offset >= pan_offset_max()) return;
  }
  pan_offset = int16_t(pan_offset + bins);
  axis_labels_draw(pan_offset, bar_mode);
  clear_marker_band();
  cursor_x = cursor_column();
  if (bins < 0 && cursor_x >= spectrum_columns) {
    cursor_bin = int16_t(cursor_bin - 1);
    cursor_x = cursor_column();
  } else if (bins > 0 && cursor_x < 1) {
    cursor_bin = int16_t(cursor_bin + 1);
    cursor_x = cursor_column();
  }
  cursor_pull_back();
  cursor_show();
}

// R: the window goes back to bin 0. The cursor keeps its bin, and its line
// and readout follow it there, so that they never name different bins. A
// window that is not panned stays as it is: with it, the cursor's line,
// which right after start is not drawn yet.
void pan_reset() {
  if (pan_offset == 0) return;
  pan_offset = 0;
  axis_labels_draw(0, bar_mode);
  cursor_show_in_window();
}

void amplitude_mode_toggle() {
  shrinked_mode = shrinked_mode == 0 ? 1 : 0;
  amplitude_readouts_draw();
}

// Up and Down: the text colour is still 10, so the readout is written as is.
void scale_step(int16_t step) {
  int16_t& scale = shrinked_mode == 0 ? scale_dbw : scale_dbv;
  const int16_t top = shrinked_mode == 0 ? scale_dbw_max : scale_dbv_max;
  if (step > 0) {
    if (scale >= top) return;
  } else {
    if (scale <= scale_min) return;
  }
  scale = int16_t(scale + step);
  scale_readout_draw();
}

// PgUp lowers the step, so the bars fall more slowly and the readout rises.
void decay_change(int16_t step) {
  if (step > 0) {
    if (decay_step >= decay_step_max) return;
  } else {
    if (decay_step <= decay_step_min) return;
  }
  decay_step = uint8_t(decay_step + step);
  decay_readout_draw();
}

void peak_display_toggle() {
  peak_display = peak_display == 0 ? 1 : 0;
  peak_switch_readout_draw();
}

// The DAC keeps the low six bits of a level, so a step across a multiple of
// 64 would turn the darkest green into the brightest or back: darker stops
// at six-bit 0 and brighter at six-bit 63, inside the level's own range.
int16_t palette_level_step(int16_t level, int16_t step, int16_t top) {
  if (step < 0 && level > 0 && (level & dac_level_bits) != 0) return int16_t(level - 1);
  if (step > 0 && level < top && (level & dac_level_bits) != dac_level_bits)
    return int16_t(level + 1);
  return level;
}

// The palette entry is written on every press, also at the level's bound.
void background_step(int16_t step) {
  background_level = palette_level_step(background_level, step, background_level_max);
  set_palette_colour(background_palette_register, 0, uint16_t(background_level), 0);
}

void grid_step(int16_t step) {
  grid_level = palette_level_step(grid_level, step, grid_level_max);
  set_palette_colour(grid_palette_register, 0, uint16_t(grid_level), 0);
}

// The screen keeps the last frame until a key is typed; that key does nothing
// else. A function or cursor key reaches the console's character input in two
// parts, 0 and then its scan code. Both are taken here: a second part left
// behind would make the next frame's key-available test report a key while
// read_key, which asks the keyboard BIOS for a new keystroke, waits, and the
// analyser would stand frozen a second time.
void freeze() {
  while (!pc::kbhit()) {
  }
  if (pc::getch() == 0) pc::getch();
}

void bar_mode_select(int16_t mode) {
  bar_mode = mode;
  pan_offset = 0;
  cursor_bin = first_cursor_bin;
  bar_mode_apply(mode);
}

}  // namespace

void cursor_show_in_window() {
  cursor_x = cursor_column();
  cursor_pull_back();
  cursor_show();
}

Continue dispatch_key(uint16_t key) {
  switch (key) {
    case key_esc:
      program_exit();
    case key_e_upper:
    case key_e_lower:
      amplitude_mode_toggle();
      return Continue::outer;
    case key_r_upper:
    case key_r_lower:
      pan_reset();
      return Continue::outer;
    case key_t_upper:
    case key_t_lower:
      trace_enabled = trace_enabled == 0 ? 1 : 0;
      return Continue::inner;
    case key_p_upper:
    case key_p_lower:
      peak_display_toggle();
      return Continue::outer;
    case key_f_upper:
    case key_f_lower:
      freeze();
      return Continue::inner;
    case key_h_upper:
    case key_h_lower:
      if (help_missing == 0) help_screen(bar_mode);
      return Continue::outer;
    case key_l_upper:
    case key_l_lower:
      input_switch(MixerInput::line);
      return Continue::outer;
    case key_c_upper:
    case key_c_lower:
      input_switch(MixerInput::cd);
      return Continue::outer;
    case key_m_upper:
    case key_m_lower:
      input_switch(MixerInput::microphone);
      return Continue::outer;
    case key_z_upper:
    case key_z_lower:
      cursor_step(-1);
      return Continue::outer;
    case key_alt_z:
      cursor_step(-8);
      return Continue::outer;
    case key_x_upper:
    case key_x_lower:
      cursor_step(1);
      return Continue::outer;
    case key_alt_x:
      cursor_step(8);
      return Continue::outer;
    case key_f1:
      bar_mode_select(0);
      return Continue::outer;
    case key_f2:
      bar_mode_select(1);
      return Continue::outer;
    case key_f3:
      bar_mode_select(2);
      return Continue::outer;
    case key_f4:
      bar_mode_select(3);
      return Continue::outer;
    case key_f5:
      background_step(-1);
      return Continue::inner;
    case key_f6:
      background_step(1);
      return Continue::inner;
    case key_f7:
      grid_step(-1);
      return Continue::inner;
    case key_f8:
      grid_step(1);
      return Continue::inner;
    case key_up:
      scale_step(1);
      return Continue::outer;
    case key_down:
      scale_step(-1);
      return Continue::outer;
    case key_page_up:
      decay_change(-1);
      return Continue::outer;
    case key_page_down:
      decay_change(1);
      return Continue::outer;
    case key_left:
      pan_step(-1);
      return Continue::outer;
    case key_right:
      pan_step(1);
      return Continue::outer;
    case key_keypad_minus:
      input_volume_step(VolumeStep::down);
      return Continue::outer;
    case key_keypad_plus:
      input_volume_step(VolumeStep::up);
      return Continue::outer;
    default:
      return Continue::inner;
  }
}
