// The keyboard command table.
#pragma once

#include <cstdint>

constexpr uint16_t key_esc = 0x011B;

// Where the frame cycle continues after a command.
enum class Continue { outer, inner };

Continue dispatch_key(uint16_t key);

// Draws the cursor's line and readout for cursor_bin in the current window,
// first putting the cursor on the window's nearest bar where its bin's column
// lies outside the spectrum (after the pan has been set back to 0).
void cursor_show_in_window();
