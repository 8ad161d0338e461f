// The mixer: which input the DSP samples, the three inputs' volumes, and the
// input readout in the settings area.
#include "soundcard/mixer.h"

#include "display/readouts.h"
#include "display/video.h"
#include "pc/pc.h"
#include "soundcard/dsp.h"

namespace {

constexpr unsigned index_to_data_ms = 1;

struct InputRow {
  uint8_t select;
  uint8_t volume_register;
  uint8_t* volume;
  uint8_t step;
  uint8_t top;
  uint8_t readout_shift;  // line and CD show the high nibble
  const char* key_label;
  const char* help_label;
  uint8_t silenced[2];  // the other inputs' volume registers, in switch order
};

// clang-format off
const InputRow input_rows[3] = {
    {input_select_line, mixer_reg_line_volume, &line_volume, 0x11, 0xFF, 4, "LINE  IN ", "LINE IN ",
     {mixer_reg_cd_volume, mixer_reg_mic_volume}},
    {input_select_cd, mixer_reg_cd_volume, &cd_volume, 0x11, 0xFF, 4, " CD  IN  ", " CD  IN ",
     {mixer_reg_line_volume, mixer_reg_mic_volume}},
    {input_select_mic, mixer_reg_mic_volume, &mic_volume, 1, 7, 0, " MIC  IN ", " MIC  IN ",
     {mixer_reg_cd_volume, mixer_reg_line_volume}},
};
// clang-format on

const InputRow& row_of(MixerInput input) {
  switch (input) {
    case MixerInput::cd:
      return input_rows[1];
    case MixerInput::microphone:
      return input_rows[2];
    default:
      return input_rows[0];
  }
}

const InputRow& row_of_select(uint8_t select) {
  for (const InputRow& row : input_rows)
    if (row.select == select) return row;
  return input_rows[0];
}

int readout_value(const InputRow& row) { return *row.volume >> row.readout_shift; }

}  // namespace

uint8_t input_source = input_source_default;
uint8_t line_volume = line_volume_default;
uint8_t cd_volume = cd_volume_default;
uint8_t mic_volume = mic_volume_default;

void mixer_reset() {
  input_source = input_source_default;
  line_volume = line_volume_default;
  cd_volume = cd_volume_default;
  mic_volume = mic_volume_default;
}

void mixer_write(uint8_t reg, uint8_t value) {
  pc::outp(card_port(mixer_index_port), reg);
  pc::delay(index_to_data_ms);
  pc::outp(card_port(mixer_data_port), value);
}

void mixer_select_input(uint8_t value) { mixer_write(mixer_reg_input_select, value); }

void mixer_defaults() {
  mixer_reset();
  // The CD and microphone registers keep what the card holds until a switch.
  mixer_select_input(input_source);
  mixer_write(mixer_reg_line_volume, line_volume);
}

void input_switch(MixerInput input) {
  const InputRow& row = row_of(input);
  mixer_select_input(row.select);
  // The other inputs are silenced at the mixer; their stored volumes stay.
  mixer_write(row.silenced[0], 0);
  mixer_write(row.silenced[1], 0);
  mixer_write(row.volume_register, *row.volume);
  input_readouts_draw(row.key_label, readout_value(row));
  input_source = row.select;
}

void input_volume_step(VolumeStep direction) {
  console_colour(readout_colour);
  readout_goto(volume_place);
  const InputRow& row = row_of_select(input_source);
  uint8_t& volume = *row.volume;
  if (direction == VolumeStep::up) {
    if (volume >= row.top) return;
    volume = uint8_t(volume + row.step);
  } else {
    if (volume == 0) return;
    volume = uint8_t(volume - row.step);
  }
  volume_readout_print(readout_value(row));
  mixer_write(row.volume_register, volume);
}

void input_readout_redraw() {
  const InputRow& row = row_of_select(input_source);
  input_readouts_draw(row.help_label, readout_value(row));
}
