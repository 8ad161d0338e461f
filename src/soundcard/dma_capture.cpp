// The auto-initialised DMA capture into a 1024-byte buffer at the start of a
// 64 KiB physical page: the channel's ports, the reservation, start and stop.
#include "soundcard/dma_capture.h"

#include "pc/pc.h"
#include "soundcard/card_limits.h"
#include "soundcard/dsp.h"
#include "soundcard/irq_hook.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace {

constexpr uint8_t mask_channel = 0x04;
constexpr uint8_t clear_flip_flop = 0x01;
// Single transfer, address increment, auto-initialisation, write (device to
// memory); the channel goes in bits 1-0.
constexpr uint8_t mode_single_auto_init_write = 0x54;
constexpr uint16_t pic_master_mask_port = 0x21;
constexpr uint8_t master_vector_base = 8;
constexpr uint32_t page_bytes = 0x10000;
constexpr uint8_t page_number_mask = 0x0F;
constexpr uint16_t paragraphs_per_page = 0x1000;
// A whole page plus the buffer: wherever the block starts, the next page
// start and the 1024 bytes behind it lie inside it.
constexpr uint32_t capture_reservation = page_bytes + uint32_t(capture_length);

constexpr uint8_t sample_silence = 0x80;  // unsigned 8-bit samples

constexpr uint32_t card_start_margin_ms = 5;
constexpr uint32_t time_constant_period_base_us = 256;  // period = 256 - tc microseconds
constexpr uint32_t us_per_ms = 1000;

constexpr uint32_t stop_after_reset_ms = 4;
constexpr uint32_t stop_between_commands_ms = 3;
constexpr uint32_t stop_settle_ms = 50;

struct DmaPorts {
  uint16_t page, address;
};
constexpr DmaPorts channel_ports[4] = {{0x87, 0x00}, {0x83, 0x02}, {0x81, 0x04}, {0x82, 0x06}};

}  // namespace

uint16_t dma_page_port = 0;
uint16_t dma_address_port = 0;
uint16_t dma_count_port = 0;
uint8_t dma_channel_bits = 0;
uint8_t irq_vector = 0;
uint16_t pic_mask_port = 0;
uint8_t irq_line_mask = 0;
pc::far_ptr capture_block = {};
uint8_t dma_page = 0;
pc::far_ptr capture_buffer = {};

void dma_capture_reset() {
  dma_page_port = 0;
  dma_address_port = 0;
  dma_count_port = 0;
  dma_channel_bits = 0;
  irq_vector = 0;
  pic_mask_port = 0;
  irq_line_mask = 0;
  capture_block = pc::far_ptr{};
  dma_page = 0;
  capture_buffer = pc::far_ptr{};
}

pc::far_ptr capture_sample_at(uint16_t i) {
  return pc::far_ptr{capture_buffer.segment, uint16_t(capture_buffer.offset + i)};
}

uint8_t capture_sample(uint16_t i) { return pc::peekb(capture_sample_at(i)); }

void card_ports_setup(uint16_t channel) {
  // A channel the first controller does not have gets channel 1's ports, and
  // its mask and mode bytes name channel 1 too, so the bytes always program
  // the channel whose registers are written.
  const uint8_t used = card_dma_channel_valid(channel) ? uint8_t(channel) : 1;
  dma_page_port = channel_ports[used].page;
  dma_address_port = channel_ports[used].address;
  dma_count_port = uint16_t(dma_address_port + 1);
  dma_channel_bits = used;

  irq_vector = uint8_t(irq_number + master_vector_base);
  pic_mask_port = pic_master_mask_port;
  // Only a line the hook takes has a bit to set; for any other the hook
  // leaves the controller alone.
  irq_line_mask = card_line_hooked() ? uint8_t(1u << irq_number) : 0;
}

uint8_t dma_page_for(uint32_t linear_start) {
  return uint8_t(((linear_start + (page_bytes - 1)) >> 16) & page_number_mask);
}

void capture_buffer_alloc() {
  pc::far_ptr block = pc::farmalloc(capture_reservation);
  if (pc::is_null(block)) {
    pc::write_stdout(language_italian != 0 ? "* Errore di allocazione della memoria\n"
                                           : "* Memory allocation error\n");
    pc::exit(exit_card_or_memory);
  }
  capture_block = block;
  dma_page = dma_page_for(pc::linear(capture_block));
  capture_buffer = pc::far_ptr{uint16_t(dma_page * paragraphs_per_page), 0};
  // The frame loop reads the buffer only after the card's first pass has
  // filled it; until then it holds the card's silence, not what the memory
  // held before.
  for (uint16_t i = 0; i < uint16_t(capture_length); ++i) {
    pc::pokeb(capture_sample_at(i), sample_silence);
  }
}

void capture_start(uint16_t block_length) {
  const uint16_t count = uint16_t(block_length - 1);
  const uint8_t count_low = uint8_t(count);
  const uint8_t count_high = uint8_t(count >> 8);

  pc::outp(dma_mask_port, uint8_t(mask_channel | dma_channel_bits));
  pc::outp(dma_flip_flop_port, clear_flip_flop);
  pc::outp(dma_mode_port, uint8_t(mode_single_auto_init_write | dma_channel_bits));
  pc::outp(dma_page_port, dma_page);
  pc::outp(dma_address_port, 0x00);
  pc::outp(dma_address_port, 0x00);
  pc::outp(dma_count_port, count_low);
  pc::outp(dma_count_port, count_high);
  pc::outp(dma_mask_port, dma_channel_bits);

  dsp_write(dsp_cmd_time_constant);
  dsp_write(card_time_constant(time_constant));
  dsp_write(dsp_cmd_block_size);
  dsp_write(count_low);
  dsp_write(count_high);
  dsp_write(dsp_cmd_high_speed_input);
}

unsigned capture_first_pass_ms() {
  const uint32_t period_us = time_constant_period_base_us - card_time_constant(time_constant);
  const uint32_t pass_us = uint32_t(capture_length) * period_us;
  return unsigned((pass_us + us_per_ms - 1) / us_per_ms + card_start_margin_ms);
}

void capture_stop() {
  // In high-speed mode the DSP ignores every command: only a reset ends the
  // transfer. The DMA channel is left as it is; no more requests come.
  dsp_reset_pulse();
  pc::delay(stop_after_reset_ms);
  dsp_write(dsp_cmd_halt_dma);
  pc::delay(stop_between_commands_ms);
  dsp_write(dsp_cmd_exit_auto_init);
  pc::delay(stop_between_commands_ms);
  dsp_write(dsp_cmd_halt_dma);
  pc::delay(stop_settle_ms);
}

void capture_buffer_release() { pc::farfree(capture_block); }
