// Runs the program on a machine: the key script, the frame count, the final
// screen files and the Esc keys that end a scripted run, and the whole run as
// the command line asks for it (headless or in a window).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/exit_status.h"
#include "session/options.h"

namespace host {

// What a scripted run does at each boundary. At a boundary it first saves
// the screen for the shot:/dump: words that stand next, then takes the next
// word: a key is typed, @N lets this boundary and the next N - 1 pass. Once
// the script is done and `frames` boundaries have passed, the final
// screenshot and dump are written and Esc is typed at every further boundary;
// if the program is still running after ten of them, the run ends with 70.
class ScriptRunner {
 public:
  static constexpr uint16_t esc_key = 0x011B;
  static constexpr int esc_attempts = 10;
  static constexpr int gave_up_status = exit_internal;

  struct Plan {
    std::vector<ScriptWord> script;
    std::optional<uint64_t> frames;  // unset: the run has no scripted end
    std::string screenshot;          // final PNG (empty: none)
    std::string dump_screen;         // final dump (empty: none)
  };

  explicit ScriptRunner(Plan plan) : plan_(std::move(plan)) {}

  // The boundary hook. Throws ProgramExit{70} when the program does not end,
  // std::runtime_error when a screen file cannot be written.
  void boundary(machine::Machine& m);
  // At the end of the run: the final screen files, if the program ended
  // before they were due.
  void finish(machine::Machine& m);

  bool script_done() const { return next_ == plan_.script.size(); }
  bool final_files_written() const { return final_written_; }
  int esc_typed() const { return esc_typed_; }

 private:
  void write_final_files(machine::Machine& m);

  Plan plan_;
  size_t next_ = 0;
  uint64_t waiting_ = 0;  // boundaries still to pass for the current @N
  bool final_written_ = false;
  int esc_typed_ = 0;
};

// The final text screen's lines that hold text, each followed by "\n", as
// the machine's standard output (nothing in graphics mode).
void print_text_screen(machine::Machine& m);

// The machine settings the options ask for.
machine::MachineConfig machine_config(const Options& options);

// One input as the window's title names it: the source as given, and
// whether it is a capture device that is down.
struct TitleInput {
  const char* name;  // "line", "cd", "mic"
  std::string source;
  bool device_down = false;
};
// "Tarvek — line: capture (no device) · cd: demo · mic: capture".
std::string window_title(const std::vector<TitleInput>& inputs);

// A whole run as main does it: sources, traces, the window or none, the
// script; entry is the program. Returns the exit status (the program's, or
// the host's own 64, 66, 69, 70) after saying on standard error what failed.
int run(const Options& options, const std::function<void()>& entry);

// Also hands each line that run says on standard error to listener (for a
// message box); an empty function stops that.
void set_said_listener(std::function<void(const std::string& line)> listener);

}  // namespace host
