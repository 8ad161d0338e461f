// The 1024-point transform: decimation in time, radix 2, the 1/N scaling on
// the input, the output left in bit-reversed order. Each group of each pass
// takes its twiddle factor from cos and sin directly; there is no table.
#include "analysis/fft.h"

#include <cmath>

#include "soundcard/dma_capture.h"

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr int16_t first_span = 512;

}  // namespace

double fft_re[1024] = {};
double fft_im[1024] = {};
double fft_angle_step = 0.0;
int16_t fft_stages = 0;
int32_t dc_offset = 0;

void fft_reset() {
  for (double& x : fft_re) x = 0.0;
  for (double& x : fft_im) x = 0.0;
  fft_angle_step = 0.0;
  fft_stages = 0;
  dc_offset = 0;
}

void fft_setup() {
  fft_angle_step = (1.0 / capture_length) * two_pi;
  // The number of halvings from 1024 down to 1: exactly 10. A quotient of
  // logarithms could land just below 10 and truncate to 9.
  int16_t stages = 0;
  for (int16_t n = capture_length; n > 1; n = int16_t(n / 2)) ++stages;
  fft_stages = stages;
}

void dc_offset_measure() {
  int32_t sum = 0;
  for (uint16_t i = 0; i < uint16_t(capture_length); ++i) {
    sum += capture_sample(i);
  }
  dc_offset = sum / capture_length;
}

uint16_t bit_reverse(int16_t a) {
  int16_t w = capture_length;
  uint16_t r = 0;
  uint16_t bit = 1;
  for (int16_t i = 0; i < fft_stages; ++i) {
    w = int16_t(w / 2);
    if (a >= w) {
      r = uint16_t(r + bit);
      a = int16_t(a - w);
    }
    bit = uint16_t(bit << 1);
  }
  return r;
}

void fft_frame() {
  const int16_t offset = int16_t(uint16_t(dc_offset));
  for (uint16_t i = 0; i < uint16_t(capture_length); ++i) {
    fft_re[i] = int16_t(capture_sample(i) - offset) / 1024.0;
    fft_im[i] = 0.0;
  }

  uint16_t h = uint16_t(first_span);
  uint16_t groups = 1;
  for (int16_t stage = 0; stage < fft_stages; ++stage) {
    for (uint16_t g = 0; g < groups; ++g) {
      const uint16_t start = uint16_t(g * 2u * h);
      const uint16_t p = bit_reverse(int16_t(start / h));
      const double theta = p * fft_angle_step;
      const double wc = std::cos(theta);
      const double ws = -std::sin(theta);
      for (uint16_t k = start; k < start + h; ++k) {
        const double a_re = fft_re[k];
        const double a_im = fft_im[k];
        const double t_re = fft_re[k + h] * wc - fft_im[k + h] * ws;
        const double t_im = fft_re[k + h] * ws + fft_im[k + h] * wc;
        fft_re[k] = a_re + t_re;
        fft_im[k] = a_im + t_im;
        fft_re[k + h] = a_re - t_re;
        fft_im[k + h] = a_im - t_im;
      }
    }
    h = uint16_t(h / 2);
    groups = uint16_t(groups * 2);
  }
}
