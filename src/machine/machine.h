// The emulated PC: bus, memory, clock, interrupt controllers, DMA, sound card,
// VGA, keyboard, console and DOS, wired together. The host builds one, hands
// it its audio sources and a boundary hook, and runs the program on it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dma8237.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pic8259.h"
#include "machine/soundcard.h"
#include "machine/vga.h"
#include "pc/pc.h"

namespace machine {

struct MachineConfig {
  SoundCardConfig card;
  unsigned conventional_kb = 640;
  Clock::Mode clock = Clock::Mode::virtual_time;
  uint64_t frame_us = 20000;  // virtual time per boundary
  std::filesystem::path directory = ".";
};

// Thrown by pc::exit (and by the host to stop a run) to unwind to run().
struct ProgramExit {
  int status;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that pc.h talks to. Set by the constructor; one at a time.
  static Machine* current() { return current_; }

  // Back to the state of a new machine built from the same config, keeping
  // the storage of its memory and video memory (for a fuzz target that runs
  // the program thousands of times). Nothing a run set stays: hooks,
  // captures, traces and listeners are gone too.
  void reset();

  // Runs entry as the program until it calls pc::exit (or something throws
  // ProgramExit); returns the exit status. Returning from entry gives 0.
  int run(const std::function<void()>& entry);

  // Catch-up point: carries out every DMA transfer and interrupt that is due.
  void catch_up();
  // A boundary: every key-available test and every wait for a key.
  void boundary();
  using BoundaryHook = std::function<void(Machine&)>;
  void set_boundary_hook(BoundaryHook hook) { boundary_hook_ = std::move(hook); }
  uint64_t boundaries() const { return boundaries_; }

  // Interrupt flag and vector table.
  void set_interrupts_enabled(bool on);
  bool interrupts_enabled() const { return interrupts_enabled_; }
  pc::interrupt_handler vector(uint8_t n) const { return vectors_[n]; }
  void set_vector(uint8_t n, pc::interrupt_handler handler) {
    vectors_[n] = handler;
    changed_ = true;
  }

  // Standard output and standard error: to the process's streams by default;
  // a test may capture them instead. A run whose files go to the process's
  // standard output sends its own standard output to standard error.
  void write_stdout(const std::string& bytes);
  void send_stdout_to_stderr(bool on) { stdout_to_stderr_ = on; }
  void write_stderr(const std::string& bytes);
  void capture_output(std::string* out, std::string* err) {
    stdout_capture_ = out;
    stderr_capture_ = err;
  }
  // The errno of the first write to the process's standard output (or
  // error) that failed, or 0.
  int stdout_error() const { return stdout_error_; }
  int stderr_error() const { return stderr_error_; }

  // Traces: a line per port access; a line per BIOS character. The port
  // trace also names, once each, what the devices meet and do not model:
  // "FRAME note not modelled: WHAT".
  void trace_ports(FILE* file);
  void trace_text(FILE* file);
  // Told, once each, what the devices meet and do not model ("DSP command
  // 0x42 (ignored)"); for a verbose run's standard error.
  using UnmodelledListener = std::function<void(const std::string& what)>;
  void set_unmodelled_listener(UnmodelledListener listener) {
    unmodelled_listener_ = std::move(listener);
  }

  const MachineConfig& config() const { return config_; }
  Bus& bus() { return bus_; }
  Memory& memory() { return memory_; }
  Clock& clock() { return clock_; }
  Pic8259Pair& pic() { return pic_; }
  Dma8237& dma() { return dma_; }
  SoundCard& card() { return card_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Console& console() { return console_; }
  Dos& dos() { return dos_; }

 private:
  void deliver_interrupts();
  void unmodelled(const std::string& what);
  // What the constructor and reset share: the sound card's two lines, and
  // the wiring and power-on self test.
  std::function<bool(uint8_t)> card_dma_request();
  std::function<void()> card_irq();
  void power_on();

  MachineConfig config_;
  Bus bus_;
  Memory memory_;
  Clock clock_;
  Pic8259Pair pic_;
  Dma8237 dma_;
  SoundCard card_;
  Vga vga_;
  Keyboard keyboard_;
  Console console_;
  Dos dos_;
  std::array<pc::interrupt_handler, 256> vectors_{};
  bool interrupts_enabled_ = true;
  bool in_catch_up_ = false;
  // The time of the last full catch-up, and whether something (a port access,
  // the interrupt flag, a vector) has changed since: if neither, nothing can
  // have come due and a catch-up has nothing to do.
  uint64_t caught_up_us_ = 0;
  bool changed_ = true;
  static inline Machine* current_ = nullptr;
  uint64_t boundaries_ = 0;
  BoundaryHook boundary_hook_;
  std::string* stdout_capture_ = nullptr;
  std::string* stderr_capture_ = nullptr;
  int stdout_error_ = 0;
  int stderr_error_ = 0;
  bool stdout_to_stderr_ = false;
  FILE* port_trace_ = nullptr;
  FILE* text_trace_ = nullptr;
  UnmodelledListener unmodelled_listener_;
  std::set<std::string> unmodelled_said_;
};

}  // namespace machine
