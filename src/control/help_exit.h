// The help screen and the program's exit.
#pragma once

#include <cstdint>

void help_screen(int16_t mode);
[[noreturn]] void program_exit();
