// What a VGA puts on the screen, and which parts of it changed since a
// viewer last looked: the planes or text cells through the attribute
// controller's palette and the DAC, inside the overscan border. The VGA's
// register file and memory (machine/vga.h) own the state; this reads it,
// and the VGA's write paths number their changes here.
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

class Vga;

class VgaPicture {
 public:
  explicit VgaPicture(const Vga& vga);

  // The screen as a viewer sees it: width x height RGB triples (8 bits each,
  // six-bit DAC values scaled by 255/63), the border in the overscan colour
  // around the active area (border clamped to 0..1024). blink_phase selects
  // the blink half-period. Text modes show page 0 in 8-pixel-wide cells.
  struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
  };
  Image render(int border = 16, bool blink_phase = false) const;

  // The same picture as render() gives, for a window's streaming texture:
  // 32-bit pixels 0xFFRRGGBB (SDL's ARGB8888, and XRGB8888 with its pad
  // byte set), row after row, pitch pixels from one row to the next, into
  // out, which holds size(border) pixels at that pitch. Allocates nothing.
  struct Size {
    int width = 0, height = 0;
  };
  Size size(int border = 16) const;
  void render_argb(uint32_t* out, int pitch, int border = 16, bool blink_phase = false) const;

  // The picture a row at a time, for a window that redraws only the parts
  // of rows whose contents changed. Every write that changes what the planes
  // or the text cells hold (through the CPU window, text memory or the video
  // BIOS) is numbered: changes() is the latest number, and
  // row_changed_since(y, n) the columns of row y of size(border) that
  // changes numbered after n touched, in blocks of 64 pixels of the planes
  // (a text row changes whole; the border changes only with the colours).
  // What the colours, the mode, the refresh or the blinking change,
  // colours() and the VGA's state accessors show instead.
  struct Span {
    int first = 0, end = 0;  // columns [first, end); empty when equal
    bool empty() const { return first >= end; }
    bool operator==(const Span&) const = default;
  };
  uint64_t changes() const { return changes_; }
  Span row_changed_since(int y, uint64_t since, int border = 16) const;

  // What a viewer last drew of the planes. A program that wipes a bar and
  // draws it again as it was writes the same block twice, and both writes
  // count as changes; against this copy, only the bytes whose planes now
  // differ from what the viewer drew are.
  class Seen {
   private:
    friend class VgaPicture;
    std::vector<uint32_t> planes_;
  };
  // The viewer drew the whole picture: the copy takes all of the planes.
  void remember(Seen& seen) const;
  // row_changed_since(y, since) for every row y of size(border) at once,
  // into rows, narrowed in graphics to the bytes of each line that differ
  // from seen, which takes them; the viewer asks at each look, with since
  // its last look's changes(). Text rows, and every row before the copy was
  // first taken, as row_changed_since gives them.
  void rows_changed_since(uint64_t since, int border, Seen& seen, std::vector<Span>& rows) const;
  // Row y of the picture render_argb gives, width pixels, in the colours
  // given (colours()' or the same colours in another pixel layout).
  void render_row(int y, uint32_t* out, const uint32_t (&colours)[16], uint32_t edge,
                  int border = 16, bool blink_phase = false) const {
    render_row(y, out, colours, edge, border, blink_phase, Span{});
  }
  // The same for at least the columns given (all when empty): out still
  // points at the row's first pixel, and the others may be left as they were.
  void render_row(int y, uint32_t* out, const uint32_t (&colours)[16], uint32_t edge, int border,
                  bool blink_phase, Span columns) const;
  // The 16 pixel colours and the border's, as 0xFFRRGGBB.
  void colours(uint32_t (&colours)[16], uint32_t& edge) const;
  // Text mode with blinking on and some cell of the screen asking for it:
  // the picture then depends on the blink phase.
  bool blinking() const;

  // The VGA's write paths: a plane cell (offset into a plane), a byte of
  // text memory, plane lines [first, first + count), text memory bytes
  // [first, end), or everything (a mode set) changed.
  void plane_cell_changed(unsigned at);
  void text_byte_changed(unsigned at);
  void plane_lines_changed(int first, int count);
  void text_changed(unsigned first, unsigned end);
  void all_changed() { all_changed_at_ = ++changes_; }
  // Back to a new picture's count of changes.
  void reset();

 private:
  uint8_t dac_index(uint8_t colour) const;

  const Vga& vga_;
  // Change numbers (see changes()): per block of 8 bytes of the planes (64
  // pixels; a line holds 10, over the whole 64 KiB), per row of text memory
  // (160 bytes), and for everything at once.
  uint64_t changes_ = 0, all_changed_at_ = 0;
  std::vector<uint64_t> block_changed_at_;
  std::vector<uint64_t> text_row_changed_at_;
};

}  // namespace machine
