// Benchmarks of the frame pipeline on the emulated machine: the FFT against
// FFTW's 1024-point complex transform in the same binary, one frame's work
// (scope points, FFT, bar pass with drawing, trace) in each bar mode, the
// busy wait, and whole headless runs.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "analysis/fft.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "display/trace.h"
#include "display/video.h"
#include "frame_rig.h"
#include "host/sources.h"
#include "machine/machine.h"
#include "session/screen_painter.h"
#include "session/session.h"
#include "session/spectrum_trace.h"
#include "soundcard/dma_capture.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace {

using bench::frame_pipeline;
using bench::FrameRig;

constexpr double pi = 3.14159265358979323846;

void BM_fft_frame(benchmark::State& state) {
  FrameRig rig;
  for (auto _ : state) {
    fft_frame();
    benchmark::DoNotOptimize(fft_re[1]);
  }
}
BENCHMARK(BM_fft_frame);

void BM_fftw_1024_complex_double(benchmark::State& state) {
  fftw_complex* in = fftw_alloc_complex(1024);
  fftw_complex* out = fftw_alloc_complex(1024);
  fftw_plan plan = fftw_plan_dft_1d(1024, in, out, FFTW_FORWARD, FFTW_MEASURE);
  for (int i = 0; i < 1024; ++i) {
    in[i][0] = 0.45 * std::sin(2 * pi * 37 * i / 1024);
    in[i][1] = 0;
  }
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[1][0]);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}
BENCHMARK(BM_fftw_1024_complex_double);

// One frame without the busy wait: scope points, FFT, bar pass with drawing, trace.
void BM_frame_pipeline(benchmark::State& state) {
  FrameRig rig;
  bar_mode = int16_t(state.range(0));
  for (auto _ : state) frame_pipeline();
  state.SetLabel("bar mode " + std::to_string(bar_mode));
}
BENCHMARK(BM_frame_pipeline)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_frame_busy_wait(benchmark::State& state) {
  for (auto _ : state) frame_busy_wait();
}
BENCHMARK(BM_frame_busy_wait)->Unit(benchmark::kMicrosecond);

// A whole headless run on the emulated card: start-up, then N frames with the
// busy wait, stopped at the Nth key-available test.
struct RunDir {
  std::filesystem::path path;
  RunDir() {
    path = std::filesystem::temp_directory_path() / ("tarvek-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::copy(TARVEK_RUN_DIR "/CONFIG.TVK", path / "CONFIG.TVK",
                          std::filesystem::copy_options::overwrite_existing);
  }
  ~RunDir() { std::filesystem::remove_all(path); }
};

void run_frames(uint64_t frames, double* first_frame_ms) {
  static RunDir dir;
  machine::MachineConfig config;
  config.directory = dir.path;
  host::ProgramRun run(config);
  machine::Machine& m = run.machine();
  auto start = std::chrono::steady_clock::now();
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (mm.boundaries() == 0 && first_frame_ms) {
      *first_frame_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    if (mm.boundaries() + 1 >= frames) throw machine::ProgramExit{0};
  });
  run.run();
}

