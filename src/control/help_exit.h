// The help screen and the program's exit.
#pragma once

#include <cstdint>

constexpr unsigned help_image_bytes = 8000;  // 80 x 50 cells of character and attribute

extern uint16_t help_missing;
extern uint8_t help_image[help_image_bytes];

void help_reset();
void help_screen(int16_t mode);
[[noreturn]] void program_exit();
