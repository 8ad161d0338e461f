#include "machine/machine.h"

#include <cerrno>
#include <cinttypes>
#include <memory>
#include <new>
#include <utility>

#include "machine/scoped_flag.h"

namespace machine {

namespace {

// The BIOS's handlers for the hardware interrupt lines: acknowledge the
// controllers and return, so a line nobody hooked does not stay in service.
void bios_master_irq() { pc::outp(Pic8259Pair::master_command, 0x20); }
void bios_slave_irq() {
  pc::outp(Pic8259Pair::slave_command, 0x20);
  pc::outp(Pic8259Pair::master_command, 0x20);
}

// Masks as the BIOS leaves them: timer, keyboard, cascade and floppy open.
constexpr uint8_t bios_master_mask = 0xB8;
constexpr uint8_t bios_slave_mask = 0xFF;

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      memory_(config_.conventional_kb),
      clock_(config_.clock),
      dma_(memory_.data()),
      card_(config_.card, card_dma_request(), card_irq()),
      console_(vga_, keyboard_, [this] { boundary(); }),
      dos_(config_.directory) {
  power_on();
}

std::function<bool(uint8_t)> Machine::card_dma_request() {
  return
      [this](uint8_t sample) { return dma_.write_request(config_.card.dma_channel & 3, sample); };
}

std::function<void()> Machine::card_irq() {
  return [this] { pic_.raise(config_.card.irq & 15); };
}

void Machine::power_on() {
  current_ = this;
  pic_.set_unmodelled([this](const std::string& what) { unmodelled(what); });
  card_.set_unmodelled([this](const std::string& what) { unmodelled(what); });
  pic_.attach_to(bus_);
  dma_.attach_to(bus_);
  card_.attach_to(bus_);
  vga_.attach_to(bus_);

  // Power-on self test: the controllers as the BIOS programs them.
  const uint8_t init[][2] = {
      {0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x01}, {0x21, bios_master_mask},
      {0xA0, 0x11}, {0xA1, 0x70}, {0xA1, 0x02}, {0xA1, 0x01}, {0xA1, bios_slave_mask},
  };
  for (const auto& w : init) bus_.write(w[0], w[1]);
  for (int line = 0; line < 8; ++line) {
    vectors_[0x08 + line] = bios_master_irq;
    vectors_[0x70 + line] = bios_slave_irq;
  }
  pc::Regs regs;
  regs.ax = 0x0003;
  vga_.bios(regs);
}

namespace {

// Ends an object's life and starts a new one in its place.
template <typename T, typename... Args>
void rebuild(T& object, Args&&... args) {
  std::destroy_at(&object);
  ::new (static_cast<void*>(&object)) T(std::forward<Args>(args)...);
}

}  // namespace

void Machine::reset() {
  // The memory and the VGA keep their storage; every other device is built
  // again in its place (so their addresses, which the bus and the console
  // hold, stay), and the machine's own state goes back to a new one's.
  rebuild(bus_);
  memory_.reset();
  rebuild(clock_, config_.clock);
  rebuild(pic_);
  rebuild(dma_, memory_.data());
  rebuild(card_, config_.card, card_dma_request(), card_irq());
  vga_.reset();
  rebuild(keyboard_);
  rebuild(console_, vga_, keyboard_, [this] { boundary(); });
  rebuild(dos_, config_.directory);
  vectors_ = {};
  interrupts_enabled_ = true;
  in_catch_up_ = false;
  caught_up_us_ = 0;
  changed_ = true;
  boundaries_ = 0;
  boundary_hook_ = nullptr;
  stdout_capture_ = stderr_capture_ = nullptr;
  stdout_error_ = stderr_error_ = 0;
  stdout_to_stderr_ = false;
  port_trace_ = text_trace_ = nullptr;
  unmodelled_listener_ = nullptr;
  unmodelled_said_.clear();
  power_on();
}

Machine::~Machine() {
  if (current_ == this) current_ = nullptr;
}

int Machine::run(const std::function<void()>& entry) {
  current_ = this;
  try {
    entry();
    return 0;
  } catch (const ProgramExit& e) {
    return e.status;
  }
}

void Machine::catch_up() {
  if (in_catch_up_) return;
  uint64_t now = clock_.now_us();
  bool touched = bus_.take_activity();
  if (now == caught_up_us_ && !touched && !changed_) return;
  ScopedFlag guard(in_catch_up_);
  caught_up_us_ = now;
  changed_ = false;
  card_.advance_to(now, [this] { deliver_interrupts(); });
  deliver_interrupts();
  // What the handlers did on the bus is already settled.
  bus_.take_activity();
}

void Machine::deliver_interrupts() {
  // Bounded: a handler that acknowledges and is raised again at once must not
  // hold the program forever.
  for (int delivered = 0; delivered < 64; ++delivered) {
    if (!interrupts_enabled_ || pic_.pending_vector() < 0) return;
    int vector = pic_.acknowledge();
    pc::interrupt_handler handler = vectors_[uint8_t(vector)];
    // The CPU clears the interrupt flag on entry and IRET restores it.
    interrupts_enabled_ = false;
    try {
      if (handler) handler();
    } catch (...) {
      interrupts_enabled_ = true;
      throw;
    }
    interrupts_enabled_ = true;
  }
}

void Machine::boundary() {
  if (boundary_hook_) boundary_hook_(*this);
  clock_.advance_us(config_.frame_us);
  ++boundaries_;
  catch_up();
}

void Machine::set_interrupts_enabled(bool on) {
  interrupts_enabled_ = on;
  changed_ = true;
  if (on) catch_up();
}

namespace {

// Writes bytes to a process stream; the first failure's errno is kept.
void write_stream(std::FILE* stream, const std::string& bytes, int& error) {
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  if ((std::fflush(stream) != 0 || !written) && error == 0) error = errno ? errno : EIO;
  std::clearerr(stream);
}

}  // namespace

void Machine::write_stdout(const std::string& bytes) {
  if (stdout_to_stderr_) {
    write_stderr(bytes);
  } else if (stdout_capture_) {
    stdout_capture_->append(bytes);
  } else {
    write_stream(stdout, bytes, stdout_error_);
  }
}

void Machine::write_stderr(const std::string& bytes) {
  if (stderr_capture_) {
    stderr_capture_->append(bytes);
  } else {
    write_stream(stderr, bytes, stderr_error_);
  }
}

void Machine::trace_ports(FILE* file) {
  port_trace_ = file;
  if (!file) {
    bus_.set_tracer(nullptr);
    return;
  }
  bus_.set_tracer([this](bool out, uint16_t port, uint8_t value) {
    std::fprintf(port_trace_, "%" PRIu64 " %s %04x %02x\n", boundaries_, out ? "out" : "in", port,
                 value);
  });
}

void Machine::unmodelled(const std::string& what) {
  if (!unmodelled_said_.insert(what).second) return;
  if (port_trace_)
    std::fprintf(port_trace_, "%" PRIu64 " note not modelled: %s\n", boundaries_, what.c_str());
  if (unmodelled_listener_) unmodelled_listener_(what);
}

void Machine::trace_text(FILE* file) {
  text_trace_ = file;
  if (!file) {
    vga_.set_char_tracer(nullptr);
    return;
  }
  vga_.set_char_tracer([this](int column, int row, uint8_t attr, uint8_t ch) {
    std::fprintf(text_trace_, "%" PRIu64 " %d %d %02x %02x\n", boundaries_, column + 1, row + 1,
                 attr, ch);
  });
}

}  // namespace machine
