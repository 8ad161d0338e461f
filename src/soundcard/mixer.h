// The mixer: input select, per-input volumes and their readout.
#pragma once

#include <cstdint>

constexpr uint8_t mixer_reg_input_select = 0x0C;
constexpr uint8_t mixer_reg_line_volume = 0x2E;
constexpr uint8_t mixer_reg_cd_volume = 0x28;
constexpr uint8_t mixer_reg_mic_volume = 0x0A;
constexpr uint8_t input_select_line = 0x47;
constexpr uint8_t input_select_cd = 0x43;
constexpr uint8_t input_select_mic = 0x41;

// What start-up and the reset give the mixer.
constexpr uint8_t input_source_default = input_select_line;
// Line and CD volumes move in steps of 0x11, so a default must be a multiple of it: 0xAA reads out
// as 10 and reaches 0xFF in exactly five steps, with no wrap of the byte.
constexpr uint8_t line_volume_default = 0xAA;
constexpr uint8_t cd_volume_default = 0xAA;
constexpr uint8_t mic_volume_default = 7;

enum class MixerInput { line, cd, microphone };
enum class VolumeStep { up, down };

// Holds the value written to the select register, not a MixerInput; input_volume_step finds its
// row by it.
extern uint8_t input_source;
extern uint8_t line_volume;
extern uint8_t cd_volume;
extern uint8_t mic_volume;

void mixer_reset();
void mixer_write(uint8_t reg, uint8_t value);
void mixer_select_input(uint8_t value);
void mixer_defaults();
void input_switch(MixerInput input);
void input_volume_step(VolumeStep direction);
void input_readout_redraw();
