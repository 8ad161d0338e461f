#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "pc/pc.h"

namespace {

namespace fs = std::filesystem;

struct KeyCase {
  SDL_Keycode sym;
  uint16_t mod;
  std::optional<uint16_t> word;
};

TEST(PcKeyWord, ModifiersApplyAsOnAPcKeyboard) {
  const KeyCase cases[] = {
      {SDLK_a, KMOD_NONE, 0x1E61},
      {SDLK_a, KMOD_LSHIFT, 0x1E41},
      {SDLK_a, KMOD_RSHIFT, 0x1E41},
      {SDLK_a, KMOD_CAPS, 0x1E41},
      {SDLK_a, KMOD_CAPS | KMOD_LSHIFT, 0x1E61},  // Shift undoes Caps Lock for letters
      {SDLK_a, KMOD_LCTRL, 0x1E01},
      {SDLK_z, KMOD_LALT, 0x2C00},
      {SDLK_x, KMOD_RALT, 0x2D00},
      {SDLK_z, KMOD_LALT | KMOD_LSHIFT, 0x2C00},
      {SDLK_1, KMOD_NONE, 0x0231},
      {SDLK_1, KMOD_LSHIFT, 0x0221},
      {SDLK_1, KMOD_CAPS, 0x0231},  // Caps Lock leaves the digits alone
      {SDLK_EQUALS, KMOD_NONE, 0x0D3D},
      {SDLK_EQUALS, KMOD_LSHIFT, 0x0D2B},  // main-row +: not the keypad's
      {SDLK_MINUS, KMOD_NONE, 0x0C2D},
      {SDLK_KP_PLUS, KMOD_NONE, 0x4E2B},
      {SDLK_KP_MINUS, KMOD_NONE, 0x4A2D},
      {SDLK_KP_PLUS, KMOD_NUM, 0x4E2B},
      {SDLK_KP_MINUS, KMOD_LSHIFT, 0x4A2D},
      {SDLK_KP_MULTIPLY, KMOD_NONE, 0x372A},
      {SDLK_ESCAPE, KMOD_NONE, 0x011B},
      {SDLK_RETURN, KMOD_NONE, 0x1C0D},
      {SDLK_KP_ENTER, KMOD_NONE, 0x1C0D},
      {SDLK_SPACE, KMOD_NONE, 0x3920},
      {SDLK_BACKSPACE, KMOD_NONE, 0x0E08},
      {SDLK_TAB, KMOD_NONE, 0x0F09},
      {SDLK_F1, KMOD_NONE, 0x3B00},
      {SDLK_F10, KMOD_NONE, 0x4400},
      {SDLK_F1, KMOD_LSHIFT, 0x5400},
      {SDLK_F1, KMOD_LCTRL, 0x5E00},
      {SDLK_F1, KMOD_LALT, 0x6800},
      {SDLK_F11, KMOD_NONE, std::nullopt},
      {SDLK_UP, KMOD_NONE, 0x4800},
      {SDLK_PAGEDOWN, KMOD_NONE, 0x5100},
      {SDLK_HOME, KMOD_NUM, 0x4700},  // the grey keys ignore Num Lock
      {SDLK_DELETE, KMOD_NONE, 0x5300},
      // The keypad's digits: Num Lock (or Shift without it) types the digit.
      {SDLK_KP_8, KMOD_NONE, 0x4800},
      {SDLK_KP_8, KMOD_NUM, 0x4838},
      {SDLK_KP_8, KMOD_NUM | KMOD_LSHIFT, 0x4800},
      {SDLK_KP_8, KMOD_LSHIFT, 0x4838},
      {SDLK_KP_0, KMOD_NONE, 0x5200},
      {SDLK_KP_PERIOD, KMOD_NUM, 0x532E},
      {SDLK_KP_5, KMOD_NONE, std::nullopt},
      {SDLK_KP_5, KMOD_NUM, 0x4C35},
      // Modifier keys alone type nothing.
      {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDLK_CAPSLOCK, KMOD_CAPS, std::nullopt},
      {SDLK_LALT, KMOD_LALT, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(host::pc_key_word(c.sym, c.mod), c.word)
        << SDL_GetKeyName(c.sym) << " mod " << std::hex << c.mod;
  }
}

TEST(PcKeyWord, KeypadKeysMakeTheMainPlusAndMinusTypeTheKeypads) {
  const KeyCase cases[] = {
      {SDLK_EQUALS, KMOD_NONE, 0x4E2B},        {SDLK_EQUALS, KMOD_LSHIFT, 0x4E2B},
      {SDLK_PLUS, KMOD_NONE, 0x4E2B},          {SDLK_MINUS, KMOD_NONE, 0x4A2D},
      {SDLK_MINUS, KMOD_RSHIFT, 0x4A2D},       {SDLK_KP_PLUS, KMOD_NONE, 0x4E2B},
      {SDLK_MINUS, KMOD_LALT, 0x8200},  // Alt+- stays what it was
      {SDLK_EQUALS, KMOD_LCTRL, std::nullopt}, {SDLK_a, KMOD_NONE, 0x1E61},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(host::pc_key_word(c.sym, c.mod, true), c.word)
        << SDL_GetKeyName(c.sym) << " mod " << std::hex << c.mod;
    // Without the option, main + and - type their own characters.
    if (c.sym == SDLK_EQUALS && c.mod == KMOD_NONE) {
      EXPECT_EQ(host::pc_key_word(c.sym, c.mod), uint16_t{0x0D3D});
    }
  }
}

TEST(HostKey, FullscreenScreenshotAndRecordingKeys) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    host::HostKey key;
  };
  using host::HostKey;
  const Case cases[] = {
      {SDLK_RETURN, KMOD_LALT, HostKey::fullscreen},
      {SDLK_RETURN, KMOD_RALT, HostKey::fullscreen},
      {SDLK_KP_ENTER, KMOD_LALT, HostKey::fullscreen},
      {SDLK_F11, KMOD_NONE, HostKey::fullscreen},
      {SDLK_F5, KMOD_LCTRL, HostKey::screenshot},
      {SDLK_F5, KMOD_RCTRL | KMOD_LSHIFT, HostKey::screenshot},
      {SDLK_PRINTSCREEN, KMOD_NONE, HostKey::screenshot},
      {SDLK_F6, KMOD_LCTRL, HostKey::record},
      {SDLK_F6, KMOD_RCTRL, HostKey::record},
      {SDLK_F6, KMOD_NONE, HostKey::none},  // the analyser's own F6
      {SDLK_F6, KMOD_LALT, HostKey::none},
      {SDLK_RETURN, KMOD_NONE, HostKey::none},
      {SDLK_F5, KMOD_NONE, HostKey::none},  // the analyser's own F5
      {SDLK_F5, KMOD_LALT, HostKey::none},
      {SDLK_F12, KMOD_NONE, HostKey::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::host_key(c.sym, c.mod), c.key) << SDL_GetKeyName(c.sym) << " mod " << c.mod;
  }
}

