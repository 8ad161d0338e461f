/*
 * Takes one run from its options to its exit status. prepare() checks the folder and the outputs,
 * opens the replay or the inputs, then the traces and the recorder, and connects them to the
 * machine it makes; run() needs that machine. At each boundary run()'s hook plays the replay's
 * step, the host's work and the key script, and a ProgramExit thrown there ends the run. end()
 * then writes and commits the files. The input taps read two recorder slots: the first for
 * --record, the second for a recording started while the program runs.
 */
#include "session/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "session/program_failure.h"
#include "session/program_folder.h"
#include "startup/startup.h"

namespace host {

namespace {

// Why the program's folder cannot be used, or empty.
std::string folder_problem(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no such directory";
    return std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  return {};
}

// Every file the run is asked to write, with the option that names it.
std::vector<std::pair<std::string, std::string>> output_files(const Options& options) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [option, path] :
       {std::pair<const char*, const std::string&>{"--screenshot", options.screenshot},
        {"--dump-screen", options.dump_screen},
        {"--trace-ports", options.trace_ports},
        {"--trace-text", options.trace_text},
        {"--record", options.record}}) {
    if (!path.empty()) files.emplace_back(option, path);
  }
  if (!options.trace_spectrum.empty())
    files.emplace_back("--trace-spectrum", options.spectrum_trace_path());
  // Files that a key script saves count as outputs too, so a path that cannot be written is found
  // before the run.
  for (const ScriptWord& word : options.keys) {
    if (word.kind == ScriptWord::Kind::shot || word.kind == ScriptWord::Kind::dump)
      files.emplace_back("--keys", word.file);
  }
  return files;
}

// Two options that name one file: the first's bytes would be lost under the
// second's. A character device (a terminal, /dev/null) takes both.
std::string shared_output(const std::vector<std::pair<std::string, std::string>>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      const auto& [first, first_path] = files[i];
      const auto& [second, second_path] = files[j];
      if (first == "--keys" && second == "--keys") continue;  // a script may write a file again
      // same_file() decides, not the spelling of the paths.
      if (!same_file(first_path, second_path) || is_character_device(first_path)) continue;
      return first + " and " + second + " both name " + second_path +
             ": give each output a file of its own";
    }
  }
  return {};
}

bool screen_word(const ScriptWord& word) {
  return word.kind == ScriptWord::Kind::shot || word.kind == ScriptWord::Kind::dump;
}

}  // namespace

void start_program() { tarvek_main(); }

void write_screen_dump(const std::string& path, const machine::Vga& vga) {
  std::vector<uint8_t> bytes = vga.dump();
  write_output_file(path, bytes.data(), bytes.size());
}

void ScriptPlayer::save_screen(const ScriptWord& word, const machine::Vga& vga) {
  // Without a screenshot writer no files are written at all, so the dumps are left out as well.
  if (!write_screenshot_) return;
  if (word.kind == ScriptWord::Kind::shot) {
    write_screenshot_(word.file, vga);
  } else {
    write_screen_dump(word.file, vga);
  }
}

// Plays at most one key or wait of the script per boundary; the screen words in front of it are
// all done at the same boundary. Once the script is used up, the frame limit applies: the final
// files are written, then one Esc is typed per boundary until the program ends.
void ScriptPlayer::boundary(machine::Machine& m) {
  if (waiting_ > 0) {
    --waiting_;
    return;
  }
  const auto& script = plan_.script;
  while (next_ < script.size() && screen_word(script[next_])) save_screen(script[next_++], m.vga());
  if (next_ < script.size()) {
    const ScriptWord& word = script[next_++];
    if (word.kind == ScriptWord::Kind::key) {
      // A word without a key still uses up its boundary.
      if (word.key_word != ScriptWord::no_key) m.keyboard().push(word.key_word);
    } else {
      // The boundary that reads the wait counts as its first. A wait of 3 read at boundary 10
      // leaves 2, boundaries 11 and 12 use them up, and the next word is played at 13.
      waiting_ = word.boundaries - 1;
    }
    return;
  }

  if (!plan_.frames || m.boundaries() < *plan_.frames) return;
  if (!final_written_) write_final_files(m);
  // In a replay this lies past the recorded boundaries, so the final files may be written long
  // before the first Esc.
  if (m.boundaries() < esc_from_) return;
  if (esc_typed_ >= esc_attempts) {
    m.write_stderr(tarvek_line("the program did not end after " + std::to_string(esc_attempts) +
                               " Esc keys; giving up\n"));
    throw machine::ProgramExit{gave_up_status};
  }
  m.keyboard().push(esc_key);
  ++esc_typed_;
}

