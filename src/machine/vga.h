// A VGA with its video BIOS: four 64 KiB planes, sequencer, graphics
// controller, attribute controller (palette registers, overscan), the DAC,
// modes 0x12 (640x480x16) and 0x03 (80x25 colour text, 80x50 with the 8x8
// font), colour text memory at B800, and the INT 10h functions the analyser
// calls. What the screen shows is machine/vga_picture.h's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/vga_picture.h"
#include "pc/pc.h"

namespace machine {

// Port numbers, register indices and register bits of the VGA.
namespace vga_regs {

// Ports.
constexpr uint16_t attr_port = 0x3C0;        // attribute index / data (flip-flop)
constexpr uint16_t attr_read_port = 0x3C1;   // attribute data read
constexpr uint16_t misc_write_port = 0x3C2;  // misc output write, input status 0 read
constexpr uint16_t subsystem_port = 0x3C3;   // video subsystem enable
constexpr uint16_t seq_index_port = 0x3C4;
constexpr uint16_t seq_data_port = 0x3C5;
constexpr uint16_t pel_mask_port = 0x3C6;
constexpr uint16_t dac_read_index_port = 0x3C7;  // write: read index; read: DAC state
constexpr uint16_t dac_write_index_port = 0x3C8;
constexpr uint16_t dac_data_port = 0x3C9;
constexpr uint16_t feature_read_port = 0x3CA;
constexpr uint16_t misc_read_port = 0x3CC;
constexpr uint16_t gc_index_port = 0x3CE;
constexpr uint16_t gc_data_port = 0x3CF;
constexpr uint16_t crtc_index_port = 0x3D4;
constexpr uint16_t crtc_data_port = 0x3D5;
constexpr uint16_t status_port = 0x3DA;  // read: input status 1; write: feature control

// Sequencer.
constexpr uint8_t seq_reset = 0x00;
constexpr uint8_t seq_clocking = 0x01;
constexpr uint8_t seq_map_mask = 0x02;
constexpr uint8_t seq_char_map = 0x03;
constexpr uint8_t seq_memory_mode = 0x04;
constexpr uint8_t seq_index_bits = 0x07;
constexpr uint8_t clocking_screen_off = 0x20;

// Graphics controller.
constexpr uint8_t gc_set_reset = 0x00;
constexpr uint8_t gc_enable_set_reset = 0x01;
constexpr uint8_t gc_colour_compare = 0x02;
constexpr uint8_t gc_rotate = 0x03;
constexpr uint8_t gc_read_map = 0x04;
constexpr uint8_t gc_mode = 0x05;
constexpr uint8_t gc_misc = 0x06;
constexpr uint8_t gc_colour_dont_care = 0x07;
constexpr uint8_t gc_bit_mask = 0x08;
constexpr uint8_t gc_index_bits = 0x0F;
constexpr uint8_t rotate_count_bits = 0x07;
constexpr unsigned rotate_function_shift = 3;  // bits 4-3: replace, AND, OR, XOR
constexpr uint8_t mode_write_bits = 0x03;
constexpr uint8_t mode_read_compare = 0x08;
constexpr uint8_t mode_odd_even = 0x10;

// Attribute controller.
constexpr uint8_t attr_palette_count = 16;
constexpr uint8_t attr_mode_control = 0x10;
constexpr uint8_t attr_overscan = 0x11;
constexpr uint8_t attr_plane_enable = 0x12;
constexpr uint8_t attr_pan = 0x13;
constexpr uint8_t attr_colour_select = 0x14;
constexpr uint8_t attr_last = attr_colour_select;
constexpr uint8_t attr_index_bits = 0x1F;
constexpr uint8_t attr_palette_source = 0x20;  // index port bit: display uses the palette
constexpr uint8_t palette_bits = 0x3F;         // palette registers are six bits
constexpr uint8_t mode_control_graphics = 0x01;
constexpr uint8_t mode_control_line_graphics = 0x04;
constexpr uint8_t mode_control_blink = 0x08;
// Blinking text turns on and off every 16 vertical retraces at 70 Hz: the
// phase at a time of the machine's clock.
constexpr uint64_t blink_half_period_us = 16 * 1000000 / 70;
constexpr bool blink_phase_at(uint64_t us) { return (us / blink_half_period_us) % 2 != 0; }
constexpr uint8_t mode_control_p54_select = 0x80;

// CRTC.
constexpr uint8_t crtc_index_bits = 0x3F;

// Input status 1.
constexpr uint8_t status_display_disabled = 0x01;
constexpr uint8_t status_vertical_retrace = 0x08;

// DAC.
constexpr uint8_t dac_bits = 0x3F;
constexpr uint8_t dac_state_reading = 0x03;

// Video memory holds the four planes side by side: plane p in bits 8p..8p+7
// of one word per offset.
constexpr uint32_t byte_lanes = 0x01010101u;  // a byte repeated in every plane
// Four colour bits (bit n = plane n) as 0xFF bytes in the planes' lanes.
constexpr uint32_t colour_lanes(uint8_t colour) {
  return ((colour & 1) ? 0x000000FFu : 0) | ((colour & 2) ? 0x0000FF00u : 0) |
         ((colour & 4) ? 0x00FF0000u : 0) | ((colour & 8) ? 0xFF000000u : 0);
}

}  // namespace vga_regs

class Vga : public PortDevice {
 public:
  static constexpr unsigned plane_bytes = 0x10000;
  static constexpr unsigned graphics_plane_bytes = 38400;  // 480 rows of 80
  static constexpr unsigned text_bytes = 0x8000;           // B800:0000..7FFF
  static constexpr unsigned dump_bytes = 4 * 38400 + 16 + 1 + 768;
  static constexpr int screen_width = 640, screen_height = 480;  // mode 0x12
  static constexpr int bytes_per_line = 80;
  static constexpr int text_columns = 80;
  static constexpr int cell_width = 8;

