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
  // Which of them the command line or the settings file named: a headless
  // run reports a missing capture device only for those (or --verbose).
  bool line_named = false, cd_named = false, mic_named = false;

  // The machine.
  machine::SoundCardConfig card;  // port, IRQ, DMA and the DSP's reset answer
  unsigned memory_kb = 640;
  std::optional<machine::Clock::Mode> clock;  // unset: virtual headless, real in a window
  std::string directory;                      // empty: looked up (see program_folder.h)
  // How long a capture device may deliver nothing before it is reported.
  int capture_stall_seconds = 5;
  // How long the run waits for the sound server to open or let go of one.
  int capture_wait_ms = 1000;
  // How long --list-devices waits for the sound server to answer.
  int list_wait_ms = 2000;

  // The window.
  int scale = 0;  // 0: the largest whole scale that fits the desktop
  int fps = 60;
  bool integer_scale = false;  // the picture in whole multiples of its size only
  bool fullscreen = false;
  // The main keyboard's + - = type the keypad's + and - (for keyboards
  // without a keypad, whose + and - the program itself ignores);
  // --exact-keys leaves them as they are.
  bool keypad_keys = true;
  bool message_box = false;  // the host's failure lines in a message box too

  // Another settings file than the user's tarvek.conf (empty: that one).
  std::string config_file;

  // Headless runs and tests.
  bool headless = false;
  uint64_t frame_us = 20000;
  std::vector<ScriptWord> keys;
  std::optional<uint64_t> frames;  // unset: 100 headless, no end in a window
  std::string screenshot;
  std::string dump_screen;
  std::string trace_ports;
  std::string trace_text;
  // A line per frame of the spectrum as the screen shows it ("-": standard
  // output), as JSON or as CSV.
  std::string trace_spectrum;
  bool trace_spectrum_csv = false;
  // A recording of the run to write (session/recording.h), and one to
  // replay instead of the inputs' sources.
  std::string record;
  std::string replay;
  bool verbose = false;  // also report the devices of inputs not named

  // Things to print instead of a run.
  bool list_devices = false;
  bool help = false;
  bool version = false;

  // Whether an input named on the command line or in the settings file
  // hears a live device.
  bool live_input_named() const;
  // A headless run of a live input that names no --frames: a measuring
  // tool, which keeps the device's time (the real clock, frames at --fps)
  // and goes on until a signal.
  // A replay's inputs are the recording's.
  bool open_live_run() const { return headless && !frames && replay.empty() && live_input_named(); }

  machine::Clock::Mode clock_mode() const {
    if (clock) return *clock;
    return headless && !open_live_run() ? machine::Clock::Mode::virtual_time
                                        : machine::Clock::Mode::real;
  }

  // Where the spectrum trace goes: "-" is standard output.
  std::string spectrum_trace_path() const {
    return trace_spectrum == "-" ? "/dev/stdout" : trace_spectrum;
  }
};

constexpr uint64_t default_headless_frames = 100;

struct ParsedOptions {
  Options options;
  std::string error;  // one line naming what is wrong; empty when good
  bool ok() const { return error.empty(); }
};

// args are the words after the program name. Options take their value as the
// next word or after "=" (--fps=30); a later option overrides an earlier one;
// "--" ends the options (tarvek takes no other arguments). -h and -V are
// --help and --version. Parsing starts from start (the settings file's).
ParsedOptions parse_options(const std::vector<std::string>& args, const Options& start = {});
ParsedOptions parse_options(int argc, const char* const* argv, const Options& start = {});

// A settings file: one long option a line, without its "--" ("scale = 3",
// "line = capture:NAME", "headless"); blank lines and lines whose first
// non-blank character is "#" are skipped. The values take the command line's
// forms and checks. The first fault makes the whole file bad, with one line
// "FILE:LINE: reason". Options that ask for something other than a run
// (help, version, list-devices, config) are refused.
ParsedOptions parse_settings(const std::string& text, const std::string& file_name,
                             const Options& start = {});

// The settings file written into a new user's folder: every setting a user
// may want, with its default, each line commented out.
std::string settings_template();

// The --help text: the options a user needs first, then those for headless
// runs, testing and tracing, then the keys and where the program's folder is.
std::string usage_text();

// The second line of a usage error.
constexpr const char* usage_hint = "Try 'tarvek --help'.";

}  // namespace host
