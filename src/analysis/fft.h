// The 1024-point radix-2 FFT with DC removal; output in bit-reversed order.
#pragma once

#include <cstdint>

extern double fft_re[1024];
extern double fft_im[1024];
extern double fft_angle_step;
extern int16_t fft_stages;
extern int32_t dc_offset;

void fft_reset();
void fft_setup();
void dc_offset_measure();
void fft_frame();
uint16_t bit_reverse(int16_t a);
