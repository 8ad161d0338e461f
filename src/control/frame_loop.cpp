// The analyser's frame loop: set-up once, then one fixed frame cycle for as
// long as the program runs, re-entered at its outer or inner entry after a key.
#include "control/frame_loop.h"

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/commands.h"
#include "control/help_exit.h"
#include "display/readouts.h"
#include "display/static_screen.h"
#include "display/trace.h"
#include "display/vga_ports.h"
#include "display/video.h"
#include "pc/pc.h"
#include "soundcard/dma_capture.h"

namespace {

constexpr uint16_t busy_wait_outer_steps = 35000;
constexpr uint16_t busy_wait_inner_steps = 3;

// A 16-bit shift left as the processor does it: counts of 16 and more leave
// nothing (the keys keep bar_mode within 0..3).
int16_t shift_left_16(int16_t value, int16_t count) {
  if (count < 0 || count >= 16) return 0;
  return int16_t(uint16_t(uint16_t(value) << count));
}

}  // namespace

int16_t bar_mode = first_bar_mode;
int16_t pan_offset = 0;
int16_t cursor_bin = first_cursor_bin;
int16_t cursor_x = 0;
uint16_t key_word = 0;

void control_reset() {
  bar_mode = first_bar_mode;
  pan_offset = 0;
  cursor_bin = first_cursor_bin;
  cursor_x = 0;
  key_word = 0;
  help_reset();
}

void frame_busy_wait() {
  // The frame pace comes from this count, not from a timer: the counters are
  // volatile so that every one of the 105,000 steps is really taken.
  volatile uint16_t outer = 0;
  while (outer < busy_wait_outer_steps) {
    volatile uint16_t inner = 0;
    while (inner < busy_wait_inner_steps) {
      inner = uint16_t(inner + 1);
    }
    outer = uint16_t(outer + 1);
  }
}

void frame_loop() {
  fft_setup();
  cursor_bin = first_cursor_bin;
  pan_offset = 0;
  bar_mode = first_bar_mode;
  // bar_pass_setup takes the peak's bin width from the clamped sample rate,
  // before frequency_scale_setup recomputes the rate.
  bar_pass_setup();
  enter_graphics_screen();
  draw_static_screen();
  frequency_scale_setup(0);
  cursor_frequency_show(1);
  capture_start(uint16_t(capture_length));
  // The mean is the input's only once the card has filled the buffer: until
  // then it holds silence, and the first frame would see the input's DC
  // stop there as a spectrum of its own.
  pc::delay(capture_first_pass_ms());
  dc_offset_measure();

  for (;;) {
    select_planes(plane_0);  // the outer entry
    for (;;) {               // the inner entry
      scope_capture();
      fft_frame();
      bar_pass();
      if (trace_enabled != 0) update_trace();
      peak_readout();
      frame_busy_wait();
      if (!pc::kbhit()) continue;
      key_word = read_key();
      cursor_x = shift_left_16(int16_t(cursor_bin - pan_offset), bar_mode);
      if (dispatch_key(key_word) == Continue::outer) break;
    }
  }
}
