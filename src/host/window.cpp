#include "host/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "host/screenshots.h"
#include "host/stop_signals.h"
#include "session/exit_status.h"
#include "session/key_codes.h"
#include "session/report.h"

namespace host {

namespace {

using machine::PcKey;

// SDL's keycodes for the keys that do not type their own character (SDL
// names the others by the unshifted character on the key).
struct SdlKey {
  SDL_Keycode sym;
  PcKey key;
};
constexpr SdlKey sdl_keys[] = {
    {SDLK_ESCAPE, PcKey::esc},
    {SDLK_RETURN, PcKey::enter},
    {SDLK_KP_ENTER, PcKey::enter},
    {SDLK_SPACE, PcKey::space},
    {SDLK_TAB, PcKey::tab},
    {SDLK_BACKSPACE, PcKey::backspace},
    {SDLK_F1, PcKey::f1},
    {SDLK_F2, PcKey::f2},
    {SDLK_F3, PcKey::f3},
    {SDLK_F4, PcKey::f4},
    {SDLK_F5, PcKey::f5},
    {SDLK_F6, PcKey::f6},
    {SDLK_F7, PcKey::f7},
    {SDLK_F8, PcKey::f8},
    {SDLK_F9, PcKey::f9},
    {SDLK_F10, PcKey::f10},
    {SDLK_F11, PcKey::f11},
    {SDLK_F12, PcKey::f12},
    {SDLK_UP, PcKey::up},
    {SDLK_DOWN, PcKey::down},
    {SDLK_LEFT, PcKey::left},
    {SDLK_RIGHT, PcKey::right},
    {SDLK_PAGEUP, PcKey::page_up},
    {SDLK_PAGEDOWN, PcKey::page_down},
    {SDLK_HOME, PcKey::home},
    {SDLK_END, PcKey::end},
    {SDLK_INSERT, PcKey::insert},
    {SDLK_DELETE, PcKey::del},
    {SDLK_KP_PLUS, PcKey::keypad_plus},
    {SDLK_KP_MINUS, PcKey::keypad_minus},
    {SDLK_KP_MULTIPLY, PcKey::keypad_multiply},
    {SDLK_KP_DIVIDE, PcKey::slash},
    {SDLK_KP_7, PcKey::keypad_7},
    {SDLK_KP_8, PcKey::keypad_8},
    {SDLK_KP_9, PcKey::keypad_9},
    {SDLK_KP_4, PcKey::keypad_4},
    {SDLK_KP_5, PcKey::keypad_5},
    {SDLK_KP_6, PcKey::keypad_6},
    {SDLK_KP_1, PcKey::keypad_1},
    {SDLK_KP_2, PcKey::keypad_2},
    {SDLK_KP_3, PcKey::keypad_3},
    {SDLK_KP_0, PcKey::keypad_0},
    {SDLK_KP_PERIOD, PcKey::keypad_period},
};

// The key an SDL keycode is, and whether its character is the key's
// shifted one (on layouts whose unshifted key types '+' or '_').
std::optional<machine::CharacterKey> pc_key_for_sym(int32_t sym) {
  for (const SdlKey& k : sdl_keys)
    if (k.sym == sym) return machine::CharacterKey{k.key, false};
  if (sym > 0x20 && sym < 0x7F) return machine::key_for_character(char(sym));
  return std::nullopt;
}

// With --fps 0 the machine runs unpaced but the picture still changes only at
// about a display's refresh.
constexpr int unpaced_present_hz = 60;
// A machine that falls further behind than this stops trying to catch up.
constexpr int pace_slack_frames = 4;
// The title is asked for this often.
constexpr auto title_period = std::chrono::milliseconds(500);
// Room a window manager's frame takes around the window, at most.
constexpr int frame_width = 16, frame_height = 48;
// The smallest window: a quarter of the picture's size.
constexpr int min_width = 168, min_height = 128;

// The pixels of a 32-bit surface, and their layout.
PixelTarget target_of(SDL_Surface* surface) {
  PixelTarget t;
  t.pixels = static_cast<uint32_t*>(surface->pixels);
  t.pitch = surface->pitch / 4;
  t.width = surface->w;
  t.height = surface->h;
  const SDL_PixelFormat* f = surface->format;
  t.layout.red_shift = f->Rshift;
  t.layout.green_shift = f->Gshift;
  t.layout.blue_shift = f->Bshift;
  t.layout.fixed = ~(f->Rmask | f->Gmask | f->Bmask);
  return t;
}

// ---- A lost display -----------------------------------------------------------

std::function<void()>& display_lost_handler() {
  static std::function<void()> handler;
  return handler;
}

// Xlib calls this when the connection to the X server breaks, and ends the
// process itself if it returns; the run's end is made here instead.
int on_x_connection_lost(void*) {
  std::function<void()> handler = std::move(display_lost_handler());
  display_lost_handler() = nullptr;
  if (handler)
    handler();
  else
    write_stderr_line(tarvek_line("the display was lost"));
  std::fflush(nullptr);
  std::_Exit(exit_no_display);
}

// Xlib's record of a failed request, as its header lays it out.
struct XErrorRecord {
  int type;
  void* display;
  unsigned long resource;
  unsigned long serial;
  unsigned char error_code, request_code, minor_code;
};
constexpr unsigned char x_bad_window = 3, x_bad_drawable = 9;

// Xlib's own handler of a failed request ends the process with status 1. A
// window that another client destroyed fails every request on it: that ends
// the run as a lost display does. Any other failure is said and passed over.
int on_x_request_failed(void*, XErrorRecord* error) {
  // Once no window is open, a late failure about one that is gone is nothing.
  if ((error->error_code == x_bad_window || error->error_code == x_bad_drawable) &&
      display_lost_handler())
    return on_x_connection_lost(nullptr);
  static bool said = false;
  if (!said) {
    said = true;
    write_stderr_line(tarvek_line("the display refused a request (error " +
                                  std::to_string(unsigned(error->error_code)) + ", request " +
                                  std::to_string(unsigned(error->request_code)) + "); going on"));
  }
  return 0;
}

// SDL loads Xlib itself; the handlers are set in the copy it loaded (SDL sets
// its own for a moment where it expects a failure, and puts ours back).
void watch_x_connection() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return;
  using IoHandler = int (*)(void*);
  using ErrorHandler = int (*)(void*, XErrorRecord*);
  auto set_io_handler =
      reinterpret_cast<IoHandler (*)(IoHandler)>(dlsym(lib, "XSetIOErrorHandler"));
  auto set_error_handler =
      reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(lib, "XSetErrorHandler"));
  if (set_io_handler) set_io_handler(&on_x_connection_lost);
  if (set_error_handler) set_error_handler(&on_x_request_failed);
  dlclose(lib);
}

}  // namespace

