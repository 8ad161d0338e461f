#include "host/runner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "host/exit_status.h"
#include "host/live_capture.h"
#include "host/output_file.h"
#include "host/png.h"
#include "host/sources.h"
#include "host/stop_signals.h"
#include "host/window.h"

namespace host {

namespace {

void save_screen(const ScriptWord& word, const machine::Vga& vga) {
  if (word.kind == ScriptWord::Kind::shot) {
    write_screenshot(word.file, vga);
  } else {
    write_screen_dump(word.file, vga);
  }
}

std::function<void(const std::string&)>& said_listener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
  if (said_listener()) said_listener()(line);
}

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
        {"--trace-text", options.trace_text}}) {
    if (!path.empty()) files.emplace_back(option, path);
  }
  for (const ScriptWord& word : options.keys) {
    if (word.kind == ScriptWord::Kind::shot || word.kind == ScriptWord::Kind::dump)
      files.emplace_back("--keys", word.file);
  }
  return files;
}

}  // namespace

void ScriptRunner::boundary(machine::Machine& m) {
  if (waiting_ > 0) {
    --waiting_;
    return;
  }
  const auto& script = plan_.script;
  while (next_ < script.size() && (script[next_].kind == ScriptWord::Kind::shot ||
                                   script[next_].kind == ScriptWord::Kind::dump)) {
    save_screen(script[next_++], m.vga());
  }
  if (next_ < script.size()) {
    const ScriptWord& word = script[next_++];
    if (word.kind == ScriptWord::Kind::key) {
      if (word.key_word != ScriptWord::no_key) m.keyboard().push(word.key_word);
    } else {
      waiting_ = word.boundaries - 1;
    }
    return;
  }

  if (!plan_.frames || m.boundaries() < *plan_.frames) return;
  if (!final_written_) write_final_files(m);
  if (esc_typed_ >= esc_attempts) {
    m.write_stderr("tarvek: the program did not end after " + std::to_string(esc_attempts) +
                   " Esc keys; giving up\n");
    throw machine::ProgramExit{gave_up_status};
  }
  m.keyboard().push(esc_key);
  ++esc_typed_;
}

void ScriptRunner::finish(machine::Machine& m) {
  if (!final_written_) write_final_files(m);
}

