#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define TARVEK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEK_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef TARVEK_ADDRESS_SANITIZER
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

namespace host {

namespace {

// Keypad keys 7 8 9 4 5 6 1 2 3 0 . with their scan codes: with Num Lock
// they type the digit, without it they are the cursor keys.
struct KeypadKey {
  SDL_Keycode sym;
  uint8_t scan;
  char digit;
  const char* cursor_key;  // nullptr: keypad 5 reports nothing without Num Lock
};
constexpr KeypadKey keypad_keys[] = {
    {SDLK_KP_7, 0x47, '7', "Home"},     {SDLK_KP_8, 0x48, '8', "Up"},
    {SDLK_KP_9, 0x49, '9', "PgUp"},     {SDLK_KP_4, 0x4B, '4', "Left"},
    {SDLK_KP_5, 0x4C, '5', nullptr},    {SDLK_KP_6, 0x4D, '6', "Right"},
    {SDLK_KP_1, 0x4F, '1', "End"},      {SDLK_KP_2, 0x50, '2', "Down"},
    {SDLK_KP_3, 0x51, '3', "PgDn"},     {SDLK_KP_0, 0x52, '0', "Ins"},
    {SDLK_KP_PERIOD, 0x53, '.', "Del"},
};

struct NamedKey {
  SDL_Keycode sym;
  const char* name;
};
constexpr NamedKey named_keys[] = {
    {SDLK_ESCAPE, "Esc"},      {SDLK_RETURN, "Enter"}, {SDLK_KP_ENTER, "Enter"},
    {SDLK_SPACE, "Space"},     {SDLK_TAB, "Tab"},      {SDLK_BACKSPACE, "Backspace"},
    {SDLK_F1, "F1"},           {SDLK_F2, "F2"},        {SDLK_F3, "F3"},
    {SDLK_F4, "F4"},           {SDLK_F5, "F5"},        {SDLK_F6, "F6"},
    {SDLK_F7, "F7"},           {SDLK_F8, "F8"},        {SDLK_F9, "F9"},
    {SDLK_F10, "F10"},         {SDLK_F11, "F11"},      {SDLK_F12, "F12"},
    {SDLK_UP, "Up"},           {SDLK_DOWN, "Down"},    {SDLK_LEFT, "Left"},
    {SDLK_RIGHT, "Right"},     {SDLK_PAGEUP, "PgUp"},  {SDLK_PAGEDOWN, "PgDn"},
    {SDLK_HOME, "Home"},       {SDLK_END, "End"},      {SDLK_INSERT, "Ins"},
    {SDLK_DELETE, "Del"},      {SDLK_KP_PLUS, "KP+"},  {SDLK_KP_MINUS, "KP-"},
    {SDLK_KP_MULTIPLY, "KP*"}, {SDLK_KP_DIVIDE, "/"},
};

// Text attribute blink: the VGA toggles it every 16 vertical retraces at 70 Hz.
constexpr auto blink_half_period = std::chrono::microseconds(16 * 1000000 / 70);
// With --fps 0 the machine runs unpaced but the picture still changes only at
// about a display's refresh.
constexpr int unpaced_present_hz = 60;
// A machine that falls further behind than this stops trying to catch up.
constexpr int pace_slack_frames = 4;

// Whether an OpenGL renderer runs on a software rasteriser.
bool rasterised_by_cpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  const std::string name = info.name ? info.name : "";
  if (name != "opengl" && name != "opengles2") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int gl_renderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const unsigned char* text = get_string(gl_renderer);
  if (!text) return false;
  const std::string device = reinterpret_cast<const char*>(text);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (device.find(soft) != std::string::npos) return true;
  }
  return false;
}