void BM_headless_run_1000_frames(benchmark::State& state) {
  for (auto _ : state) run_frames(1000, nullptr);
  state.counters["frames_per_s"] =
      benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_headless_run_1000_frames)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 frames of noise on the line input (the tallest bars all over the
// spectrum: the most rows for the height count), without and with the
// spectrum trace written (JSON, arg 1; CSV, arg 2) to /dev/null at every
// boundary.
void BM_headless_noise_1000_frames(benchmark::State& state) {
  static RunDir dir;
  for (auto _ : state) {
    machine::MachineConfig config;
    config.directory = dir.path;
    host::ProgramRun run(config);
    machine::Machine& m = run.machine();
    std::unique_ptr<machine::AudioSource> noise = host::make_noise(0.5);
    m.card().set_source(machine::CardInput::line, noise.get());
    std::FILE* sink = state.range(0) ? std::fopen("/dev/null", "wb") : nullptr;
    std::optional<host::SpectrumTrace> trace;
    if (sink)
      trace.emplace(sink, state.range(0) == 2 ? host::SpectrumTrace::Format::csv
                                              : host::SpectrumTrace::Format::json);
    m.set_boundary_hook([&](machine::Machine& mm) {
      if (trace) trace->boundary(mm);
      if (mm.boundaries() + 1 >= 1000) throw machine::ProgramExit{0};
    });
    run.run();
    if (sink) std::fclose(sink);
  }
}
BENCHMARK(BM_headless_noise_1000_frames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The same 1,000 frames of noise as a whole session runs them from its
// options (the script's Esc after the last frame ends it): without outputs
// (arg 0), with the spectrum trace as JSON to /dev/null and a recording
// (arg 1), with the recording alone (arg 2). The recording's WAV is written
// whole at the end, inside the time.
void BM_session_noise_1000_frames(benchmark::State& state) {
  static RunDir dir;
  for (auto _ : state) {
    host::Options options;
    options.directory = dir.path.string();
    options.headless = true;
    options.frames = 1000;
    options.line = "noise,0.5";
    options.cd = options.mic = "silence";
    if (state.range(0) == 1) options.trace_spectrum = "/dev/null";
    if (state.range(0) >= 1) options.record = (dir.path / "bench.wav").string();
    host::Session::Front front;
    front.make_source = [](const std::string& spec, const std::string&, host::Failure& failure) {
      return host::make_generator_source(spec, failure.text, failure.status);
    };
    front.screenshot = [](const std::string&, const machine::Vga&) {};
    host::Reporter reporter([](const std::string&) {});
    host::Session session(options, reporter, std::move(front));
    if (session.prepare() != 0) {
      state.SkipWithError("the session did not start");
      return;
    }
    std::string out, err;
    session.machine().capture_output(&out, &err);
    session.run();
  }
}
BENCHMARK(BM_session_noise_1000_frames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The frame the page's benchmark holds the browser's against: the program on
// the page's inputs there (a 1 kHz tone on the line input, the demo on the
// CD, a silent microphone), each boundary a display frame of virtual time
// (60 a second), counted as the page counts its program's time: from the
// program's resumption at one boundary to the next, the start-up (up to the
// first boundary) left out. Arg 0 runs the frames back to back; arg 1 paces
// them as the page's display does, each resumed at the next 1/60 s tick (the
// wait not counted). The time reported is one frame's.
void BM_tone_frame(benchmark::State& state) {
  static RunDir dir;
  using clock = std::chrono::steady_clock;
  const bool paced = state.range(0) == 1;
  constexpr uint64_t frames = 300;
  constexpr auto display_frame = std::chrono::microseconds(16667);
  for (auto _ : state) {
    machine::MachineConfig config;
    config.directory = dir.path;
    config.frame_us = 16667;
    host::ProgramRun run(config);
    machine::Machine& m = run.machine();
    std::string message;
    int status = 0;
    auto tone = host::make_source("tone:1000", message, status);
    auto demo = host::make_source("demo", message, status);
    auto silence = host::make_source("silence", message, status);
    m.card().set_source(machine::CardInput::line, tone.get());
    m.card().set_source(machine::CardInput::cd, demo.get());
    m.card().set_source(machine::CardInput::microphone, silence.get());
    clock::time_point resumed, tick;
    double seconds = 0;
    m.set_boundary_hook([&](machine::Machine& mm) {
      const clock::time_point now = clock::now();
      if (mm.boundaries() == 0) {
        tick = now;
      } else {
        seconds += std::chrono::duration<double>(now - resumed).count();
      }
      if (mm.boundaries() >= frames) throw machine::ProgramExit{0};
      if (paced) {
        tick += display_frame;
        std::this_thread::sleep_until(tick);
      }
      resumed = clock::now();
    });
    run.run();
    state.SetIterationTime(seconds / double(frames));
  }
  state.SetLabel(paced ? "paced at 60 frames a second" : "back to back");
}
BENCHMARK(BM_tone_frame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3);

void BM_startup_to_first_frame(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    double ms = 0;
    run_frames(1, &ms);
    total += ms;
  }
  state.counters["first_frame_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_startup_to_first_frame)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the window did with each frame before it drew only what changed: the
// whole picture converted at its own size, then spread to twice its size in
// place (each row from its right end, then copied to the row below).
void convert_whole_frame(const machine::Vga& vga, uint32_t* out, int pitch) {
  const machine::VgaPicture::Size size = vga.picture().size(host::screen_border);
  vga.picture().render_argb(out, pitch * 2, host::screen_border, false);
  for (int y = 0; y < size.height; ++y) {
    uint32_t* line = out + ptrdiff_t(y) * 2 * pitch;
    for (int x = size.width - 1; x >= 0; --x) line[2 * x] = line[2 * x + 1] = line[x];
    std::memcpy(line + pitch, line, size_t(size.width) * 2 * sizeof(uint32_t));
  }
}

// The conversion of a typical frame into a 1344x1024 window (scale 2): the
// analyser runs on a 1 kHz tone and, at every frame after the first 60, the
// picture is converted the old way (0: the whole picture, spread x2) or the
// new (1: only the rows that changed, straight at the window's size). The
// time is the conversion's alone, per frame.
void BM_window_conversion(benchmark::State& state) {
  static RunDir dir;
  const bool changed_rows_only = state.range(0) == 1;
  constexpr int width = 1344, height = 1024, warm_up = 60, frames = 600;
  std::vector<uint32_t> pixels(size_t(width) * height);
  uint64_t rows_drawn = 0, pixels_drawn = 0, rects_drawn = 0, measured = 0;
  for (auto _ : state) {
    machine::MachineConfig config;
    config.directory = dir.path;
    host::ProgramRun run(config);
    machine::Machine& m = run.machine();
    std::string message;
    int status = 0;
    auto tone = host::make_source("tone:1000", message, status);
    m.card().set_source(machine::CardInput::line, tone.get());
    host::ScreenPainter painter;
    const host::PixelTarget target{pixels.data(), width, width, height, {}};
    double seconds = 0;
    m.set_boundary_hook([&](machine::Machine& mm) {
      if (mm.boundaries() + 1 >= uint64_t(warm_up + frames)) throw machine::ProgramExit{0};
      const auto start = std::chrono::steady_clock::now();
      if (changed_rows_only) {
        for (const host::Rect& r : painter.paint(mm.vga(), target, false)) {
          if (mm.boundaries() < uint64_t(warm_up)) continue;
          rows_drawn += uint64_t(r.height);
          ++rects_drawn;
          pixels_drawn += uint64_t(r.width) * uint64_t(r.height);
        }
      } else {
        convert_whole_frame(mm.vga(), pixels.data(), width);
      }
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (mm.boundaries() >= uint64_t(warm_up)) {
        seconds += took;
        ++measured;
      }
      benchmark::DoNotOptimize(pixels[size_t(width) * 500 + 300]);
    });
    run.run();
    state.SetIterationTime(seconds / frames);
  }
  state.SetLabel(changed_rows_only ? "changed rows only, at the window's size"
                                   : "whole picture, then spread x2 (before)");
  if (changed_rows_only && measured > 0) {
    state.counters["window_rows_per_frame"] = double(rows_drawn) / double(measured);
    state.counters["window_pixels_per_frame"] = double(pixels_drawn) / double(measured);
    state.counters["window_rects_per_frame"] = double(rects_drawn) / double(measured);
  }
}
BENCHMARK(BM_window_conversion)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
