// The DSP's ports and the primitives every DSP conversation is built from.
#pragma once

#include <cstdint>

constexpr uint16_t mixer_index_port = 0x04;
constexpr uint16_t mixer_data_port = 0x05;
constexpr uint16_t dsp_reset_port = 0x06;
constexpr uint16_t dsp_read_data_port = 0x0A;
constexpr uint16_t dsp_write_port = 0x0C;        // write: command/data; read: write status
constexpr uint16_t dsp_read_status_port = 0x0E;  // read also acknowledges the 8-bit interrupt
constexpr uint16_t dsp_ack16_port = 0x0F;

constexpr uint8_t dsp_ready_byte = 0xAA;
// After a reset the read status is asked this many times for the ready byte.
constexpr int dsp_ready_tries = 100;
constexpr uint8_t dsp_cmd_input_mono = 0xA0;
constexpr uint8_t dsp_cmd_speaker_off = 0xD3;
constexpr uint8_t dsp_cmd_time_constant = 0x40;
constexpr uint8_t dsp_cmd_block_size = 0x48;
constexpr uint8_t dsp_cmd_high_speed_input = 0x98;
constexpr uint8_t dsp_cmd_halt_dma = 0xD0;
constexpr uint8_t dsp_cmd_exit_auto_init = 0xDA;

// The card's port at offset from its configured base.
uint16_t card_port(uint16_t offset);

void dsp_reset_pulse();
void dsp_write(uint8_t value);
void dsp_init();  // ends the program with status 1 when the DSP does not answer
void dsp_set_time_constant(uint8_t tc);