TEST(WindowScale, LargestWholeScaleThatFitsTheUsableDesktop) {
  struct Case {
    int width, height, scale;
  };
  const Case cases[] = {
      {1366, 768, 1},  {1366, 738, 1},  {1920, 1080, 2}, {1920, 1040, 1},
      {2560, 1600, 3}, {3840, 2160, 4}, {640, 480, 1},   {0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::Window::fitting_scale(c.width, c.height), c.scale)
        << c.width << "x" << c.height;
  }
}

// The window lies inside the usable desktop, frame and all: at the asked
// (or fitting) scale when that fits, else at the largest size of the
// picture's shape that does, never under the smallest window.
TEST(WindowScale, TheWindowIsNeverLargerThanTheUsableDesktop) {
  struct Case {
    int scale, width, height;
    host::Window::Size size;
  };
  const Case cases[] = {
      {0, 1366, 768, {672, 512, false}}, {0, 3840, 2160, {2688, 2048, false}},
      {3, 1366, 768, {945, 720, true}},  {2, 1920, 1080, {1344, 1024, false}},
      {0, 320, 200, {199, 151, true}},   {0, 100, 80, {168, 128, true}},
      {4, 0, 0, {2688, 2048, false}},    {1, 688, 560, {672, 512, false}},
      {1, 687, 560, {671, 511, true}},
  };
  for (const Case& c : cases) {
    const host::Window::Size size = host::Window::fitting_size(c.scale, c.width, c.height);
    EXPECT_EQ(size.width, c.size.width) << c.scale << " on " << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.size.height) << c.scale << " on " << c.width << "x" << c.height;
    EXPECT_EQ(size.shrunk, c.size.shrunk) << c.scale << " on " << c.width << "x" << c.height;
  }
}

