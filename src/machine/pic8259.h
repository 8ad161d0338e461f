// The two 8259A interrupt controllers of an AT: master at 0x20/0x21 (lines
// 0-7 on vectors 0x08-0x0F), slave at 0xA0/0xA1 (lines 8-15 on 0x70-0x77),
// cascaded on master line 2. A pure state machine: lines are raised by
// devices, and the machine asks for the vector to deliver.
//
// Fixed priority (line 0 highest on each chip, the slave's lines ranking at
// the master's line 2), edge-triggered requests, normal and automatic EOI.
// Rotation commands are taken as their plain EOI forms; poll, special mask
// mode, level triggering, buffered and special fully nested mode, and the
// 8080 mode are not modelled, and each is told to the listener of
// set_unmodelled when a command asks for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/bus.h"

namespace machine {

class Pic8259Pair : public PortDevice {
 public:
  static constexpr uint16_t master_command = 0x20, master_data = 0x21;
  static constexpr uint16_t slave_command = 0xA0, slave_data = 0xA1;
  static constexpr int cascade_line = 2;  // the master line the slave drives

  // Command port bytes.
  static constexpr uint8_t icw1_flag = 0x10;  // bit 4: starts initialisation
  static constexpr uint8_t icw1_icw4_needed = 0x01;
  static constexpr uint8_t icw1_single = 0x02;  // no cascade: no ICW3
  static constexpr uint8_t icw4_auto_eoi = 0x02;
  static constexpr uint8_t ocw3_flag = 0x08;           // bit 3 (bit 4 clear): OCW3, else OCW2
  static constexpr uint8_t ocw3_read_register = 0x02;  // bit 1: bit 0 chooses IRR/ISR
  static constexpr uint8_t ocw3_read_isr = 0x01;
  static constexpr uint8_t ocw2_eoi = 0x20;
  static constexpr uint8_t ocw2_specific = 0x40;  // with EOI: bits 2-0 name the line

  static constexpr uint8_t icw1_level_triggered = 0x08;
  static constexpr uint8_t icw4_8086_mode = 0x01;
  static constexpr uint8_t icw4_buffered = 0x08;
  static constexpr uint8_t icw4_special_nested = 0x10;
  static constexpr uint8_t ocw3_poll = 0x04;
  static constexpr uint8_t ocw3_special_mask = 0x60;  // both bits: set special mask mode
  static constexpr uint8_t ocw2_rotate = 0x80;

  Pic8259Pair();
  void attach_to(Bus& bus);

  // Told what a command asks for that the controllers do not model, as a
  // short phrase ("PIC poll command (ignored)"), each time it is asked for.
  using Unmodelled = std::function<void(const std::string& what)>;
  void set_unmodelled(Unmodelled unmodelled) { unmodelled_ = std::move(unmodelled); }

  // An edge on line 0..15 (ISA interrupts are edges): sets its request bit.
  // Other line numbers are ignored.
  void raise(int line);
  // The vector of the request that would be delivered now (unmasked, no
  // equal-or-higher line in service), or -1.
  int pending_vector() const;
  // Delivers that request: moves it from request to in service; its vector,
  // or -1 when nothing is pending.
  int acknowledge();

  uint8_t mask(int controller) const;  // 0 master, 1 slave
  uint8_t in_service(int controller) const;
  // Request bits; the master's line 2 shows the slave's output.
  uint8_t requests(int controller) const;

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  // Where a chip stands in its initialisation: done (data bytes set the
  // mask), or the next initialisation word it expects.
  enum class InitStep { done, icw2, icw3, icw4 };
  struct Chip {
    uint8_t irr = 0, isr = 0, imr = 0xFF;
    uint8_t vector_base = 0;
    InitStep init_step = InitStep::done;
    bool icw4_needed = false;
    bool single = false;
    bool auto_eoi = false;
    bool read_isr = false;  // OCW3: which register a command-port read gives
  };
  // The highest-priority (lowest-numbered) set bit, or -1.
  static int highest(uint8_t bits);
  // The line a chip would deliver given its requests, or -1.
  static int chip_pending_line(const Chip& chip, uint8_t irr);
  uint8_t master_requests() const;
  void command(Chip& chip, uint8_t value);
  void data(Chip& chip, uint8_t value);
  void unmodelled(const char* what) const {
    if (unmodelled_) unmodelled_(what);
  }

  Chip chips_[2];
  Unmodelled unmodelled_;
};

}  // namespace machine