void ScriptPlayer::finish(machine::Machine& m) {
  // The program may end before its frame limit, or have none; the final files then show its last
  // screen.
  if (!final_written_) write_final_files(m);
}

void ScriptPlayer::append(const std::vector<ScriptWord>& words) {
  // The place in the script is an index, so it stays right when the vector grows, and words added
  // after the script has run out are still played.
  plan_.script.insert(plan_.script.end(), words.begin(), words.end());
}

void ScriptPlayer::write_final_files(machine::Machine& m) {
  // Set before the writes, so that finish() does not try again after one that threw.
  final_written_ = true;
  if (!write_screenshot_) return;
  if (!plan_.screenshot.empty()) write_screenshot_(plan_.screenshot, m.vga());
  if (!plan_.dump_screen.empty()) write_screen_dump(plan_.dump_screen, m.vga());
}

void print_text_screen(machine::Machine& m) {
  for (const std::string& line : m.vga().text_lines()) {
    if (!line.empty()) m.write_stdout(line + "\n");
  }
}

machine::MachineConfig machine_config(const Options& options) {
  machine::MachineConfig config;
  config.card = options.card;
  config.conventional_kb = options.memory_kb;
  config.clock = options.clock_mode();
  config.frame_us = options.frame_us;
  config.directory = options.directory;
  return config;
}

Session::Session(Options options, Reporter& reporter, Front front)
    : options_(std::move(options)), reporter_(reporter), front_(std::move(front)) {}

