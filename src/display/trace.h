// The oscilloscope trace in plane 0.
#pragma once

#include <cstdint>

// Points of the trace last drawn: update_trace erases by them, then copies 514 from scope_points.
extern int16_t scope_prev_points[1024];
extern uint16_t trace_enabled;

void trace_reset();
void draw_trace_segment(int16_t x, int16_t y1, int16_t y2);
void erase_trace_segment(int16_t x, int16_t y1, int16_t y2);
void update_trace();
