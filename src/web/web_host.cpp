// The browser's host: the same program on the same machine, driven by the
// page. At every boundary the page's keys and the key scripts of
// tarvek.keys() reach the keyboard BIOS, the screen's rows that changed are
// drawn for the canvas, and the run yields to the browser until its next
// animation frame, so the page stays responsive and the analyser runs at the
// display's pace in real time.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/card_settings.h"
#include "session/exit_status.h"
#include "session/key_codes.h"
#include "session/options.h"
#include "session/output_file.h"
#include "session/program_failure.h"
#include "session/program_folder.h"
#include "session/report.h"
#include "session/screen_painter.h"
#include "session/session.h"
#include "session/spectrum_trace.h"
#include "soundcard/sample_rate.h"
#include "web/web_sources.h"

// Puts the rectangles of the screen that changed (RGBA bytes, width x
// height; count rectangles of x, y, width, height, none when count is 0) into
// the canvas and resumes the run at the browser's next animation frame.
EM_ASYNC_JS(void, page_wait_frame,
            (const uint8_t* rgba, int width, int height, const int* rects, int count),
            { await Module.page.frame(rgba, width, height, rects, count); });
// The picture of a run that ended, drawn at once.
EM_JS(void, page_draw, (const uint8_t* rgba, int width, int height, const int* rects, int count),
      { Module.page.draw(rgba, width, height, rects, count); });

namespace {

constexpr int border = host::screen_border;
constexpr const char* program_folder = "/tarvek";

// The text cells the video BIOS has drawn, rows from the first, 80 columns.
class TextGrid {
 public:
  void put(int column, int row, uint8_t ch) {
    if (column < 0 || column >= 80 || row < 0 || row >= 200) return;
    while (int(rows_.size()) <= row) rows_.emplace_back(80, ' ');
    rows_[row][column] = ch == 0 ? ' ' : char(ch);
  }
  std::string joined() const {
    std::string all;
    for (const std::string& row : rows_) all += row + "\n";
    return all;
  }

