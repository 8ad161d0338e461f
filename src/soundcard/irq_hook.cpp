// The card's interrupt handler on the master controller, installed for the
// life of the analyser. It only acknowledges the card and both controllers.
#include "soundcard/irq_hook.h"

#include "soundcard/card_limits.h"
#include "soundcard/dma_capture.h"
#include "soundcard/dsp.h"
#include "startup/config.h"

namespace {

constexpr uint16_t pic_master_command_port = 0x20;
constexpr uint16_t pic_slave_command_port = 0xA0;
constexpr uint8_t pic_end_of_interrupt = 0x20;  // non-specific EOI
}  // namespace

bool card_line_hooked() { return card_irq_hooked(irq_number); }

pc::interrupt_handler saved_irq_vector = nullptr;
uint8_t saved_irq_mask_bit = 0;

void irq_hook_reset() {
  saved_irq_vector = nullptr;
  saved_irq_mask_bit = 0;
}

void irq_handler() {
  pc::inp(card_port(dsp_read_status_port));
  pc::inp(card_port(dsp_ack16_port));
  pc::outp(pic_slave_command_port, pic_end_of_interrupt);
  pc::outp(pic_master_command_port, pic_end_of_interrupt);
}

void irq_hook_install() {
  if (!card_line_hooked()) return;
  pc::disable();
  const uint8_t mask_found = pc::inp(pic_mask_port);
  saved_irq_mask_bit = uint8_t(mask_found & irq_line_mask);
  pc::outp(pic_mask_port, uint8_t(mask_found | irq_line_mask));
  saved_irq_vector = pc::getvect(irq_vector);
  pc::setvect(irq_vector, irq_handler);
  pc::outp(pic_mask_port, uint8_t(pc::inp(pic_mask_port) & ~irq_line_mask));
  pc::enable();
}

void irq_hook_restore() {
  if (!card_line_hooked()) return;
  pc::disable();
  pc::outp(pic_mask_port, uint8_t(pc::inp(pic_mask_port) | irq_line_mask));
  pc::setvect(irq_vector, saved_irq_vector);
  // A line that was open before the analyser is opened again, to its old
  // handler: on line 2 the whole second controller hangs on it.
  if (saved_irq_mask_bit == 0) {
    pc::outp(pic_mask_port, uint8_t(pc::inp(pic_mask_port) & ~irq_line_mask));
  }
  pc::enable();
}
