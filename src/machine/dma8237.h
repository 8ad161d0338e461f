// The first 8237A DMA controller (8-bit channels 0-3) with its page
// registers. Devices ask for single transfers; the controller answers whether
// it moved the byte.
#pragma once

#include <cstdint>

#include "machine/bus.h"

namespace machine {

class Dma8237 : public PortDevice {
 public:
  // Mode register bits.
  static constexpr uint8_t mode_transfer_mask = 0x0C;
  static constexpr uint8_t mode_write = 0x04;  // device to memory
  static constexpr uint8_t mode_read = 0x08;
  static constexpr uint8_t mode_auto_init = 0x10;
  static constexpr uint8_t mode_decrement = 0x20;

  explicit Dma8237(uint8_t* memory /* 1 MiB */);
  void attach_to(Bus& bus);

  // A device delivers one byte on channel 0..3: stored at page:address when
  // the channel is unmasked and programmed for write transfers. False when
  // nothing was stored (the byte is lost).
  bool write_request(int channel, uint8_t value);
  // True once, after the transfer that reached terminal count.
  bool masked(int channel) const;
  uint16_t current_address(int channel) const;
  uint16_t current_count(int channel) const;
  uint8_t page(int channel) const;
  uint8_t mode(int channel) const;

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  struct Channel {
    uint16_t base_address = 0, base_count = 0;
    uint16_t address = 0, count = 0;
    uint8_t mode = 0, page = 0;
    bool masked = true;
  };
  uint8_t* memory_;
  Channel channels_[4];
  bool flip_flop_ = false;  // false: the next byte is the low byte
  uint8_t status_ = 0;
  uint8_t temporary_ = 0;
};

}  // namespace machine