// Returns 0 when the run can start, otherwise the exit status, with the reason already said unless
// the host asked for the stop.
int Session::prepare() {
  // A host that gives no screenshot writer gets no output files: the path checks, the traces,
  // --record and the frame limit all depend on this.
  const bool files = bool(front_.screenshot);
  if (const std::string problem = folder_problem(options_.directory); !problem.empty()) {
    reporter_.say(tarvek_line("--dir " + options_.directory + ": " + problem));
    return exit_no_input;
  }
  if (files) {
    if (const std::string shared = shared_output(output_files(options_)); !shared.empty()) {
      reporter_.say(tarvek_line(shared));
      return exit_usage;
    }
    for (const auto& [option, path] : output_files(options_)) {
      if (const std::string problem = output_path_problem(path); !problem.empty()) {
        reporter_.say(tarvek_line(option + ": cannot write " + path + ": " + problem));
        return exit_cannot_write;
      }
    }
  }

  // Comes before the inputs and the machine are set up, because a replay replaces the card, memory
  // and frame settings, and a WAV without a replay record replaces the three input specs.
  if (!options_.replay.empty())
    if (const int status = open_replay()) return status;
  // Read before the program starts, so that changes it makes to CONFIG.TVK stay out of the
  // recording.
  if (!options_.record.empty()) settings_at_start_ = recorded_settings();

  inputs_.clear();
  inputs_.push_back({"--line", "line", "line", options_.line, machine::CardInput::line, nullptr});
  inputs_.push_back({"--cd", "cd", "CD", options_.cd, machine::CardInput::cd, nullptr});
  inputs_.push_back(
      {"--mic", "mic", "microphone", options_.mic, machine::CardInput::microphone, nullptr});
  for (Input& in : inputs_) {
    // A status of 0 means that the maker gave none; exit_internal then stands in for it below.
    Failure failure{0, ""};
    if (replay_) {
      in.spec = "replay";
      replay_sources_.push_back(replay_->source());
      continue;
    }
    in.source = front_.make_source(in.spec, in.name, failure);
    // Asked before the source is looked at, so that a stop during the opening ends with its own
    // status and not as a bad source.
    if (front_.stop_status)
      if (const int status = front_.stop_status()) return status;
    if (!in.source) {
      reporter_.say(failure.text.empty() ? tarvek_line(std::string(in.option) + ": bad source")
                                         : failure.text);
      if (failure.status == exit_usage && front_.usage_hint) reporter_.say(usage_hint);
      return failure.status ? failure.status : exit_internal;
    }
  }

  // Traces go to temporary files that take their names when the run is over,
  // every line complete.
  if (files) {
    try {
      if (!options_.trace_ports.empty()) port_trace_.emplace(options_.trace_ports);
      if (!options_.trace_text.empty()) text_trace_.emplace(options_.trace_text);
      if (!options_.trace_spectrum.empty()) {
        spectrum_file_.emplace(options_.spectrum_trace_path());
        spectrum_trace_.emplace(spectrum_file_->stream(), options_.trace_spectrum_csv
                                                              ? SpectrumTrace::Format::csv
                                                              : SpectrumTrace::Format::json);
      }
      if (!options_.record.empty()) {
        record_file_.emplace(options_.record);
        // There is no card yet to ask for its rate. The 0 is replaced through rate() below, once
        // the machine is made and before it runs.
        recorder_ = std::make_unique<Recorder>(true, 0.0);
        recording_slots_[0] = recorder_.get();
      }
    } catch (const OutputError& e) {
      return reporter_.fail(e.failure());
    }
  }

  ScriptPlayer::Plan plan;
  plan.script = options_.keys;
  if (files) {
    plan.frames = options_.frames;
    if (!plan.frames && options_.headless && !options_.open_live_run())
      plan.frames = default_headless_frames;
    // A replay writes its screen files where its recording did and ends
    // where it did; should it depart from it, Esc is typed once the
    // recorded boundaries are past.
    if (replay_ && !options_.frames)
      plan.frames = replay_->final_files_boundary().value_or(replay_->boundaries() + 1);
    plan.screenshot = options_.screenshot;
    plan.dump_screen = options_.dump_screen;
  }
  player_ = std::make_unique<ScriptPlayer>(std::move(plan), front_.screenshot);
  // If a recording of 500 boundaries wrote its final files at 300, the replay writes them at 300
  // too, but types no Esc before 501.
  if (replay_ && !options_.frames) player_->type_esc_from(replay_->boundaries() + 1);

  machine::MachineConfig config = machine_config(options_);
  if (replay_) config.clock = machine::Clock::Mode::replay;
  run_ = std::make_unique<ProgramRun>(std::move(config));
  machine::Machine& m = run_->machine();
  // Every input is tapped, so that a recording can start at any time.
  taps_.clear();
  // replay_sources_ was filled in the order of inputs_, so one index serves both.
  for (size_t i = 0; i < inputs_.size(); ++i) {
    machine::AudioSource* source = replay_ ? replay_sources_[i].get() : inputs_[i].source.get();
    taps_.push_back(std::make_unique<TappedSource>(source, recording_slots_, 2));
    m.card().set_source(inputs_[i].input, taps_.back().get());
  }
  // This tape and the recorder's do not displace each other, as open_replay() refuses --record
  // beside a replay.
  if (replay_) m.clock().set_tape(replay_.get());
  if (recorder_) {
    recorder_->rate(m.card().rate_hz());
    m.clock().set_tape(recorder_.get());
    // Listening at the keyboard records the pushed words whether the script or the host sent them.
    m.keyboard().set_push_listener([this](uint16_t word) { recorder_->key(word); });
  }
  m.trace_ports(port_trace_ ? port_trace_->stream() : nullptr);
  m.trace_text(text_trace_ ? text_trace_->stream() : nullptr);
  if (options_.verbose)
    m.set_unmodelled_listener(
        [this](const std::string& what) { reporter_.say(tarvek_line("not modelled: " + what)); });
  // Standard output that takes a file holds that file alone.
  if (files) {
    for (const auto& [option, path] : output_files(options_))
      if (leads_to_standard_output(path)) m.send_stdout_to_stderr(true);
  }
  return 0;
}

