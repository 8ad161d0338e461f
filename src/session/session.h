// A run of the program on the emulated PC, as every front end drives it:
// the desktop (a window or headless), the page, the tests, the benchmarks
// and the fuzz targets. The session builds the machine and starts the
// program; a front end gives it the sources, a step at every boundary (a
// window's or a page's picture, keys, a stop) and where screenshots go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/commands.h"
#include "machine/machine.h"
#include "session/exit_status.h"
#include "session/options.h"
#include "session/output_file.h"
#include "session/program_failure.h"
#include "session/recording.h"
#include "session/report.h"
#include "session/spectrum_trace.h"

namespace host {

// Starts the analyser: its main function.
void start_program();

// The program on a machine of its own: the one place that builds a machine
// for a run and starts the program on it.
class ProgramRun {
 public:
  explicit ProgramRun(machine::MachineConfig config = {}) : machine_(std::move(config)) {}
  machine::Machine& machine() { return machine_; }
  // Runs entry (the program, unless a test gives its own) until it ends;
  // its exit status.
  int run(const std::function<void()>& entry = start_program) { return machine_.run(entry); }

 private:
  machine::Machine machine_;
};

// Writes a PNG of the screen as a viewer would see it (the desktop's, with
// libpng); throws OutputError.
using ScreenshotWriter = std::function<void(const std::string& path, const machine::Vga& vga)>;
// Writes Vga::dump()'s bytes; throws OutputError.
void write_screen_dump(const std::string& path, const machine::Vga& vga);

// What a scripted run does at each boundary. At a boundary it first saves
// the screen for the shot:/dump: words that stand next, then takes the next
// word: a key is typed, @N lets this boundary and the next N - 1 pass. Once
// the script is done and `frames` boundaries have passed, the final
// screenshot and dump are written and Esc is typed at every further boundary;
// if the program is still running after ten of them, the run ends with 70.
// Without a screenshot writer, shot: and dump: words are passed over.
class ScriptPlayer {
 public:
  static constexpr uint16_t esc_key = key_esc;
  static constexpr int esc_attempts = 10;
  static constexpr int gave_up_status = exit_internal;

  struct Plan {
    std::vector<ScriptWord> script;
    std::optional<uint64_t> frames;  // unset: the run has no scripted end
    std::string screenshot;          // final PNG (empty: none)
    std::string dump_screen;         // final dump (empty: none)
  };

  ScriptPlayer(Plan plan, ScreenshotWriter screenshot)
      : plan_(std::move(plan)), write_screenshot_(std::move(screenshot)) {}

  // The boundary hook. Throws ProgramExit{70} when the program does not end,
  // OutputError when a screen file cannot be written.
  void boundary(machine::Machine& m);
  // At the end of the run: the final screen files, if the program ended
  // before they were due.
  void finish(machine::Machine& m);
  // More words after the script's (the page's keys).
  void append(const std::vector<ScriptWord>& words);
  // Esc is typed from this boundary on only, when it is later than the
  // plan's frames (a replay types its recording's keys first).
  void type_esc_from(uint64_t boundary) { esc_from_ = boundary; }

  bool script_done() const { return next_ == plan_.script.size(); }
  bool final_files_written() const { return final_written_; }
  int esc_typed() const { return esc_typed_; }

 private:
  void save_screen(const ScriptWord& word, const machine::Vga& vga);
  void write_final_files(machine::Machine& m);

  Plan plan_;
  ScreenshotWriter write_screenshot_;
  size_t next_ = 0;
  uint64_t waiting_ = 0;  // boundaries still to pass for the current @N
  bool final_written_ = false;
  int esc_typed_ = 0;
  uint64_t esc_from_ = 0;
};

// The final text screen's lines that hold text, each followed by "\n", as
// the machine's standard output (nothing in graphics mode).
void print_text_screen(machine::Machine& m);

// The machine settings the options ask for.
machine::MachineConfig machine_config(const Options& options);

// Makes an input's source from its form (make_source's); null with the
// failure set when it cannot. input names the card's input ("line", "CD",
// "microphone").
using SourceFactory = std::function<std::unique_ptr<machine::AudioSource>(
    const std::string& spec, const std::string& input, Failure& failure)>;

class Session {
 public:
  // What a front end gives the session.
  struct Front {
    SourceFactory make_source;
    // Where screenshots go; none: the front end writes no files (the page),
    // and the run has neither traces nor screen files nor a scripted end.
    ScreenshotWriter screenshot;
    // Called at every boundary before the script's word: a picture, keys,
    // a stop (by throwing machine::ProgramExit).
    std::function<void(machine::Machine&)> boundary;
    // The status to stop the run with before its next step (a signal's),
    // or 0 to go on.
    std::function<int()> stop_status;
    // Standard output's reader went away (EPIPE).
    std::function<void()> broken_pipe;
    // Whether a bad source's line is followed by the command line's hint.
    bool usage_hint = true;
    // Completes the file of a recording started with start_recording, once
    // its WAV is written, and says the name it took (none: commit(), under
    // the file's own). Throws OutputError.
    std::function<std::string(OutputFile&)> complete_recording;
  };

