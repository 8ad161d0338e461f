// The two 8259A interrupt controllers of an AT: master at 0x20/0x21 (lines
// 0-7 on vectors 0x08-0x0F), slave at 0xA0/0xA1 (lines 8-15 on 0x70-0x77),
// cascaded on master line 2. A pure state machine: lines are raised by
// devices, and the machine asks for the vector to deliver.
#pragma once

#include <cstdint>

#include "machine/bus.h"

namespace machine {

class Pic8259Pair : public PortDevice {
 public:
  static constexpr uint16_t master_command = 0x20, master_data = 0x21;
  static constexpr uint16_t slave_command = 0xA0, slave_data = 0xA1;

  Pic8259Pair();
  void attach_to(Bus& bus);

  // An edge on line 0..15 (ISA interrupts are edges): sets its request bit.
  void raise(int line);
  // The vector of the request that would be delivered now (unmasked, no
  // equal-or-higher line in service), or -1.
  int pending_vector() const;
  // Delivers that request: moves it from request to in service; its vector.
  int acknowledge();

  uint8_t mask(int controller) const;  // 0 master, 1 slave
  uint8_t in_service(int controller) const;
  uint8_t requests(int controller) const;

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  struct Chip {
    uint8_t irr = 0, isr = 0, imr = 0xFF;
    uint8_t vector_base = 0;
    int init_step = 0;  // 0: not initialising; else the next ICW expected
    bool icw4_needed = false;
    bool read_isr = false;  // OCW3: which register a command-port read gives
  };
  static int highest(uint8_t bits);
  int chip_pending_line(const Chip& chip) const;
  void command(Chip& chip, uint8_t value);
  void data(Chip& chip, uint8_t value);
  Chip chips_[2];
};

}  // namespace machine
