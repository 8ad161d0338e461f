#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace host {

namespace {

constexpr int screenshot_border = 16;

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
  throw std::runtime_error("cannot write " + path + ": " + reason);
}

}  // namespace

void write_png(const std::string& path, const machine::Vga::Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
    cannot_write(path, "the screen image is empty");
  }
  // The simplified API reports failures in the image record instead of
  // jumping out of the library.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  errno = 0;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), image.width * 3, nullptr)) {
    std::string reason = errno ? std::strerror(errno) : png.message;
    png_image_free(&png);
    cannot_write(path, reason);
  }
}

void write_screenshot(const std::string& path, const machine::Vga& vga) {
  write_png(path, vga.render(screenshot_border));
}

void write_screen_dump(const std::string& path, const machine::Vga& vga) {
  std::vector<uint8_t> bytes = vga.dump();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) cannot_write(path, std::strerror(errno));
  size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  int write_error = std::ferror(file) ? errno : 0;
  if (std::fclose(file) != 0 && !write_error) write_error = errno ? errno : EIO;
  if (written != bytes.size() || write_error) {
    cannot_write(path, std::strerror(write_error ? write_error : EIO));
  }
}

}  // namespace host