// A private X server for the tests that open a window; skipped without Xvfb.
// Xvfb picks a free display number itself and writes it to a pipe once it
// accepts clients, so servers started side by side never take each other's.
// It never resets: servers started side by side remove each other's socket
// files while each picks its number, and one that then resets (its last
// client gone) can refuse the test's next window.
class XServer {
 public:
  XServer() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.running()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // No desktop bus either: SDL would otherwise start one for the display
    // (and the bus library keeps a buffer of it to the end of the process).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tarvek-test-bus", 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tarvek-test-bus", 1);
  }
  XServer x;
};

// Runs frames key-available tests on a machine whose boundaries go through
// the window; returns the keys the program read. A moving program draws a
// new picture every frame, in graphics mode.
std::vector<uint16_t> run_frames(machine::Machine& m, host::Window& window, int frames,
                                 bool moving = false) {
  std::vector<uint16_t> keys;
  m.set_boundary_hook([&window](machine::Machine& mm) { window.boundary(mm); });
  m.run([&] {
    if (moving) {
      pc::Regs mode;
      mode.ax = 0x0012;
      pc::int86(0x10, mode);
    }
    for (int i = 0; i < frames; ++i) {
      if (moving) pc::video_write(uint16_t(i), 0xFF);
      if (pc::kbhit()) {
        pc::Regs r;
        pc::int86(0x16, r);
        keys.push_back(r.ax);
      }
    }
  });
  return keys;
}

TEST_F(WindowTest, AnIdleMachineIsPacedAndSleepsInsteadOfSpinning) {
  std::string error;
  auto window = host::Window::open({1, 50}, error);
  ASSERT_TRUE(window) << error;
  machine::Machine m;
  const auto wall_start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  run_frames(m, *window, 25, true);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu_s = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  // 25 boundaries at 50 a second: about half a second, mostly asleep.
  EXPECT_GE(wall_s, 0.45);
  EXPECT_LT(wall_s, 2.0);
  EXPECT_LT(cpu_s, wall_s / 2) << "cpu " << cpu_s << " s of " << wall_s << " s";
  // A moving picture is presented once a frame time: at every boundary, but
  // for the odd one that a loaded machine makes late.
  EXPECT_GE(window->presents(), 21u);
  EXPECT_LE(window->presents(), 26u);

  // A still one is not sent again.
  const uint64_t before = window->presents();
  run_frames(m, *window, 25);
  EXPECT_LE(window->presents() - before, 2u);
}

