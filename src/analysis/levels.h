// Bar levels with decay, and the peak search and readout.
#pragma once

#include <cstdint>

constexpr int16_t scale_min = 1;
constexpr int16_t scale_dbv_max = 60;
constexpr int16_t scale_dbw_max = 40;
constexpr uint8_t decay_step_min = 1;
constexpr uint8_t decay_step_max = 25;  // the decay readout shows 25 - decay_step

// The settings' first values.
constexpr uint16_t shrinked_mode_default = 1;
constexpr int16_t scale_dbv_default = 40;
constexpr int16_t scale_dbw_default = 32;
constexpr uint8_t decay_step_default = 15;

extern uint8_t bar_levels[513];
extern uint8_t peak_level;
extern int16_t peak_index;  // the bar of the last peak; 0 none yet
extern int16_t peak_bin;    // its bin: the bar plus the pan when it was found
extern float peak_bin_width;
extern uint16_t shrinked_mode;  // 1 Shrinked (dBV), 0 Expanded (dBW)
extern int16_t scale_dbv;       // 1..60
extern int16_t scale_dbw;       // 1..40
extern uint8_t decay_step;      // 1..25
extern uint16_t peak_display;

// The new level of a bin from its power q = re^2 + im^2 (truncated, at most 255).
uint8_t bar_level_of(double q);
// The decay rule: the stored height after a frame with new level n.
uint8_t bar_decay(uint8_t height, uint8_t n, uint8_t step);

void levels_reset();
void bar_pass_setup();
void bar_pass();
void peak_readout();
