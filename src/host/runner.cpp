#include "host/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "host/live_capture.h"
#include "host/png.h"
#include "host/screenshots.h"
#include "host/sources.h"
#include "host/stop_signals.h"
#include "host/window.h"

namespace host {

namespace {

void write_png_screenshot(const std::string& path, const machine::Vga& vga) {
  write_screenshot(path, vga);
}

// "STEM.wav", or "STEM-N.wav" for the Nth try.
std::string numbered_wav(const std::string& first, int n) {
  const std::string stem = first.substr(0, first.size() - 4);
  return n == 1 ? first : stem + "-" + std::to_string(n) + ".wav";
}

// A recording of the window's key takes a name nobody has: its first, or
// the first free one with a number.
std::string complete_new_wav(OutputFile& file) {
  constexpr int max_tries = 1000;
  for (int n = 1; n <= max_tries; ++n)
    if (file.commit_as_new(numbered_wav(file.path(), n))) return numbered_wav(file.path(), n);
  throw OutputError(OutputError::cannot_create,
                    "cannot write " + file.path() + ": every name up to -1000 is taken");
}

// Ctrl+F6: a recording into the user's music folder starts, or the one
// going ends; a line on standard error says which.
void toggle_recording(Session& session, machine::Machine& m) {
  try {
    if (session.recording()) {
      session.stop_recording();
      return;
    }
    const std::filesystem::path folder = music_folder();
    const std::string path = (folder / (stem_now_in(folder) + ".wav")).string();
    session.start_recording(std::make_unique<OutputFile>(path, OutputFile::Existing::keep));
    m.write_stderr(tarvek_line("recording what the card hears (Ctrl+F6 ends it)") + "\n");
  } catch (const std::exception& e) {
    m.write_stderr(tarvek_line(std::string("no recording: ") + e.what()) + "\n");
  }
}

}  // namespace

ScriptRunner::ScriptRunner(Plan plan) : ScriptPlayer(std::move(plan), write_png_screenshot) {}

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
  Reporter reporter;
  return run(options, entry, reporter);
}

int run(const Options& options, const std::function<void()>& entry, Reporter& reporter) {
  std::unique_ptr<Window> window;
  Session::Front front;
  front.make_source = [](const std::string& spec, const std::string& input, Failure& failure) {
    return make_source(spec, failure.text, failure.status, input);
  };
  front.screenshot = write_png_screenshot;
  front.stop_status = [] { return stop_signal() ? exit_signal_base + stop_signal() : 0; };
  front.broken_pipe = end_for_broken_pipe;
  front.complete_recording = [&reporter](OutputFile& file) {
    const std::string path = complete_new_wav(file);
    reporter.say(tarvek_line("recording saved as " + path));
    return path;
  };
  // An open-ended headless run of a live input keeps the pace a window
  // would (--fps), so that what it writes follows the sound as it comes.
  const bool paced = options.open_live_run() &&
                     options.clock_mode() == machine::Clock::Mode::real && options.fps > 0;
  const auto frame_period = std::chrono::microseconds(1000000 / std::max(options.fps, 1));
  auto next_frame = std::chrono::steady_clock::now();
  front.boundary = [&window, paced, frame_period, &next_frame](machine::Machine& m) {
    if (window) window->boundary(m);
    if (paced) {
      next_frame += frame_period;
      const auto now = std::chrono::steady_clock::now();
      if (next_frame < now) next_frame = now;  // a late frame does not make the next ones hurry
      std::this_thread::sleep_until(next_frame);
    }
    capture_frame_boundary();
  };
  // A headless run's inputs that nobody named hear their defaults; that a
  // default device is missing there is no news (a window's title says it).
  std::vector<std::string> quiet;
  if (options.headless && !options.verbose) {
    for (const auto& [named, input] : {std::pair{options.line_named, "line"},
                                       {options.cd_named, "CD"},
                                       {options.mic_named, "microphone"}})
      if (!named) quiet.push_back(input);
  }
  set_quiet_capture_inputs(std::move(quiet));
  CaptureTimings timings = capture_timings();
  timings.stall_seconds = options.capture_stall_seconds;
  timings.wait_seconds = options.capture_wait_ms / 1000.0;
  set_capture_timings(timings);
  Session session(options, reporter, std::move(front));
  if (const int status = session.prepare(); status != 0) return status;

  // The window opens once everything else is known to be good.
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
      reporter.say(error);
      return exit_no_display;
    }
    if (!window->fit_note().empty()) reporter.say(window->fit_note());
    window->set_title_source([&session] {
      std::vector<TitleInput> shown;
      for (const Session::Input& in : session.inputs()) {
        const auto* capture = dynamic_cast<const CaptureSource*>(in.source.get());
        shown.push_back({in.title_name, in.spec, capture && capture->device_down()});
      }
      std::string title = window_title(shown);
      if (session.recording()) title += " \u00B7 recording";
      return title;
    });
    window->set_record_key([&session](machine::Machine& m) { toggle_recording(session, m); });
    // A display that goes away takes the window with it; the run ends there,
    // as it would at a signal, without another call to the display.
    window->on_display_lost([&session] {
      const int status =
          session.end(exit_no_display, tarvek_line("the display was lost; the run ends"));
      std::fflush(nullptr);
      std::_Exit(status);
    });
  }

  // The capture devices' reports are the run's too.
  set_capture_reporter([&reporter](const std::string& line) { reporter.say(line); });
  const int status = session.run(entry);
  set_capture_reporter(nullptr);
  // A measuring tool whose reader has left ends now, its files done: letting
  // go of a capture device may take SDL a second.
  if (session.spectrum_reader_gone()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // The run's files are done, and what the handler would use goes away.
  if (window) window->on_display_lost(nullptr);
  return status;
}

}  // namespace host
