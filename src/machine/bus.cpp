/*
 * Ports index a table of 65536 owners directly, so no 16-bit port can miss it; reads are traced
 * after the device answers, writes before it acts.
 */
#include "machine/bus.h"

namespace machine {

void Bus::attach(uint16_t first, unsigned count, PortDevice* device) {
  // Stops at port 0xFFFF: first 0xFFFE with count 4 sets two entries.
  for (unsigned i = 0; i < count && first + i < owners_.size(); ++i) owners_[first + i] = device;
}

void Bus::detach(uint16_t first, unsigned count) { attach(first, count, nullptr); }

uint8_t Bus::read(uint16_t port) {
  activity_ = true;
  PortDevice* owner = owners_[port];
  uint8_t value = owner ? owner->port_read(port) : open_bus;
  if (tracer_) tracer_(false, port, value);
  return value;
}

void Bus::write(uint16_t port, uint8_t value) {
  activity_ = true;
  if (tracer_) tracer_(true, port, value);
  if (PortDevice* owner = owners_[port]) owner->port_write(port, value);
}

}  // namespace machine
