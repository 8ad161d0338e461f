/*
 * Decides which interrupt is delivered next from the request, in-service and mask bits of two
 * chips. Devices set request bits through raise; pending_vector looks at the winner and
 * acknowledge takes it, both choosing through chip_pending_line so that they agree. Port writes
 * split on address bit 0: even ports reach command, odd ones reach data, whose meaning depends on
 * the initialisation step. No handler is called here: the caller runs it, and without automatic
 * EOI the line stays in service until an EOI command arrives.
 */
#include "machine/pic8259.h"

namespace machine {

namespace {
constexpr int master = 0, slave = 1;
constexpr uint8_t bit(int line) { return uint8_t(1u << line); }
}  // namespace

// Both masks start fully set, so nothing is pending until a program opens lines.
Pic8259Pair::Pic8259Pair() {
  chips_[master].vector_base = 0x08;
  chips_[slave].vector_base = 0x70;
}

void Pic8259Pair::attach_to(Bus& bus) {
  bus.attach(master_command, 2, this);
  bus.attach(slave_command, 2, this);
}

int Pic8259Pair::highest(uint8_t bits) {
  for (int line = 0; line < 8; ++line)
    if (bits & bit(line)) return line;
  return -1;
}

int Pic8259Pair::chip_pending_line(const Chip& chip, uint8_t irr) {
  int line = highest(uint8_t(irr & ~chip.imr));
  if (line < 0) return -1;
  int serving = highest(chip.isr);
  if (serving >= 0 && serving <= line) return -1;
  return line;
}

// The slave's INT output is wired to master line 2: it is up while the slave
// has a request it would deliver.
uint8_t Pic8259Pair::master_requests() const {
  uint8_t irr = chips_[master].irr;
  // The cascade bit is worked out afresh and never stored, so it drops by itself once the slave
  // has nothing to deliver.
  if (chip_pending_line(chips_[slave], chips_[slave].irr) >= 0) irr |= bit(cascade_line);
  return irr;
}

void Pic8259Pair::raise(int line) {
  if (line < 0 || line > 15) return;
  chips_[line >> 3].irr |= bit(line & 7);
}

int Pic8259Pair::pending_vector() const {
  const Chip& m = chips_[master];
  int line = chip_pending_line(m, master_requests());
  if (line < 0) return -1;
  if (line == cascade_line) {
    const Chip& s = chips_[slave];
    int slave_line = chip_pending_line(s, s.irr);
    if (slave_line >= 0) return (s.vector_base + slave_line) & 0xFF;
  }
  return (m.vector_base + line) & 0xFF;
}

int Pic8259Pair::acknowledge() {
  Chip& m = chips_[master];
  int line = chip_pending_line(m, master_requests());
  if (line < 0) return -1;
  if (!m.auto_eoi) m.isr |= bit(line);
  if (line == cascade_line) {
    Chip& s = chips_[slave];
    int slave_line = chip_pending_line(s, s.irr);
    if (slave_line >= 0) {
      s.irr &= uint8_t(~bit(slave_line));
      if (!s.auto_eoi) s.isr |= bit(slave_line);
      return (s.vector_base + slave_line) & 0xFF;
    }
  }
  // A device wired straight to line 2 (no slave request behind it) is
  // answered by the master itself.
  m.irr &= uint8_t(~bit(line));
  return (m.vector_base + line) & 0xFF;
}

uint8_t Pic8259Pair::mask(int c) const { return chips_[c & 1].imr; }
uint8_t Pic8259Pair::in_service(int c) const { return chips_[c & 1].isr; }
uint8_t Pic8259Pair::requests(int c) const {
  return (c & 1) == master ? master_requests() : chips_[slave].irr;
}

uint8_t Pic8259Pair::port_read(uint16_t port) {
  // Bit 7 tells 0xA0 and 0xA1 from 0x20 and 0x21.
  int c = (port & 0x80) ? slave : master;
  const Chip& chip = chips_[c];
  if (port & 1) return chip.imr;
  if (chip.read_isr) return chip.isr;
  return requests(c);
}

void Pic8259Pair::port_write(uint16_t port, uint8_t value) {
  Chip& chip = chips_[(port & 0x80) ? slave : master];
  if (port & 1) {
    data(chip, value);
  } else {
    command(chip, value);
  }
}

void Pic8259Pair::command(Chip& chip, uint8_t value) {
  // Tested first because bit 4 makes the byte an ICW1 whatever bit 3 says.
  if (value & icw1_flag) {
    // ICW1: the chip forgets its requests, service and mask and waits for
    // the rest of the sequence; without ICW4 its ICW4 functions are off.
    if (value & icw1_level_triggered) unmodelled("PIC level-triggered mode (requests stay edges)");
    // Clearing the mask opens all eight lines until a new mask is written after the sequence.
    chip.irr = chip.isr = chip.imr = 0;
    chip.icw4_needed = (value & icw1_icw4_needed) != 0;
    chip.single = (value & icw1_single) != 0;
    chip.auto_eoi = false;
    chip.read_isr = false;
    chip.init_step = InitStep::icw2;
    return;
  }
  if (value & ocw3_flag) {
    if (value & ocw3_poll) unmodelled("PIC poll command (ignored)");
    if ((value & ocw3_special_mask) == ocw3_special_mask)
      unmodelled("PIC special mask mode (ignored)");
    // The choice lasts for later reads until another such command or an ICW1 changes it.
    if (value & ocw3_read_register) chip.read_isr = (value & ocw3_read_isr) != 0;
    return;
  }
  // OCW2
  if (value & ocw2_rotate)
    unmodelled("PIC rotating priority (a rotate and EOI acts as the plain EOI)");
  if (!(value & ocw2_eoi)) return;
  if (value & ocw2_specific) {
    chip.isr &= uint8_t(~bit(value & 7));
  } else {
    int line = highest(chip.isr);
    if (line >= 0) chip.isr &= uint8_t(~bit(line));
  }
}

void Pic8259Pair::data(Chip& chip, uint8_t value) {
  // After ICW1 0x11 three data bytes are initialisation words and the fourth is the mask; after
  // 0x12, which is single without ICW4, the second already is.
  const InitStep after_icw3 = chip.icw4_needed ? InitStep::icw4 : InitStep::done;
  switch (chip.init_step) {
    case InitStep::icw2:
      chip.vector_base = value & 0xF8;
      chip.init_step = chip.single ? after_icw3 : InitStep::icw3;
      return;
    case InitStep::icw3:  // the cascade wiring, fixed on this board
      chip.init_step = after_icw3;
      return;
    case InitStep::icw4:
      if (!(value & icw4_8086_mode)) unmodelled("PIC 8080 mode (vectors as in 8086 mode)");
      if (value & icw4_buffered) unmodelled("PIC buffered mode (ignored)");
      if (value & icw4_special_nested) unmodelled("PIC special fully nested mode (ignored)");
      chip.auto_eoi = (value & icw4_auto_eoi) != 0;
      chip.init_step = InitStep::done;
      return;
    case InitStep::done:
      chip.imr = value;
      return;
  }
}

}  // namespace machine
