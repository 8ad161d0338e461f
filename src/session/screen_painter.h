// The VGA's screen as a monitor shows it, at any size: the 640x480 picture
// with its border in 4:3 (the 400-line text modes over the same height),
// scaled to fit an area and centred in it with black around, drawn into
// 32-bit pixels of any channel layout. Only the parts of rows whose contents
// changed since the last picture are drawn again. No SDL here: every host
// that shows the screen (a window, a page's canvas, a PNG) shares it.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace host {

// Where red, green and blue lie in a 32-bit pixel (bit shifts of their
// 8-bit values), and the bits every pixel has set (alpha, padding).
struct PixelLayout {
  int red_shift = 16, green_shift = 8, blue_shift = 0;
  uint32_t fixed = 0xFF000000u;
  // A colour given as 0xFFRRGGBB, in this layout.
  uint32_t pixel(uint32_t argb) const {
    return fixed | ((argb >> 16) & 0xFFu) << red_shift | ((argb >> 8) & 0xFFu) << green_shift |
           (argb & 0xFFu) << blue_shift;
  }
  bool operator==(const PixelLayout&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The border a monitor shows around the 640x480 picture, in the overscan
// colour, in pixels of the picture: every host's screen has it.
constexpr int screen_border = 16;

// The screen's own size in 4:3: 640x480 and the border on every side.
constexpr int screen_width(int border) { return 640 + 2 * border; }
constexpr int screen_height(int border) { return 480 + 2 * border; }

// Where the screen goes in an area of width x height: as large as fits with
// its shape kept, centred. With whole_multiples, only whole multiples of its
// own size, as long as one fits; a smaller area gets it shrunk.
Rect place_screen(int width, int height, bool whole_multiples, int border = screen_border);

// Pixels to draw into: width x height of them, pitch pixels from a row to the
// next.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int pitch = 0, width = 0, height = 0;
  PixelLayout layout;
};

class ScreenPainter {
 public:
  explicit ScreenPainter(bool whole_multiples = false, int border = screen_border)
      : whole_multiples_(whole_multiples), border_(border) {}

  // Draws into target what changed on the screen since the last paint: the
  // parts of rows whose contents changed, or everything (the black around
  // the screen too) the first time, after forget(), when the target or the
  // screen's shape changed, or when the colours or the blink phase that
  // shows did. Returns the rectangles drawn, top to bottom (none: nothing
  // changed); each covers a run of rows and every column drawn in them.
  const std::vector<Rect>& paint(const machine::Vga& vga, const PixelTarget& target,
                                 bool blink_phase);
  void forget() { drawn_ = false; }

  // Where the screen lies in the last target.
  const Rect& placed() const { return placed_; }

 private:
  struct Look {
    uint32_t colours[16] = {};
    uint32_t edge = 0;
    bool graphics = false, refresh = false, blink_shows = false;
    int text_rows = 0;
    bool operator==(const Look&) const = default;
  };
  void lay_out(const machine::Vga& vga, const PixelTarget& target);

  bool whole_multiples_;
  int border_;
  bool drawn_ = false;
  uint64_t seen_changes_ = 0;
  Look look_;
  // The target and the screen's own size the maps were made for.
  PixelTarget target_;
  machine::VgaPicture::Size source_{};
  Rect placed_;
  std::vector<int> source_row_;     // per row of placed_: the VGA picture's row it shows
  std::vector<int> source_column_;  // per column of placed_: the picture's column
  // Per column of the picture (and its end): the first column of placed_
  // showing it or a later one.
  std::vector<int> first_column_;
  std::vector<uint32_t> row_;  // one row of the VGA's picture
  // Per row of the VGA's picture: the columns changed since the last paint.
  std::vector<machine::VgaPicture::Span> changed_;
  machine::VgaPicture::Seen seen_;  // the planes as last drawn
  std::vector<Rect> drawn_rects_;
};

// The screen at its own 4:3 size (screen_width x screen_height) as RGB
// triples, as a PNG shows it.
machine::VgaPicture::Image screen_image(const machine::Vga& vga, int border = screen_border,
                                        bool blink_phase = false);

}  // namespace host
