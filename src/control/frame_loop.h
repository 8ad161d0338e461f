// The analyser's frame loop and its view state.
#pragma once

#include <cstdint>

// The view the frame loop starts with, and a change of bar mode returns to:
// bar mode 0 (512 bars), no pan, the cursor on bin 1 (never bin 0, DC).
constexpr int16_t first_bar_mode = 0;
constexpr int16_t first_cursor_bin = 1;

extern int16_t bar_mode;
extern int16_t pan_offset;
extern int16_t cursor_bin;
extern int16_t cursor_x;
extern uint16_t key_word;

[[noreturn]] void frame_loop();
// The fixed spin between frames: 35,000 x 3 steps that really execute.
void frame_busy_wait();

// Puts the frame loop's view state and the help page back to their load-time
// values.
void control_reset();