// The texture's format: 32-bit pixels the VGA draws directly (ARGB8888 or
// XRGB8888), the one the window's own surface has when the renderer offers
// it, since SDL's software renderer stretches a texture quickly only into a
// surface of the very same format and converts pixel by pixel otherwise.
uint32_t texture_format_for(SDL_Window* window, SDL_Renderer* renderer) {
  const uint32_t window_format = SDL_GetWindowPixelFormat(window);
  const uint32_t ours[] = {SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888};
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_ARGB8888;
  auto offered = [&info](uint32_t format) {
    for (uint32_t i = 0; i < info.num_texture_formats; ++i)
      if (info.texture_formats[i] == format) return true;
    return false;
  };
  for (uint32_t format : ours)
    if (format == window_format && offered(format)) return format;
  for (uint32_t format : ours)
    if (offered(format)) return format;
  // Any other renderer converts from this format as the texture is unlocked.
  return SDL_PIXELFORMAT_ARGB8888;
}

// A picture drawn one row in every scale rows (at the start of each) made
// into blocks of scale x scale pixels, in place: each row is spread from its
// right end, where no pixel yet to be read lies, then copied to the rows
// below it.
void scale_in_place(uint32_t* pixels, int pitch, int width, int height, int scale) {
  for (int y = 0; y < height; ++y) {
    uint32_t* line = pixels + ptrdiff_t(y) * scale * pitch;
    if (scale == 2) {
      for (int x = width - 1; x >= 0; --x) line[2 * x] = line[2 * x + 1] = line[x];
    } else {
      for (int x = width - 1; x >= 0; --x) std::fill_n(line + ptrdiff_t(x) * scale, scale, line[x]);
    }
    for (int k = 1; k < scale; ++k)
      std::memcpy(line + ptrdiff_t(k) * pitch, line, size_t(width) * scale * sizeof(uint32_t));
  }
}

}  // namespace

std::optional<uint16_t> pc_key_word(int32_t sym, uint16_t mod) {
  machine::KeyModifiers mods;
  mods.shift = (mod & KMOD_SHIFT) != 0;
  mods.caps_lock = (mod & KMOD_CAPS) != 0;
  mods.ctrl = (mod & KMOD_CTRL) != 0;
  mods.alt = (mod & KMOD_ALT) != 0;

  for (const KeypadKey& k : keypad_keys) {
    if (k.sym != sym) continue;
    // Shift inverts Num Lock on the keypad; Alt with keypad digits composes
    // character codes, which the analyser never needs.
    if (mods.alt || mods.ctrl) return std::nullopt;
    bool digits = ((mod & KMOD_NUM) != 0) != mods.shift;
    if (digits) return uint16_t(k.scan << 8 | uint8_t(k.digit));
    if (!k.cursor_key) return std::nullopt;
    return machine::key_word_for(k.cursor_key, {});
  }
  for (const NamedKey& k : named_keys) {
    if (k.sym == sym) return machine::key_word_for(k.name, mods);
  }
  // Letters, digits and the printable main-row keys: SDL names them by the
  // unshifted character on the key; the BIOS applies the modifiers.
  if (sym > 0x20 && sym < 0x7F) return machine::key_word_for(std::string(1, char(sym)), mods);
  return std::nullopt;
}

std::unique_ptr<Window> Window::open(int scale, int fps, std::string& error) {
  // Without a driver chosen, SDL would fall back to a console or an
  // off-screen driver and show nothing; a window needs X11 or Wayland.
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    error = no_display_message;
    return nullptr;
  }
  std::unique_ptr<Window> w(new Window(fps));
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = no_display_message;
    return nullptr;
  }
  w->video_initialised_ = true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const int width = (640 + 2 * border) * scale, height = (480 + 2 * border) * scale;
  w->window_ =
      SDL_CreateWindow("Tarvek", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  // Under the address sanitizer the window always uses SDL's blitter: the
  // one-time allocations of an OpenGL driver unloaded at exit read as leaks.
  if (w->window_ && !address_sanitizer) {
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_ACCELERATED);
    if (w->renderer_ && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && rasterised_by_cpu(w->renderer_)) {
      // OpenGL drawn by the CPU (a virtual X server, no GPU driver) scales
      // the picture far more slowly than SDL's own blitter into the window.
      SDL_DestroyRenderer(w->renderer_);
      w->renderer_ = nullptr;
    }
  }
  if (w->window_ && !w->renderer_) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!w->window_ || !w->renderer_) {
    error = std::string("tarvek: cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  w->texture_format_ = texture_format_for(w->window_, w->renderer_);
  SDL_RendererInfo info;
  w->scale_by_cpu_ =
      SDL_GetRendererInfo(w->renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  SDL_SetRenderDrawColor(w->renderer_, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer_);
  SDL_RenderPresent(w->renderer_);
  return w;
}

Window::~Window() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (video_initialised_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last user of SDL shuts it down.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
}

void Window::pump_events(machine::Machine& m) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        throw machine::ProgramExit{0};
      case SDL_KEYDOWN:
        if (auto word = pc_key_word(event.key.keysym.sym, event.key.keysym.mod)) {
          m.keyboard().push(*word);  // a full buffer drops the key, as the BIOS does
        }
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          repaint_ = true;
          last_present_ = {};
        }
        break;
      default:
        break;
    }
  }
}

