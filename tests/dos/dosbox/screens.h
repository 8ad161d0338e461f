// The two PCs' pictures of one moment, side by side: Tarvek's screen dump
// (planes, palette, DAC) or screenshot, with the character cells its video
// BIOS drew, against DOSBox's screenshot. Colours are compared as the DAC's
// six-bit values; a character cell is compared as the glyph of the character
// Tarvek's text trace puts there, in each PC's own font.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_reader.h"

namespace dosbox {

using Rgb6 = std::array<uint8_t, 3>;
using test_support::Png;

// DOSBox shows a DAC value v (six bits) as the eight-bit (v << 2) | (v >> 4);
// Tarvek's screenshots scale it by 255 / 63, rounded.
constexpr uint8_t dosbox_expand(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }
constexpr uint8_t tarvek_expand(uint8_t v) { return uint8_t((v * 255 + 31) / 63); }

// The six-bit colour behind an eight-bit one, when expand makes it.
template <uint8_t (*expand)(uint8_t)>
std::optional<Rgb6> six_bits(const std::array<uint8_t, 3>& rgb) {
  Rgb6 out{};
  for (int i = 0; i < 3; ++i) {
    uint8_t v = 0;
    while (v < 63 && expand(v) < rgb[size_t(i)]) ++v;
    if (expand(v) != rgb[size_t(i)]) return std::nullopt;
    out[size_t(i)] = v;
  }
  return out;
}

// 8x8 glyphs, eight bytes a character, top row first, bit 7 leftmost.
using Font = std::array<std::array<uint8_t, 8>, 256>;

// A character cell of the screen: its character and attribute.
struct Cell {
  uint8_t ch = 0, attr = 0;
  bool drawn = false;
};

// A picture as six-bit colours, width x height.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb6> pixels;
  const Rgb6& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Tarvek's --dump-screen of mode 12h as a picture: each pixel's colour
// through its palette register to the DAC.
inline Picture dump_picture(const std::string& dump) {
  constexpr size_t plane_bytes = 38400, palette_at = 4 * plane_bytes, dac_at = palette_at + 17;
  Picture p{640, 480, std::vector<Rgb6>(640 * 480)};
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t offset = size_t(y) * 80 + size_t(x) / 8;
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      unsigned colour = 0;
      for (unsigned plane = 0; plane < 4; ++plane)
        if (uint8_t(dump[plane * plane_bytes + offset]) & bit) colour |= 1u << plane;
      const size_t dac = dac_at + 3 * uint8_t(dump[palette_at + colour]);
      p.pixels[size_t(y) * 640 + size_t(x)] = {uint8_t(dump[dac]), uint8_t(dump[dac + 1]),
                                               uint8_t(dump[dac + 2])};
    }
  return p;
}

// The six-bit colour of attribute colour c (0..15) in a dump.
inline Rgb6 dump_colour(const std::string& dump, unsigned c) {
  constexpr size_t palette_at = 4 * 38400, dac_at = palette_at + 17;
  const size_t dac = dac_at + 3 * uint8_t(dump[palette_at + (c & 15)]);
  return {uint8_t(dump[dac]), uint8_t(dump[dac + 1]), uint8_t(dump[dac + 2])};
}

// A DOSBox screenshot as six-bit colours; pixels whose colour no DAC value
// makes are counted in bad.
inline Picture dosbox_picture(const Png& png, int& bad) {
  Picture p{png.width, png.height, std::vector<Rgb6>(size_t(png.width) * size_t(png.height))};
  bad = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      auto c = six_bits<dosbox_expand>(png.at(x, y));
      if (!c) ++bad;
      p.pixels[size_t(y) * size_t(png.width) + size_t(x)] = c.value_or(Rgb6{255, 255, 255});
    }
  return p;
}

// A Tarvek screenshot of a text mode of rows rows of 8 lines (its 400 lines
// shown over 480, line L at the first picture line that shows it) as a
// 640 x 8·rows picture.
inline Picture tarvek_text_picture(const Png& png, int rows, int& bad) {
  constexpr int border = 16;
  const int lines = rows * 8;
  Picture p{640, lines, std::vector<Rgb6>(640 * size_t(lines))};
  bad = 0;
  for (int line = 0; line < lines; ++line) {
    const int shown = border + (line * 480 + lines - 1) / lines;
    for (int x = 0; x < 640; ++x) {
      auto c = six_bits<tarvek_expand>(png.at(border + x, shown));
      if (!c) ++bad;
      p.pixels[size_t(line) * 640 + size_t(x)] = c.value_or(Rgb6{255, 255, 255});
    }
  }
  return p;
}

// What a comparison found.
struct Differences {
  long pixels = 0;                                             // outside the character cells
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // their box
  std::vector<std::string> cells;  // character cells that are not their glyph
  int bad_colours = 0;             // pixels no DAC value makes

