// The first 8237A DMA controller (8-bit channels 0-3) with its page
// registers. Devices ask for single transfers; the controller answers whether
// it moved the byte.
#pragma once

#include <cstdint>

#include "machine/bus.h"

namespace machine {

class Dma8237 : public PortDevice {
 public:
  // Ports: address (even) and count (odd) of channel n at 2n and 2n + 1.
  static constexpr uint16_t status_port = 0x08;  // read: status; write: command
  static constexpr uint16_t request_port = 0x09;
  static constexpr uint16_t single_mask_port = 0x0A;
  static constexpr uint16_t mode_port = 0x0B;
  static constexpr uint16_t clear_flip_flop_port = 0x0C;
  static constexpr uint16_t master_clear_port = 0x0D;
  static constexpr uint16_t clear_masks_port = 0x0E;
  static constexpr uint16_t write_masks_port = 0x0F;
  // Page registers of channels 0..3.
  static constexpr uint16_t page_ports[4] = {0x87, 0x83, 0x81, 0x82};

  // Mode register bits.
  static constexpr uint8_t mode_channel_mask = 0x03;
  static constexpr uint8_t mode_transfer_mask = 0x0C;
  static constexpr uint8_t mode_write = 0x04;  // device to memory
  static constexpr uint8_t mode_read = 0x08;
  static constexpr uint8_t mode_auto_init = 0x10;
  static constexpr uint8_t mode_decrement = 0x20;
  static constexpr uint8_t mode_select_mask = 0xC0;
  static constexpr uint8_t mode_cascade = 0xC0;
  // Command register bit: the whole controller stops.
  static constexpr uint8_t command_disable = 0x04;
  // Single mask and request register bits: bit 2 sets, bits 1-0 the channel.
  static constexpr uint8_t mask_set = 0x04;
  static constexpr uint8_t request_set = 0x04;

  explicit Dma8237(uint8_t* memory /* 1 MiB */);
  void attach_to(Bus& bus);

  // A device delivers one byte on channel 0..3: stored at page:address when
  // the channel is unmasked and programmed for write transfers. False when
  // nothing was stored (the byte is lost). A page:address beyond the 1 MiB
  // of memory still makes the cycle (true) but nothing is there to keep it.
  bool write_request(int channel, uint8_t value);
  bool masked(int channel) const;
  uint16_t current_address(int channel) const;
  uint16_t current_count(int channel) const;
  uint8_t page(int channel) const;
  uint8_t mode(int channel) const;  // the mode byte as last written for it

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  struct Channel {
    uint16_t base_address = 0, base_count = 0;
    uint16_t address = 0, count = 0;
    uint8_t mode = 0, page = 0;
    bool masked = true;
  };
  // Writes one byte of a 16-bit register pair through the flip-flop.
  void write_word_byte(uint16_t& base, uint16_t& current, uint8_t value);
  uint8_t read_word_byte(uint16_t current);
  void master_clear();

  uint8_t* memory_;
  Channel channels_[4];
  bool flip_flop_ = false;  // false: the next byte is the low byte
  uint8_t status_ = 0;      // bits 0-3 terminal count reached
  uint8_t requests_ = 0;    // software requests, shown in status bits 4-7
  uint8_t command_ = 0;
};

}  // namespace machine