void ScriptRunner::write_final_files(machine::Machine& m) {
  final_written_ = true;
  if (!plan_.screenshot.empty()) write_screenshot(plan_.screenshot, m.vga());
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

std::string window_title(const std::vector<TitleInput>& inputs) {
  std::string title = "Tarvek";
  const char* separator = " \u2014 ";
  for (const TitleInput& in : inputs) {
    title += separator;
    title += std::string(in.name) + ": " + in.source;
    if (in.device_down) title += " (no device)";
    separator = " \u00B7 ";
  }
  return title;
}

int run(const Options& options, const std::function<void()>& entry) {
  // Everything is checked before the first frame, and before a window opens:
  // the folder, the files to write, the sources.
  if (const std::string problem = folder_problem(options.directory); !problem.empty()) {
    say("tarvek: --dir " + options.directory + ": " + problem);
    return exit_no_input;
  }
  for (const auto& [option, path] : output_files(options)) {
    if (const std::string problem = output_path_problem(path); !problem.empty()) {
      say("tarvek: " + option + ": cannot write " + path + ": " + problem);
      return exit_cannot_write;
    }
  }

  struct Input {
    const char* option;
    const char* title_name;
    const char* name;  // in capture reports
    const std::string& spec;
    bool named;  // on the command line or in the settings file
    machine::CardInput input;
    std::unique_ptr<machine::AudioSource> source;
  };
  Input inputs[] = {
      {"--line", "line", "line", options.line, options.line_named, machine::CardInput::line,
       nullptr},
      {"--cd", "cd", "CD", options.cd, options.cd_named, machine::CardInput::cd, nullptr},
      {"--mic", "mic", "microphone", options.mic, options.mic_named, machine::CardInput::microphone,
       nullptr},
  };
  // A headless run's inputs that nobody named hear their defaults; that a
  // default device is missing there is no news (a window's title says it).
  std::vector<std::string> quiet;
  for (const Input& in : inputs) {
    if (options.headless && !options.verbose && !in.named) quiet.push_back(in.name);
  }
  set_quiet_capture_inputs(std::move(quiet));
  for (Input& in : inputs) {
    std::string message;
    int status = 0;
    in.source = make_source(in.spec, message, status, in.name);
    if (stop_signal()) return exit_signal_base + stop_signal();
    if (!in.source) {
      say(message.empty() ? std::string("tarvek: ") + in.option + ": bad source" : message);
      if (status == exit_usage) say(usage_hint);
      return status ? status : exit_internal;
    }
  }

  // Traces go to temporary files that take their names when the run is over,
  // every line complete.
  std::optional<OutputFile> port_trace, text_trace;
  try {
    if (!options.trace_ports.empty()) port_trace.emplace(options.trace_ports);
    if (!options.trace_text.empty()) text_trace.emplace(options.trace_text);
  } catch (const OutputError& e) {
    say(std::string("tarvek: ") + e.what());
    return e.status();
  }

  std::unique_ptr<Window> window;
  if (!options.headless) {
    std::string error;
    WindowSettings settings;
    settings.scale = options.scale;
    settings.fps = options.fps;
    settings.integer_scale = options.integer_scale;
    settings.fullscreen = options.fullscreen;
    settings.keypad_keys = options.keypad_keys;
    window = Window::open(settings, error);
    if (!window) {
      say(error);
      return exit_no_display;
    }
  }

  ScriptRunner::Plan plan;
  plan.script = options.keys;
  plan.frames = options.frames;
  if (!plan.frames && options.headless) plan.frames = default_headless_frames;
  plan.screenshot = options.screenshot;
  plan.dump_screen = options.dump_screen;
  ScriptRunner runner(std::move(plan));

  machine::Machine m(machine_config(options));
  for (Input& in : inputs) m.card().set_source(in.input, in.source.get());
  m.trace_ports(port_trace ? port_trace->stream() : nullptr);
  m.trace_text(text_trace ? text_trace->stream() : nullptr);

  // The end of every run, however it ends: the files it was asked to write
  // at its end, the traces made whole, then the banner on standard output,
  // then what went wrong. The first failure's status stands.
  bool ended = false;
  auto end_run = [&](int status, const std::string& message) {
    if (ended) return status;
    ended = true;
    if (!message.empty()) say(message);
    try {
      runner.finish(m);
    } catch (const OutputError& e) {
      say(std::string("tarvek: ") + e.what());
      status = e.status();
    }
    m.trace_ports(nullptr);
    m.trace_text(nullptr);
    for (std::optional<OutputFile>* trace : {&port_trace, &text_trace}) {
      if (!*trace) continue;
      try {
        (*trace)->commit();
      } catch (const OutputError& e) {
        say(std::string("tarvek: ") + e.what());
        status = e.status();
      }
    }
    print_text_screen(m);
    if (const int error = m.stdout_error()) {
      if (error == EPIPE) end_for_broken_pipe();
      say(std::string("tarvek: cannot write standard output: ") + std::strerror(error));
      status = exit_io_error;
    }
    if (m.stderr_error()) status = exit_io_error;
    return status;
  };

  if (window) {
    window->set_title_source([&inputs] {
      std::vector<TitleInput> shown;
      for (const Input& in : inputs) {
        const auto* capture = dynamic_cast<const CaptureSource*>(in.source.get());
        shown.push_back({in.title_name, in.spec, capture && capture->device_down()});
      }
      return window_title(shown);
    });
    // A display that goes away takes the window with it; the run ends there,
    // as it would at a signal, without another call to the display.
    window->on_display_lost([&] {
      const int status = end_run(exit_no_display, "tarvek: the display was lost; the run ends");
      std::fflush(nullptr);
      std::_Exit(status);
    });
  }
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (const int sig = stop_signal()) throw machine::ProgramExit{exit_signal_base + sig};
    if (window) window->boundary(mm);
    runner.boundary(mm);
  });

  int status = 0;
  std::string message;
  try {
    status = m.run(entry);
  } catch (const OutputError& e) {
    status = e.status();
    message = std::string("tarvek: ") + e.what();
  } catch (const std::exception& e) {
    status = exit_internal;
    message = std::string("tarvek: ") + e.what();
  }
  status = end_run(status, message);
  // The run's files are done, and what the handler would use goes away.
  if (window) window->on_display_lost(nullptr);
  return status;
}

void set_said_listener(std::function<void(const std::string& line)> listener) {
  said_listener() = std::move(listener);
}

}  // namespace host
