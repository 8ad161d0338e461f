#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output_file.h"

namespace host {

namespace {

constexpr int screenshot_border = 16;

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
  throw OutputError(OutputError::write_failed, "cannot write " + path + ": " + reason);
}

}  // namespace

void write_png(const std::string& path, const machine::Vga::Image& image,
               OutputFile::Existing existing) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
    cannot_write(path, "the screen image is empty");
  }
  OutputFile out(path, existing);
  // The simplified API reports failures in the image record instead of
  // jumping out of the library. It writes to our stream, so that a failure
  // never removes the file at the name (the library's own file writer does).
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  errno = 0;
  if (!png_image_write_to_stdio(&png, out.stream(), 0, image.rgb.data(), image.width * 3,
                                nullptr)) {
    std::string reason = errno ? std::strerror(errno) : png.message;
    png_image_free(&png);
    cannot_write(path, reason);
  }
  out.commit();
}

void write_screenshot(const std::string& path, const machine::Vga& vga,
                      OutputFile::Existing existing) {
  write_png(path, vga.render(screenshot_border), existing);
}

void write_screen_dump(const std::string& path, const machine::Vga& vga) {
  std::vector<uint8_t> bytes = vga.dump();
  write_output_file(path, bytes.data(), bytes.size());
}

}  // namespace host
