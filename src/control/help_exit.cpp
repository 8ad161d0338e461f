// The help screen (a prepared 80 x 50 text page, left with Esc) and the
// program's exit with its banner.
#include "control/help_exit.h"

#include "analysis/freq_scale.h"
#include "control/commands.h"
#include "display/readouts.h"
#include "display/static_screen.h"
#include "display/video.h"
#include "pc/pc.h"
#include "soundcard/dma_capture.h"
#include "soundcard/irq_hook.h"
#include "soundcard/mixer.h"

namespace {

constexpr uint16_t bios_text_mode_80x25 = 0x0003;
constexpr uint16_t bios_text_font_8x8 = 0x1112;  // 50 rows of 80 cells in text mode
constexpr unsigned help_settle_ms = 100;
constexpr unsigned exit_settle_ms = 10;

constexpr int banner_end_colour = 7;

constexpr const char* banner_contacts[] = {
    "E-mail:   tarvek@example.org",
    "Web page: https://tarvek.example.org/",
    "Download: https://downloads.tarvek.example.org/",
};

}  // namespace

uint16_t help_missing = 0;
uint8_t help_image[help_image_bytes] = {};

void help_reset() {
  help_missing = 0;
  for (uint8_t& byte : help_image) byte = 0;
}

void help_screen(int16_t mode) {
  video_bios_call(bios_text_mode_80x25);
  video_bios_call(bios_text_font_8x8);
  pc::clrscr();
  pc::delay(help_settle_ms);
  // The image fills all 4000 cells of the 80 x 50 page at once.
  pc::text_memory_write(help_image, uint16_t(help_image_bytes));
  // Only Esc leaves the page; every other key is taken and dropped.
  while (read_key() != key_esc) {
  }

  enter_graphics_screen();
  draw_static_screen();
  frequency_scale_setup(mode);
  // The window starts at bin 0 again; the cursor keeps its bin, and its line
  // and readout show it there.
  cursor_show_in_window();
  bar_count_readout_draw(mode);
  input_readout_redraw();
  amplitude_readouts_draw();
  peak_switch_readout_draw();
}

void program_exit() {
  // The card stops writing before its memory is given back, and the vector is
  // restored only once the card is silent and the text screen is back.
  capture_stop();
  capture_buffer_release();
  // The mode set clears the screen and puts the BIOS cursor, where the
  // console writes next, at the top left.
  video_bios_call(bios_text_mode_80x25);
  console_print("%s\n\r", title_line);
  for (const char* line : banner_contacts) console_print("%s\n\r", line);
  console_colour(banner_end_colour);
  irq_hook_restore();
  pc::delay(exit_settle_ms);
  pc::exit(0);
}
