// The oscilloscope's points from the capture buffer.
#pragma once

#include <cstdint>

extern int16_t scope_points[1024];

void scope_reset();
void scope_capture();
