// The oscilloscope's points: every sample becomes the screen row where the
// trace passes through its column, rows 16 (sample 0) to 143 (sample 255).
#include "analysis/scope.h"

#include "soundcard/dma_capture.h"

namespace {
constexpr int16_t scope_row_bias = 32;
}

int16_t scope_points[1024] = {};

void scope_reset() {
  for (int16_t& point : scope_points) point = 0;
}

void scope_capture() {
  for (uint16_t i = 0; i < uint16_t(capture_length); ++i) {
    scope_points[i] = int16_t((capture_sample(i) + scope_row_bias) / 2);
  }
}