HostKey host_key(int32_t sym, uint16_t mod) {
  const bool alt = (mod & KMOD_ALT) != 0, ctrl = (mod & KMOD_CTRL) != 0;
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt) return HostKey::fullscreen;
  if (sym == SDLK_F11) return HostKey::fullscreen;
  if (sym == SDLK_F5 && ctrl) return HostKey::screenshot;
  if (sym == SDLK_PRINTSCREEN) return HostKey::screenshot;
  if (sym == SDLK_F6 && ctrl) return HostKey::record;
  return HostKey::none;
}

std::optional<uint16_t> pc_key_word(int32_t sym, uint16_t mod, bool keypad_keys) {
  machine::KeyModifiers mods;
  mods.shift = (mod & KMOD_SHIFT) != 0;
  mods.caps_lock = (mod & KMOD_CAPS) != 0;
  mods.ctrl = (mod & KMOD_CTRL) != 0;
  mods.alt = (mod & KMOD_ALT) != 0;
  const std::optional<machine::CharacterKey> key = pc_key_for_sym(sym);
  if (!key) return std::nullopt;
  // The keypad's minus comes from the key that types '-'; '_' is the shifted
  // character of that key and stays what it is. '=' and '+' both give plus.
  const bool as_keypad = keypad_keys && !(key->key == PcKey::minus && key->shifted);
  mods.shift = mods.shift || key->shifted;
  return key_word_for_key(key->key, mods, (mod & KMOD_NUM) != 0, as_keypad);
}

int Window::fitting_scale(int width, int height) {
  const int scale = std::min((width - frame_width) / screen_width(border),
                             (height - frame_height) / screen_height(border));
  return std::max(scale, 1);
}