 private:
  std::vector<std::string> rows_;
};

// One run of the program in the page.
struct Run {
  host::Session* session = nullptr;
  // The screen at its own 4:3 size in the canvas's RGBA bytes, drawn by the
  // window's painter: only the rows that changed.
  host::ScreenPainter painter{false, border};
  std::vector<uint32_t> pixels =
      std::vector<uint32_t>(size_t(host::screen_width(border)) * host::screen_height(border));
  std::vector<int> changed;  // the last paint's rectangles: x, y, width, height each
  TextGrid text;
  bool stop = false;       // the page asked to end the run
  double resumed_ms = -1;  // when the run last came back from a frame wait
};

// Where each frame's time goes, summed since the run started: the program
// (with the machine under it) from its resumption at one boundary to the
// next, and the host's painting of what changed. The first boundary, which
// ends the program's start-up, is not a frame. The page's upload of the
// painted rectangles is its own to count.
struct FrameTimes {
  double frames = 0;
  double program_ms = 0;
  double paint_ms = 0;
};
FrameTimes frame_times;

Run* current_run = nullptr;
std::string text_result;        // the last run's text cells, once it has ended
std::string keys_result;        // tarvek_keys's answer
host::SettingsRecord settings;  // tarvek_settings_record's answer
// Words queued while no run is going: the next run types them first.
std::vector<host::ScriptWord> pending_keys;
std::string output;    // the run's standard output and error, in order
int last_status = -1;  // -1 while a run is going or none has ended

// The canvas's bytes R, G, B, A as little-endian 32-bit pixels.
constexpr host::PixelLayout canvas_layout{0, 8, 16, 0xFF000000u};

// Draws what changed into the pixels; the rectangles that did, as x, y,
// width, height in a row (none: nothing changed). Only those are uploaded to
// the canvas: on a steady signal that is a small part of the screen.
const std::vector<int>& paint(Run& run) {
  machine::Machine& m = run.session->machine();
  const bool blink = machine::vga_regs::blink_phase_at(m.clock().last_us());
  host::PixelTarget target;
  target.pixels = run.pixels.data();
  target.width = target.pitch = host::screen_width(border);
  target.height = host::screen_height(border);
  target.layout = canvas_layout;
  run.changed.clear();
  for (const host::Rect& r : run.painter.paint(m.vga(), target, blink))
    run.changed.insert(run.changed.end(), {r.x, r.y, r.width, r.height});
  return run.changed;
}

void show(Run& run, bool wait) {
  const double start_ms = emscripten_get_now();
  const std::vector<int>& changed = paint(run);
  if (wait && run.resumed_ms >= 0) frame_times.paint_ms += emscripten_get_now() - start_ms;
  const auto* bytes = reinterpret_cast<const uint8_t*>(run.pixels.data());
  const int width = host::screen_width(border), height = host::screen_height(border);
  const int count = int(changed.size() / 4);
  if (wait) {
    page_wait_frame(bytes, width, height, changed.data(), count);
  } else if (count > 0) {
    page_draw(bytes, width, height, changed.data(), count);
  }
}

// Virtual microseconds a boundary for the next runs (0: the real clock, as
// the page runs). The benchmark's back-to-back frames, which wait for no
// display, keep time as a native headless run does.
uint64_t unpaced_frame_us = 0;

// The last run's --keypad-keys or --exact-keys, for the keys the page types.
bool keypad_keys = true;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Options of the desktop's that mean nothing in a page: it writes no files,
// has no folder or settings file of the user's, is never headless, keeps
// its clock real, and its microphone is the browser's, not the desktop's
// capture with its waits for a sound server.
constexpr const char* desktop_only_options[] = {
    "frames",       "screenshot", "trace-ports",   "trace-text",   "dump-screen", "dir",
    "config",       "record",     "replay",        "headless",     "help",        "version",
    "list-devices", "clock",      "capture-stall", "capture-wait", "list-wait"};

// The page's line for the desktop's options among args, or empty.
std::string desktop_only_refusal(const std::vector<std::string>& args) {
  std::vector<std::string> named;
  for (const std::string& arg : args) {
    if (!arg.starts_with("--")) continue;
    const std::string name = arg.substr(2);
    for (const char* option : desktop_only_options)
      if (name == option && std::find(named.begin(), named.end(), name) == named.end())
        named.push_back(name);
  }
  if (named.empty()) return {};
  std::string list;
  for (size_t i = 0; i < named.size(); ++i)
    list += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + ("--" + named[i]);
  return host::tarvek_line(list + (named.size() == 1 ? " means" : " mean") +
                           " nothing in this page, which writes no files and runs in the "
                           "browser's own time: take it out of the address");
}

int run_program(const std::vector<std::string>& args) {
  // What the run and the host say, in order, for the page's output.
  host::Reporter reporter([](const std::string& line) { output += line + "\n"; });
  if (const std::string refusal = desktop_only_refusal(args); !refusal.empty())
    return reporter.fail({host::exit_usage, refusal});
  host::ParsedOptions parsed = host::parse_options(args);
  if (!parsed.ok()) return reporter.fail({host::exit_usage, host::tarvek_line(parsed.error)});
  host::Options options = parsed.options;
  keypad_keys = options.keypad_keys;
  options.clock =
      unpaced_frame_us > 0 ? machine::Clock::Mode::virtual_time : machine::Clock::Mode::real;
  if (unpaced_frame_us > 0) options.frame_us = unpaced_frame_us;
  options.directory = program_folder;

  Run run;
  host::Session::Front front;
  front.make_source = [](const std::string& spec, const std::string&, host::Failure& failure) {
    return web::make_web_source(spec, failure.text, failure.status);
  };
  // shot: and dump: words have no files here; the page's screenshot button
  // and tarvek.screenshot() take their place.
  front.boundary = [&run](machine::Machine&) {
    // The page ends a run as a closed window does, without a key.
    if (run.stop) throw machine::ProgramExit{0};
    if (run.resumed_ms >= 0) {
      frame_times.program_ms += emscripten_get_now() - run.resumed_ms;
      ++frame_times.frames;
    }
    show(run, true);
    run.resumed_ms = emscripten_get_now();
  };
  front.usage_hint = false;
  host::Session session(options, reporter, std::move(front));
  if (const int status = session.prepare(); status != 0) return status;
  session.script().append(pending_keys);
  pending_keys.clear();
  machine::Machine& m = session.machine();
  m.capture_output(&output, &output);
  m.vga().set_char_tracer(
      [&run](int column, int row, uint8_t, uint8_t ch) { run.text.put(column, row, ch); });
  run.session = &session;
  current_run = &run;
  frame_times = {};

  const int status = session.run();
  current_run = nullptr;
  host::say_program_failure(reporter, status, options, host::FailureReader::page);
  text_result = run.text.joined();
  show(run, false);
  return status;
}

}  // namespace