int Session::run(const std::function<void()>& entry) {
  machine::Machine& m = machine();
  // The order of the steps matters. The recording's keys go in before the host's step, whose own
  // keys are undone in a replay, and the script player comes after that, so that its Esc is kept.
  m.set_boundary_hook([this](machine::Machine& mm) {
    try {
      if (replay_) replay_step(mm);
      if (front_.stop_status)
        if (const int status = front_.stop_status()) throw machine::ProgramExit{status};
      if (front_.boundary) {
        // In a replay only the recording's keys reach the program: what a
        // window's keyboard types meanwhile is let go.
        const std::optional<machine::Keyboard> before =
            replay_ ? std::optional<machine::Keyboard>(mm.keyboard()) : std::nullopt;
        front_.boundary(mm);
        if (before) mm.keyboard() = *before;
      }
      player_->boundary(mm);
      // Noted once, at the boundary where the player wrote the files, so that a replay can write
      // them at the same one.
      if (recorder_ && player_->final_files_written() && !final_files_noted_) {
        recorder_->final_files(mm.boundaries());
        final_files_noted_ = true;
      }
      if (spectrum_trace_) spectrum_trace_->boundary(mm);
      check_traces();
    } catch (const machine::ProgramExit& e) {
      // Its replay stops at the same boundary.
      if (recorder_) recorder_->stopped(mm.boundaries(), e.status);
      throw;
    }
    // Comes last, so that the keys and clock readings of the steps above fall into this boundary's
    // record. A boundary that throws does not get here.
    for (Recorder* recorder : recording_slots_)
      if (recorder) recorder->boundary();
  });
  int status = 0;
  std::string line;
  try {
    // Failed is itself a std::exception, so it has to be caught first to keep its own status.
    status = run_->run(entry);
  } catch (const Failed& e) {
    status = e.status();
    line = e.failure().text;
  } catch (const std::exception& e) {
    status = exit_internal;
    line = tarvek_line(e.what());
  }
  // Reached after a normal return and after a caught failure alike, so the files are completed in
  // both cases.
  status = end(status, line);
  m.set_boundary_hook(nullptr);
  return status;
}

int Session::open_replay() {
  const std::string& path = options_.replay;
  std::string error;
  replay_ = Replay::open(path, error);
  if (!replay_) {
    reporter_.say(tarvek_line("--replay: cannot read " + path + ": " + error));
    return exit_no_input;
  }
  if (!replay_->replayable()) {
    // Without the replay the rest of prepare() treats this as an ordinary run on three file
    // inputs, and --record stays allowed.
    replay_.reset();
    reporter_.say(tarvek_line("--replay: " + path +
                              " holds no replay record: every input plays it as file:" + path +
                              " would"));
    options_.line = options_.cd = options_.mic = "file:" + path;
    return 0;
  }
  if (!options_.record.empty()) {
    reporter_.say(
        tarvek_line("--record and --replay: the replay gives the recording's run again; record it "
                    "with --record in its own run"));
    return exit_usage;
  }
  for (const ScriptWord& word : options_.keys) {
    if (word.kind == ScriptWord::Kind::key) {
      reporter_.say(
          tarvek_line("--keys: a replay types its recording's keys; its script may only wait (@N) "
                      "and save the screen (shot:, dump:)"));
      return exit_usage;
    }
  }
  const RecordedSettings& recorded = replay_->settings();
  const std::vector<uint8_t> config = recorded_settings().config_tvk;
  // The recorded settings win over those given as options, since the readings and samples belong
  // to a machine set up that way.
  options_.card = recorded.card;
  options_.memory_kb = recorded.memory_kb;
  options_.frame_us = recorded.frame_us;
  // A difference is only reported; the replay still goes ahead.
  if (config != recorded.config_tvk)
    reporter_.say(tarvek_line("--replay: the CONFIG.TVK in " + options_.directory +
                              " is not the recorded run's; the replay may depart from it"));
  return 0;
}

RecordedSettings Session::recorded_settings() const {
  RecordedSettings settings;
  settings.card = options_.card;
  settings.memory_kb = options_.memory_kb;
  settings.frame_us = options_.frame_us;
  // A regular file only: a named pipe there would hold the run.
  const std::string path = options_.directory + "/" + config_tvk;
  std::error_code ec;
  // With the error code this does not throw, and a missing file leaves config_tvk empty.
  if (!std::filesystem::is_regular_file(path, ec)) return settings;
  std::ifstream file(path, std::ios::binary);
  settings.config_tvk.assign(std::istreambuf_iterator<char>(file), {});
  return settings;
}

void Session::replay_step(machine::Machine& m) {
  // Each call moves the replay on by one boundary, so it must be made exactly once per boundary.
  const Replay::Step& step = replay_->boundary();
  if (step.departed && !departure_said_) {
    departure_said_ = true;
    reporter_.say(tarvek_line("--replay: the run departs from its recording at frame " +
                              std::to_string(m.boundaries())));
  }
  if (m.clock().tape_spent() && !spent_said_) {
    spent_said_ = true;
    reporter_.say(tarvek_line("--replay: the recording's clock readings ran out before frame " +
                              std::to_string(m.boundaries()) +
                              "; the clock goes on in virtual time"));
  }
  // The keys go in before a stop is acted on, as both may belong to the same step.
  for (uint16_t key : step.keys) m.keyboard().push(key);
  if (step.stop) throw machine::ProgramExit{step.stop_status};
}

