/*
 * Models the controller's registers and moves one byte from a device into memory per request. The
 * program sets up a channel through port_write, then a device calls write_request, which checks
 * the channel, stores the byte and steps the address and count. Reaching the end of the count sets
 * a status bit and either reloads the channel or masks it. One flip-flop, shared by all channels
 * and by reads and writes, picks the low or high byte of the 16-bit registers.
 */
#include "machine/dma8237.h"

namespace machine {

namespace {
constexpr uint32_t memory_bytes = 1u << 20;
constexpr uint8_t write_only = 0xFF;
}  // namespace

Dma8237::Dma8237(uint8_t* memory) : memory_(memory) {}

void Dma8237::attach_to(Bus& bus) {
  bus.attach(0x00, 16, this);
  for (uint16_t port : page_ports) bus.attach(port, 1, this);
}

bool Dma8237::write_request(int channel, uint8_t value) {
  if (channel < 0 || channel > 3) return false;
  Channel& ch = channels_[channel];
  // Refused requests return before the address or count is touched.
  if (ch.masked || (command_ & command_disable)) return false;
  if ((ch.mode & mode_select_mask) == mode_cascade) return false;
  if ((ch.mode & mode_transfer_mask) != mode_write) return false;

  uint32_t physical = uint32_t(ch.page) << 16 | ch.address;
  if (physical < memory_bytes) memory_[physical] = value;

  // The page register has no carry: the address wraps inside its 64 KiB.
  ch.address = uint16_t((ch.mode & mode_decrement) ? ch.address - 1 : ch.address + 1);
  // The test sees the count before the decrement, so a count of n moves n + 1 bytes: 2 gives three
  // transfers, 0 gives one.
  if (ch.count-- == 0) {
    status_ |= uint8_t(1u << channel);
    if (ch.mode & mode_auto_init) {
      ch.address = ch.base_address;
      ch.count = ch.base_count;
    } else {
      // Further requests fail until the program unmasks the channel.
      ch.masked = true;
    }
  }
  return true;
}

// These accessors fold the channel into 0..3, so 4 reads channel 0, where write_request refuses
// it.
bool Dma8237::masked(int c) const { return channels_[c & 3].masked; }
uint16_t Dma8237::current_address(int c) const { return channels_[c & 3].address; }
uint16_t Dma8237::current_count(int c) const { return channels_[c & 3].count; }
uint8_t Dma8237::page(int c) const { return channels_[c & 3].page; }
uint8_t Dma8237::mode(int c) const { return channels_[c & 3].mode; }

void Dma8237::write_word_byte(uint16_t& base, uint16_t& current, uint8_t value) {
  if (flip_flop_) {
    base = uint16_t((base & 0x00FF) | value << 8);
  } else {
    base = uint16_t((base & 0xFF00) | value);
  }
  // Both registers change with each byte, so even a half-written value drops the running position.
  // From base 0x1234, writing 0x78 then 0x56 gives 0x1278, then 0x5678.
  current = base;
  flip_flop_ = !flip_flop_;
}

uint8_t Dma8237::read_word_byte(uint16_t current) {
  uint8_t byte = flip_flop_ ? uint8_t(current >> 8) : uint8_t(current);
  flip_flop_ = !flip_flop_;
  return byte;
}

// Addresses, counts, modes and pages survive; with every channel masked, nothing moves until one
// is unmasked.
void Dma8237::master_clear() {
  command_ = 0;
  status_ = 0;
  requests_ = 0;
  flip_flop_ = false;
  for (Channel& ch : channels_) ch.masked = true;
}

uint8_t Dma8237::port_read(uint16_t port) {
  for (int c = 0; c < 4; ++c)
    if (port == page_ports[c]) return channels_[c].page;
  if (port < status_port) {
    const Channel& ch = channels_[port >> 1];
    return read_word_byte((port & 1) ? ch.count : ch.address);
  }
  if (port == status_port) {
    // Channel 2 finished and channel 1 requested reads as 0x24. Reading clears the finished bits
    // but keeps the requests.
    uint8_t value = uint8_t(status_ | requests_ << 4);
    status_ = 0;
    return value;
  }
  return write_only;
}

void Dma8237::port_write(uint16_t port, uint8_t value) {
  for (int c = 0; c < 4; ++c) {
    if (port == page_ports[c]) {
      channels_[c].page = value;
      return;
    }
  }
  if (port < status_port) {
    Channel& ch = channels_[port >> 1];
    if (port & 1) {
      write_word_byte(ch.base_count, ch.count, value);
    } else {
      write_word_byte(ch.base_address, ch.address, value);
    }
    return;
  }
  int channel = value & mode_channel_mask;
  switch (port) {
    case status_port:
      command_ = value;
      break;
    case request_port:
      // A software request is only recorded for the status byte; it moves no data.
      if (value & request_set) {
        requests_ |= uint8_t(1u << channel);
      } else {
        requests_ &= uint8_t(~(1u << channel));
      }
      break;
    case single_mask_port:
      channels_[channel].masked = (value & mask_set) != 0;
      break;
    case mode_port:
      channels_[channel].mode = value;
      break;
    case clear_flip_flop_port:
      // Makes the next byte the low one, whatever was read or written before.
      flip_flop_ = false;
      break;
    case master_clear_port:
      master_clear();
      break;
    case clear_masks_port:
      for (Channel& ch : channels_) ch.masked = false;
      break;
    case write_masks_port:
      // One bit per channel: 0x0B masks 0, 1 and 3 and unmasks 2.
      for (int c = 0; c < 4; ++c) channels_[c].masked = (value >> c) & 1;
      break;
    default:
      break;
  }
}

}  // namespace machine