  Vga();
  void attach_to(Bus& bus);  // 0x3C0-0x3CF, 0x3D4/0x3D5, 0x3DA
  // Back to a new VGA's state, in the same storage.
  void reset();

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
  bool graphics() const;      // mode 0x12
  int text_rows() const;      // 25 or 50 in text mode; BIOS rows in graphics
  int cursor_column() const;  // BIOS cursor of page 0, 0-based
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

  // What the screen shows, and which parts of it changed.
  const VgaPicture& picture() const { return picture_; }

  // The text screen's rows from the top to the last one holding anything but
  // blanks, trailing blanks removed, character 0 given as a blank, other
  // characters as their code-page-437 bytes (empty in graphics mode).
  std::vector<std::string> text_lines() const;

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  // The planes as words (see colour_lanes), so that the latches and the write
  // path handle all four planes at once.
  std::vector<uint32_t> vram_;
  std::vector<uint8_t> text_;
  uint32_t latch_ = 0;

  // Register files (indices masked to the bits the chips decode).
  uint8_t seq_index_ = 0, gc_index_ = 0, crtc_index_ = 0, attr_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 64> crtc_{};
  std::array<uint8_t, 32> attr_{};
  bool attr_data_next_ = false;  // attribute flip-flop: next 0x3C0 write is data
  uint8_t misc_ = 0, feature_ = 0, subsystem_enable_ = 1, pel_mask_ = 0xFF;
  std::array<uint8_t, 256 * 3> dac_{};
  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  uint8_t dac_write_step_ = 0, dac_read_step_ = 0;
  bool dac_reading_ = false;
  bool retrace_ = false;

  // The write and read paths decoded from the registers above (refreshed by
  // every sequencer or graphics-controller write).
  uint32_t set_reset_lanes_ = 0, enable_lanes_ = 0, map_mask_lanes_ = 0;
  uint32_t compare_lanes_ = 0, care_lanes_ = 0, bit_mask_lanes_ = 0;
  uint8_t bit_mask_ = 0xFF, rotate_ = 0, function_ = 0, write_mode_ = 0;
  uint8_t read_mode_ = 0, read_shift_ = 0;
  bool plain_write_ = true;  // write mode 0 storing the CPU byte outright
  void decode_registers();

  // Video BIOS state.
  uint8_t mode_ = 0x03;
  int text_rows_ = 25;                // 25 or 50
  int graphics_rows_ = 30;            // what the last graphics font call set
  int cell_height_ = 16;              // graphics character cell
  std::array<uint8_t, 16> cursor_{};  // column, row of pages 0-7

  void set_mode(uint8_t requested);  // AL of AH=00h: bit 7 keeps memory
  void set_cursor(int page, int column, int row);
  int screen_rows() const;          // character rows that fit the screen
  int page_offset(int page) const;  // -1 when the page lies outside text memory
  void bios_output_done();          // leaves the map mask as the BIOS does
  void draw_cell(int column, int row, uint8_t ch, uint8_t attr, bool keep_attr, int page);
  uint16_t read_cell(int page) const;
  void write_chars(const pc::Regs& regs, bool with_attr);
  void teletype(uint8_t ch, uint8_t colour, int page);
  void scroll(const pc::Regs& regs, bool up);
  void scroll_window(int top, int left, int bottom, int right, int lines, uint8_t blank, bool up,
                     int page);
  void write_pixel(int x, int y, uint8_t colour);
  void palette_bios(pc::Regs& regs);
  void font_bios(pc::Regs& regs);

  // A plane cell stored; a value that differs counts as a change.
  void store_cell(unsigned at, uint32_t next) {
    if (vram_[at] == next) return;
    vram_[at] = next;
    picture_.plane_cell_changed(at);
  }

  friend class VgaPicture;  // reads the memory and the registers
  VgaPicture picture_{*this};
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