  bool none() const { return pixels == 0 && cells.empty() && bad_colours == 0; }
  void pixel(int x, int y) {
    ++pixels;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  std::string text() const {
    std::ostringstream s;
    if (pixels) {
      s << pixels << " pixels outside the text differ, in x " << left << ".." << right << ", y "
        << top << ".." << bottom << "; ";
    }
    if (!cells.empty()) {
      s << cells.size() << " text cells differ:";
      for (size_t i = 0; i < std::min<size_t>(cells.size(), 12); ++i) s << " " << cells[i];
      s << "; ";
    }
    if (bad_colours) s << bad_colours << " pixels in colours no DAC value makes; ";
    return s.str();
  }
};

inline std::string describe_cell(int column, int row, const Cell& c) {
  std::ostringstream s;
  s << "(" << column + 1 << "," << row + 1 << ")=";
  if (c.ch >= 32 && c.ch < 127) {
    s << "'" << char(c.ch) << "'";
  } else {
    s << "#" << int(c.ch);
  }
  s << "/" << std::hex << int(c.attr);
  return s.str();
}

// Whether the cell of picture p at (column, row) of 8x8 cells is the glyph
// of font in colours fg and bg.
inline bool cell_is_glyph(const Picture& p, int column, int row, const Font& font, uint8_t ch,
                          const Rgb6& fg, const Rgb6& bg) {
  for (int line = 0; line < 8; ++line) {
    for (int i = 0; i < 8; ++i) {
      const bool on = font[ch][size_t(line)] & (0x80 >> i);
      if (p.at(column * 8 + i, row * 8 + line) != (on ? fg : bg)) return false;
    }
  }
  return true;
}

// Mode 12h: every pixel outside the drawn cells the same; each drawn cell
// its character's glyph (colour attr & 15 on colour 0) in each PC's font.
// Where the program drew over a cell after its character (a tick line of
// the axis through a label), both PCs show the same pixel: a pixel of a cell
// is right when both PCs show their glyph's colour there, or both show the
// same colour.
inline Differences compare_graphics(const Picture& tarvek, const Picture& dosbox,
                                    const std::vector<Cell>& cells, const std::string& dump,
                                    const Font& tarvek_font, const Font& dosbox_font) {
  Differences d;
  if (dosbox.width != 640 || dosbox.height != 480) {
    d.cells.push_back("DOSBox's picture is " + std::to_string(dosbox.width) + "x" +
                      std::to_string(dosbox.height) + ", not 640x480");
    return d;
  }
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      if (cells[size_t(y / 8) * 80 + size_t(x / 8)].drawn) continue;
      if (tarvek.at(x, y) != dosbox.at(x, y)) d.pixel(x, y);
    }
  const Rgb6 bg = dump_colour(dump, 0);
  for (int row = 0; row < 60; ++row)
    for (int column = 0; column < 80; ++column) {
      const Cell& c = cells[size_t(row) * 80 + size_t(column)];
      if (!c.drawn) continue;
      const Rgb6 fg = dump_colour(dump, c.attr);
      bool right = true;
      for (int line = 0; line < 8 && right; ++line)
        for (int i = 0; i < 8; ++i) {
          const int x = column * 8 + i, y = row * 8 + line;
          const Rgb6 t = (tarvek_font[c.ch][size_t(line)] & (0x80 >> i)) ? fg : bg;
          const Rgb6 b = (dosbox_font[c.ch][size_t(line)] & (0x80 >> i)) ? fg : bg;
          if (!((tarvek.at(x, y) == t && dosbox.at(x, y) == b) ||
                tarvek.at(x, y) == dosbox.at(x, y)))
            right = false;
        }
      if (!right) d.cells.push_back(describe_cell(column, row, c));
    }
  return d;
}

// A text page of 80 x rows cells: each cell its character's glyph in its
// foreground and background colours (attribute bits 0-3 and 4-6, blinking
// on) in each PC's font.
inline Differences compare_text(const Picture& tarvek, const Picture& dosbox,
                                const std::vector<Cell>& cells, int rows,
                                const std::array<Rgb6, 16>& colours, const Font& tarvek_font,
                                const Font& dosbox_font) {
  Differences d;
  if (dosbox.width != 640 || dosbox.height != rows * 8) {
    d.cells.push_back("DOSBox's picture is " + std::to_string(dosbox.width) + "x" +
                      std::to_string(dosbox.height) + ", not 640x" + std::to_string(rows * 8));
    return d;
  }
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < 80; ++column) {
      const Cell& c = cells[size_t(row) * 80 + size_t(column)];
      const Rgb6 fg = colours[c.attr & 15], bg = colours[(c.attr >> 4) & 7];
      const bool t = cell_is_glyph(tarvek, column, row, tarvek_font, c.ch, fg, bg);
      const bool b = cell_is_glyph(dosbox, column, row, dosbox_font, c.ch, fg, bg);
      if (!t || !b)
        d.cells.push_back(describe_cell(column, row, c) + (t ? "" : " on Tarvek") +
                          (b ? "" : " on DOSBox"));
    }
  return d;
}

}  // namespace dosbox
