// Measures a window from outside, as a user sees it on an X server:
//
//   window_probe first-picture WIDTH HEIGHT -- COMMAND...
//     starts COMMAND and prints the milliseconds until a pixel that is not
//     black shows in the WIDTH x HEIGHT area centred on the screen (where a
//     centred window opens on a server without a window manager), then ends
//     COMMAND with SIGTERM.
//
//   window_probe latency X WIDTH ROWS SINK COUNT
//     plays silence into the sound server's SINK, then COUNT times a 1 kHz
//     tone: from the moment the tone's first sample leaves the sink (the
//     time it was written plus the stream's latency at that moment) to the
//     first change in the screen's rows ROWS (comma-separated y) between X
//     and X + WIDTH. Prints each delay and the median in milliseconds.
//
// Built by scripts/bench_window.sh with the X11 and PulseAudio client
// libraries; not part of the analyser.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) {
  return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

Display* open_display() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "window_probe: no X display\n");
    std::exit(2);
  }
  return d;
}

// One row of the root window's pixels.
std::vector<unsigned long> row(Display* d, int x, int y, int width) {
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), 1, AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(size_t(width));
  for (int i = 0; i < width; ++i) pixels.push_back(XGetPixel(image, i, 0) & 0xFFFFFFu);
  XDestroyImage(image);
  return pixels;
}

int first_picture(int width, int height, char** command) {
  Display* d = open_display();
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  const int screen_h = DisplayHeight(d, DefaultScreen(d));
  const int x = std::max(0, (screen_w - width) / 2), y = std::max(0, (screen_h - height) / 2);
  width = std::min(width, screen_w - x);
  height = std::min(height, screen_h - y);
  const auto start = steady::now();
  const pid_t child = fork();
  if (child == 0) {
    execvp(command[0], command);
    _exit(127);
  }
  double shown = -1;
  while (shown < 0 && ms_since(start) < 10000) {
    for (int k = 1; k < 16 && shown < 0; ++k) {
      for (unsigned long p : row(d, x, y + k * height / 16, width)) {
        if (p != 0) {
          shown = ms_since(start);
          break;
        }
      }
    }
    if (waitpid(child, nullptr, WNOHANG) == child) break;
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (shown < 0) {
    std::fprintf(stderr, "window_probe: no picture within 10 s\n");
    return 1;
  }
  std::printf("%.1f\n", shown);
  return 0;
}

// Plays silence, or the tone while tone_on is set, into the sink in 5 ms
// blocks; records when the tone's first sample leaves the sink.
struct Player {
  static constexpr int rate = 44100, block = rate / 200;
  pa_simple* stream = nullptr;
  std::atomic<bool> tone_on{false}, stop{false};
  std::atomic<bool> onset_known{false};
  steady::time_point onset{};
  std::thread thread;

  explicit Player(const char* sink) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(block * 2 * 4);  // 20 ms in the server
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    stream = pa_simple_new(nullptr, "window_probe", PA_STREAM_PLAYBACK, sink, "onsets", &spec,
                           nullptr, &attr, &error);
    if (!stream) {
      std::fprintf(stderr, "window_probe: cannot play into %s: %s\n", sink, pa_strerror(error));
      std::exit(2);
    }
    thread = std::thread([this] { run(); });
  }
  ~Player() {
    stop = true;
    thread.join();
    pa_simple_free(stream);
  }
  void run() {
    std::vector<int16_t> samples(block);
    long n = 0;
    bool was_on = false;
    while (!stop) {
      const bool on = tone_on;
      if (on && !was_on) {
        // The samples written so far play before this block's first one.
        int error = 0;
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        onset = steady::now() + std::chrono::microseconds(latency);
        onset_known = true;
      }
      was_on = on;
      for (int i = 0; i < block; ++i, ++n)
        samples[size_t(i)] =
            on ? int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * double(n) / rate))) : 0;
      int error = 0;
      if (pa_simple_write(stream, samples.data(), samples.size() * 2, &error) < 0) {
        std::fprintf(stderr, "window_probe: playing failed: %s\n", pa_strerror(error));
        std::exit(2);
      }
    }
  }
};

int latency(int x, int width, const std::vector<int>& ys, const char* sink, int count) {
  Display* d = open_display();
  Player player(sink);
  auto grab = [&] {
    std::vector<std::vector<unsigned long>> rows;
    for (int y : ys) rows.push_back(row(d, x, y, width));
    return rows;
  };
  std::vector<double> delays;
  for (int i = 0; i < count; ++i) {
    // Silence long enough for every bar to fall back, and a screen that has
    // stayed still for a fifth of a second (within 3 s), so that a bar still
    // falling is not taken for the onset.
    player.tone_on = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto quiet = grab();
    const auto waiting = steady::now();
    for (auto still = waiting; ms_since(still) < 200 && ms_since(waiting) < 3000;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto now = grab();
      if (now != quiet) {
        quiet = std::move(now);
        still = steady::now();
      }
    }
    player.onset_known = false;
    player.tone_on = true;
    const auto asked = steady::now();
    double seen = -1;
    while (ms_since(asked) < 3000) {
      if (grab() != quiet) {
        seen = 0;
        break;
      }
    }
    const auto changed = steady::now();
    if (seen < 0 || !player.onset_known) {
      std::fprintf(stderr, "window_probe: onset %d not seen on screen\n", i + 1);
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(changed - player.onset).count();
    delays.push_back(ms);
    std::printf("onset %d: %.1f ms\n", i + 1, ms);
    std::fflush(stdout);
  }
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("median %.1f ms (min %.1f, max %.1f)\n", median, sorted.front(), sorted.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "first-picture" && argc > 5 && std::strcmp(argv[4], "--") == 0) {
    return first_picture(std::atoi(argv[2]), std::atoi(argv[3]), argv + 5);
  }
  if (mode == "latency" && argc == 7) {
    std::vector<int> ys;
    std::stringstream list(argv[4]);
    for (std::string y; std::getline(list, y, ',');) ys.push_back(std::atoi(y.c_str()));
    return latency(std::atoi(argv[2]), std::atoi(argv[3]), ys, argv[5], std::atoi(argv[6]));
  }
  std::fprintf(stderr,
               "usage: window_probe first-picture WIDTH HEIGHT -- COMMAND...\n"
               "       window_probe latency X WIDTH ROWS SINK COUNT\n");
  return 64;
}
