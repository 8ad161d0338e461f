// DMA capture: the channel's ports, the capture buffer at a 64 KiB page
// start, the auto-initialised capture's start and stop.
#pragma once

#include <cstdint>

#include "pc/pc.h"

constexpr int16_t capture_length = 1024;  // samples per frame, FFT size, DMA block

constexpr uint16_t dma_mask_port = 0x0A;
constexpr uint16_t dma_mode_port = 0x0B;
constexpr uint16_t dma_flip_flop_port = 0x0C;

extern uint16_t dma_page_port;
extern uint16_t dma_address_port;
extern uint16_t dma_count_port;
// The channel number carried in bits 1-0 of the mask and mode bytes: the
// configured channel, or 1 when the configured one is not 0..3.
extern uint8_t dma_channel_bits;
extern uint8_t irq_vector;
extern uint16_t pic_mask_port;
extern uint8_t irq_line_mask;
extern pc::far_ptr capture_block;
extern uint8_t dma_page;
extern pc::far_ptr capture_buffer;

// Sample i of the capture buffer: its address, and the byte it holds.
pc::far_ptr capture_sample_at(uint16_t i);
uint8_t capture_sample(uint16_t i);

void dma_capture_reset();
void card_ports_setup(uint16_t channel);
// The first 64 KiB page start at or above a linear address (low 4 bits).
uint8_t dma_page_for(uint32_t linear_start);
void capture_buffer_alloc();  // ends the program with status 1 when memory is short
void capture_start(uint16_t block_length);
// How long after capture_start the card has written the whole buffer once:
// one pass at the card's rate, rounded up to a millisecond, and a margin for
// the card's start.
unsigned capture_first_pass_ms();
void capture_stop();
void capture_buffer_release();
