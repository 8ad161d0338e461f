// The SDL2 window: the VGA's picture with its border, scaled; the PC
// keyboard's key words from SDL key presses; and the pace of the machine, so
// that an analyser waiting for keys sleeps instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace host {

// The key word INT 16h function 0 would report for a key press with SDL
// key code sym and SDL modifier state mod (KMOD_* bits): Shift, Caps Lock,
// Ctrl, Alt and Num Lock as a PC keyboard applies them. Nothing for keys the
// BIOS does not report (modifier keys alone, F11, F12 and the like).
std::optional<uint16_t> pc_key_word(int32_t sym, uint16_t mod);

constexpr const char* no_display_message = "tarvek: no display for a window (use --headless)";

// A message box with an OK button, on its own (no window needed); waits for
// the click. False when there is no display to show it on.
bool show_message_box(const std::string& title, const std::string& text);

class Window {
 public:
  // The border around the 640x480 picture, in the overscan colour.
  static constexpr int border = 16;

  // Opens the window (scale times 672x512). Null, with a one-line reason in
  // error, when there is no display to open it on.
  static std::unique_ptr<Window> open(int scale, int fps, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // At each boundary: key presses go to the BIOS buffer, closing the window
  // ends the run with status 0 (ProgramExit{0}), the picture is presented
  // when a frame time has passed since the last, and the machine sleeps so
  // that it runs at about fps boundaries a second (fps 0: no sleep).
  void boundary(machine::Machine& m);

  // Pictures sent to the screen: a new one at most once a frame time, and
  // only when it differs from the one shown (or the window was uncovered).
  uint64_t presents() const { return presents_; }

 private:
  using clock = std::chrono::steady_clock;
  Window(int fps) : fps_(fps) {}
  void pump_events(machine::Machine& m);
  void present(const machine::Vga& vga);
  void render_texture();  // the texture to the window

  int fps_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0, texture_height_ = 0;
  uint32_t texture_format_ = 0;        // an SDL_PIXELFORMAT_* of 32-bit pixels
  bool scale_by_cpu_ = false;          // a software renderer: the texture is the window's size
  std::vector<uint32_t> picture_key_;  // what the picture in the texture is made of
  bool repaint_ = true;
  bool video_initialised_ = false;
  clock::time_point start_ = clock::now();
  clock::time_point last_present_{};
  clock::time_point next_boundary_{};
  bool paced_ = false;
  uint64_t presents_ = 0;
};

}  // namespace host