extern "C" {

// Runs the program with the command line's words (separated by line feeds)
// until it ends; returns the exit status. The page calls it asynchronously.
EMSCRIPTEN_KEEPALIVE int tarvek_run(const char* words) {
  last_status = -1;
  output.clear();
  text_result.clear();
  const int status = run_program(split_lines(words ? words : ""));
  last_status = status;
  return status;
}

// Ends the run at its next boundary with status 0.
EMSCRIPTEN_KEEPALIVE void tarvek_stop() {
  if (current_run) current_run->stop = true;
}

EMSCRIPTEN_KEEPALIVE int tarvek_status() { return last_status; }

// The next runs keep virtual time, frame_us a boundary, as the page's
// benchmark does when it runs the frames back to back; 0: the real clock.
EMSCRIPTEN_KEEPALIVE void tarvek_set_unpaced(int frame_us) {
  unpaced_frame_us = frame_us > 0 ? uint64_t(frame_us) : 0;
}

// The frames of the run going (or the last) and their milliseconds: three
// numbers, frames, the program's time and the painting's.
EMSCRIPTEN_KEEPALIVE const double* tarvek_frame_times() {
  static double numbers[3];
  numbers[0] = frame_times.frames;
  numbers[1] = frame_times.program_ms;
  numbers[2] = frame_times.paint_ms;
  return numbers;
}
EMSCRIPTEN_KEEPALIVE int tarvek_running() { return current_run != nullptr; }
EMSCRIPTEN_KEEPALIVE const char* tarvek_output() { return output.c_str(); }

// The key word for a browser key press (0: none the BIOS reports). mods:
// 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock, 16 Num Lock. The main + and - type the
// keypad's unless the last run had --exact-keys.
EMSCRIPTEN_KEEPALIVE int tarvek_key_word(const char* code, int mods) {
  machine::KeyModifiers m;
  m.shift = mods & 1;
  m.ctrl = mods & 2;
  m.alt = mods & 4;
  m.caps_lock = mods & 8;
  const auto word = host::key_word_for_code(code ? code : "", m, (mods & 16) != 0, keypad_keys);
  return word ? *word : 0;
}

// Types a key word now (a full buffer drops it, as the BIOS does).
EMSCRIPTEN_KEEPALIVE void tarvek_push_key(int word) {
  if (current_run && word > 0) current_run->session->machine().keyboard().push(uint16_t(word));
}

// Queues the words of a key script (as --keys has them) for the run going,
// or the next one; "" when queued, else the reason the script is bad.
EMSCRIPTEN_KEEPALIVE const char* tarvek_keys(const char* script) {
  const host::KeyScript parsed = host::parse_key_script(script ? script : "");
  keys_result = parsed.error;
  if (parsed.ok()) {
    if (current_run) {
      current_run->session->script().append(parsed.words);
    } else {
      pending_keys.insert(pending_keys.end(), parsed.words.begin(), parsed.words.end());
    }
  }
  return keys_result.c_str();
}

// The text cells the video BIOS has drawn, a line of 80 per row from row 1.
EMSCRIPTEN_KEEPALIVE const char* tarvek_text_screen() {
  static std::string running;
  if (!current_run) return text_result.c_str();
  running = current_run->text.joined();
  return running.c_str();
}

// The spectrum as the screen shows it now (the last frame's), as a line of
// --trace-spectrum has it; "null" without an analyser screen.
EMSCRIPTEN_KEEPALIVE const char* tarvek_spectrum() {
  static host::SpectrumTrace formatter(host::SpectrumTrace::Format::json);
  static host::SpectrumFrame frame;
  static std::string text;
  text = "null";
  if (current_run && host::read_spectrum_frame(current_run->session->machine(), frame))
    text = formatter.format(frame);
  return text.c_str();
}

// The same as CSV rows, after the header when with_header: for the page's
// download of the frames since its button was pressed. "" without an
// analyser screen.
EMSCRIPTEN_KEEPALIVE const char* tarvek_spectrum_csv(int with_header) {
  static host::SpectrumTrace formatter(host::SpectrumTrace::Format::csv);
  static host::SpectrumFrame frame;
  static std::string text;
  text.clear();
  if (with_header) formatter.header_again();
  if (current_run && host::read_spectrum_frame(current_run->session->machine(), frame))
    text = formatter.format(frame);
  return text.c_str();
}

// The page's recording of what the card hears: started by its button, and
// at the second press written whole as a WAV (session/wav_file.h, the
// samples alone) whose bytes the page downloads.
constexpr const char* recording_path = "/tmp/tarvek-recording.wav";
std::string recording_bytes;

// Starts a recording in the run going: 1, or 0 when there is no run or one
// records already.
EMSCRIPTEN_KEEPALIVE int tarvek_record_start() {
  if (!current_run) return 0;
  try {
    return current_run->session->start_recording(std::make_unique<host::OutputFile>(recording_path))
               ? 1
               : 0;
  } catch (const host::OutputError&) {
    return 0;
  }
}

// Ends the recording (or takes the one the end of the run completed) and
// gives its WAV's bytes, tarvek_record_size() of them; null when there is
// none.
EMSCRIPTEN_KEEPALIVE const uint8_t* tarvek_record_stop() {
  recording_bytes.clear();
  try {
    if (current_run && current_run->session->recording()) current_run->session->stop_recording();
  } catch (const host::OutputError&) {
    return nullptr;
  }
  std::FILE* file = std::fopen(recording_path, "rb");
  if (!file) return nullptr;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    recording_bytes.append(block, n);
  std::fclose(file);
  std::remove(recording_path);
  return reinterpret_cast<const uint8_t*>(recording_bytes.data());
}

EMSCRIPTEN_KEEPALIVE int tarvek_record_size() { return int(recording_bytes.size()); }

// Microphone samples from the page, a block at a time.
EMSCRIPTEN_KEEPALIVE void tarvek_capture_push(const float* samples, int count) {
  if (count > 0) web::push_capture(samples, size_t(count));
}

// A decoded audio file under the name file:NAME uses.
EMSCRIPTEN_KEEPALIVE void tarvek_register_file(const char* name, const float* samples, int count,
                                               double rate_hz) {
  web::DecodedFile file;
  file.samples.assign(samples, samples + (count > 0 ? count : 0));
  file.rate_hz = rate_hz;
  web::register_file(name ? name : "", std::move(file));
}

}  // extern "C"

