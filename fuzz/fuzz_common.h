// What the fuzz targets share: a private run folder and a run of the program
// on a fresh machine that stops when the frame loop is reached.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "machine/machine.h"
#include "session/session.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace fuzz {

inline const std::filesystem::path& run_dir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("tarvek-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

inline void write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream out(run_dir() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A valid record for port 0x220, IRQ 5, DMA 1, time constant 211, English.
inline void write_good_config() {
  ConfigRecord record{};
  record.dma_channel = 1;
  record.sb_base_port = 0x220;
  record.time_constant = 211;
  record.irq_number = 5;
  record.check_word = config_check_word(record);
  uint8_t bytes[config_record_bytes];
  config_record_encode(record, bytes);
  write_file("CONFIG.TVK", bytes, sizeof bytes);
}

constexpr int reached_frame_loop = -1;

// Runs the program on run's machine; hook(machine, boundary) may type keys;
// the run stops (status reached_frame_loop) after max_boundaries boundaries.
// What the program writes on standard error lands in err when given.
inline int run_program_on(host::ProgramRun& run, uint64_t max_boundaries,
                          const std::function<void(machine::Machine&, uint64_t)>& hook = {},
                          std::string* err_out = nullptr) {
  machine::Machine& m = run.machine();
  std::string out, err;
  m.capture_output(&out, err_out ? err_out : &err);
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (mm.boundaries() >= max_boundaries) throw machine::ProgramExit{reached_frame_loop};
    if (hook) hook(mm, mm.boundaries());
  });
  const int status = run.run();
  m.set_boundary_hook(nullptr);
  m.capture_output(nullptr, nullptr);
  return status;
}

inline machine::MachineConfig machine_config() {
  machine::MachineConfig config;
  config.directory = run_dir();
  return config;
}

// The same on a new machine.
inline int run_program(uint64_t max_boundaries,
                       const std::function<void(machine::Machine&, uint64_t)>& hook = {},
                       std::string* err_out = nullptr) {
  host::ProgramRun run(machine_config());
  return run_program_on(run, max_boundaries, hook, err_out);
}

// The same on one machine kept for the whole process and reset before each
// run, so that every run starts as on a new machine without the cost of
// building one (its memory's pages above all).
inline int run_program_on_reset_machine(
    uint64_t max_boundaries, const std::function<void(machine::Machine&, uint64_t)>& hook = {},
    std::string* err_out = nullptr) {
  static host::ProgramRun run(machine_config());
  run.machine().reset();
  return run_program_on(run, max_boundaries, hook, err_out);
}

}  // namespace fuzz
