/*
 * Turns the adapter's video memory and registers into ARGB rows, and records which parts of the
 * memory were touched so that a caller can redraw less. Each notification raises one counter,
 * changes_, and stamps its value on the blocks or text rows concerned; a caller passes in an
 * earlier value as since and gets back what carries a later stamp. Drawing first resolves the
 * sixteen colour numbers and the border colour through colours(), then passes them to render_row()
 * for line after line. A Seen holds a copy of the planes as last reported, which narrows stamped
 * blocks down to bytes that really differ.
 */
#include "machine/vga_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "machine/vga.h"

namespace machine {

using namespace vga_regs;

namespace {

constexpr int max_border = 1024;
constexpr uint32_t opaque = 0xFF000000u;  // the alpha byte of every pixel
constexpr uint32_t black = opaque;
constexpr int pixels_per_byte = 8;

// The change numbers' units: blocks of 8 bytes of the planes (64 pixels),
// rows of text memory.
constexpr int bytes_per_block = 8;
constexpr int blocks_per_line = Vga::bytes_per_line / bytes_per_block;
constexpr unsigned text_row_bytes = 2 * Vga::text_columns;
// Rounded up, because 32768 / 160 is 204.8: the 205th row is a partial one, and the last bytes of
// text memory need a stamp too.
constexpr unsigned text_memory_rows = (Vga::text_bytes + text_row_bytes - 1) / text_row_bytes;

// Widens six bits to eight with rounding, so that 0 stays 0, 63 becomes 255 and 32 becomes (8160 +
// 31) / 63 = 130.
uint32_t scale_dac(uint8_t v) { return uint32_t((v * 255 + 31) / 63); }

// One byte of a plane spread over eight bytes: byte i of the result is the
// bit of pixel i (the leftmost pixel is bit 7), so that four planes shifted
// by their plane numbers and or-ed give eight colour numbers at once.
constexpr std::array<uint64_t, 256> spread_bits = [] {
  std::array<uint64_t, 256> table{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < pixels_per_byte; ++i)
      table[size_t(b)] |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
  return table;
}();

}  // namespace

// Stores the reference and sizes the stamp tables from constants, without reading any state of the
// Vga, which is still being constructed when it passes itself in here.
VgaPicture::VgaPicture(const Vga& vga)
    : vga_(vga),
      block_changed_at_(Vga::plane_bytes / bytes_per_block),
      text_row_changed_at_(text_memory_rows) {}

// The counter restarts along with the stamps, so a since value taken before a reset cannot be
// compared with stamps made after it.
void VgaPicture::reset() {
  changes_ = all_changed_at_ = 0;
  std::fill(block_changed_at_.begin(), block_changed_at_.end(), uint64_t(0));
  std::fill(text_row_changed_at_.begin(), text_row_changed_at_.end(), uint64_t(0));
}

void VgaPicture::plane_cell_changed(unsigned at) {
  block_changed_at_[(at % Vga::plane_bytes) / bytes_per_block] = ++changes_;
}

void VgaPicture::text_byte_changed(unsigned at) {
  text_row_changed_at_[(at % Vga::text_bytes) / text_row_bytes] = ++changes_;
}

void VgaPicture::plane_lines_changed(int first, int count) {
  const uint64_t n = ++changes_;
  const size_t from = size_t(std::max(first, 0)) * blocks_per_line;
  const size_t to =
      std::min(size_t(std::max(first + count, 0)) * blocks_per_line, block_changed_at_.size());
  for (size_t block = from; block < to; ++block) block_changed_at_[block] = n;
}

// The range excludes end, hence end - 1: bytes 0 to 160 touch row 0 alone, while 0 to 162 touch
// rows 0 and 1.
void VgaPicture::text_changed(unsigned first, unsigned end) {
  if (first >= end) return;
  const uint64_t n = ++changes_;
  for (unsigned row = first / text_row_bytes; row <= (end - 1) / text_row_bytes; ++row)
    text_row_changed_at_[row % text_memory_rows] = n;
}

// With palette value 0x3A and colour select 0x05 the result is 0x3A | 0x40 = 0x7A, or 0x0A | 0x10
// | 0x40 = 0x5A when the mode control bit is set, both before the PEL mask.
uint8_t VgaPicture::dac_index(uint8_t colour) const {
  // The colour plane enable masks the pixel; the palette register gives six
  // bits, and the colour select register the top two (or bits 5-4 too, when
  // the mode control register asks for it).
  const uint8_t palette = vga_.attr_[colour & vga_.attr_[attr_plane_enable] & 0x0F];
  const uint8_t select = vga_.attr_[attr_colour_select];
  uint8_t index = (vga_.attr_[attr_mode_control] & mode_control_p54_select)
                      ? uint8_t((palette & 0x0F) | (select & 0x03) << 4)
                      : uint8_t(palette & palette_bits);
  index = uint8_t(index | (select & 0x0C) << 4);
  return index & vga_.pel_mask_;
}

void VgaPicture::colours(uint32_t (&colours)[16], uint32_t& edge) const {
  auto dac_argb = [this](uint8_t index) {
    const uint8_t* c = &vga_.dac_[index * 3];
    return opaque | scale_dac(c[0]) << 16 | scale_dac(c[1]) << 8 | scale_dac(c[2]);
  };
  for (int c = 0; c < 16; ++c) colours[c] = dac_argb(dac_index(uint8_t(c)));
  // The overscan register is a DAC index already, so it skips the palette registers and passes
  // through the PEL mask alone.
  edge = dac_argb(vga_.attr_[attr_overscan] & vga_.pel_mask_);
}

namespace {

int text_cell_height(int text_rows) { return text_rows > 25 ? 8 : 16; }

}  // namespace

// Text gives 400 active lines with either font, 25 * 16 or 50 * 8, so switching fonts leaves the
// size as it was.
VgaPicture::Size VgaPicture::size(int border) const {
  border = std::clamp(border, 0, max_border);
  const bool gfx = vga_.graphics();
  const int active_w = gfx ? Vga::screen_width : Vga::text_columns * Vga::cell_width;
  const int active_h =
      gfx ? Vga::screen_height : vga_.text_rows_ * text_cell_height(vga_.text_rows_);
  return {active_w + 2 * border, active_h + 2 * border};
}

// The caller provides room for size(border).width pixels at out; a y outside the picture leaves
// them untouched. The span counts output pixels, border included, and an empty one means the whole
// line. It limits graphics lines only: the side borders and text lines are written in full
// regardless.
void VgaPicture::render_row(int y, uint32_t* out, const uint32_t (&colours)[16], uint32_t edge,
                            int border, bool blink_phase, Span columns) const {
  border = std::clamp(border, 0, max_border);
  const Size size = this->size(border);
  if (y < 0 || y >= size.height) return;
  const int active_w = size.width - 2 * border, active_h = size.height - 2 * border;
  const int line = y - border;
  if (line < 0 || line >= active_h) {
    std::fill_n(out, size.width, edge);
    return;
  }
  std::fill_n(out, border, edge);
  std::fill_n(out + border + active_w, border, edge);
  uint32_t* o = out + border;

  // Comes after the side borders are filled, so a screen that is switched off goes black inside
  // while its border keeps the overscan colour.
  if (!vga_.refresh_on()) {
    std::fill_n(o, active_w, black);
    return;
  }

  if (vga_.graphics()) {
    // The bytes of the line that hold the columns asked for.
    int first_byte = 0, end_byte = Vga::bytes_per_line;
    if (!columns.empty()) {
      // The start rounds down and the end rounds up to whole bytes. With a border of 8, columns 72
      // to 136 give bytes 8 up to, but not including, 16.
      first_byte = std::clamp((columns.first - border) / pixels_per_byte, 0, Vga::bytes_per_line);
      end_byte = std::clamp((columns.end - border + pixels_per_byte - 1) / pixels_per_byte,
                            first_byte, Vga::bytes_per_line);
    }
    const uint32_t* bytes = &vga_.vram_[size_t(line) * Vga::bytes_per_line];
    o += first_byte * pixels_per_byte;
    for (int xb = first_byte; xb < end_byte; ++xb, o += pixels_per_byte) {
      const uint32_t w = bytes[xb];
      const uint64_t numbers = spread_bits[w & 0xFF] | spread_bits[(w >> 8) & 0xFF] << 1 |
                               spread_bits[(w >> 16) & 0xFF] << 2 | spread_bits[w >> 24] << 3;
      for (int i = 0; i < pixels_per_byte; ++i) o[i] = colours[(numbers >> (8 * i)) & 0x0F];
    }
    return;
  }

  // Text: page 0, 8-pixel cells; with blinking enabled attribute bit 7 blinks
  // the foreground and the background has three bits, else four.
  const int cell_height = text_cell_height(vga_.text_rows_);
  const int row = line / cell_height, glyph_line = (line % cell_height) * 8 / cell_height;
  const bool blink_enabled = (vga_.attr_[attr_mode_control] & mode_control_blink) != 0;
  for (int column = 0; column < Vga::text_columns; ++column, o += pixels_per_byte) {
    const int at = 2 * (row * Vga::text_columns + column);
    const uint8_t ch = vga_.text_[at], attr = vga_.text_[at + 1];
    const int background = blink_enabled ? (attr >> 4) & 0x07 : attr >> 4;
    int foreground = attr & 0x0F;
    // Hides the glyph by drawing it in its own background. Attribute 0x9F shows colour 15 on 1 and
    // then plain 1; with blinking disabled it is a steady 15 on 9.
    if (blink_enabled && (attr & 0x80) && blink_phase) foreground = background;
    const uint8_t bits = font8x8[ch][glyph_line];
    const uint32_t fg = colours[foreground], bg = colours[background];
    for (int i = 0; i < pixels_per_byte; ++i) o[i] = (bits >> (7 - i)) & 1 ? fg : bg;
  }
}

// The pitch counts pixels, not bytes, and has to be at least the picture's width or rows would
// overwrite one another.
void VgaPicture::render_argb(uint32_t* out, int pitch, int border, bool blink_phase) const {
  const Size size = this->size(border);
  uint32_t colours[16], edge;
  this->colours(colours, edge);
  for (int y = 0; y < size.height; ++y)
    render_row(y, out + ptrdiff_t(y) * pitch, colours, edge, border, blink_phase);
}

// Border rows answer with an empty span whatever has changed. Text rows are reported whole,
// graphics rows from the first to the last block stamped after since, including unchanged blocks
// in between.
VgaPicture::Span VgaPicture::row_changed_since(int y, uint64_t since, int border) const {
  border = std::clamp(border, 0, max_border);
  const Size size = this->size(border);
  const int line = y - border;
  if (line < 0 || line >= size.height - 2 * border) return {};
  const Span whole{0, size.width};
  if (all_changed_at_ > since) return whole;
  if (!vga_.graphics())
    return text_row_changed_at_[size_t(line / text_cell_height(vga_.text_rows_))] > since ? whole
                                                                                          : Span{};
  const uint64_t* blocks = &block_changed_at_[size_t(line) * blocks_per_line];
  int first = 0, last = blocks_per_line - 1;
  while (first <= last && blocks[first] <= since) ++first;
  // This return also guarantees that the backward search below meets a newer block and stops
  // before running off the front.
  if (first > last) return {};
  while (blocks[last] <= since) --last;
  constexpr int block_pixels = bytes_per_block * pixels_per_byte;
  return {border + first * block_pixels, border + (last + 1) * block_pixels};
}

void VgaPicture::remember(Seen& seen) const { seen.planes_ = vga_.vram_; }

void VgaPicture::rows_changed_since(uint64_t since, int border, Seen& seen,
                                    std::vector<Span>& rows) const {
  border = std::clamp(border, 0, max_border);
  const Size size = this->size(border);
  rows.assign(size_t(size.height), Span{});
  // Without a copy of matching size there is nothing to compare with, so the stamps alone decide,
  // and the copy is taken for the next call. Text mode leaves the copy alone.
  if (!vga_.graphics() || seen.planes_.size() != vga_.vram_.size()) {
    for (int y = 0; y < size.height; ++y) rows[size_t(y)] = row_changed_since(y, since, border);
    if (vga_.graphics()) remember(seen);
    return;
  }
  const bool all = all_changed_at_ > since;
  for (int line = 0; line < Vga::screen_height; ++line) {
    const size_t at = size_t(line) * Vga::bytes_per_line;
    const uint64_t* blocks = &block_changed_at_[size_t(line) * blocks_per_line];
    const uint32_t* now = &vga_.vram_[at];
    uint32_t* drawn = &seen.planes_[at];
    int first = Vga::bytes_per_line, last = -1;
    for (int block = 0; block < blocks_per_line; ++block) {
      // Stamps only choose which blocks to compare; a picture-wide change makes it all of them,
      // but spans still come from differing bytes.
      if (!all && blocks[block] <= since) continue;
      for (int x = block * bytes_per_block; x < (block + 1) * bytes_per_block; ++x) {
        if (now[x] == drawn[x]) continue;
        // The copy is brought up to date here, so the caller must draw the returned spans: the
        // same difference is not reported again. If only byte 17 of a line differs, the span
        // without a border is 136 to 144, where the block stamps would give 128 to 192.
        drawn[x] = now[x];
        first = std::min(first, x);
        last = x;
      }
    }
    if (first <= last)
      rows[size_t(border + line)] = {border + first * pixels_per_byte,
                                     border + (last + 1) * pixels_per_byte};
  }
}

// Tells whether the blink phase can matter to the picture. It looks at the attribute bytes, the
// odd offsets, of page 0 alone, and a blank cell with bit 7 set counts too.
bool VgaPicture::blinking() const {
  if (vga_.graphics() || !vga_.refresh_on() ||
      !(vga_.attr_[attr_mode_control] & mode_control_blink))
    return false;
  const size_t cell_bytes = size_t(vga_.text_rows_) * Vga::text_columns * 2;
  for (size_t at = 1; at < cell_bytes; at += 2)
    if (vga_.text_[at] & 0x80) return true;
  return false;
}

// Packs the ARGB pixels into three bytes each in the order red, green, blue, dropping the alpha
// byte and leaving no padding between rows.
VgaPicture::Image VgaPicture::render(int border, bool blink_phase) const {
  const Size size = this->size(border);
  std::vector<uint32_t> pixels(size_t(size.width) * size.height);
  render_argb(pixels.data(), size.width, border, blink_phase);
  Image image;
  image.width = size.width;
  image.height = size.height;
  image.rgb.resize(pixels.size() * 3);
  uint8_t* rgb = image.rgb.data();
  for (uint32_t p : pixels) {
    *rgb++ = uint8_t(p >> 16);
    *rgb++ = uint8_t(p >> 8);
    *rgb++ = uint8_t(p);
  }
  return image;
}

}  // namespace machine
