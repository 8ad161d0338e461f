// The readouts that both the key commands and the return from the help page
// write.
#include "display/readouts.h"

#include "analysis/levels.h"
#include "display/bars.h"
#include "display/video.h"

void readout_goto(ReadoutPlace place) { console_goto(place.column, place.row); }

void amplitude_readouts_draw() {
  const bool expanded = shrinked_mode == 0;
  console_colour(readout_colour);
  readout_goto(mode_place);
  console_print("%s", expanded ? "Expanded " : "Shrinked ");
  readout_goto(scale_place);
  console_print(" %i ", expanded ? scale_dbw : scale_dbv);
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
