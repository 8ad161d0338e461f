// The program's test fixture: whole runs of tarvek_main on an emulated PC
// with a virtual clock, a private directory holding the files the test gives
// (CONFIG.TVK, help pages), the card settings, the three inputs' sources and a
// key script, with standard output, standard error and the port and text
// traces captured. The machine stays alive after the run for inspection.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/commands.h"
#include "display/video.h"
#include "machine/audio_source.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "session/session.h"
#include "startup/config.h"
#include "startup/startup.h"
#include "support/test_files.h"

namespace tvk_test {

// ---- CONFIG.TVK --------------------------------------------------------------

// The fields of a configuration record. The check word is computed unless the
// test names one.
struct ConfigFields {
  uint16_t free_word = 0;
  uint16_t dma_channel = 1;
  uint16_t sb_base_port = 0x220;
  uint16_t time_constant = 211;
  uint16_t language_italian = 0;
  uint16_t irq_number = 5;
  std::array<uint8_t, 12> unused{};
  std::optional<uint16_t> check_word;
};

inline ConfigRecord record_of(const ConfigFields& f) {
  ConfigRecord r{};
  r.free_word = f.free_word;
  r.dma_channel = f.dma_channel;
  r.sb_base_port = f.sb_base_port;
  r.time_constant = f.time_constant;
  r.language_italian = f.language_italian;
  r.irq_number = f.irq_number;
  for (size_t i = 0; i < f.unused.size(); ++i) r.unused[i] = f.unused[i];
  r.check_word = f.check_word.value_or(config_check_word(r));
  return r;
}

inline uint16_t check_word_of(const ConfigFields& f) { return config_check_word(record_of(f)); }

// The 26 bytes of the record, through the program's own encoder (whose byte
// layout StartUp.TheRecordIsThirteenLittleEndianWords pins down).
inline std::string config_bytes(const ConfigFields& f) {
  uint8_t bytes[config_record_bytes];
  config_record_encode(record_of(f), bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// ---- Inputs ----------------------------------------------------------------

// A sine of hz at amplitude (0..1), at whatever rate the card samples.
class ToneSource : public machine::AudioSource {
 public:
  explicit ToneSource(double hz, double amplitude = 0.5) : hz_(hz), amplitude_(amplitude) {}
  void set_rate(double rate_hz) override { rate_hz_ = rate_hz; }
  float next() override {
    const double x =
        amplitude_ * std::sin(2.0 * 3.14159265358979323846 * hz_ * double(n_) / rate_hz_);
    ++n_;
    return float(x);
  }

 private:
  double hz_, amplitude_;
  double rate_hz_ = 22222.0;
  uint64_t n_ = 0;
};

// ---- Traces --------------------------------------------------------------------

// A FILE* the machine writes a trace into, read back as lines.
class MemoryTrace {
 public:
  MemoryTrace() { file_ = open_memstream(&buffer_, &size_); }
  ~MemoryTrace() {
    if (file_) std::fclose(file_);
    std::free(buffer_);
  }
  MemoryTrace(const MemoryTrace&) = delete;
  MemoryTrace& operator=(const MemoryTrace&) = delete;

  FILE* file() { return file_; }
  void clear() {
    std::fflush(file_);
    skip_ = size_;
  }
  std::vector<std::string> lines() {
    std::fflush(file_);
    std::vector<std::string> out;
    std::istringstream in(buffer_ ? std::string(buffer_ + skip_, size_ - skip_) : std::string());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t skip_ = 0;
};

// One line of the port trace: "FRAME in|out PORT VALUE".
struct PortAccess {
  uint64_t frame = 0;
  bool out = false;
  uint16_t port = 0;
  uint8_t value = 0;
  bool operator==(const PortAccess&) const = default;
};

inline std::vector<PortAccess> parse_port_trace(const std::vector<std::string>& lines) {
  std::vector<PortAccess> accesses;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    PortAccess a;
    std::string dir;
    unsigned port = 0, value = 0;
    in >> a.frame >> dir >> std::hex >> port >> value;
    a.out = dir == "out";
    a.port = uint16_t(port);
    a.value = uint8_t(value);
    accesses.push_back(a);
  }
  return accesses;
}

// Port accesses written as "out 0226 01" / "in 022e", the frame left out:
// writes show their value, reads only their port (a read's value is the
// device's business).
inline std::string port_access_text(const PortAccess& a) {
  char text[24];
  if (a.out) {
    std::snprintf(text, sizeof text, "out %04x %02x", a.port, a.value);
  } else {
    std::snprintf(text, sizeof text, "in %04x", a.port);
  }
  return text;
}

// The characters a text trace ("FRAME COL ROW ATTR CHAR") leaves in the
// cells column .. column + length - 1 of a row: later draws over earlier
// ones, a blank where nothing was drawn.
inline std::string text_in_trace(const std::vector<std::string>& lines, int column, int row,
                                 size_t length) {
  std::string text(length, ' ');
  for (const std::string& line : lines) {
    std::istringstream in(line);
    uint64_t frame = 0;
    int c = 0, r = 0;
    unsigned attr = 0, ch = 0;
    in >> frame >> c >> r >> std::hex >> attr >> ch;
    if (r == row && c >= column && c < column + int(length)) text[size_t(c - column)] = char(ch);
  }
  return text;
}

// The colour attributes of the same cells (0 where nothing was drawn).
inline std::vector<unsigned> attributes_in_trace(const std::vector<std::string>& lines, int column,
                                                 int row, size_t length) {
  std::vector<unsigned> attrs(length, 0);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    uint64_t frame = 0;
    int c = 0, r = 0;
    unsigned attr = 0, ch = 0;
    in >> frame >> c >> r >> std::hex >> attr >> ch;
    if (r == row && c >= column && c < column + int(length)) attrs[size_t(c - column)] = attr;
  }
  return attrs;
}

// ---- One machine for calling the program's functions directly -------------------

// A machine with the program's globals at their load-time values and both
// traces recorded. graphics() builds the analyser's graphics screen (mode
// 0x12, the 80 x 50 console window) with console text through the video BIOS.
class MachineRig {
 public:
  explicit MachineRig(machine::MachineConfig config = {}) : machine_(std::move(config)) {
    program_reset();
    machine_.trace_ports(port_trace_.file());
    machine_.trace_text(text_trace_.file());
  }
  ~MachineRig() {
    machine_.trace_ports(nullptr);
    machine_.trace_text(nullptr);
  }

  void graphics() {
    pc::set_directvideo(0);
    enter_graphics_screen();
  }
  // Runs code that may end the program; its exit status, or 0.
  int run(const std::function<void()>& code) { return machine_.run(code); }

  machine::Machine& machine() { return machine_; }
  std::vector<PortAccess> ports() { return parse_port_trace(port_trace_.lines()); }
  std::vector<std::string> port_texts() {
    std::vector<std::string> texts;
    for (const PortAccess& a : ports()) texts.push_back(port_access_text(a));
    return texts;
  }
  // Forgets what both traces hold so far.
  void clear_traces() {
    port_trace_.clear();
    text_trace_.clear();
  }
  std::string text_at(int column, int row, size_t length) {
    return text_in_trace(text_trace_.lines(), column, row, length);
  }
  std::vector<unsigned> attributes_at(int column, int row, size_t length) {
    return attributes_in_trace(text_trace_.lines(), column, row, length);
  }
  size_t characters_drawn() { return text_trace_.lines().size(); }

 private:
  machine::Machine machine_;
  MemoryTrace port_trace_, text_trace_;
};

// ---- Runs --------------------------------------------------------------------

constexpr int reached_boundary_limit = -1;
using ::key_esc;

struct RunSpec {
  // CONFIG.TVK's bytes; none: the file does not exist.
  std::optional<std::string> config = config_bytes(ConfigFields{});
  // Further files of the program's directory, by name (help pages).
  std::map<std::string, std::string> files;
  machine::SoundCardConfig card;
  unsigned conventional_kb = 640;
  uint64_t frame_us = 20000;
  machine::AudioSource* line = nullptr;
  machine::AudioSource* cd = nullptr;
  machine::AudioSource* microphone = nullptr;
  // Keys typed at given boundaries: (boundary number, key word).
  std::vector<std::pair<uint64_t, uint16_t>> keys;
  // Called at every boundary with the number of boundaries passed so far.
  std::function<void(machine::Machine&, uint64_t)> on_boundary;
  // Called once on the ready machine, before the program starts.
  std::function<void(machine::Machine&)> before_start;
  // After this many boundaries the run is stopped: by throwing (the run's
  // status is reached_boundary_limit) or, with stop_with_esc, by typing Esc
  // at every further boundary (at most ten, then the run is stopped anyway).
  uint64_t boundary_limit = 3;
  bool stop_with_esc = false;
};

using test_support::TempDir;

class ProgramRun {
 public:
  explicit ProgramRun(const RunSpec& spec) {
    if (spec.config) test_support::write_file(dir_ / "CONFIG.TVK", *spec.config);
    for (const auto& [name, bytes] : spec.files) test_support::write_file(dir_ / name, bytes);

    machine::MachineConfig config;
    config.card = spec.card;
    config.conventional_kb = spec.conventional_kb;
    config.clock = machine::Clock::Mode::virtual_time;
    config.frame_us = spec.frame_us;
    config.directory = dir_.path();
    run_ = std::make_unique<host::ProgramRun>(config);
    machine::Machine& machine = run_->machine();
    machine.card().set_source(machine::CardInput::line, spec.line);
    machine.card().set_source(machine::CardInput::cd, spec.cd);
    machine.card().set_source(machine::CardInput::microphone, spec.microphone);
    machine.capture_output(&out_, &err_);
    machine.trace_ports(port_trace_.file());
    machine.trace_text(text_trace_.file());

    machine.set_boundary_hook([&spec](machine::Machine& m) {
      const uint64_t passed = m.boundaries();
      if (passed >= spec.boundary_limit) {
        if (!spec.stop_with_esc || passed >= spec.boundary_limit + 10) {
          throw machine::ProgramExit{reached_boundary_limit};
        }
        m.keyboard().push(key_esc);
        return;
      }
      for (const auto& [at, key] : spec.keys)
        if (at == passed) m.keyboard().push(key);
      if (spec.on_boundary) spec.on_boundary(m, passed);
    });
    if (spec.before_start) spec.before_start(machine);
    status_ = run_->run();
    machine.set_boundary_hook(nullptr);
    machine.trace_ports(nullptr);
    machine.trace_text(nullptr);
  }

  int status() const { return status_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  machine::Machine& machine() { return run_->machine(); }
  const std::filesystem::path& directory() const { return dir_.path(); }

  std::vector<std::string> port_lines() { return port_trace_.lines(); }
  std::vector<PortAccess> ports() { return parse_port_trace(port_trace_.lines()); }
  // "FRAME COL ROW ATTR CHAR" per character the video BIOS drew.
  std::vector<std::string> text_lines() { return text_trace_.lines(); }

  // The characters drawn at one row from a column on (later draws win).
  std::string text_at(int column, int row, size_t length) {
    return text_in_trace(text_lines(), column, row, length);
  }

 private:
  TempDir dir_;
  std::string out_, err_;
  MemoryTrace port_trace_, text_trace_;
  std::unique_ptr<host::ProgramRun> run_;
  int status_ = 0;
};

}  // namespace tvk_test