Window::Size Window::fitting_size(int scale, int width, int height) {
  const int picture_width = screen_width(border), picture_height = screen_height(border);
  if (scale <= 0) scale = fitting_scale(width, height);
  Size size{picture_width * scale, picture_height * scale, false};
  if (width <= 0 || height <= 0) return size;
  const int room_width = std::max(width - frame_width, min_width);
  const int room_height = std::max(height - frame_height, min_height);
  if (size.width <= room_width && size.height <= room_height) return size;
  // The largest of the picture's shape inside the room, whole pixels.
  size.width = std::min(room_width, room_height * picture_width / picture_height);
  size.height = size.width * picture_height / picture_width;
  size.width = std::max(size.width, min_width);
  size.height = std::max(size.height, min_height);
  size.shrunk = true;
  return size;
}

std::unique_ptr<Window> Window::open(const WindowSettings& settings, std::string& error) {
  // Without a driver chosen, SDL would fall back to a console or an
  // off-screen driver and show nothing; a window needs X11 or Wayland.
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    error = no_display_message();
    return nullptr;
  }
  // The title is UTF-8, which X11 takes only in a locale that has it: the
  // user's, or else the C library's own UTF-8 one. Only the character type
  // changes; numbers and texts are written as before.
  const char* ctype = std::setlocale(LC_CTYPE, "");
  if (!ctype || MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
  std::unique_ptr<Window> w(new Window(settings));
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = no_display_message();
    return nullptr;
  }
  w->video_initialised_ = true;
  // On X11 the window's surface is shared memory with the X server, and
  // only the rectangles that changed are sent: no OpenGL is loaded (a
  // machine without a GPU would load a software rasteriser that stays in
  // memory) and nothing is drawn twice.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0 &&
      !SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, 0, 0};
  const Size size = fitting_size(settings.scale, usable.w, usable.h);
  const int width = size.width, height = size.height;
  if (size.shrunk && settings.scale > 0) {
    w->fit_note_ = tarvek_line("--scale " + std::to_string(settings.scale) + " (" +
                               std::to_string(screen_width(border) * settings.scale) + "x" +
                               std::to_string(screen_height(border) * settings.scale) +
                               ") does not fit the screen (" + std::to_string(usable.w) + "x" +
                               std::to_string(usable.h) + " usable); the window opens at " +
                               std::to_string(width) + "x" + std::to_string(height));
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  w->window_ = SDL_CreateWindow("Tarvek", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, flags);
  if (!w->window_) {
    error = tarvek_line(std::string("cannot open a window: ") + SDL_GetError());
    return nullptr;
  }
  watch_x_connection();
  SDL_SetWindowMinimumSize(w->window_, min_width, min_height);
  // Black at once, before the program has drawn anything.
  if (SDL_Surface* surface = SDL_GetWindowSurface(w->window_)) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(w->window_);
  } else {
    error = tarvek_line(std::string("cannot draw in the window: ") + SDL_GetError());
    return nullptr;
  }
  return w;
}

void Window::on_display_lost(std::function<void()> handler) {
  display_lost_handler() = std::move(handler);
}

Window::~Window() {
  display_lost_handler() = nullptr;
  if (shadow_) SDL_FreeSurface(shadow_);
  if (window_) SDL_DestroyWindow(window_);
  if (video_initialised_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL shuts it down.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

bool Window::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
         SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Window::toggle_fullscreen() {
  SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  surface_ = nullptr;
}

void Window::save_screenshot(machine::Machine& m) {
  try {
    const std::filesystem::path folder = shot_folder_ ? *shot_folder_ : pictures_folder();
    const std::filesystem::path path = save_screenshot_in(folder, m.vga());
    m.write_stderr(tarvek_line("screenshot saved as " + path.string()) + "\n");
  } catch (const std::exception& e) {
    m.write_stderr(tarvek_line(std::string("no screenshot: ") + e.what()) + "\n");
  }
}

void Window::pump_events(machine::Machine& m) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        throw machine::ProgramExit{0};
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        switch (host_key(key.sym, key.mod)) {
          case HostKey::fullscreen:
            if (!event.key.repeat) toggle_fullscreen();
            break;
          case HostKey::screenshot:
            if (!event.key.repeat) save_screenshot(m);
            break;
          case HostKey::record:
            if (!event.key.repeat && record_key_) record_key_(m);
            break;
          case HostKey::none:
            if (auto word = pc_key_word(key.sym, key.mod, settings_.keypad_keys)) {
              m.keyboard().push(*word);  // a full buffer drops the key, as the BIOS does
            }
            break;
        }
        break;
      }
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
            surface_ = nullptr;  // SDL makes a new one at the new size
            next_present_ = {};
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            expose_ = true;
            next_present_ = {};
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
  }
}

