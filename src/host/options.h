// The command line of tarvek and the key scripts of --keys: pure parsers, no
// I/O, so that every option and every script word can be tested (and fuzzed)
// on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "machine/soundcard.h"

namespace host {

constexpr const char* version_text = "tarvek 1.22";

// One word of a key script.
struct ScriptWord {
  enum class Kind { key, wait, shot, dump };
  // A key the BIOS does not report (F11, F12): its boundary passes.
  static constexpr uint16_t no_key = 0;

  Kind kind = Kind::key;
  uint16_t key_word = no_key;  // key: the BIOS key word typed
  uint64_t boundaries = 0;     // wait: boundaries that pass without a key (>= 1)
  std::string file;            // shot, dump: where the screen goes

  bool operator==(const ScriptWord&) const = default;
};

struct KeyScript {
  std::vector<ScriptWord> words;
  std::string error;  // empty when the script is good
  bool ok() const { return error.empty(); }
};

// Words separated by blanks (spaces, tabs, line ends): a key name ("Esc",
// "F1", "Alt+Z", "z", "+", "KP+"), "@N" (N >= 1 boundaries pass), "shot:FILE"
// (a PNG of the screen), "dump:FILE" (the raw screen dump). The first bad
// word makes the whole script bad, with a one-line reason.
KeyScript parse_key_script(const std::string& text);

struct Options {
  // Inputs, in make_source's form.
  std::string line = "capture";
  std::string cd = "demo";
  std::string mic = "capture";

  // The machine.
  machine::SoundCardConfig card;  // port, IRQ, DMA and the DSP's reset answer
  unsigned memory_kb = 640;
  std::optional<machine::Clock::Mode> clock;  // unset: virtual headless, real in a window
  std::string directory = ".";

  // The window.
  int scale = 2;
  int fps = 60;

  // Headless runs and tests.
  bool headless = false;
  uint64_t frame_us = 20000;
  std::vector<ScriptWord> keys;
  std::optional<uint64_t> frames;  // unset: 100 headless, no end in a window
  std::string screenshot;
  std::string dump_screen;
  std::string trace_ports;
  std::string trace_text;

  // Things to print instead of a run.
  bool list_devices = false;
  bool help = false;
  bool version = false;

  machine::Clock::Mode clock_mode() const {
    if (clock) return *clock;
    return headless ? machine::Clock::Mode::virtual_time : machine::Clock::Mode::real;
  }
};

constexpr uint64_t default_headless_frames = 100;

struct ParsedOptions {
  Options options;
  std::string error;  // one line naming what is wrong; empty when good
  bool ok() const { return error.empty(); }
};

// args are the words after the program name. Options take their value as the
// next word or after "=" (--fps=30); a later option overrides an earlier one.
ParsedOptions parse_options(const std::vector<std::string>& args);
ParsedOptions parse_options(int argc, const char* const* argv);

// The --help text: every option with its default.
std::string usage_text();

}  // namespace host