void Window::present(const machine::Vga& vga) {
  const bool blink_phase = ((clock::now() - start_) / blink_half_period) % 2 != 0;
  // A still picture (a help page waiting for a key) is not sent again; an
  // uncovered window gets the picture already in the texture.
  const bool changed = vga.picture_changed(picture_key_, border, blink_phase);
  if (!changed && !repaint_) return;
  const machine::Vga::Size size = vga.picture_size(border);
  if (size.width <= 0 || size.height <= 0) return;
  // SDL's software renderer stretches a texture several times more slowly
  // than a copy of pixels, so with it a picture that fills the window at a
  // whole multiple of its size is drawn at that size here; anything else
  // (the 400-line text modes) SDL stretches.
  int output_width = 0, output_height = 0;
  SDL_GetRendererOutputSize(renderer_, &output_width, &output_height);
  int scale = 1;
  if (scale_by_cpu_ && output_width % size.width == 0 &&
      output_width / size.width == output_height / size.height &&
      output_height % size.height == 0) {
    scale = std::max(1, output_width / size.width);
  }
  const int width = size.width * scale, height = size.height * scale;
  if (!texture_ || width != texture_width_ || height != texture_height_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, texture_format_, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
      picture_key_.clear();
      return;
    }
    // The picture is opaque: copied, not blended, over what was there.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // The texture fills the window whatever its size: a monitor shows the
    // 400-line text modes at full height too.
    texture_width_ = width;
    texture_height_ = height;
  } else if (!changed) {
    render_texture();
    return;
  }
  // The VGA draws straight into the texture's pixels, in the texture's own
  // format: nothing is converted or copied on the way.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) {
    picture_key_.clear();
    return;
  }
  auto* out = static_cast<uint32_t*>(pixels);
  const int pitch_pixels = pitch / int(sizeof(uint32_t));
  vga.render_argb(out, pitch_pixels * scale, border, blink_phase);
  if (scale > 1) scale_in_place(out, pitch_pixels, size.width, size.height, scale);
  SDL_UnlockTexture(texture_);
  render_texture();
}

void Window::render_texture() {
  repaint_ = false;
  // The texture covers the whole window, so there is nothing to clear first.
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  ++presents_;
}

void Window::boundary(machine::Machine& m) {
  pump_events(m);

  auto now = clock::now();
  const auto present_period =
      std::chrono::microseconds(1000000 / (fps_ > 0 ? fps_ : unpaced_present_hz));
  if (now - last_present_ >= present_period) {
    present(m.vga());
    last_present_ = now;
  }

  if (fps_ <= 0) return;
  const auto period = std::chrono::microseconds(1000000 / fps_);
  if (!paced_ || now - next_boundary_ > pace_slack_frames * period) {
    next_boundary_ = now;
    paced_ = true;
  }
  next_boundary_ += period;
  if (next_boundary_ > now) std::this_thread::sleep_until(next_boundary_);
}

bool show_message_box(const std::string& title, const std::string& text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) == 0;
}

}  // namespace host
