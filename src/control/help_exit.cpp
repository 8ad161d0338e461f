// The help screen and the program's exit.
#include "control/help_exit.h"

#include "pc/pc.h"

void help_screen(int16_t) {}

void program_exit() { pc::exit(0); }
