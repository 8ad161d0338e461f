// Screen files: a PNG of the rendered screen, and the raw screen dump.
#pragma once

#include <filesystem>
#include <string>

#include "machine/vga.h"
#include "session/output_file.h"

namespace host {

// Screen files are whole or absent (see OutputFile); each throws OutputError
// naming the file and the reason when it cannot be written.

// Writes image as an 8-bit RGB PNG.
void write_png(const std::string& path, const machine::VgaPicture::Image& image,
               OutputFile::Existing existing = OutputFile::Existing::replace);

// Writes the screen as a viewer would see it: the active area with a 16-pixel
// border in the overscan colour, in 4:3 (672x512; text modes' 400 lines over
// 480, as a monitor shows them).
void write_screenshot(const std::string& path, const machine::Vga& vga,
                      OutputFile::Existing existing = OutputFile::Existing::replace);

// Writes image as a new PNG in folder named stem.png, or stem-2.png,
// stem-3.png and so on when the name is taken: no file is ever replaced.
// Returns the path written.
std::filesystem::path write_new_png(const std::filesystem::path& folder, const std::string& stem,
                                    const machine::VgaPicture::Image& image);

}  // namespace host
