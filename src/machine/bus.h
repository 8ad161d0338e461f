// The I/O port bus: devices register the ports they own; a port nobody owns
// reads 0xFF and ignores writes, as an empty ISA slot does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace machine {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t port_read(uint16_t port) = 0;
  virtual void port_write(uint16_t port, uint8_t value) = 0;
};

class Bus {
 public:
  static constexpr uint8_t open_bus = 0xFF;

  // Gives ports first .. first + count - 1 to device (a later call wins).
  void attach(uint16_t first, unsigned count, PortDevice* device);
  void detach(uint16_t first, unsigned count);

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

  // Called for every access: out = true for writes.
  using Tracer = std::function<void(bool out, uint16_t port, uint8_t value)>;
  void set_tracer(Tracer tracer) { tracer_ = std::move(tracer); }

  // Whether any port was accessed since the last call: a device's state may
  // have changed, so the machine must not skip its next catch-up.
  bool take_activity() {
    bool was = activity_;
    activity_ = false;
    return was;
  }

 private:
  std::array<PortDevice*, 0x10000> owners_{};
  Tracer tracer_;
  bool activity_ = true;
};

}  // namespace machine
