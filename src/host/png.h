// Screen files: a PNG of the rendered screen, and the raw screen dump.
#pragma once

#include <string>

#include "machine/vga.h"

namespace host {

// Writes image as an 8-bit RGB PNG. Throws std::runtime_error naming the file
// and the reason when it cannot be written.
void write_png(const std::string& path, const machine::Vga::Image& image);

// Writes the screen as a viewer would see it (the active area with a 16-pixel
// border in the overscan colour).
void write_screenshot(const std::string& path, const machine::Vga& vga);

// Writes Vga::dump()'s bytes. Throws std::runtime_error on failure.
void write_screen_dump(const std::string& path, const machine::Vga& vga);

}  // namespace host