TEST_F(WindowTest, AnUnpacedMachineIsPresentedAtMostSixtyTimesASecond) {
  std::string error;
  auto window = host::Window::open({1, 0}, error);
  ASSERT_TRUE(window) << error;
  machine::Machine m;
  m.set_boundary_hook([&window](machine::Machine& mm) { window->boundary(mm); });
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(500);
  uint64_t boundaries = 0;
  m.run([&] {
    pc::Regs mode;
    mode.ax = 0x0012;
    pc::int86(0x10, mode);
    // Every boundary changes a byte on the screen.
    for (; std::chrono::steady_clock::now() < until; ++boundaries) {
      pc::video_write(uint16_t(boundaries % 38400), uint8_t(boundaries / 38400 + 1));
      pc::kbhit();
    }
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(boundaries, 2 * window->presents());
  EXPECT_LE(double(window->presents()), 60 * seconds + 2);
  EXPECT_GE(double(window->presents()), 30 * seconds);
}

TEST_F(WindowTest, KeyPressesReachTheBiosAndClosingTheWindowEndsTheRun) {
  std::string error;
  auto window = host::Window::open({1, 0}, error);
  ASSERT_TRUE(window) << error;
  machine::Machine m;
  SDL_Event press{};
  press.type = SDL_KEYDOWN;
  press.key.keysym.sym = SDLK_z;
  press.key.keysym.mod = KMOD_LALT;
  ASSERT_EQ(SDL_PushEvent(&press), 1);
  press.key.keysym.sym = SDLK_KP_PLUS;
  press.key.keysym.mod = KMOD_NONE;
  ASSERT_EQ(SDL_PushEvent(&press), 1);
  EXPECT_EQ(run_frames(m, *window, 5), (std::vector<uint16_t>{0x2C00, 0x4E2B}));

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  int reached = 0;
  m.set_boundary_hook([&window](machine::Machine& mm) { window->boundary(mm); });
  EXPECT_EQ(m.run([&] {
    for (int i = 0; i < 1000; ++i) {
      pc::kbhit();
      ++reached;
    }
    pc::exit(5);
  }),
            0);
  EXPECT_EQ(reached, 0);
}

void push_key(SDL_Keycode sym, uint16_t mod) {
  SDL_Event press{};
  press.type = SDL_KEYDOWN;
  press.key.keysym.sym = sym;
  press.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&press), 1);
}

// Alt+Enter, F11, Ctrl+F5 and PrintScreen act in the window; the program
// reads only the keys around them.
TEST_F(WindowTest, TheWindowsOwnKeysActAndNeverReachTheProgram) {
  const fs::path folder =
      fs::temp_directory_path() / ("tarvek-shots-" + std::to_string(::getpid())) / "Pictures";
  std::string error;
  auto window = host::Window::open({1, 0}, error);
  ASSERT_TRUE(window) << error;
  window->set_screenshot_folder(folder);
  machine::Machine m;
  std::string out, err;
  m.capture_output(&out, &err);
  push_key(SDLK_a, KMOD_NONE);
  push_key(SDLK_RETURN, KMOD_LALT);
  push_key(SDLK_F11, KMOD_NONE);
  push_key(SDLK_F11, KMOD_NONE);
  push_key(SDLK_F5, KMOD_LCTRL);
  push_key(SDLK_PRINTSCREEN, KMOD_NONE);
  push_key(SDLK_z, KMOD_LALT);
  EXPECT_EQ(run_frames(m, *window, 10, true), (std::vector<uint16_t>{0x1E61, 0x2C00}));
  EXPECT_TRUE(window->fullscreen()) << "three toggles";

  // Two screenshots, each named on standard error, neither replacing the other.
  std::vector<fs::path> shots;
  for (const auto& entry : fs::directory_iterator(folder)) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 2u);
  for (const fs::path& shot : shots) {
    const std::string name = shot.filename().string();
    EXPECT_EQ(name.rfind("tarvek-", 0), 0u) << name;
    EXPECT_EQ(shot.extension(), ".png");
    EXPECT_GT(fs::file_size(shot), 1000u);
    EXPECT_NE(err.find("tarvek: screenshot saved as " + shot.string() + "\n"), std::string::npos)
        << err;
  }
  fs::remove_all(folder.parent_path());
}

