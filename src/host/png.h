// Screen files: a PNG of the rendered screen, and the raw screen dump.
#pragma once

#include <string>

#include "host/output_file.h"
#include "machine/vga.h"

namespace host {

// Screen files are whole or absent (see OutputFile); each throws OutputError
// naming the file and the reason when it cannot be written.

// Writes image as an 8-bit RGB PNG.
void write_png(const std::string& path, const machine::Vga::Image& image,
               OutputFile::Existing existing = OutputFile::Existing::replace);

// Writes the screen as a viewer would see it (the active area with a 16-pixel
// border in the overscan colour).
void write_screenshot(const std::string& path, const machine::Vga& vga,
                      OutputFile::Existing existing = OutputFile::Existing::replace);

// Writes Vga::dump()'s bytes.
void write_screen_dump(const std::string& path, const machine::Vga& vga);

}  // namespace host