  // One of the card's three inputs and its source.
  struct Input {
    const char* option;      // "--line"
    const char* title_name;  // "line"
    const char* name;        // "line", "CD", "microphone"
    std::string spec;
    machine::CardInput input;
    std::unique_ptr<machine::AudioSource> source;
  };

  Session(Options options, Reporter& reporter, Front front);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Everything checked before the first frame (and before a window opens):
  // the folder, the files to write, the sources; then the traces and the
  // machine. 0, or the status of the failure said.
  int prepare();
  machine::Machine& machine() { return run_->machine(); }
  const std::vector<Input>& inputs() const { return inputs_; }
  const Options& options() const { return options_; }
  ScriptPlayer& script() { return *player_; }

  // Runs entry (the program) to its end, then ends the run; the status.
  int run(const std::function<void()>& entry = start_program);
  // The end of the run, however it ends: what went wrong (line, when not
  // empty), the files it was asked to write at its end, the traces made
  // whole, then the banner on standard output. A later failure's status
  // replaces status; a second call changes nothing.
  int end(int status, const std::string& line = "");
  // Whether the run ended because the spectrum trace's reader went away.
  bool spectrum_reader_gone() const { return spectrum_reader_gone_; }

  // Records what the card hears from now on into file (Ctrl+F6, the page's
  // button): the samples alone, since a replay needs a run from its start.
  // False when such a recording is going already. Throws OutputError.
  bool start_recording(std::unique_ptr<OutputFile> file);
  bool recording() const { return bool(taken_); }
  // Ends it: its WAV written whole and its file completed (the front's
  // complete_recording). The file's path; throws OutputError.
  std::string stop_recording();

 private:
  // Throws OutputError when a trace's write has failed.
  void check_traces();
  // The boundary's part of the whole run: its keys, its stop.
  void replay_step(machine::Machine& m);
  // Reads --replay's file; 0 or the status of the failure said.
  int open_replay();
  RecordedSettings recorded_settings() const;

  Options options_;
  Reporter& reporter_;
  Front front_;
  std::vector<Input> inputs_;
  // The spectrum trace holds its stream's buffer: it outlives the file.
  std::optional<SpectrumTrace> spectrum_trace_;
  std::optional<OutputFile> port_trace_, text_trace_, spectrum_file_;
  std::unique_ptr<ScriptPlayer> player_;
  std::unique_ptr<ProgramRun> run_;
  // --replay's recording (null: none, or one without the replay's record),
  // --record's, and the one started during the run.
  std::unique_ptr<Replay> replay_;
  std::unique_ptr<Recorder> recorder_;
  std::optional<OutputFile> record_file_;
  RecordedSettings settings_at_start_;
  std::unique_ptr<Recorder> taken_;
  std::unique_ptr<OutputFile> taken_file_;
  // What the inputs' taps record into: --record's and the run's own.
  Recorder* recording_slots_[2] = {};
  std::vector<std::unique_ptr<TappedSource>> taps_;
  std::vector<std::unique_ptr<machine::AudioSource>> replay_sources_;
  bool departure_said_ = false, spent_said_ = false, final_files_noted_ = false;
  bool ended_ = false;
  bool broken_pipe_ = false;  // a trace on standard output lost its reader
  bool spectrum_reader_gone_ = false;
};

// After the program's own failure texts: the line of the folder it ran in
// and what to do about it, when status is one of its start-up failures.
void say_program_failure(Reporter& reporter, int status, const Options& options,
                         FailureReader reader = FailureReader::desktop);

}  // namespace host