// --fullscreen starts so, the picture 4:3 in the middle of the screen;
// Alt+Enter gives the window back.
TEST_F(WindowTest, StartsFullscreenWhenAskedAndLeavesIt) {
  std::string error;
  host::WindowSettings settings{1, 100};
  settings.fullscreen = true;
  auto window = host::Window::open(settings, error);
  ASSERT_TRUE(window) << error;
  EXPECT_TRUE(window->fullscreen());
  machine::Machine m;
  const host::Rect filled = host::place_screen(1600, 1200, false);  // the test server's screen
  for (int i = 0; i < 100 && !(window->picture_placed() == filled); ++i)
    run_frames(m, *window, 5, true);
  EXPECT_EQ(window->picture_placed(), filled);
  push_key(SDLK_RETURN, KMOD_LALT);
  run_frames(m, *window, 5, true);
  EXPECT_FALSE(window->fullscreen());
}

// However the window is sized, the picture keeps 4:3, centred, drawn at
// that size; with whole multiples only, at the largest that fits.
TEST_F(WindowTest, APictureOfAnyWindowSizeKeepsItsShapeInTheMiddle) {
  struct Case {
    bool whole;
    int width, height;
    host::Rect placed;
  };
  const Case cases[] = {
      {false, 1000, 600, {106, 0, 788, 600}},
      {false, 700, 900, {0, 183, 700, 533}},
      {true, 1400, 1100, {28, 38, 1344, 1024}},
      {true, 1000, 600, {164, 44, 672, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.whole ? " whole" : ""));
    std::string error;
    host::WindowSettings settings{1, 100};
    settings.integer_scale = c.whole;
    auto window = host::Window::open(settings, error);
    ASSERT_TRUE(window) << error << ": " << SDL_GetError();
    SDL_SetWindowSize(window->sdl_window(), c.width, c.height);
    machine::Machine m;
    for (int i = 0; i < 100 && !(window->picture_placed() == c.placed); ++i)
      run_frames(m, *window, 5, true);
    EXPECT_EQ(window->picture_placed(), c.placed);
    int w = 0, h = 0;
    SDL_GetWindowSize(window->sdl_window(), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

TEST_F(WindowTest, TheBinaryOpensItsWindowAndAScriptEndsIt) {
  const fs::path dir = fs::temp_directory_path() / ("tarvek-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path shot = dir / "window.png";
  const std::string command = std::string("cd ") + TARVEK_RUN_DIR + " && " + TARVEK_BINARY +
                              " --line tone:1000 --mic silence --fps 0 --frames 20 --keys 'T @3'"
                              " --screenshot " +
                              shot.string() + " >" + (dir / "out").string() + " 2>" +
                              (dir / "err").string();
  int raw = std::system(command.c_str());
  std::ifstream err_file(dir / "err");
  const std::string err{std::istreambuf_iterator<char>(err_file), {}};
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << err;
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 1000u);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Whether a top-level window of that title is on the display (xwininfo).
bool window_titled(const std::string& display, const std::string& title) {
  const std::string command = "xwininfo -display " + display + " -root -tree 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out.find("\"" + title + "\"") != std::string::npos;
}

// With --message-box the host's line after a failure shows in a box that
// waits for its click, so that a user who started from a menu sees it.
TEST_F(WindowTest, AMessageBoxShowsTheFailureAndWaits) {
  if (::access("/usr/bin/xwininfo", X_OK) != 0) GTEST_SKIP() << "no xwininfo";
  const fs::path dir = fs::temp_directory_path() / ("tarvek-box-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execl(TARVEK_BINARY, TARVEK_BINARY, "--headless", "--dir", dir.c_str(), "--line", "silence",
            "--mic", "silence", "--message-box", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  bool shown = false;
  int raw = 0;
  bool ended = false;
  for (int i = 0; i < 160 && !shown && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = window_titled(x.display(), "Tarvek");
    ended = ::waitpid(pid, &raw, WNOHANG) == pid;
  }
  EXPECT_TRUE(shown) << "no message box within eight seconds";
  EXPECT_FALSE(ended) << "the run ended without waiting for the box";
  if (!ended) {
    // Still there half a second later: it waits for the click.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(::waitpid(pid, &raw, WNOHANG), 0);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
  }
  fs::remove_all(dir);
}

}  // namespace
