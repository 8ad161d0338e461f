// Benchmarks of the frame pipeline on the emulated machine: the FFT against
// FFTW's 1024-point complex transform in the same binary, one frame's work
// (scope points, FFT, bar pass with drawing, trace) in each bar mode, the
// busy wait, and whole headless runs.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "analysis/fft.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "display/trace.h"
#include "display/video.h"
#include "frame_rig.h"
#include "machine/machine.h"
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
  machine::Machine m(config);
  auto start = std::chrono::steady_clock::now();
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (mm.boundaries() == 0 && first_frame_ms) {
      *first_frame_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    if (mm.boundaries() + 1 >= frames) throw machine::ProgramExit{0};
  });
  m.run([] { tarvek_main(); });
}

void BM_headless_run_1000_frames(benchmark::State& state) {
  for (auto _ : state) run_frames(1000, nullptr);
  state.counters["frames_per_s"] =
      benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_headless_run_1000_frames)->Unit(benchmark::kMillisecond)->Iterations(3);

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

}  // namespace

BENCHMARK_MAIN();
