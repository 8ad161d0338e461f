// What the frame benchmarks share, natively and in the browser: a machine in
// mode 0x12 whose capture buffer holds a two-tone signal, and one frame's
// work without the busy wait.
#pragma once

#include <cmath>
#include <cstdint>

#include "analysis/fft.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "display/trace.h"
#include "display/video.h"
#include "machine/machine.h"
#include "soundcard/dma_capture.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace bench {

// A machine in mode 0x12 with a capture buffer holding a two-tone signal.
struct FrameRig {
  machine::Machine machine;
  FrameRig() {
    program_reset();
    pc::Regs regs;
    regs.ax = 0x0012;
    pc::int86(0x10, regs);
    capture_buffer = pc::far_ptr{0x2000, 0};
    for (int i = 0; i < 1024; ++i) {
      constexpr double pi = 3.14159265358979323846;
      double x = 0.45 * std::sin(2 * pi * 37 * i / 1024) + 0.3 * std::sin(2 * pi * 211 * i / 1024);
      pc::pokeb(pc::far_ptr{0x2000, uint16_t(i)}, uint8_t(std::lround(128 + 127 * x)));
    }
    sample_rate = 22222;
    fft_setup();
    bar_pass_setup();
    select_planes(1);
  }
};

// One frame without the busy wait: scope points, FFT, bar pass with drawing, trace.
inline void frame_pipeline() {
  select_planes(1);
  scope_capture();
  fft_frame();
  bar_pass();
  update_trace();
}

}  // namespace bench
