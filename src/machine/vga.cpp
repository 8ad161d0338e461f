// The VGA's registers, its CPU window onto the planes, and the mode set.
#include "machine/vga.h"

#include <algorithm>

namespace machine {

using namespace vga_regs;

namespace {

// Each of the 16 colours names a DAC entry, and set_mode loads the colours of those entries.
// Colour 6 points at 0x14 and not 0x06, which gives brown: red 0x2A, green 0x15, blue 0. Colours 8
// to 15 have all three secondary bits set, which makes them the bright ones.
constexpr uint8_t default_palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The 64 colours of the 16-colour modes: for red, green and blue, 0x2A when
// the primary bit (2, 1, 0) is set plus 0x15 when the secondary bit (5, 4, 3) is.
constexpr uint8_t default_dac_component(int index, int primary_bit) {
  // With both bits set the sum is 0x2A + 0x15 = 0x3F, the largest six-bit level.
  return uint8_t(((index >> primary_bit) & 1 ? 0x2A : 0) +
                 ((index >> (primary_bit + 3)) & 1 ? 0x15 : 0));
}

constexpr uint8_t graphics_mode = 0x12;
constexpr uint8_t text_mode = 0x03;
constexpr uint8_t mode_number_bits = 0x7F;
// Bit 7 of the requested mode: 0x92 selects graphics mode 0x12 and leaves the memory as it was.
constexpr uint8_t mode_keep_memory = 0x80;

}  // namespace

// The two memories must have their full size before set_mode runs, because it fills them in place.
Vga::Vga() : vram_(plane_bytes), text_(text_bytes) { set_mode(text_mode); }

Vga::~Vga() = default;

void Vga::reset() {
  // Every member a new VGA starts with that the mode set below does not
  // set again; the mode set clears the planes and the text memory.
  latch_ = 0;
  seq_index_ = gc_index_ = crtc_index_ = attr_index_ = 0;
  feature_ = 0;
  subsystem_enable_ = 1;
  dac_write_index_ = dac_read_index_ = 0;
  dac_write_step_ = dac_read_step_ = 0;
  dac_reading_ = false;
  retrace_ = false;
  mode_ = text_mode;
  // A reset also drops the tracer, so a caller that still wants one has to install it again.
  char_tracer_ = nullptr;
  picture_.reset();
  set_mode(text_mode);
}

// All the ranges lead to the same port_read and port_write, which switch on the absolute port
// number.
void Vga::attach_to(Bus& bus) {
  bus.attach(attr_port, 16, this);
  bus.attach(crtc_index_port, 2, this);
  bus.attach(status_port, 1, this);
}

// ---- The CPU window at A000 -------------------------------------------------

uint8_t Vga::mem_read(uint16_t offset) {
  // Every CPU read loads the latch with all four planes, whatever the read mode returns. mem_write
  // takes its unmasked bits from here, so programs read an address before a masked write to it.
  latch_ = vram_[offset];
  if (read_mode_ == 0) return uint8_t(latch_ >> read_shift_);
  // Colour compare: a bit is set where every plane that counts matches.
  uint32_t differ = (latch_ ^ compare_lanes_) & care_lanes_;
  // Folds the four plane bytes into the lowest one, so a bit there is set when any plane differs.
  // For differ 0x00800001 the low byte becomes 0x81 and the result is 0x7E. With no plane selected
  // by care_lanes_, differ is 0 and the read gives 0xFF.
  differ |= differ >> 16;
  differ |= differ >> 8;
  return uint8_t(~differ);
}

// A cell holds one byte of each plane side by side in 32 bits, so one pass of masks handles all
// four planes. The stages run in a fixed order: source data by write mode, logical function with
// the latch, bit mask, then map mask.
void Vga::mem_write(uint16_t offset, uint8_t value) {
  uint32_t& cell = vram_[offset];
  // Only a write that changes the planes counts as a change of its block: a
  // program that draws the same pixels again changes nothing on the screen.
  auto store = [&](uint32_t next) { store_cell(offset, next); };
  // A shortcut for the settings under which the stages below would leave the CPU byte unaltered in
  // every enabled plane. The latch has no influence here.
  if (plain_write_) {
    store((cell & ~map_mask_lanes_) | (value * byte_lanes & map_mask_lanes_));
    return;
  }
  uint32_t data;
  uint32_t mask = bit_mask_lanes_;
  // Rotates right within eight bits: 0x81 with a count of 1 gives 0x40 | 0x80 = 0xC0. A count of 0
  // is harmless, since the left shift by 8 falls outside the byte.
  const uint8_t rotated = uint8_t((value >> rotate_) | (value << (8 - rotate_)));
  switch (write_mode_) {
    case 0:
      // Planes enabled for set/reset take their constant bit; the others take the rotated CPU
      // byte.
      data = (rotated * byte_lanes & ~enable_lanes_) | (set_reset_lanes_ & enable_lanes_);
      break;
    case 1:  // the latches as they were read
      // Returns early because this mode bypasses the function and the bit mask; the CPU value is
      // ignored and only the map mask applies.
      store((cell & ~map_mask_lanes_) | (latch_ & map_mask_lanes_));
      return;
    case 2:
      data = colour_lanes(value);
      break;
    default:  // 3: set/reset in every plane, the rotated byte ANDed into the bit mask
      data = set_reset_lanes_;
      // The CPU byte only narrows the mask here: rotated 0xF0 with bit mask 0x3C lets 0x30 through
      // in each plane.
      mask = (rotated & bit_mask_) * byte_lanes;
      break;
  }
  switch (function_) {
    case 1:
      data &= latch_;
      break;
    case 2:
      data |= latch_;
      break;
    case 3:
      data ^= latch_;
      break;
    default:
      break;
  }
  // Bits outside the mask come from the latch, not from the cell. If the last read was at another
  // offset, that offset's bits are written here.
  data = (data & mask) | (latch_ & ~mask);
  // Planes closed by the map mask keep the cell's own byte, not the latch's.
  store((cell & ~map_mask_lanes_) | (data & map_mask_lanes_));
}

// mem_read and mem_write use only these decoded copies, so any code that changes seq_ or gc_ must
// call this afterwards, as the data ports and set_mode do.
void Vga::decode_registers() {
  set_reset_lanes_ = colour_lanes(gc_[gc_set_reset]);
  enable_lanes_ = colour_lanes(gc_[gc_enable_set_reset]);
  compare_lanes_ = colour_lanes(gc_[gc_colour_compare]);
  care_lanes_ = colour_lanes(gc_[gc_colour_dont_care]);
  map_mask_lanes_ = colour_lanes(seq_[seq_map_mask]);
  rotate_ = gc_[gc_rotate] & rotate_count_bits;
  function_ = (gc_[gc_rotate] >> rotate_function_shift) & 3;
  bit_mask_ = gc_[gc_bit_mask];
  bit_mask_lanes_ = bit_mask_ * byte_lanes;
  write_mode_ = gc_[gc_mode] & mode_write_bits;
  read_mode_ = (gc_[gc_mode] & mode_read_compare) ? 1 : 0;
  read_shift_ = uint8_t(8 * (gc_[gc_read_map] & 3));
  plain_write_ =
      write_mode_ == 0 && enable_lanes_ == 0 && rotate_ == 0 && function_ == 0 && bit_mask_ == 0xFF;
}

// ---- Colour text memory at B800 --------------------------------------------

uint8_t Vga::text_read(uint16_t offset) const { return text_[offset % text_bytes]; }

void Vga::text_write(uint16_t offset, uint8_t value) {
  const unsigned at = offset % text_bytes;
  if (text_[at] == value) return;
  // Called while text_ still holds the old byte.
  picture_.text_byte_changed(at);
  text_[at] = value;
}

// ---- Ports --------------------------------------------------------------------

uint8_t Vga::port_read(uint16_t port) {
  switch (port) {
    case attr_port:
      return attr_index_;
    case attr_read_port:
      return attr_[attr_index_ & attr_index_bits];
    case misc_write_port:  // input status 0: no switch sense, no interrupt
      return 0x00;
    case subsystem_port:
      return subsystem_enable_;
    case seq_index_port:
      return seq_index_;
    case seq_data_port:
      return seq_[seq_index_];
    case pel_mask_port:
      return pel_mask_;
    case dac_read_index_port:
      return dac_reading_ ? dac_state_reading : 0x00;
    case dac_write_index_port:
      return dac_write_index_;
    case dac_data_port: {
      const uint8_t v = dac_[dac_read_index_ * 3 + dac_read_step_];
      // After the third component the index moves on, so a program can read a run of entries after
      // setting the index once.
      if (++dac_read_step_ == 3) {
        dac_read_step_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case feature_read_port:
      return feature_;
    case misc_read_port:
      return misc_;
    case gc_index_port:
      return gc_index_;
    case gc_data_port:
      return gc_[gc_index_];
    case crtc_index_port:
      return crtc_index_;
    case crtc_data_port:
      return crtc_[crtc_index_];
    case status_port:
      // Reading the status resets the attribute flip-flop to the index. The
      // retrace bits change at every read so that any polling loop ends.
      attr_data_next_ = false;
      retrace_ = !retrace_;
      return retrace_ ? (status_vertical_retrace | status_display_disabled) : 0x00;
    default:
      return 0xFF;
  }
}

void Vga::port_write(uint16_t port, uint8_t value) {
  switch (port) {
    case attr_port:
      // One port takes index and data in turn. A status read or a mode set makes the next write an
      // index.
      if (attr_data_next_) {
        const uint8_t index = attr_index_ & attr_index_bits;
        attr_[index] = index < attr_palette_count ? (value & palette_bits) : value;
      } else {
        attr_index_ = value & (attr_index_bits | attr_palette_source);
      }
      attr_data_next_ = !attr_data_next_;
      break;
    case misc_write_port:
      misc_ = value;
      break;
    case subsystem_port:
      subsystem_enable_ = value;
      break;
    case seq_index_port:
      seq_index_ = value & seq_index_bits;
      break;
    case seq_data_port:
      seq_[seq_index_] = value;
      decode_registers();
      break;
    case pel_mask_port:
      pel_mask_ = value;
      break;
    case dac_read_index_port:
      // Reading and writing keep separate indexes and steps, so setting one does not disturb the
      // other.
      dac_read_index_ = value;
      dac_read_step_ = 0;
      dac_reading_ = true;
      break;
    case dac_write_index_port:
      dac_write_index_ = value;
      dac_write_step_ = 0;
      dac_reading_ = false;
      break;
    case dac_data_port:
      dac_[dac_write_index_ * 3 + dac_write_step_] = value & dac_bits;
      if (++dac_write_step_ == 3) {
        dac_write_step_ = 0;
        ++dac_write_index_;
      }
      break;
    case gc_index_port:
      gc_index_ = value & gc_index_bits;
      break;
    case gc_data_port:
      gc_[gc_index_] = value;
      decode_registers();
      break;
    case crtc_index_port:
      crtc_index_ = value & crtc_index_bits;
      break;
    case crtc_data_port:
      crtc_[crtc_index_] = value;
      break;
    case status_port:
      feature_ = value;
      break;
    default:
      break;
  }
}

// ---- Mode set -------------------------------------------------------------------

void Vga::set_mode(uint8_t requested) {
  // Mode 0x12 is the one graphics mode; every other number gets colour text.
  const bool graphics = (requested & mode_number_bits) == graphics_mode;
  const bool keep_memory = (requested & mode_keep_memory) != 0;
  mode_ = graphics ? graphics_mode : text_mode;

  seq_ = {};
  seq_[seq_reset] = 0x03;
  seq_[seq_clocking] = 0x01;
  seq_[seq_map_mask] = graphics ? 0x0F : 0x03;
  seq_[seq_memory_mode] = graphics ? 0x06 : 0x02;
  gc_ = {};
  gc_[gc_mode] = graphics ? 0x00 : mode_odd_even;
  gc_[gc_misc] = graphics ? 0x05 : 0x0E;
  gc_[gc_colour_dont_care] = graphics ? 0x0F : 0x00;
  gc_[gc_bit_mask] = 0xFF;
  // Must follow the register loads above, or the CPU window would go on working with the previous
  // mode's masks.
  decode_registers();
  crtc_ = {};
  misc_ = 0x63;
  pel_mask_ = 0xFF;

  attr_ = {};
  std::copy(std::begin(default_palette), std::end(default_palette), attr_.begin());
  attr_[attr_mode_control] =
      graphics ? mode_control_graphics : (mode_control_blink | mode_control_line_graphics);
  attr_[attr_plane_enable] = 0x0F;
  attr_index_ = attr_palette_source;
  attr_data_next_ = false;

  dac_ = {};
  for (int i = 0; i < 64; ++i) {
    dac_[i * 3 + 0] = default_dac_component(i, 2);
    dac_[i * 3 + 1] = default_dac_component(i, 1);
    dac_[i * 3 + 2] = default_dac_component(i, 0);
  }

  text_rows_ = 25;
  graphics_rows_ = 30;
  cell_height_ = 16;
  cursor_ = {};
  // Done before the early return below, so a mode set that keeps the memory still marks the whole
  // picture as changed.
  picture_.all_changed();

  if (keep_memory) return;
  std::fill(vram_.begin(), vram_.end(), 0u);
  if (graphics) {
    std::fill(text_.begin(), text_.end(), uint8_t(0));
  } else {
    for (unsigned i = 0; i < text_bytes; i += 2) {
      // Text cells are character and attribute pairs: a space, then 0x07.
      text_[i] = 0x20;
      text_[i + 1] = 0x07;
    }
  }
}

// ---- State for the console, renderer, dumps and tests ---------------------------

uint8_t Vga::mode() const { return mode_; }
bool Vga::graphics() const { return mode_ == graphics_mode; }
int Vga::text_rows() const { return graphics() ? graphics_rows_ : text_rows_; }
int Vga::cursor_column() const { return cursor_[0]; }
int Vga::cursor_row() const { return cursor_[1]; }
uint8_t Vga::plane(int p, uint16_t offset) const { return uint8_t(vram_[offset] >> (8 * (p & 3))); }
uint8_t Vga::map_mask() const { return seq_[seq_map_mask]; }
uint8_t Vga::graphics_register(uint8_t index) const { return gc_[index & gc_index_bits]; }
uint8_t Vga::palette_register(int index) const { return attr_[index & 0x0F]; }
uint8_t Vga::overscan() const { return attr_[attr_overscan]; }
std::array<uint8_t, 3> Vga::dac(int index) const {
  const int i = (index & 0xFF) * 3;
  return {dac_[i], dac_[i + 1], dac_[i + 2]};
}
bool Vga::refresh_on() const { return (seq_[seq_clocking] & clocking_screen_off) == 0; }

// The order is fixed: planes 0 to 3 one after another, the palette registers, the overscan, then
// the whole DAC.
std::vector<uint8_t> Vga::dump() const {
  std::vector<uint8_t> out;
  out.reserve(dump_bytes);
  for (int p = 0; p < 4; ++p)
    for (unsigned offset = 0; offset < graphics_plane_bytes; ++offset)
      out.push_back(uint8_t(vram_[offset] >> (8 * p)));
  out.insert(out.end(), attr_.begin(), attr_.begin() + attr_palette_count);
  out.push_back(attr_[attr_overscan]);
  out.insert(out.end(), dac_.begin(), dac_.end());
  return out;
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
    // On a row of blanks the search returns npos, and adding 1 wraps it to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
    // Remembers the count up to the last row with text: blank rows between texts stay, and the
    // resize drops those after it.
    if (!lines.back().empty()) last_used = lines.size();
  }
  lines.resize(last_used);
  return lines;
}

}  // namespace machine