bool Session::start_recording(std::unique_ptr<OutputFile> file) {
  // One such recording at a time: a second request is refused, and the file handed over with it is
  // let go.
  if (taken_) return false;
  // Not replayable, because the run is already under way and its earlier clock readings and keys
  // were not kept.
  taken_ = std::make_unique<Recorder>(false, machine().card().rate_hz());
  taken_file_ = std::move(file);
  // The taps look at the slot for every sample, so filling it is what starts the recording.
  recording_slots_[1] = taken_.get();
  return true;
}

std::string Session::stop_recording() {
  if (!taken_) return {};
  // Emptied first, since the taps and the boundary hook use whatever recorder the slot points to.
  recording_slots_[1] = nullptr;
  // Moved into locals, so that both are released even if writing throws, and a new recording can
  // start.
  std::unique_ptr<Recorder> recorder = std::move(taken_);
  std::unique_ptr<OutputFile> file = std::move(taken_file_);
  recorder->write_wav(file->stream(), settings_at_start_, file->path());
  // A host with a completion of its own takes over the commit and gives the text to return.
  if (front_.complete_recording) return front_.complete_recording(*file);
  file->commit();
  return file->path();
}

void Session::check_traces() {
  for (std::optional<OutputFile>* trace : {&port_trace_, &text_trace_}) {
    if (!*trace) continue;
    try {
      (*trace)->check();
    } catch (const OutputError&) {
      // Standard output's reader that went away ends the run as it would
      // for the banner: quietly, once the other files are done.
      if ((*trace)->broken() == EPIPE && (*trace)->to_standard_output() && front_.broken_pipe) {
        // Only remembered here: end() calls the host's handler after the files are committed. The
        // flag is set only when there is a handler, so end() need not test for one.
        broken_pipe_ = true;
        throw machine::ProgramExit{exit_io_error};
      }
      throw;
    }
  }
  // The spectrum's reader is its user: one that goes away is a failed write.
  if (spectrum_file_) {
    try {
      spectrum_file_->check();
    } catch (const OutputError&) {
      // Tells a reader that went away from other write failures; the error goes on to run() either
      // way.
      spectrum_reader_gone_ = spectrum_file_->broken() == EPIPE;
      throw;
    }
  }
}

// Completes the run's files and returns the final status, which a failed write replaces. The
// failure's line is said first, then come the final screen files, the recordings, the commits and
// the text screen.
int Session::end(int status, const std::string& line) {
  // A second call changes nothing and hands back the status it was given.
  if (ended_) return status;
  ended_ = true;
  if (!line.empty()) reporter_.say(line);
  machine::Machine& m = machine();
  try {
    player_->finish(m);
  } catch (const OutputError& e) {
    status = reporter_.fail(e.failure());
  }
  // The machine holds the traces' bare streams, so it has to let go of them before the files are
  // committed.
  m.trace_ports(nullptr);
  m.trace_text(nullptr);
  try {
    if (recorder_)
      recorder_->write_wav(record_file_->stream(), settings_at_start_, options_.record);
    // A recording still going when the run ends is completed as if it had been stopped by hand.
    if (taken_) stop_recording();
  } catch (const OutputError& e) {
    status = reporter_.fail(e.failure());
  }
  for (std::optional<OutputFile>* trace :
       {&port_trace_, &text_trace_, &spectrum_file_, &record_file_}) {
    if (!*trace) continue;
    // Each commit is tried by itself, so that one failure does not keep the other files from
    // getting their names; the last failure gives the status.
    try {
      (*trace)->commit();
    } catch (const OutputError& e) {
      status = reporter_.fail(e.failure());
    }
  }
  print_text_screen(m);
  if (broken_pipe_) front_.broken_pipe();
  // Asked after the text screen is printed, so that a failure of that last output counts too.
  if (const int error = m.stdout_error()) {
    if (error == EPIPE && front_.broken_pipe) front_.broken_pipe();
    reporter_.say(
        tarvek_line(std::string("cannot write standard output: ") + std::strerror(error)));
    status = exit_io_error;
  }
  // Changes the status without a line, since standard error is where the line would normally go.
  if (m.stderr_error()) status = exit_io_error;
  return status;
}

void say_program_failure(Reporter& reporter, int status, const Options& options,
                         FailureReader reader) {
  // Other statuses pass without a word.
  if (program_failure(status))
    reporter.say(program_failure_line(status, options.directory, options, reader));
}

}  // namespace host
