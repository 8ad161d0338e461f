// The video BIOS, INT 10h: mode set, cursor, character and pixel output,
// scrolling, palette and DAC, fonts and refresh control.
//
// Character and pixel output writes the planes itself but leaves the map mask
// at 0x0F, as a BIOS that draws through set/reset does: a program that writes
// video memory afterwards without selecting its planes again reaches all four.
#include <algorithm>

#include "machine/vga.h"

namespace machine {

using namespace vga_regs;

namespace {

// AH functions.
constexpr uint8_t fn_set_mode = 0x00;
constexpr uint8_t fn_set_cursor = 0x02;
constexpr uint8_t fn_get_cursor = 0x03;
constexpr uint8_t fn_scroll_up = 0x06;
constexpr uint8_t fn_scroll_down = 0x07;
constexpr uint8_t fn_read_char = 0x08;
constexpr uint8_t fn_write_char_attr = 0x09;
constexpr uint8_t fn_write_char = 0x0A;
constexpr uint8_t fn_write_pixel = 0x0C;
constexpr uint8_t fn_read_pixel = 0x0D;
constexpr uint8_t fn_teletype = 0x0E;
constexpr uint8_t fn_get_mode = 0x0F;
constexpr uint8_t fn_palette = 0x10;
constexpr uint8_t fn_font = 0x11;
constexpr uint8_t fn_alternate = 0x12;
constexpr uint8_t fn_display_combination = 0x1A;

// AH=10h subfunctions.
constexpr uint8_t pal_set_register = 0x00;
constexpr uint8_t pal_set_overscan = 0x01;
constexpr uint8_t pal_blink = 0x03;
constexpr uint8_t pal_get_register = 0x07;
constexpr uint8_t pal_get_overscan = 0x08;
constexpr uint8_t pal_set_dac = 0x10;
constexpr uint8_t pal_get_dac = 0x15;

// AH=11h subfunctions.
constexpr uint8_t font_text_8x8 = 0x12;
constexpr uint8_t font_text_8x16 = 0x14;
constexpr uint8_t font_graphics_8x8 = 0x23;
constexpr uint8_t font_graphics_8x16 = 0x24;
constexpr uint8_t font_info = 0x30;

// AH=12h.
constexpr uint8_t alt_refresh = 0x36;
constexpr uint8_t alt_supported = 0x12;

constexpr uint8_t attr_xor = 0x80;  // character and pixel colour bit 7: XOR in
constexpr uint8_t colour_bits = 0x0F;
constexpr uint16_t text_cursor_shape = 0x0607;
constexpr int pages = 8;
constexpr uint8_t blank_char = 0x20;

constexpr uint8_t ch_bell = 0x07, ch_backspace = 0x08, ch_line_feed = 0x0A, ch_return = 0x0D;

}  // namespace

void Vga::bios(pc::Regs& regs) {
  const int page = regs.bh() & (pages - 1);
  switch (regs.ah()) {
    case fn_set_mode:
      set_mode(regs.al());
      break;
    case fn_set_cursor:
      set_cursor(page, regs.dl(), regs.dh());
      break;
    case fn_get_cursor:
      regs.dx = uint16_t(cursor_[2 * page + 1] << 8 | cursor_[2 * page]);
      regs.cx = text_cursor_shape;
      break;
    case fn_scroll_up:
    case fn_scroll_down:
      scroll(regs, regs.ah() == fn_scroll_up);
      break;
    case fn_read_char:
      regs.ax = read_cell(page);
      break;
    case fn_write_char_attr:
      write_chars(regs, true);
      break;
    case fn_write_char:
      write_chars(regs, false);
      break;
    case fn_write_pixel:
      write_pixel(regs.cx, regs.dx, regs.al());
      break;
    case fn_read_pixel:
      if (graphics() && regs.cx < screen_width && regs.dx < screen_height) {
        const uint32_t w = vram_[regs.dx * bytes_per_line + regs.cx / 8];
        const unsigned s = 7 - regs.cx % 8;
        const uint8_t colour = uint8_t(((w >> s) & 1) | ((w >> (s + 7)) & 2) |
                                       ((w >> (s + 14)) & 4) | ((w >> (s + 21)) & 8));
        regs.ax = uint16_t((regs.ax & 0xFF00) | colour);
      }
      break;
    case fn_teletype:
      teletype(regs.al(), regs.bl(), page);
      break;
    case fn_get_mode:
      regs.ax = uint16_t(text_columns << 8 | mode_);
      regs.bx = uint16_t(regs.bx & 0x00FF);  // active page 0
      break;
    case fn_palette:
      palette_bios(regs);
      break;
    case fn_font:
      font_bios(regs);
      break;
    case fn_alternate:
      if (regs.bl() == alt_refresh && regs.al() <= 1) {
        if (regs.al() == 1)
          seq_[seq_clocking] |= clocking_screen_off;
        else
          seq_[seq_clocking] &= uint8_t(~clocking_screen_off);
        regs.ax = uint16_t((regs.ax & 0xFF00) | alt_supported);
      }
      break;
    case fn_display_combination:
      if (regs.al() == 0) {
        regs.ax = uint16_t((regs.ax & 0xFF00) | fn_display_combination);
        regs.bx = 0x0008;  // VGA with a colour display, no second display
      }
      break;
    default:
      break;
  }
}

void Vga::set_cursor(int page, int column, int row) {
  cursor_[2 * page] = uint8_t(column);
  cursor_[2 * page + 1] = uint8_t(row);
}

int Vga::screen_rows() const { return graphics() ? screen_height / cell_height_ : text_rows_; }

int Vga::page_offset(int page) const {
  const int size = text_rows_ > 25 ? 0x2000 : 0x1000;
  const int offset = page * size;
  return offset + text_rows_ * text_columns * 2 <= int(text_bytes) ? offset : -1;
}

void Vga::bios_output_done() {
  // Every register write is decoded at once: a mask that is already all
  // planes leaves nothing to decode (a pixel at a time, that adds up).
  if (seq_[seq_map_mask] == 0x0F) return;
  seq_[seq_map_mask] = 0x0F;
  decode_registers();
}

void Vga::draw_cell(int column, int row, uint8_t ch, uint8_t attr, bool keep_attr, int page) {
  if (column < 0 || column >= text_columns || row < 0 || row >= screen_rows()) return;
  if (!graphics()) {
    const int base = page_offset(page);
    if (base < 0) return;
    const int at = base + 2 * (row * text_columns + column);
    // The same character again changes nothing on the screen.
    if (text_[at] == ch && (keep_attr || text_[at + 1] == attr)) return;
    text_[at] = ch;
    if (!keep_attr) text_[at + 1] = attr;
    picture_.text_changed(unsigned(at), unsigned(at) + 2);
    return;
  }
  // The whole cell is rewritten in all four planes: glyph bits in the colour,
  // the rest in colour 0; with bit 7 the glyph is XORed onto what is there.
  // Only the lines whose pixels change count as changed: a readout printed
  // again unchanged every frame leaves the screen as it was.
  const uint32_t lanes = colour_lanes(attr & colour_bits);
  const bool xor_in = (attr & attr_xor) != 0;
  const uint8_t* glyph = font8x8[ch];
  for (int y = 0; y < cell_height_; ++y) {
    const unsigned at = unsigned((row * cell_height_ + y) * bytes_per_line + column);
    const uint32_t bits = lanes & (glyph[y * 8 / cell_height_] * byte_lanes);
    store_cell(at, xor_in ? vram_[at] ^ bits : bits);
  }
}

uint16_t Vga::read_cell(int page) const {
  const int column = cursor_[2 * page], row = cursor_[2 * page + 1];
  if (column >= text_columns || row >= screen_rows()) return 0;
  if (!graphics()) {
    const int base = page_offset(page);
    if (base < 0) return 0;
    const int at = base + 2 * (row * text_columns + column);
    return uint16_t(text_[at + 1] << 8 | text_[at]);
  }
  // The cell's set pixels, in any plane, matched against the font.
  uint8_t rows[16];
  const uint32_t* cell = &vram_[row * cell_height_ * bytes_per_line + column];
  for (int y = 0; y < cell_height_; ++y, cell += bytes_per_line) {
    const uint32_t w = *cell;
    rows[y] = uint8_t(w | w >> 8 | w >> 16 | w >> 24);
  }
  for (int ch = 0; ch < 256; ++ch) {
    bool same = true;
    for (int y = 0; y < cell_height_ && same; ++y)
      same = rows[y] == font8x8[ch][y * 8 / cell_height_];
    if (same) return uint16_t(ch);
  }
  return 0;
}

void Vga::write_chars(const pc::Regs& regs, bool with_attr) {
  // CX copies in consecutive cells from the cursor, continuing on the next
  // row past the right edge; the cursor stays where it is.
  const int page = regs.bh() & (pages - 1);
  const int column = cursor_[2 * page], row = cursor_[2 * page + 1];
  const int rows = screen_rows();
  const int first = row * text_columns + column;
  for (int i = 0; column < text_columns && i < regs.cx; ++i) {
    const int at = first + i;
    const int r = at / text_columns, c = at % text_columns;
    if (r >= rows) break;
    // In graphics modes AH=0Ah takes its colour from BL as AH=09h does.
    draw_cell(c, r, regs.al(), regs.bl(), !with_attr && !graphics(), page);
    if (with_attr && char_tracer_) char_tracer_(c, r, regs.bl(), regs.al());
  }
  if (graphics()) bios_output_done();
}

void Vga::teletype(uint8_t ch, uint8_t colour, int page) {
  int column = cursor_[2 * page], row = cursor_[2 * page + 1];
  const int rows = screen_rows();
  switch (ch) {
    case ch_bell:
      break;
    case ch_backspace:
      if (column > 0) --column;
      break;
    case ch_line_feed:
      ++row;
      break;
    case ch_return:
      column = 0;
      break;
    default:
      draw_cell(column, row, ch, colour, !graphics(), page);
      if (++column >= text_columns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= rows) {
    // Scroll the whole screen up a line; text keeps the attribute under the cursor.
    uint8_t blank = 0;
    const int base = page_offset(page);
    if (!graphics() && base >= 0 && column < text_columns)
      blank = text_[base + 2 * ((rows - 1) * text_columns + column) + 1];
    scroll_window(0, 0, rows - 1, text_columns - 1, 1, blank, true, page);
    row = rows - 1;
  }
  set_cursor(page, column, row);
  if (graphics()) bios_output_done();
}

void Vga::scroll(const pc::Regs& regs, bool up) {
  scroll_window(regs.ch(), regs.cl(), regs.dh(), regs.dl(), regs.al(), regs.bh(), up, 0);
  if (graphics()) bios_output_done();
}

void Vga::scroll_window(int top, int left, int bottom, int right, int lines, uint8_t blank, bool up,
                        int page) {
  const int rows = screen_rows();
  bottom = std::min(bottom, rows - 1);
  right = std::min(right, text_columns - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines == 0 || lines > height) lines = height;  // 0 clears the window
  const int width = right - left + 1;

  if (!graphics()) {
    const int base = page_offset(page);
    if (base < 0) return;
    auto line = [&](int r) { return &text_[base + 2 * (r * text_columns + left)]; };
    picture_.text_changed(unsigned(base + 2 * top * text_columns),
                          unsigned(base + 2 * (bottom + 1) * text_columns));
    for (int i = 0; i < height - lines; ++i) {
      const int to = up ? top + i : bottom - i;
      const int from = up ? to + lines : to - lines;
      std::copy_n(line(from), 2 * width, line(to));
    }
    for (int i = height - lines; i < height; ++i) {
      uint8_t* cell = line(up ? top + i : bottom - i);
      for (int c = 0; c < width; ++c) {
        cell[2 * c] = blank_char;
        cell[2 * c + 1] = blank;
      }
    }
    return;
  }
  // Graphics: whole character rows of cell_height_ pixel lines, in all planes;
  // new lines in the colour of BH.
  const int h = cell_height_;
  picture_.plane_lines_changed(top * h, height * h);
  auto pixel_line = [&](int r, int y) { return &vram_[(r * h + y) * bytes_per_line + left]; };
  for (int i = 0; i < height - lines; ++i) {
    const int to = up ? top + i : bottom - i;
    const int from = up ? to + lines : to - lines;
    for (int y = 0; y < h; ++y) std::copy_n(pixel_line(from, y), width, pixel_line(to, y));
  }
  const uint32_t fill = colour_lanes(blank & colour_bits);
  for (int i = height - lines; i < height; ++i)
    for (int y = 0; y < h; ++y) std::fill_n(pixel_line(up ? top + i : bottom - i, y), width, fill);
}

void Vga::write_pixel(int x, int y, uint8_t colour) {
  if (!graphics()) return;
  if (x < screen_width && y < screen_height) {
    const unsigned at = unsigned(y * bytes_per_line + x / 8);
    picture_.plane_cell_changed(at);
    uint32_t& cell = vram_[at];
    const uint32_t bit = (0x80u >> (x % 8)) * byte_lanes;
    const uint32_t bits = colour_lanes(colour & colour_bits) & bit;
    if (colour & attr_xor)
      cell ^= bits;
    else
      cell = (cell & ~bit) | bits;
  }
  bios_output_done();
}

void Vga::palette_bios(pc::Regs& regs) {
  const uint8_t reg = regs.bl();
  switch (regs.al()) {
    case pal_set_register:  // registers past the palette too, as the chip decodes them
      if (reg <= attr_last)
        attr_[reg] = reg < attr_palette_count ? (regs.bh() & palette_bits) : regs.bh();
      break;
    case pal_set_overscan:
      attr_[attr_overscan] = regs.bh();
      break;
    case pal_blink:
      if (reg == 0) attr_[attr_mode_control] &= uint8_t(~mode_control_blink);
      if (reg == 1) attr_[attr_mode_control] |= mode_control_blink;
      break;
    case pal_get_register:
      if (reg <= attr_last) regs.bx = uint16_t(attr_[reg] << 8 | reg);
      break;
    case pal_get_overscan:
      regs.bx = uint16_t(attr_[attr_overscan] << 8 | (regs.bx & 0xFF));
      break;
    case pal_set_dac:  // the BIOS hands BL to the DAC's 8-bit index register
      dac_[reg * 3 + 0] = regs.dh() & dac_bits;
      dac_[reg * 3 + 1] = regs.ch() & dac_bits;
      dac_[reg * 3 + 2] = regs.cl() & dac_bits;
      break;
    case pal_get_dac:
      regs.dx = uint16_t(dac_[reg * 3 + 0] << 8 | (regs.dx & 0xFF));
      regs.cx = uint16_t(dac_[reg * 3 + 1] << 8 | dac_[reg * 3 + 2]);
      break;
    default:
      break;
  }
}

void Vga::font_bios(pc::Regs& regs) {
  switch (regs.al()) {
    case font_text_8x8:
      if (!graphics()) text_rows_ = 50;
      break;
    case font_text_8x16:
      if (!graphics()) text_rows_ = 25;
      break;
    case font_graphics_8x8:
    case font_graphics_8x16: {
      // The 8x16 cell shows the 8x8 glyphs with every row doubled.
      cell_height_ = regs.al() == font_graphics_8x8 ? 8 : 16;
      static constexpr int rows_by_specifier[] = {0, 14, 25, 43};
      if (regs.bl() == 0)
        graphics_rows_ = regs.dl();
      else if (regs.bl() <= 3)
        graphics_rows_ = rows_by_specifier[regs.bl()];
      break;
    }
    case font_info:
      regs.cx = uint16_t(graphics() ? cell_height_ : (text_rows_ > 25 ? 8 : 16));
      regs.dx = uint16_t((regs.dx & 0xFF00) | uint8_t(text_rows() - 1));
      break;
    default:
      break;
  }
}

}  // namespace machine
