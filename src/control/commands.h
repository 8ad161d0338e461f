// The keyboard command table.
#pragma once

#include <cstdint>

// Where the frame cycle continues after a command.
enum class Continue { outer, inner };

Continue dispatch_key(uint16_t key);
