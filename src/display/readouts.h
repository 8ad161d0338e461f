// The settings readouts on the graphics screen: where each one stands and the
// readouts that more than one place writes. The static screen writes their
// first values at the same places.
#pragma once

#include <cstdint>

constexpr int readout_colour = 10;  // every readout on the graphics screen

// A 1-based console position.
struct ReadoutPlace {
  int column, row;
};

constexpr ReadoutPlace rate_place = {21, 23};
constexpr ReadoutPlace port_place = {41, 23};
constexpr ReadoutPlace lines_place = {56, 23};
constexpr ReadoutPlace input_place = {21, 25};
constexpr ReadoutPlace dma_place = {41, 25};
constexpr ReadoutPlace volume_place = {57, 25};
constexpr ReadoutPlace cursor_place = {21, 27};
constexpr ReadoutPlace irq_place = {41, 27};
constexpr ReadoutPlace scale_place = {57, 27};
constexpr ReadoutPlace mode_place = {21, 29};
constexpr ReadoutPlace resolution_place = {41, 29};
constexpr ReadoutPlace decay_place = {57, 29};
constexpr ReadoutPlace unit_place = {75, 34};
constexpr ReadoutPlace peak_frequency_place = {1, 35};
constexpr ReadoutPlace peak_switch_place = {4, 36};
// The frequency axis under the spectrum: the first label and four ticks.
constexpr int axis_label_row = 32;
constexpr int axis_label_columns[5] = {9, 23, 39, 55, 71};

// The cells the frequency readouts may take, up to the next text of their
// row (or the screen's edge); a longer text is cut there. With the rates the
// card runs at none reaches its end.
constexpr int rate_cells = 10;
constexpr int cursor_cells = 10;
constexpr int resolution_cells = 5;
constexpr int peak_frequency_cells = 8;
constexpr int axis_label_cells[5] = {14, 16, 16, 16, 10};

// The number of cells each axis label took when it was last written.
extern uint8_t axis_label_widths[5];

void readouts_reset();
void readout_goto(ReadoutPlace place);

// The sample rate and the resolution, in the text colour as it stands.
void rate_readouts_draw();
// The frequency axis for a window panned by pan bins in a bar mode.
void axis_labels_draw(int16_t pan, int16_t mode);
// The frequency of a bin at the cursor's place.
void cursor_frequency_show(uint16_t bin);
// The peak's frequency, its place blanked first.
void peak_frequency_readout_draw(float frequency);
// The amplitude scale of the mode shown, and the decay (25 - decay_step), in
// the text colour as it stands.
void scale_readout_draw();
void decay_readout_draw();
// The input's label and volume; a volume alone where the console stands.
void input_readouts_draw(const char* label, int volume);
void volume_readout_print(int volume);

// The amplitude mode's three readouts: the mode, its scale and its unit.
void amplitude_readouts_draw();
// ON or OFF for the peak-frequency readout.
void peak_switch_readout_draw();
// The number of bars of a bar mode (bar_count_for).
void bar_count_readout_draw(int16_t mode);
