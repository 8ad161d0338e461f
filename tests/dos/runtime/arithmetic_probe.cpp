// The program's analysis and readout sources (fft, levels, freq_scale,
// readouts, sample_rate) run over fixed inputs, writing what they compute:
// one line per readout text, per transform output and per bar pass (its
// peak, then each height in two hex digits). Built
// twice: as the Linux build computes (SSE arithmetic, the host's maths and
// formatting), and as the DOS build does (the coprocessor's arithmetic,
// dosrt's maths and formatting), so a test can compare the two line by line.
// The drawing and the rest of the program are stubs that draw nothing.
//
// Usage: arithmetic_probe [53|64]: with the coprocessor's arithmetic, 53
// starts it as dosrt::coprocessor_start does; 64 leaves it as after FNINIT.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "display/readouts.h"
#include "display/video.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

#if TARVEK_PROBE_COPROCESSOR
#include "dos/runtime/format.h"
#include "dos/runtime/math87.h"

extern "C" {
double sqrt(double x) { return dosrt::sqrt(x); }
double log(double x) { return dosrt::log(x); }
double sin(double x) { return dosrt::sin(x); }
double cos(double x) { return dosrt::cos(x); }
void sincos(double x, double* s, double* c) {
  *s = dosrt::sin(x);
  *c = dosrt::cos(x);
}
}
#endif

// ---- the rest of the program, drawing nothing --------------------------------------

int16_t bar_mode = 0;
int16_t pan_offset = 0;
uint32_t time_constant = 0;
uint8_t samples[1024];

uint8_t capture_sample(uint16_t i) { return samples[i & 1023]; }
void draw_bar_1px(int16_t, uint16_t) {}
void draw_bar_2px(int16_t, uint16_t) {}
void draw_bar_4px(int16_t, uint16_t) {}
void draw_bar_8px(int16_t, uint16_t) {}
void clear_marker_band() {}
void draw_cursor(int16_t) {}
void select_planes(uint16_t) {}
void console_goto(int, int) {}
void console_colour(int) {}

namespace {

int print(const char* format, va_list args) {
  char text[200];
#if TARVEK_PROBE_COPROCESSOR
  const int n = dosrt::vsnformat(text, sizeof text, format, args);
#else
  const int n = vsnprintf(text, sizeof text, format, args);
#endif
  printf("R %s\n", text);
  return n;
}

}  // namespace

int console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = print(format, args);
  va_end(args);
  return n;
}

int console_print_cut(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = print(format, args);
  va_end(args);
  return n;
}

// ---- the inputs ----------------------------------------------------------------------

namespace {

uint32_t seed = 2026;
uint32_t next_random() {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Signal number `index`: tones on and off the bins at many amplitudes, noise
// of many amplitudes, two tones, sweeps.
void make_signal(int index) {
  const double pi = 3.14159265358979323846;
  for (int n = 0; n < 1024; ++n) {
    double v;
    switch (index % 4) {
      case 0:
        v = 128 + (index % 97 + 1) * 1.3 * std::cos(2 * pi * (index * 1.37) * n / 1024);
        break;
      case 1: {
        const int a = 1 + index % 128;
        v = 128 + int(next_random() % uint32_t(2 * a + 1)) - a;
        break;
      }
      case 2:
        v = 128 + 60 * std::sin(2 * pi * (index * 0.731) * n / 1024) +
            50 * std::cos(2 * pi * (index % 301) * n / 1024);
        break;
      default:
        v = 128 + 100 * std::sin(pi * (index % 50 + 1) * 10.0 * n * n / (1024.0 * 1024.0));
        break;
    }
    const long r = std::lround(v);
    samples[n] = uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
  }
}

}  // namespace

int main(int argc, char** argv) {
#if TARVEK_PROBE_COPROCESSOR
  if (argc > 1 && strcmp(argv[1], "53") == 0) dosrt::coprocessor_start();
#else
  (void)argc;
  (void)argv;
#endif
  // Every readout of every rate a record's time constant gives: the rate and
  // resolution, the axis labels at every pan of every bar mode, the cursor at
  // every bin, the peak at every bar.
  for (uint32_t tc = 0; tc <= 256; ++tc) {
    time_constant = tc;
    printf("T %u\n", unsigned(tc));
    frequency_scale_setup(0);
    for (int16_t mode = 0; mode < 4; ++mode) {
      for (int16_t pan = 0; pan <= 512; pan = int16_t(pan + 3)) axis_labels_draw(pan, mode);
    }
    for (uint16_t bin = 0; bin < 1024; ++bin) cursor_frequency_show(bin);
    bar_pass_setup();
    peak_display = 1;
    for (int16_t k = 1; k < 513; ++k) {
      peak_index = k;
      pan_offset = int16_t(k % 3 == 0 ? 100 : 0);
      peak_readout();
    }
    pan_offset = 0;
  }

  // The transform of each signal and its bars at every level setting, from
  // heights of 0: every height and the peak.
  fft_setup();
  sample_rate = 22050;
  bar_pass_setup();
  for (int signal = 0; signal < 120; ++signal) {
    make_signal(signal);
    dc_offset_measure();
    fft_frame();
    for (int p = 0; p < 1024; ++p) printf("F %a %a\n", fft_re[p], fft_im[p]);
    for (int shrinked = 0; shrinked < 2; ++shrinked) {
      const int scales = shrinked ? scale_dbv_max : scale_dbw_max;
      for (int scale = scale_min; scale <= scales; ++scale) {
        shrinked_mode = uint16_t(shrinked);
        scale_dbv = int16_t(scale);
        scale_dbw = int16_t(scale);
        for (uint8_t& h : bar_levels) h = 0;
        peak_index = 0;
        bar_pass();
        printf("B %d %d %d peak %d %u ", signal, shrinked, scale, peak_index, unsigned(peak_level));
        for (int k = 0; k < 512; ++k) printf("%02x", unsigned(bar_levels[k]));
        printf("\n");
      }
    }
  }
  return 0;
}
