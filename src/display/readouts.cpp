// The settings readouts and the frequency axis, written through the console.
#include "display/readouts.h"

#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "display/bars.h"
#include "display/video.h"
#include "soundcard/sample_rate.h"

namespace {

constexpr double kilohertz = 1000.0;

// Hertz a bin with its fraction, as the cursor readout names a bin. The axis
// labels take the same for the pan, so that a panned axis and the cursor on
// it agree; the whole-number bin_width is the resolution readout's.
double bin_hz() { return sample_rate / 1024.0; }

}  // namespace

uint8_t axis_label_widths[5] = {};

void readouts_reset() {
  for (uint8_t& width : axis_label_widths) width = 0;
}

void readout_goto(ReadoutPlace place) { console_goto(place.column, place.row); }

void rate_readouts_draw() {
  readout_goto(rate_place);
  console_print_cut(rate_cells, "%ld Hz ", long(sample_rate));
  readout_goto(resolution_place);
  console_print_cut(resolution_cells, "%uHz", unsigned(uint16_t(int32_t(bin_width))));
}

void axis_labels_draw(int16_t pan, int16_t mode) {
  console_colour(readout_colour);
  for (int j = 0; j <= 4; ++j) {
    const double v = (j == 0 ? 0 : uint16_t(freq_label_table[mode][j])) + pan * bin_hz();
    console_goto(axis_label_columns[j], axis_label_row);
    int width;
    if (v > kilohertz) {
      width =
          console_print_cut(axis_label_cells[j], j == 0 ? "%2.1fkHz " : "%0.1fkHz ", v / kilohertz);
    } else {
      width = console_print_cut(axis_label_cells[j], "%iHz ", int(v));
    }
    // A label shorter than the one before it at its place blanks the old
    // one's tail, which would otherwise still read as part of it ("0Hz Hz").
    for (int blank = width; blank < axis_label_widths[j]; ++blank) console_print(" ");
    axis_label_widths[j] = uint8_t(width);
  }
}

void cursor_frequency_show(uint16_t bin) {
  console_colour(readout_colour);
  readout_goto(cursor_place);
  const float frequency = float(bin_hz() * bin);
  console_print_cut(cursor_cells, "%5.0f Hz ", double(frequency));
}

void peak_frequency_readout_draw(float frequency) {
  readout_goto(peak_frequency_place);
  console_print("     ");
  readout_goto(peak_frequency_place);
  console_colour(readout_colour);
  console_print_cut(peak_frequency_cells, "%6.0fHz", double(frequency));
}

void scale_readout_draw() {
  readout_goto(scale_place);
  console_print(" %i ", shrinked_mode == 0 ? scale_dbw : scale_dbv);
}

void decay_readout_draw() {
  readout_goto(decay_place);
  console_print(" %i ", decay_step_max - decay_step);
}

void volume_readout_print(int volume) { console_print(" %i ", volume); }

void input_readouts_draw(const char* label, int volume) {
  console_colour(readout_colour);
  readout_goto(input_place);
  console_print("%s", label);
  readout_goto(volume_place);
  volume_readout_print(volume);
}

void amplitude_readouts_draw() {
  const bool expanded = shrinked_mode == 0;
  console_colour(readout_colour);
  readout_goto(mode_place);
  console_print("%s", expanded ? "Expanded " : "Shrinked ");
  scale_readout_draw();
  readout_goto(unit_place);
  console_print("%s", expanded ? "dBW" : "dBV");
}

void peak_switch_readout_draw() {
  console_colour(readout_colour);
  readout_goto(peak_switch_place);
  console_print("%s", peak_display != 0 ? "ON " : "OFF");
}

void bar_count_readout_draw(int16_t mode) {
  console_colour(readout_colour);
  readout_goto(lines_place);
  console_print(" %i ", bar_count_for(mode));
}
