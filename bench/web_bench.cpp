// The frame benchmarks in the browser, counted as the native ones count
// them: one frame's work without the busy wait in each bar mode, the FFT
// alone, the busy wait, and a whole headless run of 1,000 frames on the
// emulated card in virtual time (no frame waits, so no yield to the page).
#include <emscripten.h>

#include <chrono>

#include "frame_rig.h"
#include "session/session.h"

namespace {

using clock_type = std::chrono::steady_clock;

template <typename Work>
double microseconds_each(int iterations, Work work) {
  for (int i = 0; i < iterations / 10 + 1; ++i) work();  // warm up
  const auto start = clock_type::now();
  for (int i = 0; i < iterations; ++i) work();
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count() /
         double(iterations);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE double tarvek_bench_pipeline(int mode, int iterations) {
  bench::FrameRig rig;
  bar_mode = int16_t(mode);
  return microseconds_each(iterations, [] { bench::frame_pipeline(); });
}

EMSCRIPTEN_KEEPALIVE double tarvek_bench_fft(int iterations) {
  bench::FrameRig rig;
  return microseconds_each(iterations, [] { fft_frame(); });
}

EMSCRIPTEN_KEEPALIVE double tarvek_bench_busy_wait(int iterations) {
  return microseconds_each(iterations, [] { frame_busy_wait(); });
}

// Milliseconds for start-up and frames frames, stopped at the last
// key-available test, in the program's folder of the page.
EMSCRIPTEN_KEEPALIVE double tarvek_bench_headless(int frames) {
  machine::MachineConfig config;
  config.directory = "/tarvek";
  host::ProgramRun run(config);
  machine::Machine& m = run.machine();
  std::string out;
  m.capture_output(&out, &out);
  m.set_boundary_hook([frames](machine::Machine& mm) {
    if (mm.boundaries() + 1 >= uint64_t(frames)) throw machine::ProgramExit{0};
  });
  const auto start = clock_type::now();
  run.run();
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // extern "C"
