#include "host/runner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host/exit_status.h"
#include "host/live_capture.h"
#include "host/png.h"
#include "host/sources.h"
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

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using TraceFile = std::unique_ptr<FILE, FileCloser>;

// Opens a trace file; an empty name is no trace.
bool open_trace(const std::string& path, TraceFile& file) {
  if (path.empty()) return true;
  file.reset(std::fopen(path.c_str(), "w"));
  if (!file) {
    say("tarvek: cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// Closes a trace file, saying so when its last lines could not be written.
bool close_trace(const std::string& path, TraceFile& file) {
  if (!file) return true;
  bool failed = std::ferror(file.get()) != 0;
  failed = std::fclose(file.release()) != 0 || failed;
  if (failed) say("tarvek: cannot write " + path + ": " + std::strerror(errno ? errno : EIO));
  return !failed;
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
  std::error_code ec;
  if (!std::filesystem::is_directory(options.directory, ec)) {
    say("tarvek: --dir " + options.directory + ": no such directory");
    return exit_no_input;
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

  struct Input {
    const char* option;
    const char* title_name;
    const std::string& spec;
    machine::CardInput input;
    std::unique_ptr<machine::AudioSource> source;
  };
  Input inputs[] = {
      {"--line", "line", options.line, machine::CardInput::line, nullptr},
      {"--cd", "cd", options.cd, machine::CardInput::cd, nullptr},
      {"--mic", "mic", options.mic, machine::CardInput::microphone, nullptr},
  };
  for (Input& in : inputs) {
    std::string message;
    int status = 0;
    in.source = make_source(in.spec, message, status);
    if (!in.source) {
      say(message.empty() ? std::string("tarvek: ") + in.option + ": bad source" : message);
      if (status == exit_usage) say(usage_hint);
      return status ? status : exit_internal;
    }
  }

  TraceFile port_trace, text_trace;
  if (!open_trace(options.trace_ports, port_trace) || !open_trace(options.trace_text, text_trace)) {
    return exit_internal;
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
  m.trace_ports(port_trace.get());
  m.trace_text(text_trace.get());
  if (window) {
    window->set_title_source([&inputs] {
      std::vector<TitleInput> shown;
      for (const Input& in : inputs) {
        const auto* capture = dynamic_cast<const CaptureSource*>(in.source.get());
        shown.push_back({in.title_name, in.spec, capture && capture->device_down()});
      }
      return window_title(shown);
    });
  }
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (window) window->boundary(mm);
    runner.boundary(mm);
  });

  int status = 0;
  try {
    status = m.run(entry);
    runner.finish(m);
  } catch (const std::exception& e) {
    print_text_screen(m);
    say(std::string("tarvek: ") + e.what());
    return exit_internal;
  }
  print_text_screen(m);

  m.trace_ports(nullptr);
  m.trace_text(nullptr);
  bool traces_ok = close_trace(options.trace_ports, port_trace);
  traces_ok = close_trace(options.trace_text, text_trace) && traces_ok;
  return traces_ok ? status : exit_internal;
}

}  // namespace host
