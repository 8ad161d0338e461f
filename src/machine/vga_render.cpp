// What the VGA puts on the screen: planes or text cells through the
// attribute controller's palette and the DAC, inside the overscan border.
#include <algorithm>

#include "machine/vga.h"

namespace machine {

using namespace vga_regs;

namespace {

constexpr int max_border = 1024;

uint8_t scale_dac(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }

struct Rgb {
  uint8_t r, g, b;
};

}  // namespace

uint8_t Vga::dac_index(uint8_t colour) const {
  // The colour plane enable masks the pixel; the palette register gives six
  // bits, and the colour select register the top two (or bits 5-4 too, when
  // the mode control register asks for it).
  const uint8_t palette = attr_[colour & attr_[attr_plane_enable] & 0x0F];
  const uint8_t select = attr_[attr_colour_select];
  uint8_t index = (attr_[attr_mode_control] & mode_control_p54_select)
                      ? uint8_t((palette & 0x0F) | (select & 0x03) << 4)
                      : uint8_t(palette & palette_bits);
  index = uint8_t(index | (select & 0x0C) << 4);
  return index & pel_mask_;
}

Vga::Image Vga::render(int border, bool blink_phase) const {
  border = std::clamp(border, 0, max_border);
  const bool gfx = graphics();
  const int text_cell_height = text_rows_ > 25 ? 8 : 16;
  const int active_w = gfx ? screen_width : text_columns * cell_width;
  const int active_h = gfx ? screen_height : text_rows_ * text_cell_height;

  Image image;
  image.width = active_w + 2 * border;
  image.height = active_h + 2 * border;
  image.rgb.resize(size_t(image.width) * image.height * 3);

  auto dac_rgb = [this](uint8_t index) {
    const uint8_t* c = &dac_[index * 3];
    return Rgb{scale_dac(c[0]), scale_dac(c[1]), scale_dac(c[2])};
  };
  const Rgb edge = dac_rgb(attr_[attr_overscan] & pel_mask_);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = edge.r;
    image.rgb[i + 1] = edge.g;
    image.rgb[i + 2] = edge.b;
  }
  auto row_start = [&](int y) {
    return &image.rgb[(size_t(y + border) * image.width + border) * 3];
  };

  if (!refresh_on()) {
    for (int y = 0; y < active_h; ++y) std::fill_n(row_start(y), active_w * 3, uint8_t(0));
    return image;
  }

  Rgb colours[16];
  for (int c = 0; c < 16; ++c) colours[c] = dac_rgb(dac_index(uint8_t(c)));
  auto put = [&colours](uint8_t*& out, int colour) {
    const Rgb& rgb = colours[colour];
    *out++ = rgb.r;
    *out++ = rgb.g;
    *out++ = rgb.b;
  };

  if (gfx) {
    for (int y = 0; y < screen_height; ++y) {
      uint8_t* out = row_start(y);
      const uint32_t* line = &vram_[y * bytes_per_line];
      for (int xb = 0; xb < bytes_per_line; ++xb) {
        const uint32_t w = line[xb];
        for (int s = 7; s >= 0; --s)
          put(out, int(((w >> s) & 1) | ((w >> (s + 7)) & 2) | ((w >> (s + 14)) & 4) |
                       ((w >> (s + 21)) & 8)));
      }
    }
    return image;
  }

  // Text: page 0, 8-pixel cells; with blinking enabled attribute bit 7 blinks
  // the foreground and the background has three bits, else four.
  const bool blink_enabled = (attr_[attr_mode_control] & mode_control_blink) != 0;
  for (int row = 0; row < text_rows_; ++row) {
    for (int y = 0; y < text_cell_height; ++y) {
      uint8_t* out = row_start(row * text_cell_height + y);
      for (int column = 0; column < text_columns; ++column) {
        const int at = 2 * (row * text_columns + column);
        const uint8_t ch = text_[at], attr = text_[at + 1];
        const int background = blink_enabled ? (attr >> 4) & 0x07 : attr >> 4;
        int foreground = attr & 0x0F;
        if (blink_enabled && (attr & 0x80) && blink_phase) foreground = background;
        const uint8_t bits = font8x8[ch][y * 8 / text_cell_height];
        for (int s = 7; s >= 0; --s) put(out, (bits >> s) & 1 ? foreground : background);
      }
    }
  }
  return image;
}

std::vector<std::string> Vga::text_lines() const {
  std::vector<std::string> lines;
  if (graphics()) return lines;
  size_t last_used = 0;
  for (int row = 0; row < text_rows_; ++row) {
    std::string line;
    for (int column = 0; column < text_columns; ++column) {
      const char ch = char(text_[2 * (row * text_columns + column)]);
      line.push_back(ch == '\0' ? ' ' : ch);  // character 0 shows as a blank
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
    if (!lines.back().empty()) last_used = lines.size();
  }
  lines.resize(last_used);
  return lines;
}

}  // namespace machine