extern "C" {

// The settings form's record, as tvk-setup writes it for the same values:
// the port in hex as typed, the rate in hertz. 26 bytes, or null when a value
// is refused (tarvek_settings_refusal says why).
EMSCRIPTEN_KEEPALIVE const uint8_t* tarvek_settings_record(const char* port, int irq, int dma,
                                                           int rate, int italian) {
  settings = host::settings_record(port ? port : "", irq, dma, rate, italian != 0);
  if (settings.bytes.empty()) return nullptr;
  return reinterpret_cast<const uint8_t*>(settings.bytes.data());
}

EMSCRIPTEN_KEEPALIVE const char* tarvek_settings_refusal() { return settings.refusal.c_str(); }

// The time constant the form's rate is written with.
EMSCRIPTEN_KEEPALIVE int tarvek_time_constant_for_rate(int rate) {
  return time_constant_for_rate(rate);
}

// Writes CONFIG.TVK into the program's folder from the settings form. 0 when
// written; 64 when a value is refused (tarvek_settings_refusal says why); 73
// when the file cannot be written.
EMSCRIPTEN_KEEPALIVE int tarvek_write_settings(const char* port, int irq, int dma, int rate,
                                               int italian) {
  if (!tarvek_settings_record(port, irq, dma, rate, italian)) return host::exit_usage;
  // Whole or not at all, as on the desktop: a torn record would read as corrupted.
  try {
    host::write_output_file(std::string(program_folder) + "/" + host::config_tvk,
                            settings.bytes.data(), settings.bytes.size());
  } catch (const host::OutputError&) {
    return host::exit_cannot_write;
  }
  return 0;
}

// Removes CONFIG.TVK, as a user who lost it would (the program's own
// message for a missing record follows).
EMSCRIPTEN_KEEPALIVE void tarvek_remove_config() {
  std::remove((std::string(program_folder) + "/" + host::config_tvk).c_str());
}

}  // extern "C"
