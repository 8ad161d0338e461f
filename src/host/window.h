// The SDL2 window: the VGA's picture with its border, kept 4:3 and centred in
// a window of any size (or the whole screen); the PC keyboard's key words
// from SDL key presses, and the window's own keys (fullscreen, screenshot,
// recording), which the program never sees; and the pace of the machine, so
// that an analyser waiting for keys sleeps instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/report.h"
#include "session/screen_painter.h"

struct SDL_Window;
struct SDL_Surface;

namespace host {

// The key word INT 16h function 0 would report for a key press with SDL
// key code sym and SDL modifier state mod (KMOD_* bits): Shift, Caps Lock,
// Ctrl, Alt and Num Lock as a PC keyboard applies them. Nothing for keys the
// BIOS does not report (modifier keys alone, F11, F12 and the like). With
// keypad_keys the main keyboard's + and - (and =) type the keypad's + and -.
std::optional<uint16_t> pc_key_word(int32_t sym, uint16_t mod, bool keypad_keys = false);

// The window's own keys: Alt+Enter and F11 toggle fullscreen, Ctrl+F5 and
// PrintScreen save a screenshot, Ctrl+F6 starts and stops a recording.
// They never reach the program.
enum class HostKey { none, fullscreen, screenshot, record };
HostKey host_key(int32_t sym, uint16_t mod);

inline std::string no_display_message() {
  return tarvek_line("no display for a window (use --headless)");
}

// A message box with an OK button, on its own (no window needed); waits for
// the click. False when there is no display to show it on.
bool show_message_box(const std::string& title, const std::string& text);

struct WindowSettings {
  int scale = 0;  // 0: the largest whole scale that fits the usable desktop
  int fps = 60;
  bool integer_scale = false;  // the picture at whole multiples of its size only
  bool fullscreen = false;
  bool keypad_keys = false;
};

class Window {
 public:
  // The border around the 640x480 picture, in the overscan colour.
  static constexpr int border = screen_border;

  // The largest whole scale (at least 1) at which the window, with room for
  // a window manager's frame, fits a usable desktop area of width x height.
  static int fitting_scale(int width, int height);
  // The window's size at scale (0: fitting_scale's) on a usable desktop area
  // of width x height (0 x 0: unknown): scale times 672x512, or, where that
  // does not fit, the largest size of the same shape that does (never under
  // the smallest window, 168x128). shrunk says it did not fit.
  struct Size {
    int width, height;
    bool shrunk;
  };
  static Size fitting_size(int scale, int width, int height);

  // Opens the window (fitting_size's, resizable). Null, with a one-line
  // reason in error, when there is no display to open it on.
  static std::unique_ptr<Window> open(const WindowSettings& settings, std::string& error);
  // The line that says an asked --scale did not fit the screen, or empty.
  const std::string& fit_note() const { return fit_note_; }
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // At each boundary: key presses go to the BIOS buffer (the window's own
  // keys act instead), closing the window ends the run with status 0
  // (ProgramExit{0}), the rows of the picture that changed are drawn and
  // sent once a frame time (at every boundary when paced), and the machine
  // sleeps so that it runs at about fps boundaries a second (fps 0: no
  // sleep).
  void boundary(machine::Machine& m);

  // The title, asked for about twice a second and shown when it changes.
  void set_title_source(std::function<std::string()> source) { title_source_ = std::move(source); }
  // Where the screenshot key saves (default: the user's pictures folder).
  void set_screenshot_folder(std::filesystem::path folder) { shot_folder_ = std::move(folder); }
  // What the recording key does (none: nothing).
  void set_record_key(std::function<void(machine::Machine&)> toggle) {
    record_key_ = std::move(toggle);
  }

  // What to do when the display goes away (the X server ends, or closes our
  // connection): the run's files and banner, from inside the display
  // library's fatal error, where nothing may be drawn any more. The process
  // then ends with 69 and a message; an empty function leaves only that.
  void on_display_lost(std::function<void()> handler);

  // Pictures sent to the screen: at most once a frame time, and only when
  // something in them changed (or the window was uncovered).
  uint64_t presents() const { return presents_; }
  // Whether the window fills the screen, and where the picture lies in it.
  bool fullscreen() const;
  Rect picture_placed() const { return painter_.placed(); }
  SDL_Window* sdl_window() const { return window_; }  // for tests that resize it

 private:
  using clock = std::chrono::steady_clock;
  explicit Window(const WindowSettings& settings)
      : settings_(settings), painter_(settings.integer_scale, border) {}
  void pump_events(machine::Machine& m);
  void present(const machine::Vga& vga, bool blink_phase);
  void toggle_fullscreen();
  void save_screenshot(machine::Machine& m);
  void update_title();

  WindowSettings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own; SDL drops it on a resize
  SDL_Surface* shadow_ = nullptr;   // 32-bit pixels for a window surface of another depth
  ScreenPainter painter_;
  bool video_initialised_ = false;
  std::function<std::string()> title_source_;
  std::string title_;
  std::string fit_note_;
  std::optional<std::filesystem::path> shot_folder_;
  std::function<void(machine::Machine&)> record_key_;
  clock::time_point next_present_{};  // the next picture's slot
  clock::time_point last_title_{};
  clock::time_point next_boundary_{};
  bool paced_ = false;
  bool expose_ = false;
  uint64_t presents_ = 0;
};

}  // namespace host
