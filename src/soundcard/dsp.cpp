// The DSP: the reset pulse, the command write, the start-up reset with its
// ready test and the time-constant command.
#include "soundcard/dsp.h"

#include "pc/pc.h"
#include "soundcard/card_limits.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace {

constexpr uint8_t reset_assert = 1;
constexpr uint8_t reset_release = 0;
constexpr int reset_settle_reads = 4;
constexpr uint8_t status_bit = 0x80;  // write status: busy; read status: a byte waits

[[noreturn]] void card_does_not_answer() {
  if (language_italian != 0) {
    pc::write_stdout("* Impossibile inizializzare la scheda sonora!\n\r");
    pc::write_stdout("* Prova ad eseguire nuovamente SETUP con i giusti parametri.\n\r");
  } else {
    pc::write_stdout("* Unable to initialize sound card !!!\n\r");
    pc::write_stdout("* Try running again SETUP with correct values.\n\r");
  }
  pc::exit(exit_card_or_memory);
}

}  // namespace

uint16_t card_port(uint16_t offset) { return uint16_t(sb_base_port + offset); }

void dsp_reset_pulse() {
  pc::inp(card_port(dsp_read_status_port));
  pc::outp(card_port(dsp_reset_port), reset_assert);
  // The reset must be held a few microseconds: four reads of the bus are
  // the pause, no timer.
  for (int i = 0; i < reset_settle_reads; ++i) pc::inp(card_port(dsp_reset_port));
  pc::outp(card_port(dsp_reset_port), reset_release);
}

void dsp_write(uint8_t value) {
  while ((pc::inp(card_port(dsp_write_port)) & status_bit) != 0) {
  }
  pc::outp(card_port(dsp_write_port), value);
}

void dsp_init() {
  // No card of this kind answers at a base port it cannot be set to, and at
  // one whose ports lie on the system board's the reset pulse would write
  // to the PC's own devices: such a port is not touched at all.
  if (!card_base_port_valid(sb_base_port)) card_does_not_answer();
  dsp_reset_pulse();
  bool ready = false;
  for (int tries = 0; tries < dsp_ready_tries && !ready; ++tries) {
    // A byte other than the ready byte is consumed and costs the try.
    if ((pc::inp(card_port(dsp_read_status_port)) & status_bit) != 0 &&
        pc::inp(card_port(dsp_read_data_port)) == dsp_ready_byte) {
      ready = true;
    }
  }
  if (!ready) card_does_not_answer();
  dsp_write(dsp_cmd_input_mono);
  dsp_write(dsp_cmd_speaker_off);
}

void dsp_set_time_constant(uint8_t tc) {
  pc::inp(card_port(dsp_read_status_port));
  dsp_write(dsp_cmd_time_constant);
  dsp_write(tc);
}
