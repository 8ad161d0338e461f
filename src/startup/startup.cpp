// The program's entry: the configuration, the help page, the sample rate,
// the card brought up in its fixed order, then the frame loop.
#include "startup/startup.h"

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "control/help_exit.h"
#include "display/video.h"
#include "pc/pc.h"
#include "soundcard/dma_capture.h"
#include "soundcard/dsp.h"
#include "soundcard/irq_hook.h"
#include "soundcard/mixer.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

constexpr char text_mode_read[] = "rt";
constexpr int32_t period_units_per_second = 10000000;  // tenths of a microsecond

// What the single read of CONFIG.TVK stores; a short file leaves the rest zero.
uint8_t config_bytes[config_record_bytes] = {};
ConfigRecord config_record = {};

}  // namespace

void program_reset() {
  for (uint8_t& byte : config_bytes) byte = 0;
  config_record = ConfigRecord{};
  config_reset();
  sample_rate_reset();
  dma_capture_reset();
  irq_hook_reset();
  mixer_reset();
  fft_reset();
  levels_reset();
  scope_reset();
  freq_scale_reset();
  display_reset();
  control_reset();
}

void tarvek_main() {
  program_reset();

  pc::File* file = pc::fopen(config_file_name, text_mode_read);
  if (file == nullptr) {
    pc::write_stderr("*  Configuration file missing.  Please run SETUP.EXE and try again.\n\r");
    pc::write_stderr("*  Manca il file di configurazione. Eseguire SETUP.EXE e riprovare.\n\r");
    pc::exit(exit_config_missing);
  }
  pc::fread(config_bytes, 1, config_record_bytes, file);
  pc::fclose(file);

  config_record = config_record_decode(config_bytes);
  if (config_check_word(config_record) != config_record.check_word) {
    pc::write_stderr("*  Configuration file corrupted  !!! Please run SETUP.EXE and retry. \n\r");
    pc::write_stderr("*  File di configurazione errato !!! Eseguire SETUP.EXE e riprovare. \n\r");
    pc::exit(exit_config_corrupted);
  }

  time_constant = config_record.time_constant;
  sb_base_port = config_record.sb_base_port;
  dma_channel = config_record.dma_channel;
  language_italian = config_record.language_italian;
  irq_number = config_record.irq_number;

  card_ports_setup(dma_channel);
  pc::clrscr();

  file = pc::fopen(language_italian != 0 ? help_file_italian : help_file_english, text_mode_read);
  if (file == nullptr) {
    help_missing = 1;
  } else {
    help_missing = 0;
    pc::fread(help_image, 1, help_image_bytes, file);
    pc::fclose(file);
  }

  sample_rate = sample_rate_from_time_constant(time_constant);
  // From here on console text goes through the video BIOS, so that it also
  // shows on the graphics screen.
  pc::set_directvideo(0);
  sample_rate = sample_rate_clamp(sample_rate);

  dsp_init();
  capture_buffer_alloc();
  irq_hook_install();
  mixer_defaults();

  sample_period_100ns = uint16_t(period_units_per_second / sample_rate);
  freq_label_table_fill(sample_rate);
  dsp_set_time_constant(card_time_constant(time_constant));

  frame_loop();
}
