#include "host/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "host/live_capture.h"
#include "host/png.h"
#include "host/sources.h"
#include "host/stop_signals.h"
#include "host/window.h"

namespace host {

namespace {

void write_png_screenshot(const std::string& path, const machine::Vga& vga) {
  write_screenshot(path, vga);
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
      return window_title(shown);
    });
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