void Window::present(const machine::Vga& vga, bool blink_phase) {
  if (!surface_) {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return;
    if (shadow_) SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    if (surface_->format->BytesPerPixel != 4) {
      shadow_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!shadow_) {
        surface_ = nullptr;
        return;
      }
    }
    painter_.forget();
  }
  SDL_Surface* drawn = shadow_ ? shadow_ : surface_;
  if (SDL_MUSTLOCK(drawn) && SDL_LockSurface(drawn) != 0) return;
  const std::vector<Rect>& rects = painter_.paint(vga, target_of(drawn), blink_phase);
  if (SDL_MUSTLOCK(drawn)) SDL_UnlockSurface(drawn);

  std::vector<SDL_Rect> sent;
  sent.reserve(rects.size());
  for (const Rect& r : rects) {
    SDL_Rect rect{r.x, r.y, r.width, r.height};
    if (shadow_) {
      SDL_Rect to = rect;
      SDL_BlitSurface(shadow_, &rect, surface_, &to);
    }
    sent.push_back(rect);
  }
  if (expose_) {
    // An uncovered window gets the whole picture again.
    expose_ = false;
    SDL_UpdateWindowSurface(window_);
  } else if (sent.empty()) {
    return;
  } else {
    SDL_UpdateWindowSurfaceRects(window_, sent.data(), int(sent.size()));
  }
  ++presents_;
}

void Window::update_title() {
  if (!title_source_) return;
  std::string title = title_source_();
  if (title == title_) return;
  title_ = std::move(title);
  SDL_SetWindowTitle(window_, title_.c_str());
}

void Window::boundary(machine::Machine& m) {
  pump_events(m);

  auto now = clock::now();
  if (now - last_title_ >= title_period) {
    update_title();
    last_title_ = now;
  }
  const auto present_period =
      std::chrono::microseconds(1000000 / (settings_.fps > 0 ? settings_.fps : unpaced_present_hz));
  // The pictures keep to a grid of frame times. A boundary paced at the same
  // rate wakes a little late, by a varying amount, for every slot; a quarter
  // of a frame's leeway keeps it from missing slots over that, and the next
  // slot never comes sooner than half a frame later.
  if (now + present_period / 4 >= next_present_) {
    present(m.vga(), machine::vga_regs::blink_phase_at(m.clock().last_us()));
    next_present_ = std::max(next_present_ + present_period, now + present_period * 3 / 4);
  }

  const int fps = settings_.fps;
  if (fps <= 0) return;
  const auto period = std::chrono::microseconds(1000000 / fps);
  if (!paced_ || now - next_boundary_ > pace_slack_frames * period) {
    next_boundary_ = now;
    paced_ = true;
  }
  next_boundary_ += period;
  if (next_boundary_ > now) std::this_thread::sleep_until(next_boundary_);
}

namespace {

// In the box's process: a signal ends every process of its group (SDL may
// show the box from a child of its own).
void end_box_group(int) { ::kill(0, SIGKILL); }

}  // namespace

bool show_message_box(const std::string& title, const std::string& text) {
  // The box is shown by a process of its own, in a group of its own, so that
  // a stop signal to the analyser ends it, and the analyser's end (however
  // it comes, SIGKILL too) takes it along.
  const pid_t parent = ::getpid();
  const pid_t box = ::fork();
  if (box < 0) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) ==
           0;
  }
  if (box == 0) {
    ::setpgid(0, 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, end_box_group);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int shown =
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
    ::_exit(shown == 0 ? 0 : 1);
  }
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(box, &status, WNOHANG);
    if (done == box) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (stop_signal() != 0) {
      ::kill(-box, SIGTERM);
      ::kill(box, SIGTERM);
      ::waitpid(box, &status, 0);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace host
