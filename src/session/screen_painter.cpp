/*
 * Scales the VGA's picture into a caller's pixels and draws again only what changed. paint()
 * compares the colours, the target and the picture's size with those of its last call; a new
 * target or size makes lay_out() rebuild the maps between target and picture, and any such
 * difference redraws everything. Otherwise the changed columns of a picture row are turned into
 * target columns through the maps. screen_image() runs a fresh painter once over a buffer of the
 * screen's own size.
 */
#include "session/screen_painter.h"

#include <algorithm>
#include <cstring>

namespace host {

Rect place_screen(int width, int height, bool whole_multiples, int border) {
  const int own_w = screen_width(border), own_h = screen_height(border);
  if (width <= 0 || height <= 0) return {};
  int w = 0, h = 0;
  // Zero when the screen's own size does not fit, which leads to the shrinking branches below.
  // With a border of 16 the own size is 672x512, so an area of 1400x1100 gives 2: 1344x1024,
  // placed at 28, 38.
  const int multiple = std::min(width / own_w, height / own_h);
  if (whole_multiples && multiple >= 1) {
    w = multiple * own_w;
    h = multiple * own_h;
  } else if (int64_t(width) * own_h <= int64_t(height) * own_w) {
    w = width;
    // Rounded to the nearest row, in 64 bits so that the product cannot overflow. An area of
    // 1000x1000 with a border of 16 gives (512000 + 336) / 672 = 762 rows.
    h = int(std::min<int64_t>(height, (int64_t(width) * own_h + own_w / 2) / own_w));
  } else {
    h = height;
    w = int(std::min<int64_t>(width, (int64_t(height) * own_w + own_h / 2) / own_h));
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return {(width - w) / 2, (height - h) / 2, w, h};
}

void ScreenPainter::lay_out(const machine::Vga& vga, const PixelTarget& target) {
  target_ = target;
  source_ = vga.picture().size(border_);
  placed_ = place_screen(target.width, target.height, whole_multiples_, border_);
  const int own_w = screen_width(border_), own_h = screen_height(border_);
  // The VGA's picture has 480 active lines in graphics and 400 in text,
  // which a monitor shows over the same height.
  const int active = std::max(source_.height - 2 * border_, 1);
  source_row_.resize(size_t(placed_.height));
  for (int y = 0; y < placed_.height; ++y) {
    // The row in the 4:3 screen, borders included, before the text modes' lower line count is
    // allowed for.
    const int own = int(int64_t(y) * own_h / placed_.height);
    int row;
    if (own < border_) {
      row = own;
    } else if (own >= border_ + 480) {
      // The bottom border is counted back from the picture's end: in text with a border of 16, row
      // 496 of 512 shows row 432 - 16 = 416.
      row = source_.height - (own_h - own);
    } else {
      // In text with a border of 16, row 256 shows 16 + 240 * 400 / 480 = 216; in graphics the row
      // stays as it is.
      row = border_ + (own - border_) * active / 480;
    }
    source_row_[size_t(y)] = std::clamp(row, 0, source_.height - 1);
  }
  source_column_.resize(size_t(placed_.width));
  for (int x = 0; x < placed_.width; ++x)
    source_column_[size_t(x)] =
        std::min(int(int64_t(x) * own_w / placed_.width), source_.width - 1);
  // One entry more than there are columns, because a span's end may be the picture's width.
  first_column_.assign(size_t(source_.width) + 1, placed_.width);
  // Going from right to left leaves the leftmost target column in each entry.
  for (int x = placed_.width - 1; x >= 0; --x) first_column_[size_t(source_column_[size_t(x)])] = x;
  // Picture columns that a shrunk screen leaves out take the entry of the next one. At half width,
  // column 3 gets the 2 of column 4, so the span from 3 to 4 comes out empty and is skipped.
  for (int c = source_.width - 1; c >= 0; --c)
    first_column_[size_t(c)] = std::min(first_column_[size_t(c)], first_column_[size_t(c) + 1]);
  row_.assign(size_t(std::max(source_.width, 1)), 0);
}

const std::vector<Rect>& ScreenPainter::paint(const machine::Vga& vga, const PixelTarget& target,
                                              bool blink_phase) {
  drawn_rects_.clear();
  if (!target.pixels || target.width <= 0 || target.height <= 0) return drawn_rects_;

  Look look;
  uint32_t colours[16], edge;
  vga.picture().colours(colours, edge);
  for (int c = 0; c < 16; ++c) look.colours[c] = target.layout.pixel(colours[c]);
  look.edge = target.layout.pixel(edge);
  look.graphics = vga.graphics();
  look.refresh = vga.refresh_on();
  look.text_rows = look.graphics ? 0 : vga.text_rows();
  // The phase counts only while blinking is on; otherwise each flip would redraw a screen that
  // looks the same.
  look.blink_shows = blink_phase && vga.picture().blinking();

  const machine::VgaPicture::Size size = vga.picture().size(border_);
  const bool new_target = target.pixels != target_.pixels || target.pitch != target_.pitch ||
                          target.width != target_.width || target.height != target_.height ||
                          !(target.layout == target_.layout);
  const bool new_shape = size.width != source_.width || size.height != source_.height;
  if (!drawn_ || new_target || new_shape) lay_out(vga, target);
  const bool all = !drawn_ || new_target || new_shape || !(look == look_);
  // No change numbered since the last paint: nothing to draw.
  if (!all && vga.picture().changes() == seen_changes_) return drawn_rects_;

  auto line = [&](int y) { return target.pixels + ptrdiff_t(y) * target.pitch; };
  if (all) {
    // The black around the screen; the screen itself is drawn below.
    const uint32_t black = target.layout.pixel(0xFF000000u);
    const int right = placed_.x + placed_.width, bottom = placed_.y + placed_.height;
    for (int y = 0; y < target.height; ++y) {
      if (y < placed_.y || y >= bottom) {
        std::fill_n(line(y), target.width, black);
      } else {
        std::fill_n(line(y), placed_.x, black);
        std::fill_n(line(y) + right, target.width - right, black);
      }
    }
  }

  const bool same_width = placed_.width == size.width;
  // A whole multiple of the width spreads each pixel without a lookup.
  const int multiple = placed_.width % size.width == 0 ? placed_.width / size.width : 0;
  // Which columns of each of the VGA picture's rows changed, each row asked once.
  if (!all) {
    vga.picture().rows_changed_since(seen_changes_, border_, seen_, changed_);
  } else {
    // A full drawing also has to note the planes, as the next partial one compares against them.
    vga.picture().remember(seen_);
  }
  const machine::VgaPicture::Span whole{0, size.width};
  // Not -1, which the first row would take for a row drawn just above it.
  int last_drawn = -2;  // the row of placed_ drawn last
  for (int y = 0; y < placed_.height; ++y) {
    const int source = source_row_[size_t(y)];
    const machine::VgaPicture::Span span = all ? whole : changed_[size_t(source)];
    // The columns of placed_ that show the changed ones.
    const int from = first_column_[size_t(span.first)], to = first_column_[size_t(span.end)];
    if (from >= to) continue;
    uint32_t* out = line(placed_.y + y) + placed_.x;
    // An enlarged picture repeats rows. The row above came from the same picture row and so has
    // the same span, which makes a copy enough.
    if (last_drawn == y - 1 && source_row_[size_t(y - 1)] == source) {
      std::memcpy(out + from, out + from - target.pitch, size_t(to - from) * sizeof(uint32_t));
    } else if (same_width && span == whole) {
      vga.picture().render_row(source, out, look.colours, look.edge, border_, blink_phase);
    } else {
      // Rendered in the picture's own columns first, then spread over the target's below.
      vga.picture().render_row(source, row_.data(), look.colours, look.edge, border_, blink_phase,
                               span);
      const uint32_t* in = row_.data();
      if (same_width) {
        std::memcpy(out + from, in + from, size_t(to - from) * sizeof(uint32_t));
      } else if (multiple == 2) {
        for (int x = span.first; x < span.end; ++x) out[2 * x] = out[2 * x + 1] = in[x];
      } else if (multiple > 2) {
        for (int x = span.first; x < span.end; ++x)
          std::fill_n(out + x * multiple, multiple, in[x]);
      } else {
        const int* column = source_column_.data();
        for (int x = from; x < to; ++x) out[x] = in[column[x]];
      }
    }
    last_drawn = y;
    // A full drawing reports one rectangle for the whole target at the end, since the black around
    // the screen was drawn too.
    if (all) continue;
    // A row right below the last rectangle joins it, widening it to cover both.
    Rect* last = drawn_rects_.empty() ? nullptr : &drawn_rects_.back();
    // A rectangle at x 10, 20 wide, joined by a row covering 25 to 40, becomes 30 wide and one row
    // higher.
    if (last && last->y + last->height == placed_.y + y) {
      const int left = std::min(last->x, placed_.x + from);
      const int right = std::max(last->x + last->width, placed_.x + to);
      *last = {left, last->y, right - left, last->height + 1};
    } else {
      drawn_rects_.push_back({placed_.x + from, placed_.y + y, to - from, 1});
    }
  }
  if (all) drawn_rects_.push_back({0, 0, target.width, target.height});

  drawn_ = true;
  look_ = look;
  seen_changes_ = vga.picture().changes();
  return drawn_rects_;
}

machine::VgaPicture::Image screen_image(const machine::Vga& vga, int border, bool blink_phase) {
  machine::VgaPicture::Image image;
  image.width = screen_width(border);
  image.height = screen_height(border);
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  // The target has the screen's own size, so the picture fills it with no black around, and a new
  // painter draws all of it.
  ScreenPainter painter(true, border);
  painter.paint(vga, {pixels.data(), image.width, image.width, image.height, PixelLayout{}},
                blink_phase);
  image.rgb.resize(pixels.size() * 3);
  uint8_t* rgb = image.rgb.data();
  for (uint32_t p : pixels) {
    *rgb++ = uint8_t(p >> 16);
    *rgb++ = uint8_t(p >> 8);
    *rgb++ = uint8_t(p);
  }
  return image;
}

}  // namespace host
