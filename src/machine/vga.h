// A VGA with its video BIOS: four 64 KiB planes, sequencer, graphics
// controller, attribute controller (palette registers, overscan), the DAC,
// modes 0x12 (640x480x16) and 0x03 (80x25 colour text, 80x50 with the 8x8
// font), colour text memory at B800, and the INT 10h functions the analyser
// calls. Renders the current screen into RGB pixels with its border.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "pc/pc.h"

namespace machine {

class Vga : public PortDevice {
 public:
  static constexpr unsigned plane_bytes = 0x10000;
  static constexpr unsigned graphics_plane_bytes = 38400;  // 480 rows of 80
  static constexpr unsigned text_bytes = 0x8000;           // B800:0000..7FFF
  static constexpr unsigned dump_bytes = 4 * 38400 + 16 + 1 + 768;

  Vga();
  void attach_to(Bus& bus);  // 0x3C0-0x3CF, 0x3D4/0x3D5, 0x3DA

  // CPU access to A000:offset through map mask, read map, latches, write mode.
  uint8_t mem_read(uint16_t offset);
  void mem_write(uint16_t offset, uint8_t value);
  // Colour text memory at B800:offset.
  uint8_t text_read(uint16_t offset) const;
  void text_write(uint16_t offset, uint8_t value);

  // INT 10h.
  void bios(pc::Regs& regs);
  // Called for every character INT 10h AH=09h draws (column, row 0-based).
  using CharTracer = std::function<void(int column, int row, uint8_t attr, uint8_t ch)>;
  void set_char_tracer(CharTracer tracer) { char_tracer_ = std::move(tracer); }

  // State for the console, the renderer, dumps and tests.
  uint8_t mode() const;
  bool graphics() const;       // mode 0x12
  int text_rows() const;       // 25 or 50 in text mode
  int cursor_column() const;   // BIOS cursor of page 0, 0-based
  int cursor_row() const;
  uint8_t plane(int p, uint16_t offset) const;
  uint8_t map_mask() const;
  uint8_t graphics_register(uint8_t index) const;
  uint8_t palette_register(int index) const;
  uint8_t overscan() const;
  std::array<uint8_t, 3> dac(int index) const;  // six bits each
  bool refresh_on() const;

  // 154,385 bytes: planes 0-3 (38,400 each), 16 palette registers, overscan,
  // 768 DAC bytes.
  std::vector<uint8_t> dump() const;

  // The screen as a viewer sees it: width x height RGB triples (8 bits each,
  // six-bit DAC values scaled by 255/63), the border in the overscan colour
  // around the active area. blink_phase selects the blink half-period.
  struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
  };
  Image render(int border = 16, bool blink_phase = false) const;

  // The text lines of the text screen that hold anything but blanks, with
  // trailing blanks removed (empty in graphics mode).
  std::vector<std::string> text_lines() const;

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  struct State;
  State* s_;
  CharTracer char_tracer_;

 public:
  ~Vga() override;
  Vga(const Vga&) = delete;
  Vga& operator=(const Vga&) = delete;
};

// The 8x8 glyphs of the PC character set (code page 437), 8 bytes each, top
// row first, leftmost pixel in bit 7.
extern const uint8_t font8x8[256][8];

}  // namespace machine
