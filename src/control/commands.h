// The keyboard command table.
#pragma once

#include <cstdint>

constexpr uint16_t key_esc = 0x011B;

// Where the frame cycle continues after a command.
enum class Continue { outer, inner };

Continue dispatch_key(uint16_t key);
