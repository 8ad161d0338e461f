/*
 * Encodes a rendered screen image as PNG through libpng's simplified API. An image is checked
 * first, then encoded into the stream of an OutputFile, and the file gets its name only after the
 * encoder has succeeded: through commit when the caller fixed the name, through commit_as_new when
 * the first free numbered name is wanted. A failed check or encoding throws OutputError, which
 * skips the commit.
 */
#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session/output_file.h"
#include "session/screen_painter.h"

namespace host {

namespace {

[[noreturn]] void cannot_write(const std::string& path, const std::string& reason) {
  throw OutputError(OutputError::write_failed, "cannot write " + path + ": " + reason);
}

void check_image(const std::string& path, const machine::VgaPicture::Image& image) {
  // The encoder gets a bare pointer without a length, so the buffer must hold exactly three bytes
  // a pixel: 672x512 needs 1032192. The signs are tested first because a negative size would turn
  // huge in the casts.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
    cannot_write(path, "the screen image is empty");
  }
}

// The simplified API reports failures in the image record instead of
// jumping out of the library. It writes to our stream, so that a failure
// never removes the file at the name (the library's own file writer does).
void write_png_to(OutputFile& out, const machine::VgaPicture::Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(image.width);
  png.height = png_uint_32(image.height);
  png.format = PNG_FORMAT_RGB;
  // Cleared so that a nonzero errno after a failure comes from this write; with errno still 0,
  // libpng's own message is the reason.
  errno = 0;
  if (!png_image_write_to_stdio(&png, out.stream(), 0, image.rgb.data(), image.width * 3,
                                nullptr)) {
    std::string reason = errno ? std::strerror(errno) : png.message;
    png_image_free(&png);
    cannot_write(out.path(), reason);
  }
}

}  // namespace

void write_png(const std::string& path, const machine::VgaPicture::Image& image,
               OutputFile::Existing existing) {
  check_image(path, image);
  OutputFile out(path, existing);
  write_png_to(out, image);
  out.commit();
}

std::filesystem::path write_new_png(const std::filesystem::path& folder, const std::string& stem,
                                    const machine::VgaPicture::Image& image) {
  auto name = [&](int n) {
    return (folder / (stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".png")).string();
  };
  check_image(name(1), image);
  OutputFile out(name(1), OutputFile::Existing::keep);
  write_png_to(out, image);
  // The image is encoded once and only the naming is repeated: stem.png, stem-2.png, up to
  // stem-1000.png.
  constexpr int max_tries = 1000;
  for (int n = 1; n <= max_tries; ++n) {
    if (out.commit_as_new(name(n))) return name(n);
  }
  throw OutputError(OutputError::cannot_create,
                    "cannot write " + name(1) + ": every name up to -1000 is taken");
}

void write_screenshot(const std::string& path, const machine::Vga& vga,
                      OutputFile::Existing existing) {
  write_png(path, screen_image(vga, screen_border), existing);
}

}  // namespace host
