// The oscilloscope trace: 257 points two pixels apart, joined by short
// segments in plane 0, the previous trace erased one segment ahead.
#include "display/trace.h"

#include "analysis/scope.h"
#include "pc/pc.h"

namespace {

constexpr int bytes_per_row = 80;
constexpr int screen_rows = 480;
constexpr int screen_columns = 640;
constexpr int trace_segments = 256;
constexpr int kept_points = 514;

// Points outside the screen would land on other rows' bytes; the scope
// capture keeps them inside rows 16..143, so nothing is ever skipped there.
inline bool on_screen(int column, int row) {
  return row >= 0 && row < screen_rows && column >= 0 && column < screen_columns;
}

inline void set_pixel(int column, int row) {
  if (!on_screen(column, row)) return;
  uint16_t offset = uint16_t(row * bytes_per_row + (column >> 3));
  pc::video_write(offset, uint8_t(pc::video_read(offset) | (0x80 >> (column & 7))));
}

inline void clear_pixel(int column, int row) {
  if (!on_screen(column, row)) return;
  uint16_t offset = uint16_t(row * bytes_per_row + (column >> 3));
  pc::video_write(offset, uint8_t(pc::video_read(offset) & ~(0x80 >> (column & 7))));
}

// The pixels of the segment from (x - 2, y1) to (x, y2): three for a nearly
// flat segment, else one per row, stepping the column by (2 * rows) / n.
template <void (*plot)(int, int)>
void segment(int x, int y1, int y2) {
  int n = y1 > y2 ? y1 - y2 : y2 - y1;
  if (n <= 2) {
    plot(x - 2, y1);
    plot(x - 1, int16_t(y1 + y2) / 2);  // the sum wraps at 16 bits
    plot(x, y2);
  } else if (y1 < y2) {
    for (int r = y1; r <= y2; ++r) plot(x - 2 + (2 * (r - y1)) / n, r);
  } else {
    for (int r = y2; r <= y1; ++r) plot(x - (2 * (r - y2)) / n, r);
  }
}

}  // namespace

int16_t scope_prev_points[1024] = {};
uint16_t trace_enabled = 1;

void trace_reset() {
  trace_enabled = 1;
  for (int16_t& point : scope_prev_points) point = 0;
}

void draw_trace_segment(int16_t x, int16_t y1, int16_t y2) { segment<set_pixel>(x, y1, y2); }

void erase_trace_segment(int16_t x, int16_t y1, int16_t y2) { segment<clear_pixel>(x, y1, y2); }

void update_trace() {
  // Old segment k + 1 shares its first column with new segment k, so it is
  // erased just before; no later erase reaches a column drawn in this pass.
  erase_trace_segment(66, scope_prev_points[0], scope_prev_points[1]);
  for (int k = 1; k <= trace_segments; ++k) {
    erase_trace_segment(int16_t(66 + 2 * k), scope_prev_points[k], scope_prev_points[k + 1]);
    draw_trace_segment(int16_t(64 + 2 * k), scope_points[k - 1], scope_points[k]);
  }
  for (int k = 0; k < kept_points; ++k) scope_prev_points[k] = scope_points[k];
}
