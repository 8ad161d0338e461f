// STUB: replaced by the interrupt-controller implementation.
#include "machine/pic8259.h"
namespace machine {
Pic8259Pair::Pic8259Pair() {}
void Pic8259Pair::attach_to(Bus& bus) {
  bus.attach(master_command, 2, this);
  bus.attach(slave_command, 2, this);
}
void Pic8259Pair::raise(int) {}
int Pic8259Pair::pending_vector() const { return -1; }
int Pic8259Pair::acknowledge() { return -1; }
uint8_t Pic8259Pair::mask(int c) const { return chips_[c & 1].imr; }
uint8_t Pic8259Pair::in_service(int c) const { return chips_[c & 1].isr; }
uint8_t Pic8259Pair::requests(int c) const { return chips_[c & 1].irr; }
uint8_t Pic8259Pair::port_read(uint16_t) { return 0; }
void Pic8259Pair::port_write(uint16_t, uint8_t) {}
int Pic8259Pair::highest(uint8_t) { return -1; }
int Pic8259Pair::chip_pending_line(const Chip&) const { return -1; }
void Pic8259Pair::command(Chip&, uint8_t) {}
void Pic8259Pair::data(Chip&, uint8_t) {}
}  // namespace machine
