// The keyboard command table.
#include "control/commands.h"

Continue dispatch_key(uint16_t) { return Continue::outer; }
