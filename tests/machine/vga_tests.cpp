// The VGA alone: the write and read paths through the plane registers, the
// register ports, mode sets, the video BIOS's character, pixel, scroll,
// palette and font functions, the rendered picture, dumps and text lines.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "machine/bus.h"
#include "machine/vga.h"
#include "pc/pc.h"
#include "support/vga_bios.h"

namespace {

using machine::font8x8;
using machine::Vga;
using machine::VgaPicture;
namespace r = machine::vga_regs;

using Planes = std::array<uint8_t, 4>;

using test_support::bios_call;

// The data port writes whichever register the index port last selected, so the index has to go
// first. The index stays selected afterwards.
void seq(Vga& vga, uint8_t index, uint8_t value) {
  vga.port_write(r::seq_index_port, index);
  vga.port_write(r::seq_data_port, value);
}

// Same index-then-data order as seq(), but on the graphics controller's own pair of ports, so the
// two helpers don't disturb each other's selected index.
void gc(Vga& vga, uint8_t index, uint8_t value) {
  vga.port_write(r::gc_index_port, index);
  vga.port_write(r::gc_data_port, value);
}

// Looks at the planes through the const plane() accessor and not through mem_read(), which would
// load the latches and depend on the read mode. A test can therefore check memory between two
// steps without changing what the next write does.
Planes planes_at(const Vga& vga, uint16_t offset) {
  return {vga.plane(0, offset), vga.plane(1, offset), vga.plane(2, offset), vga.plane(3, offset)};
}

// Stores one byte per plane at offset with plain writes, then restores mode 0x12's registers.
void fill_planes(Vga& vga, uint16_t offset, Planes bytes) {
  // Map mask 1 << p lets the write reach plane p alone: p = 2 gives mask 0x04. The bytes arrive
  // unchanged only while the graphics controller is in write mode 0 with no rotation, logical
  // operation or set/reset and a bit mask of 0xFF, so callers set those registers after filling.
  for (int p = 0; p < 4; ++p) {
    seq(vga, r::seq_map_mask, uint8_t(1 << p));
    vga.mem_write(offset, bytes[p]);
  }
  // The map mask is the one register the loop changed, so it is the only one put back; the
  // graphics controller is left as the caller had it.
  seq(vga, r::seq_map_mask, 0x0F);
}

// Gathers one bit from each plane into a colour number, plane p giving bit p. A line is 80 bytes
// of eight pixels, leftmost in bit 7: pixel (100, 50) is byte 50 * 80 + 12 = 4012, bit 7 - 4 = 3.
// Coordinates are not checked.
int pixel_colour(const Vga& vga, int x, int y) {
  const uint16_t offset = uint16_t(y * 80 + x / 8);
  const int bit = 7 - x % 8;
  int colour = 0;
  for (int p = 0; p < 4; ++p) colour |= ((vga.plane(p, offset) >> bit) & 1) << p;
  return colour;
}

// Image rows follow each other without padding, three bytes a pixel. The width includes the
// border, so x and y count from the picture's outer corner and a caller adds the border to reach a
// screen pixel.
std::array<uint8_t, 3> rgb_at(const VgaPicture::Image& image, int x, int y) {
  const size_t at = (size_t(y) * image.width + x) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

using Rgb = std::array<uint8_t, 3>;

// GoogleTest builds a new fixture for each test, so each one starts from a new Vga just put into
// the 640x480 16-colour mode 0x12, and register changes can't leak from one test into the next.
class VgaGraphics : public ::testing::Test {
 protected:
  VgaGraphics() { bios_call(vga, 0x0012); }
  Vga vga;
};

// The counterpart of VgaGraphics for the 80-column text mode 3, again with a new Vga for each
// test.
class VgaText : public ::testing::Test {
 protected:
  VgaText() { bios_call(vga, 0x0003); }
  // A cell is two bytes, the character at the even offset and its attribute right after. Column 5
  // of row 49 lands at 2 * (49 * 80 + 5) = 7850 and 7851.
  void put(int column, int row, uint8_t ch, uint8_t attr) {
    vga.text_write(uint16_t(2 * (row * 80 + column)), ch);
    vga.text_write(uint16_t(2 * (row * 80 + column) + 1), attr);
  }
  Vga vga;
};

// ---- The write and read paths ---------------------------------------------------

TEST_F(VgaGraphics, WritesCombineCpuByteSetResetLatchesAndBitMask) {
  // One write through the graphics controller: the register values to load, the CPU byte, and what
  // the four planes must hold afterwards. The fields are filled by position in the table below, so
  // their order matters.
  struct Case {
    const char* what;
    uint8_t gc_mode, map_mask, set_reset, enable, rotate, bit_mask;
    uint8_t value;
    Planes expected;
  };
  // The latches come from these plane bytes; the target starts as 0x5A everywhere.
  const Planes before = {0x11, 0x22, 0xF0, 0x0F};
  // A value unlike the latch bytes and the CPU bytes used, so a plane the map mask shuts out shows
  // up as still holding 0x5A.
  const Planes target_before = {0x5A, 0x5A, 0x5A, 0x5A};
  // In write mode 0 the CPU byte is rotated, replaced by set/reset in enabled planes, combined
  // with the latch and then merged under the bit mask. "XOR under bit mask", plane 0: 0xFF ^ 0x11
  // = 0xEE, of which mask 0x81 keeps 0x80; the latch supplies 0x11 & 0x7E = 0x10, giving 0x90. In
  // mode 3 the CPU byte narrows the mask: 0xF0 & 0x3C = 0x30, so plane 1 becomes (0x22 & 0xCF) |
  // 0x30 = 0x32.
  const Case cases[] = {
      {"plain store", 0, 0x0F, 0, 0, 0, 0xFF, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
      {"map mask planes 0 and 2", 0, 0x05, 0, 0, 0, 0xFF, 0xA5, {0xA5, 0x5A, 0xA5, 0x5A}},
      {"map mask none", 0, 0x00, 0, 0, 0, 0xFF, 0xA5, target_before},
      {"set/reset all planes", 0, 0x0F, 0x0A, 0x0F, 0, 0xFF, 0x5A, {0x00, 0xFF, 0x00, 0xFF}},
      {"set/reset planes 0, 2 only", 0, 0x0F, 0x03, 0x05, 0, 0xFF, 0x3C, {0xFF, 0x3C, 0x00, 0x3C}},
      {"bit mask keeps latches", 0, 0x0F, 0, 0, 0, 0x0F, 0xFF, {0x1F, 0x2F, 0xFF, 0x0F}},
      {"bit mask 0 writes latches back", 0, 0x0F, 0, 0, 0, 0x00, 0xFF, before},
      {"AND", 0, 0x0F, 0, 0, 0x08, 0xFF, 0x33, {0x11, 0x22, 0x30, 0x03}},
      {"OR", 0, 0x0F, 0, 0, 0x10, 0xFF, 0x33, {0x33, 0x33, 0xF3, 0x3F}},
      {"XOR", 0, 0x0F, 0, 0, 0x18, 0xFF, 0xFF, {0xEE, 0xDD, 0x0F, 0xF0}},
      {"XOR under bit mask", 0, 0x0F, 0, 0, 0x18, 0x81, 0xFF, {0x90, 0xA3, 0x71, 0x8E}},
      {"set/reset XOR", 0, 0x0F, 0x05, 0x0F, 0x18, 0xFF, 0x00, {0xEE, 0x22, 0x0F, 0x0F}},
      {"rotate by 4", 0, 0x0F, 0, 0, 0x04, 0xFF, 0x12, {0x21, 0x21, 0x21, 0x21}},
      {"rotate by 1", 0, 0x0F, 0, 0, 0x01, 0xFF, 0x03, {0x81, 0x81, 0x81, 0x81}},
      {"mode 1 stores latches", 1, 0x0F, 0, 0, 0, 0x00, 0x00, before},
      {"mode 2 colour in bit mask", 2, 0x0F, 0, 0, 0, 0x81, 0x05, {0x91, 0x22, 0xF1, 0x0E}},
      {"mode 3 set/reset under CPU mask",
       3,
       0x0F,
       0x06,
       0,
       0,
       0x3C,
       0xF0,
       {0x01, 0x32, 0xF0, 0x0F}},
  };
  // Source and target are different addresses, so a result built from the latches can be told from
  // one built from the bytes already at the target.
  const uint16_t source = 100, target = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both fills come before the case's registers are loaded, because fill_planes() needs a plain
    // write path.
    fill_planes(vga, source, before);
    fill_planes(vga, target, target_before);
    gc(vga, r::gc_set_reset, c.set_reset);
    gc(vga, r::gc_enable_set_reset, c.enable);
    // This register carries two things: the low three bits are the rotate count to the right, and
    // bits 3 and 4 choose the operation (0x08 AND, 0x10 OR, 0x18 XOR). Rotating 0x03 by 1 gives
    // 0x81.
    gc(vga, r::gc_rotate, c.rotate);
    gc(vga, r::gc_bit_mask, c.bit_mask);
    gc(vga, r::gc_mode, c.gc_mode);
    seq(vga, r::seq_map_mask, c.map_mask);
    vga.mem_read(source);  // latches from the source, written at the target
    // The write takes its old bits from the latches loaded by the read before it, not from the
    // target's own memory. That is why "bit mask 0" puts the source bytes at the target and not
    // 0x5A.
    vga.mem_write(target, c.value);
    EXPECT_EQ(planes_at(vga, target), c.expected);
    // Back to a plain write path, or the next case's fill_planes() calls would store altered
    // bytes.
    for (uint8_t index : {r::gc_set_reset, r::gc_enable_set_reset, r::gc_rotate, r::gc_mode})
      gc(vga, index, 0);
    // The neutral bit mask is 0xFF, not 0: with 0 each write would merely put the latches back.
    gc(vga, r::gc_bit_mask, 0xFF);
    seq(vga, r::seq_map_mask, 0x0F);
  }
}

TEST_F(VgaGraphics, ReadsReturnTheSelectedPlaneOrTheColourCompare) {
  // Read from top to bottom, the four bytes spell one pixel per bit position. In bit 7 only plane
  // 3 is set, which is colour 8; in bit 6 planes 2 and 3 are set, which is colour 12.
  fill_planes(vga, 0, {0x0F, 0x33, 0x55, 0xFF});
  for (uint8_t p = 0; p < 4; ++p) {
    // The read map register selects the plane returned by a read in mode 0. It doesn't limit
    // writes, which follow the map mask.
    gc(vga, r::gc_read_map, p);
    EXPECT_EQ(vga.mem_read(0), planes_at(vga, 0)[p]) << "plane " << int(p);
  }
  // Read mode 1: bits whose pixel colour matches in the planes that count.
  // The pixel colours from the left are 8 12 10 14 9 13 11 15.
  struct Case {
    uint8_t compare, care, expected;
  };
  // A result bit is 1 where the pixel equals the compare colour in the planes whose care bit is
  // set. Colour 9 with care 0x0F matches the fifth pixel from the left, bit 3, so 0x08. Compare 6
  // with care 6 needs planes 1 and 2 both set: 0x33 & 0x55 = 0x11. With care 0 no plane counts, so
  // all eight pixels match.
  const Case cases[] = {
      {0x0F, 0x0F, 0x01}, {0x08, 0x0F, 0x80}, {0x09, 0x0F, 0x08}, {0x08, 0x08, 0xFF},
      {0x00, 0x08, 0x00}, {0x00, 0x00, 0xFF}, {0x01, 0x01, 0x0F}, {0x06, 0x06, 0x11},
  };
  // From here on mem_read() returns the comparison and the read map no longer matters.
  gc(vga, r::gc_mode, r::mode_read_compare);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "compare " << int(c.compare) << " care " << int(c.care));
    gc(vga, r::gc_colour_compare, c.compare);
    gc(vga, r::gc_colour_dont_care, c.care);
    EXPECT_EQ(vga.mem_read(0), c.expected);
  }
}

TEST_F(VgaGraphics, EveryOffsetIsSafeAndTheTopOfThePlanesIsMemory) {
  // The screen uses 80 * 480 = 38400 bytes of a plane, so 38399 is its last byte and 38400 the
  // first one past it. 0xFFFF is the highest offset a 16-bit address can give, and it must hold
  // data like the others.
  for (uint32_t offset : {0u, 38399u, 38400u, 0xFFFFu}) {
    vga.mem_write(uint16_t(offset), 0x5A);
    // Writes go to all four planes here, so reading back one of them is enough to show that the
    // offset is backed by memory.
    gc(vga, r::gc_read_map, 3);
    EXPECT_EQ(vga.mem_read(uint16_t(offset)), 0x5A);
  }
}

// ---- Ports ----------------------------------------------------------------------------

TEST(VgaPorts, RegistersStoreAndReadBackThroughTheirIndexPorts) {
  Vga vga;
  struct Case {
    uint16_t index_port, data_port;
    uint8_t index, value;
  };
  // Each index and data pair is tried with a register that has a use and, for the sequencer and
  // the two others, with high indices too. The model must store the byte as given and not mask or
  // drop it.
  const Case cases[] = {
      {r::seq_index_port, r::seq_data_port, r::seq_memory_mode, 0x0E},
      {r::seq_index_port, r::seq_data_port, 0x07, 0x5A},  // unused register
      {r::gc_index_port, r::gc_data_port, r::gc_colour_compare, 0x0C},
      {r::gc_index_port, r::gc_data_port, 0x0F, 0xA5},
      {r::crtc_index_port, r::crtc_data_port, 0x0E, 0x12},
      {r::crtc_index_port, r::crtc_data_port, 0x3F, 0x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.index_port << " " << int(c.index));
    vga.port_write(c.index_port, c.index);
    vga.port_write(c.data_port, c.value);
    // The index port can be read back as well, so a program may save the selected index and
    // restore it later.
    EXPECT_EQ(vga.port_read(c.index_port), c.index);
    EXPECT_EQ(vga.port_read(c.data_port), c.value);
  }
  // The miscellaneous output register is written at one port and read at another, so it doesn't
  // fit the index and data pattern of the table.
  vga.port_write(r::misc_write_port, 0xE3);
  EXPECT_EQ(vga.port_read(r::misc_read_port), 0xE3);
}

TEST(VgaPorts, AttributeFlipFlopIsResetByTheStatusReadAndRetraceToggles) {
  Vga vga;
  // The attribute controller takes index and data through the same port and switches between them
  // with a flip-flop. Reading the status port forces it to expect an index, whatever state it was
  // in.
  vga.port_read(r::status_port);
  // The palette source bit is sent in the same byte as the index and must not be taken as part of
  // the register number.
  vga.port_write(r::attr_port, r::attr_overscan | r::attr_palette_source);
  vga.port_write(r::attr_port, 0x2C);
  EXPECT_EQ(vga.overscan(), 0x2C);
  // Half-way: an index written, then the status read, then index and data again.
  vga.port_write(r::attr_port, 0x05);
  // Drops the pending index 5. Without the reset, 0x03 would be stored as the data of palette
  // register 5 and 0x7F would be taken for an index.
  vga.port_read(r::status_port);
  vga.port_write(r::attr_port, 0x03);
  vga.port_write(r::attr_port, 0x7F);  // palette registers keep six bits
  EXPECT_EQ(vga.palette_register(3), 0x3F);
  EXPECT_EQ(vga.palette_register(5), 0x05);
  // The two writes before this left the flip-flop at index again, so this byte selects register 3
  // for the read that follows and doesn't store anything.
  vga.port_write(r::attr_port, 0x03);
  EXPECT_EQ(vga.port_read(r::attr_read_port), 0x3F);

  // A loop waiting for the retrace to start and one waiting for it to end both finish.
  int reads = 0;
  while (!(vga.port_read(r::status_port) & r::status_vertical_retrace)) ASSERT_LT(++reads, 4);
  while (vga.port_read(r::status_port) & r::status_vertical_retrace) ASSERT_LT(++reads, 4);
}

TEST(VgaPorts, DacKeepsSixBitsAndStepsThroughRedGreenBlue) {
  Vga vga;
  machine::Bus bus;
  // This test goes through the bus and not through port_write(), so it also checks that the VGA
  // claims the DAC ports and leaves others alone.
  vga.attach_to(bus);
  bus.write(r::dac_write_index_port, 0x20);
  // Six bytes fill two entries, since the write position moves to the next entry after each third
  // byte. Only the low six bits are kept: 0xFF becomes 0x3F, 0x40 becomes 0x00 and 0xC1 becomes
  // 0x01.
  for (uint8_t v : {0xFF, 0x40, 0x15, 0x3F, 0x00, 0xC1}) bus.write(r::dac_data_port, v);
  EXPECT_EQ(vga.dac(0x20), (Rgb{0x3F, 0x00, 0x15}));
  EXPECT_EQ(vga.dac(0x21), (Rgb{0x3F, 0x00, 0x01}));
  // Two full entries have been written from 0x20, so the write index now stands at 0x22.
  EXPECT_EQ(bus.read(r::dac_write_index_port), 0x22);
  bus.write(r::dac_read_index_port, 0x21);
  // Reading the read index port doesn't give back the index but a state value saying that the DAC
  // was last set up for reading.
  EXPECT_EQ(bus.read(r::dac_read_index_port), r::dac_state_reading);
  EXPECT_EQ(bus.read(r::dac_data_port), 0x3F);
  EXPECT_EQ(bus.read(r::dac_data_port), 0x00);
  EXPECT_EQ(bus.read(r::dac_data_port), 0x01);
  // The fourth read has moved on to entry 0x22 by itself, so a program can read the whole table
  // after setting the index once.
  EXPECT_EQ(bus.read(r::dac_data_port), vga.dac(0x22)[0]);
  // Ports nobody on the VGA owns stay open bus.
  EXPECT_EQ(bus.read(0x3B4), machine::Bus::open_bus);
  EXPECT_EQ(bus.read(0x3D0), machine::Bus::open_bus);
}

// ---- Mode sets --------------------------------------------------------------------

TEST_F(VgaGraphics, ModeSetGivesTheDefaultRegistersPaletteAndDac) {
  // Disturb everything a mode set restores.
  seq(vga, r::seq_map_mask, 0x01);
  // Runs from register 0 up to the bit mask, so it also disturbs the logical operation, the
  // set/reset registers and the mode register, each of which would spoil later drawing if the mode
  // set left it alone.
  for (uint8_t i = 0; i <= r::gc_bit_mask; ++i) gc(vga, i, 0x3C);
  // BL is the palette register and BH its new value; the overscan call below takes its value in BH
  // too.
  bios_call(vga, 0x1000, 0x3F06);
  bios_call(vga, 0x1001, 0x0900);
  // Sets DAC entry 2, with red in DH, green in CH and blue in CL: red 3, green 1, blue 2.
  bios_call(vga, 0x1010, 0x0002, 0x0102, 0x0300);
  bios_call(vga, 0x1201, 0x0036);
  vga.mem_write(1234, 0xFF);

  bios_call(vga, 0x0012);
  EXPECT_EQ(vga.mode(), 0x12);
  EXPECT_TRUE(vga.graphics());
  EXPECT_EQ(vga.map_mask(), 0x0F);
  // Registers 0 to 5 cover set/reset, its enable, colour compare, rotate and operation, read map
  // and mode; zero in all of them gives the plain write path fill_planes() relies on.
  for (uint8_t i = 0; i <= 5; ++i) EXPECT_EQ(vga.graphics_register(i), 0) << int(i);
  EXPECT_EQ(vga.graphics_register(r::gc_bit_mask), 0xFF);
  // Palette registers hold DAC indices, not colours. Colour 6 points at 0x14 and not 0x06, which
  // gives brown in place of dark yellow, and colours 8 to 15 point at 0x38 to 0x3F.
  const uint8_t palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vga.palette_register(i), palette[i]) << i;
  EXPECT_EQ(vga.overscan(), 0);
  EXPECT_TRUE(vga.refresh_on());
  EXPECT_EQ(planes_at(vga, 1234), (Planes{0, 0, 0, 0}));

  // The six index bits select intensities: bits 0 to 2 add 0x2A to blue, green and red, and bits 3
  // to 5 add 0x15 to them in the same order. Index 0x14 has bits 2 and 4 set, so red is 0x2A and
  // green 0x15; 0x3A has bits 1, 3, 4 and 5 set, so green is 0x2A + 0x15 = 0x3F.
  const std::tuple<int, Rgb> dac[] = {
      {0x00, {0x00, 0x00, 0x00}}, {0x01, {0x00, 0x00, 0x2A}}, {0x02, {0x00, 0x2A, 0x00}},
      {0x14, {0x2A, 0x15, 0x00}}, {0x07, {0x2A, 0x2A, 0x2A}}, {0x38, {0x15, 0x15, 0x15}},
      {0x3A, {0x15, 0x3F, 0x15}}, {0x3B, {0x15, 0x3F, 0x3F}}, {0x3E, {0x3F, 0x3F, 0x15}},
      {0x3F, {0x3F, 0x3F, 0x3F}}, {0x28, {0x15, 0x00, 0x15}},
  };
  for (const auto& [index, rgb] : dac) EXPECT_EQ(vga.dac(index), rgb) << index;
}

TEST_F(VgaGraphics, ModeSetWithBitSevenKeepsTheMemory) {
  vga.mem_write(77, 0x81);
  // 0x92 is mode 0x12 with bit 7 set. The mode is set all the same, only the clearing is left out;
  // the plain 0x12 call further down shows the difference.
  bios_call(vga, 0x0092);
  EXPECT_EQ(planes_at(vga, 77), (Planes{0x81, 0x81, 0x81, 0x81}));
  bios_call(vga, 0x0012);
  EXPECT_EQ(planes_at(vga, 77), (Planes{0, 0, 0, 0}));
}

TEST(VgaModes, TextModeIsBlankWithTheCursorHomeAndUnknownModesGiveText) {
  // 0x13, 0x07 and 0x7F are mode numbers this BIOS doesn't provide; each must end in mode 3 just
  // as 0x03 itself does.
  for (uint16_t ax : {0x0003, 0x0013, 0x0007, 0x007F}) {
    SCOPED_TRACE(ax);
    Vga vga;
    // Starts from graphics with the cursor at row 10, column 5, so the checks below can't pass
    // merely because a new Vga already looks like this.
    bios_call(vga, 0x0012);
    bios_call(vga, 0x0200, 0, 0, 0x0A05);
    bios_call(vga, ax);
    EXPECT_EQ(vga.mode(), 0x03);
    EXPECT_FALSE(vga.graphics());
    EXPECT_EQ(vga.text_rows(), 25);
    EXPECT_EQ(vga.cursor_column(), 0);
    EXPECT_EQ(vga.cursor_row(), 0);
    // A 25-row screen takes 4000 bytes, so 3998 is its last cell. 7998 is the last cell of a
    // 50-row screen, which shows that the blanking goes beyond the visible rows.
    for (uint16_t offset : {0, 1, 3998, 3999, 7998, 7999}) {
      EXPECT_EQ(vga.text_read(offset), offset % 2 ? 0x07 : 0x20) << offset;
    }
    // AH returns the number of columns, 0x50 = 80, and AL the mode, which is 3 even when another
    // number was asked for.
    EXPECT_EQ(bios_call(vga, 0x0F00).ax, 0x5003);
  }
}

// ---- BIOS: cursor, characters, pixels ----------------------------------------------

TEST_F(VgaGraphics, CursorIsSetAndReadPerPage) {
  // BH is the page and DX the position, row in the high byte and column in the low one: row 0x17,
  // column 0x22.
  bios_call(vga, 0x0200, 0x0000, 0, 0x1722);
  bios_call(vga, 0x0200, 0x0300, 0, 0x0102);
  // cursor_row() and cursor_column() report page 0, so setting page 3 afterwards must not change
  // them.
  EXPECT_EQ(vga.cursor_row(), 0x17);
  EXPECT_EQ(vga.cursor_column(), 0x22);
  EXPECT_EQ(bios_call(vga, 0x0300, 0x0000).dx, 0x1722);
  EXPECT_EQ(bios_call(vga, 0x0300, 0x0300).dx, 0x0102);
}

TEST_F(VgaGraphics, CharacterRewritesItsWholeCellInAllPlanes) {
  struct Case {
    const char* what;
    bool font_8x8;
    uint8_t background, attr;
    int cell_height;
    Planes on, off;  // plane bytes where the glyph has a pixel, and where not
  };
  // Without bit 7 in the attribute the cell is overwritten, so its other pixels turn black
  // whatever was there. With bit 7 the glyph is XORed and the rest stays: colour 3 on white gives
  // 15 ^ 3 = 12, planes 2 and 3, and colour 10 on 5 gives 15. Bits 4 to 6 have no effect, as 0x7A
  // shows.
  const Case cases[] = {
      {"colour 10 on white, 8x8", true, 0x0F, 0x0A, 8, {0x00, 0xFF, 0x00, 0xFF}, {0, 0, 0, 0}},
      {"colour 2 on white, 8x8", true, 0x0F, 0x02, 8, {0x00, 0xFF, 0x00, 0x00}, {0, 0, 0, 0}},
      {"colour 10 before the font call",
       false,
       0x0F,
       0x0A,
       16,
       {0x00, 0xFF, 0x00, 0xFF},
       {0, 0, 0, 0}},
      {"attribute high nibble ignored",
       true,
       0x05,
       0x7A,
       8,
       {0x00, 0xFF, 0x00, 0xFF},
       {0, 0, 0, 0}},
      {"XOR colour 3 onto white",
       true,
       0x0F,
       0x83,
       8,
       {0x00, 0x00, 0xFF, 0xFF},
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"XOR colour 10 onto colour 5",
       true,
       0x05,
       0x8A,
       8,
       {0xFF, 0xFF, 0xFF, 0xFF},
       {0xFF, 0x00, 0xFF, 0x00}},
  };
  const uint8_t ch = 'A';
  const int column = 3, row = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bios_call(vga, 0x0012);
    // The font call switches to 8-line characters. Without it mode 0x12 uses 16-line cells, which
    // the "before the font call" case depends on.
    if (c.font_8x8) bios_call(vga, 0x1123, 0x0003);
    // Background colour in the cells around and in the target cell.
    seq(vga, r::seq_map_mask, c.background);
    // 64 lines hold four rows of 16-line cells, enough for the target in row 2 and the row below
    // it in either font.
    for (uint16_t offset = 0; offset < 80 * 64; ++offset) vga.mem_write(offset, 0xFF);
    seq(vga, r::seq_map_mask, 0x01);  // the program's plane select, which the BIOS undoes

    bios_call(vga, 0x0200, 0, 0, uint16_t(row << 8 | column));
    bios_call(vga, 0x0900 | ch, c.attr, 1);

    EXPECT_EQ(vga.map_mask(), 0x0F);
    for (int y = 0; y < c.cell_height; ++y) {
      const uint8_t glyph = font8x8[ch][y * 8 / c.cell_height];
      const Planes got = planes_at(vga, uint16_t((row * c.cell_height + y) * 80 + column));
      for (int p = 0; p < 4; ++p) {
        const uint8_t want = uint8_t((glyph & c.on[p]) | (~glyph & c.off[p]));
        ASSERT_EQ(got[p], want) << "line " << y << " plane " << p;
      }
    }
    // Neighbours untouched: the cell to the right and the line below the cell.
    const uint8_t bg = c.background;
    const Planes bg_planes = {uint8_t(bg & 1 ? 0xFF : 0), uint8_t(bg & 2 ? 0xFF : 0),
                              uint8_t(bg & 4 ? 0xFF : 0), uint8_t(bg & 8 ? 0xFF : 0)};
    EXPECT_EQ(planes_at(vga, uint16_t(row * c.cell_height * 80 + column + 1)), bg_planes);
    EXPECT_EQ(planes_at(vga, uint16_t(((row + 1) * c.cell_height) * 80 + column)), bg_planes);
  }
}

TEST_F(VgaGraphics, CharacterCopiesFollowTheRowAndAreTracedOnePerCell) {
  bios_call(vga, 0x1123, 0x0003);
  std::vector<std::tuple<int, int, int, int>> traced;
  vga.set_char_tracer([&](int column, int row, uint8_t attr, uint8_t ch) {
    traced.emplace_back(column, row, attr, ch);
  });
  bios_call(vga, 0x0200, 0, 0, 0x0A4E);  // row 10, column 78
  // Three copies from column 78: two fill the row and the third continues at column 0 of row 11.
  // The cursor itself doesn't move, as the checks below show.
  bios_call(vga, 0x0931, 0x000A, 3);
  const std::vector<std::tuple<int, int, int, int>> expected = {
      {78, 10, 0x0A, 0x31}, {79, 10, 0x0A, 0x31}, {0, 11, 0x0A, 0x31}};
  EXPECT_EQ(traced, expected);
  EXPECT_EQ(vga.cursor_column(), 78);
  EXPECT_EQ(vga.cursor_row(), 10);
  const uint8_t top_line = font8x8[uint8_t('1')][1];
  EXPECT_EQ(vga.plane(1, 81 * 80 + 79), top_line);
  EXPECT_EQ(vga.plane(1, 89 * 80 + 0), top_line);

  // Cells past the screen (row 60 of 8-line cells, column 80) draw and trace nothing.
  traced.clear();
  // What fits is decided by the pixel height, 480 / 8 = 60 rows, although this font call makes
  // text_rows() 43. From 0x3B4F, row 59 and column 79, the first of the two copies fits and the
  // second would fall into row 60.
  for (uint16_t dx : {0x3C00, 0x0050, 0xFFFF, 0x3B4F}) {
    bios_call(vga, 0x0200, 0, 0, dx);
    // Narrows the map mask first, so the check shows that the BIOS selects all planes again even
    // when it draws nothing.
    seq(vga, r::seq_map_mask, 0x01);
    bios_call(vga, 0x0941, 0x000F, dx == 0x3B4F ? 2 : 1);
    EXPECT_EQ(vga.map_mask(), 0x0F) << dx;
  }
  ASSERT_EQ(traced.size(), 1u);  // only the last row's last cell fits
  EXPECT_EQ(traced[0], std::make_tuple(79, 59, 0x0F, 0x41));
  EXPECT_EQ(vga.plane(0, 59 * 8 * 80 + 79 + 80), font8x8[uint8_t('A')][1]);
}

TEST_F(VgaGraphics, PixelWriteSetsOrXorsOnePixelAndLeavesAllPlanesSelected) {
  struct Case {
    int x, y;
    uint8_t colour;
    int before, after;
  };
  // Bit 7 of the colour asks for XOR: 0x8A on 15 gives 15 ^ 10 = 5. The other high bits are
  // ignored, so 0xF4 on 4 gives 4 ^ 4 = 0. The first two cases are the opposite corners of the
  // screen.
  const Case cases[] = {
      {0, 0, 0x0A, 0, 10},    {639, 479, 0x0F, 0, 15}, {7, 3, 0x02, 15, 2},
      {8, 3, 0x05, 10, 5},    {100, 50, 0x8A, 15, 5},  {101, 50, 0x83, 0, 3},
      {320, 240, 0x00, 9, 0}, {321, 240, 0xF4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // Puts the starting colour in place with a plain pixel write; the values of before have bit 7
    // clear, so none of them is taken as XOR.
    bios_call(vga, 0x0C00 | c.before, 0, uint16_t(c.x), uint16_t(c.y));
    EXPECT_EQ(pixel_colour(vga, c.x, c.y), c.before);
    // A BIOS pixel write that trusted the program's map mask would reach plane 2 alone and give a
    // wrong colour.
    seq(vga, r::seq_map_mask, 0x04);
    bios_call(vga, 0x0C00 | c.colour, 0, uint16_t(c.x), uint16_t(c.y));
    EXPECT_EQ(pixel_colour(vga, c.x, c.y), c.after);
    EXPECT_EQ(vga.map_mask(), 0x0F);
    // ... and the next write to video memory reaches every plane.
    constexpr uint16_t off_screen_byte = 0xF000;
    vga.mem_write(off_screen_byte, 0xA5);
    EXPECT_EQ(planes_at(vga, off_screen_byte), (Planes{0xA5, 0xA5, 0xA5, 0xA5}));
    vga.mem_write(off_screen_byte, 0x00);
    // x ^ 1 is the other pixel of a pair within the same byte, 638 for 639, so this fails if the
    // write touched more than its own bit.
    EXPECT_EQ(pixel_colour(vga, c.x ^ 1, c.y), 0) << "neighbour";
    EXPECT_EQ(bios_call(vga, 0x0D00, 0, uint16_t(c.x), uint16_t(c.y)).al(), c.after);
    // Cases 100 and 101 are each other's neighbour, as are 320 and 321, so the pixel has to be
    // black again before the next case looks at it.
    bios_call(vga, 0x0C00, 0, uint16_t(c.x), uint16_t(c.y));
  }
  // Off the screen: nothing drawn anywhere.
  const std::vector<uint8_t> before = vga.dump();
  const std::pair<int, int> off_screen[] = {{640, 0}, {0, 480}, {0xFFFF, 0xFFFF}};
  for (auto [x, y] : off_screen) bios_call(vga, 0x0C0F, 0, uint16_t(x), uint16_t(y));
  EXPECT_EQ(vga.dump(), before);
}

TEST(VgaModes, TextModeCharactersGoToCellsAndKeepTheCursor) {
  Vga vga;
  bios_call(vga, 0x0003);
  std::vector<std::tuple<int, int>> traced;
  vga.set_char_tracer(
      [&](int column, int row, uint8_t, uint8_t) { traced.emplace_back(column, row); });
  bios_call(vga, 0x0200, 0, 0, 0x0302);
  // AH = 0x09 writes character and attribute, here two copies of 'H' from row 3, column 2.
  bios_call(vga, 0x0948, 0x001E, 2);
  bios_call(vga, 0x0200, 0, 0, 0x0304);
  // BL holds 0x4F, but function 0x0A doesn't use it in text mode: the cell keeps the 0x07 left by
  // the mode set.
  bios_call(vga, 0x0A49, 0x004F, 1);  // character only: attribute stays
  const int at = 2 * (3 * 80 + 2);
  EXPECT_EQ(vga.text_read(uint16_t(at)), 'H');
  EXPECT_EQ(vga.text_read(uint16_t(at + 1)), 0x1E);
  EXPECT_EQ(vga.text_read(uint16_t(at + 2)), 'H');
  EXPECT_EQ(vga.text_read(uint16_t(at + 4)), 'I');
  EXPECT_EQ(vga.text_read(uint16_t(at + 5)), 0x07);
  // Reads the cell under the cursor, attribute in AH and character in AL. The cursor is still on
  // the 'I', since writing characters this way doesn't advance it.
  EXPECT_EQ((bios_call(vga, 0x0800).ax), 0x0749);
  // Only the two cells of the 0x09 call are traced; the 0x0A call adds nothing.
  EXPECT_EQ(traced, (std::vector<std::tuple<int, int>>{{2, 3}, {3, 3}}));
  EXPECT_EQ(vga.cursor_column(), 4);
  // The last cell of the screen takes a character; copies past it are dropped.
  bios_call(vga, 0x0200, 0, 0, 0x184F);
  bios_call(vga, 0x0958, 0x0070, 5);
  EXPECT_EQ(vga.text_read(2 * 1999), 'X');
  EXPECT_EQ(vga.text_read(2 * 2000), 0x20);
}

TEST(VgaModes, TeletypeAdvancesWrapsAndScrollsAtTheBottom) {
  Vga vga;
  bios_call(vga, 0x0003);
  // The carriage return moves to column 0 and the line feed to the next row, and neither leaves a
  // character in a cell.
  for (char c : std::string("ab\r\nc")) bios_call(vga, uint16_t(0x0E00 | uint8_t(c)));
  EXPECT_EQ(vga.text_lines(), (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(vga.cursor_column(), 1);
  EXPECT_EQ(vga.cursor_row(), 1);
  bios_call(vga, 0x0200, 0, 0, 0x184F);
  bios_call(vga, 0x0E7A);  // the last cell: wraps and scrolls the screen
  EXPECT_EQ(vga.cursor_row(), 24);
  EXPECT_EQ(vga.cursor_column(), 0);
  const std::vector<std::string> lines = vga.text_lines();
  // The 'z' was written at row 24 and moved up to row 23 by the scroll, while "ab" left the top
  // and "c" became row 0. Row 24 is blank again, so text_lines() stops after 24 rows.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "c");
  EXPECT_EQ(lines[23], std::string(79, ' ') + "z");
}

// ---- BIOS: scrolling --------------------------------------------------------------

TEST(VgaModes, ScrollUpMovesOrClearsTheWindowInText) {
  // AH is the direction (6 up, 7 down) and AL the number of lines, where 0 clears the window. CX
  // is the top-left corner and DX the bottom-right one, each with the row in the high byte.
  struct Case {
    const char* what;
    uint16_t ax, cx, dx;
    std::vector<std::string> expected;
  };
  // Only cells inside the window move. With two lines in columns 1 and 2, row 0 receives "cc" from
  // row 2 between its own outer letters, "acca", and rows 2 and 3 are left with blanks there. A
  // corner past the screen is cut to it, and a count larger than the window, 9 lines for rows 1
  // and 2, clears it.
  const Case cases[] = {
      {"clear all", 0x0600, 0x0000, 0x184F, {}},
      {"one line, whole width", 0x0601, 0x0000, 0x184F, {"bbbb", "cccc", "dddd"}},
      {"two lines inside columns 1-2", 0x0602, 0x0001, 0x1802, {"acca", "bddb", "c  c", "d  d"}},
      {"window below the text", 0x0600, 0x0A00, 0x184F, {"aaaa", "bbbb", "cccc", "dddd"}},
      {"bottom-right past the screen", 0x0601, 0x0200, 0xFFFF, {"aaaa", "bbbb", "dddd"}},
      {"more lines than the window", 0x0609, 0x0100, 0x024F, {"aaaa", "", "", "dddd"}},
      {"scroll down one", 0x0701, 0x0000, 0x0303, {"", "aaaa", "bbbb", "cccc"}},
      {"top below bottom does nothing", 0x0601, 0x0300, 0x0100, {"aaaa", "bbbb", "cccc", "dddd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Vga for each case, since a scroll changes the text the next case would start from.
    Vga vga;
    bios_call(vga, 0x0003);
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column)
        vga.text_write(uint16_t(2 * (row * 80 + column)), uint8_t('a' + row));
    bios_call(vga, c.ax, 0x1E00, c.cx, c.dx);
    EXPECT_EQ(vga.text_lines(), c.expected);
  }
  // Blank lines take the attribute in BH.
  Vga vga;
  bios_call(vga, 0x0003);
  bios_call(vga, 0x0600, 0x1E00, 0x0000, 0x184F);
  EXPECT_EQ(vga.text_read(1), 0x1E);
  EXPECT_EQ(vga.text_read(3999), 0x1E);
  // 4001 is the attribute of the first cell after the 25 rows, which clearing the screen must
  // leave alone.
  EXPECT_EQ(vga.text_read(4001), 0x07);
}

TEST_F(VgaGraphics, ScrollUpMovesCharacterRowsOfPixels) {
  bios_call(vga, 0x1123, 0x0003);
  bios_call(vga, 0x0200, 0, 0, 0x0102);
  bios_call(vga, 0x0941, 0x000A, 1);  // 'A' at column 2, row 1
  seq(vga, r::seq_map_mask, 0x02);
  // The window is rows 0 to 0x3B = 59 and columns 0 to 79, the whole screen in 8-line cells. In
  // graphics BH is the colour that fills the freed lines, here 5.
  bios_call(vga, 0x0601, 0x0500, 0x0000, 0x3B4F);
  EXPECT_EQ(vga.map_mask(), 0x0F);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(vga.plane(1, uint16_t(y * 80 + 2)), font8x8[uint8_t('A')][y]) << y;
    EXPECT_EQ(vga.plane(0, uint16_t(y * 80 + 2)), 0) << y;
  }
  EXPECT_EQ(planes_at(vga, 8 * 80 + 2), (Planes{0, 0, 0, 0}));
  // Row 59 is the line of cells freed by the scroll; its first and last bytes are checked, and
  // colour 5 means planes 0 and 2.
  EXPECT_EQ(planes_at(vga, 59 * 8 * 80), (Planes{0xFF, 0x00, 0xFF, 0x00}));  // colour 5
  EXPECT_EQ(planes_at(vga, 479 * 80 + 79), (Planes{0xFF, 0x00, 0xFF, 0x00}));
}

// ---- BIOS: palette, DAC, refresh, fonts ---------------------------------------------

TEST_F(VgaGraphics, PaletteRegistersAndDacColourThePicture) {
  // Pixel colours 10, 1, 2, 4, 0 in a row, as the analyser's screen uses them.
  const std::pair<int, int> pixels[] = {{0, 10}, {1, 1}, {2, 2}, {3, 4}, {4, 0}};
  for (auto [x, colour] : pixels) bios_call(vga, uint16_t(0x0C00 | colour), 0, uint16_t(x), 0);
  const VgaPicture::Image standard = vga.picture().render(0);
  // The six-bit DAC levels are stretched to eight bits as level * 255 / 63, rounded: 0x15 becomes
  // 85, 0x2A 170 and 0x3F 255.
  EXPECT_EQ(rgb_at(standard, 0, 0), (Rgb{85, 255, 85}));
  EXPECT_EQ(rgb_at(standard, 1, 0), (Rgb{0, 0, 170}));

  struct Case {
    const char* what;
    uint16_t palette_register, red, green, blue;
    int x;
    Rgb shown;
  };
  // Levels above 63 lose their high bits before they are shown: 240 & 63 = 48, and 48 * 255 / 63 =
  // 194; 224 & 63 = 32, shown as 130; 64 & 63 = 0, black. The field x names a pixel drawn in the
  // colour whose palette register is changed.
  const Case cases[] = {
      {"bars: 240 keeps 48", 1, 240, 255, 0, 1, {194, 255, 0}},
      {"background level 10", 0, 0, 10, 0, 4, {0, 40, 0}},
      {"grid level 224 shows 32", 2, 0, 224, 0, 2, {0, 130, 0}},
      {"level 64 is black", 2, 0, 64, 0, 2, {0, 0, 0}},
      {"cursor white", 4, 255, 255, 255, 3, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // set_palette_colour: the DAC entry behind the palette register.
    const uint8_t index = bios_call(vga, 0x1007, c.palette_register).bh();
    EXPECT_EQ(index, vga.palette_register(c.palette_register));
    bios_call(vga, 0x1010, index, uint16_t(c.green << 8 | (c.blue & 0xFF)), uint16_t(c.red << 8));
    EXPECT_EQ(vga.dac(index),
              (Rgb{uint8_t(c.red & 63), uint8_t(c.green & 63), uint8_t(c.blue & 63)}));
    EXPECT_EQ(rgb_at(vga.picture().render(0), c.x, 0), c.shown);
  }
  // A palette register pointed at another DAC entry recolours its pixels.
  bios_call(vga, 0x1000, 0x3E0A);
  EXPECT_EQ(bios_call(vga, 0x1007, 0x000A).bh(), 0x3E);
  EXPECT_EQ(rgb_at(vga.picture().render(0), 0, 0), (Rgb{255, 255, 85}));
  EXPECT_EQ(bios_call(vga, 0x1015, 0x003E).dx >> 8, 0x3F);
}

TEST_F(VgaGraphics, BorderShowsTheOverscanColourAroundTheActiveArea) {
  bios_call(vga, 0x0C0A, 0, 0, 0);
  bios_call(vga, 0x0C0F, 0, 639, 479);
  for (int border : {0, 1, 16}) {
    SCOPED_TRACE(border);
    bios_call(vga, 0x1001, 0x0000);
    // CH is green: level 10 shows as 40. It colours the pixels of colour 0 inside the active area,
    // not the border, which the next call points at entry 0x3E.
    bios_call(vga, 0x1010, 0x0000, 0x0A00, 0x0000);  // DAC 0: the background level
    bios_call(vga, 0x1001, 0x3E00);
    EXPECT_EQ(bios_call(vga, 0x1008).bh(), 0x3E);
    const VgaPicture::Image image = vga.picture().render(border);
    ASSERT_EQ(image.width, 640 + 2 * border);
    ASSERT_EQ(image.height, 480 + 2 * border);
    ASSERT_EQ(image.rgb.size(), size_t(image.width * image.height * 3));
    EXPECT_EQ(rgb_at(image, border, border), (Rgb{85, 255, 85}));
    EXPECT_EQ(rgb_at(image, border + 639, border + 479), (Rgb{255, 255, 255}));
    EXPECT_EQ(rgb_at(image, border + 1, border), (Rgb{0, 40, 0}));
    if (border > 0) {
      // The two outer corners and the two pixels just outside the first and last active pixel, so
      // a border one pixel too narrow or shifted would be noticed.
      const std::pair<int, int> edge[] = {{0, 0},
                                          {image.width - 1, image.height - 1},
                                          {border - 1, border},
                                          {border + 640, border + 479}};
      for (auto [x, y] : edge) EXPECT_EQ(rgb_at(image, x, y), (Rgb{255, 255, 85})) << x << "," << y;
    }
  }
  // The border: the overscan register is a DAC index; background level changes the border
  // only when it shows DAC 0.
  bios_call(vga, 0x1001, 0x0000);
  bios_call(vga, 0x1010, 0x0000, 0x3F00, 0x0000);
  EXPECT_EQ(rgb_at(vga.picture().render(2), 0, 0), (Rgb{0, 255, 0}));
  // A negative border counts as none, so the width stays 640.
  EXPECT_EQ(vga.picture().render(-5).width, 640);
}

TEST_F(VgaGraphics, RefreshOffBlanksTheActiveArea) {
  bios_call(vga, 0x0C0F, 0, 10, 10);
  bios_call(vga, 0x1001, 0x0700);
  // AL = 0x12 on return is the BIOS's sign that it knows the function. AL = 1 switches the refresh
  // off and AL = 0 switches it on again.
  const pc::Regs off = bios_call(vga, 0x1201, 0x0036);
  EXPECT_EQ(off.al(), 0x12);
  EXPECT_FALSE(vga.refresh_on());
  bios_call(vga, 0x0C0F, 0, 11, 10);  // drawing goes on while the screen is off
  VgaPicture::Image image = vga.picture().render(4);
  // With a border of 4, screen pixel (10, 10) is at (14, 14) in the picture. It is black while the
  // refresh is off, but the border keeps its overscan colour.
  EXPECT_EQ(rgb_at(image, 14, 14), (Rgb{0, 0, 0}));
  EXPECT_EQ(rgb_at(image, 0, 0), (Rgb{170, 170, 170}));
  EXPECT_EQ(bios_call(vga, 0x1200, 0x0036).al(), 0x12);
  EXPECT_TRUE(vga.refresh_on());
  image = vga.picture().render(4);
  EXPECT_EQ(rgb_at(image, 14, 14), (Rgb{255, 255, 255}));
  // The pixel drawn while the refresh was off is there once it is back on, so switching off hides
  // the memory and doesn't stop writes.
  EXPECT_EQ(rgb_at(image, 15, 14), (Rgb{255, 255, 255}));
  // Other AL values and other BL functions are not the refresh switch.
  EXPECT_EQ(bios_call(vga, 0x1205, 0x0036).al(), 0x05);
  EXPECT_EQ(bios_call(vga, 0x1201, 0x0037).al(), 0x01);
  EXPECT_TRUE(vga.refresh_on());
}

TEST_F(VgaGraphics, GraphicsFontRowSpecifier) {
  struct Case {
    uint16_t bx, dx;
    int rows;
  };
  // BL chooses the number of rows: 1 is 14, 2 is 25, 3 is 43, and 0 takes the number from DL, 0x21
  // = 33. The count is what the caller says and isn't worked out from the font height.
  const Case cases[] = {{0x0003, 0, 43}, {0x0002, 0, 25}, {0x0001, 0, 14}, {0x0000, 0x0021, 33}};
  // Mode 0x12 starts with 16-line characters: 480 / 16 = 30 rows.
  EXPECT_EQ(vga.text_rows(), 30);
  for (const Case& c : cases) {
    bios_call(vga, 0x1123, c.bx, 0, c.dx);
    EXPECT_EQ(vga.text_rows(), c.rows) << c.bx;
    // CX is the height of a character in lines; it is 8 for each of the row counts and goes back
    // to 16 with the mode set below.
    EXPECT_EQ(bios_call(vga, 0x1130).cx, 8);
  }
  bios_call(vga, 0x0012);
  EXPECT_EQ(bios_call(vga, 0x1130).cx, 16);
}

TEST_F(VgaText, RenderShowsGlyphsInForegroundAndBackgroundAndBlinks) {
  put(0, 0, 'A', 0x1E);  // yellow on blue
  put(1, 0, 'B', 0xCA);  // blinking light green on red
  put(2, 0, 0xDB, 0x07);
  struct Case {
    bool blink_phase;
    int column;
    Rgb on, off;
  };
  const Rgb blue{0, 0, 170}, yellow{255, 255, 85}, red{170, 0, 0}, green{85, 255, 85};
  // In the blink phase set to true a cell with bit 7 in its attribute shows its background alone,
  // which is why the last case expects red for both. Cell 0 has bit 7 clear and looks the same in
  // both phases.
  const Case cases[] = {
      {false, 0, yellow, blue},
      {true, 0, yellow, blue},
      {false, 1, green, red},
      {true, 1, red, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blink " << c.blink_phase << " column " << c.column);
    const VgaPicture::Image image = vga.picture().render(0, c.blink_phase);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    const uint8_t ch = c.column == 0 ? 'A' : 'B';
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool set = (font8x8[ch][y / 2] >> (7 - x)) & 1;
        ASSERT_EQ(rgb_at(image, c.column * 8 + x, y), set ? c.on : c.off) << x << "," << y;
      }
  }
  // With blinking switched off, bit 7 is background intensity.
  bios_call(vga, 0x1003, 0x0000);
  EXPECT_EQ(rgb_at(vga.picture().render(0, true), 8 + 7, 0), (Rgb{255, 85, 85}));
  const VgaPicture::Image image = vga.picture().render(0);
  // Cell 2 holds the full block 0xDB, so its corners at x = 16 and 23 are in the foreground colour
  // and x = 24 belongs to the blank cell after it.
  EXPECT_EQ(rgb_at(image, 16, 0), (Rgb{170, 170, 170}));
  EXPECT_EQ(rgb_at(image, 23, 15), (Rgb{170, 170, 170}));
  EXPECT_EQ(rgb_at(image, 24, 0), (Rgb{0, 0, 0}));
}

TEST_F(VgaText, EightByEightFontGivesFiftyRows) {
  // The 8-line font doubles the rows to 400 / 8 = 50 while the picture keeps its 400 lines.
  bios_call(vga, 0x1112);
  EXPECT_EQ(vga.text_rows(), 50);
  put(5, 49, 'Z', 0x0F);
  const VgaPicture::Image image = vga.picture().render(8);
  ASSERT_EQ(image.height, 400 + 16);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool set = (font8x8[uint8_t('Z')][y] >> (7 - x)) & 1;
      const Rgb white{255, 255, 255}, black{0, 0, 0};
      // Cell (5, 49) starts at x = 5 * 8 = 40 and y = 49 * 8 = 392, each moved by the border of 8.
      // Here a glyph row is one screen line, with no doubling.
      ASSERT_EQ(rgb_at(image, 8 + 40 + x, 8 + 392 + y), set ? white : black) << x << "," << y;
    }
  const std::vector<std::string> lines = vga.text_lines();
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[49], "     Z");
  // Characters through the BIOS reach row 49 too.
  bios_call(vga, 0x0200, 0, 0, 0x3100);
  bios_call(vga, 0x0951, 0x0007, 1);
  EXPECT_EQ(vga.text_lines()[49], "Q    Z");
  bios_call(vga, 0x0003);
  EXPECT_EQ(vga.text_rows(), 25);
}

TEST_F(VgaText, TextLinesEndAtTheLastNonBlankRowWithoutTrailingBlanks) {
  EXPECT_TRUE(vga.text_lines().empty());
  put(0, 0, 'T', 0x0A);
  put(1, 0, 'v', 0x0A);
  put(3, 0, 0x00, 0x0A);  // character 0 is a blank
  put(4, 0, 'k', 0x0A);
  put(79, 1, 0x00, 0x07);
  put(2, 3, 0x82, 0x07);  // a code-page-437 byte as it is
  put(3, 3, 0x00, 0x07);
  // Rows 1 and 2 are kept as empty strings because row 3 has text after them. The zero characters
  // in the last column of row 1 and after the 0x82 count as trailing blanks and are cut off.
  const std::vector<std::string> expected = {"Tv  k", "", "", "  \x82"};
  EXPECT_EQ(vga.text_lines(), expected);
  bios_call(vga, 0x0012);
  EXPECT_TRUE(vga.text_lines().empty());
}

// ---- Dumps and the font ------------------------------------------------------------

// ---- 32-bit pictures for a window, and telling whether the picture changed ----------

// A screen of every kind the window shows: graphics with all 16 colours (and
// a palette, DAC and overscan that differ from the defaults), the same with
// the refresh off, and text cells of every attribute in both fonts.
enum class Screen { graphics, graphics_off, text, text_50 };

// The mode set comes first because it resets the palette, the DAC, the overscan and the font rows;
// the custom colours at the end would be lost if it came later.
void draw_screen(Vga& vga, Screen screen) {
  const bool gfx = screen == Screen::graphics || screen == Screen::graphics_off;
  bios_call(vga, gfx ? 0x0012 : 0x0003);
  if (gfx) {
    // Each plane gets its own pattern from the offset, so the bits mix into all 16 colours. Only
    // the bytes that are shown are filled.
    for (uint16_t offset = 0; offset < Vga::graphics_plane_bytes; ++offset)
      fill_planes(vga, offset,
                  {uint8_t(offset * 7), uint8_t(offset * 13 >> 3), uint8_t(offset ^ 0x5A),
                   uint8_t(offset >> 5)});
    if (screen == Screen::graphics_off) bios_call(vga, 0x1201, 0x0036);
  } else {
    if (screen == Screen::text_50) bios_call(vga, 0x1112);
    // at goes up by two per cell, so the character is cell * 5 and the attribute cell * 3, both
    // cut to eight bits. As 5 and 3 are odd, each runs through all 256 values within 256 cells.
    for (uint16_t at = 0; at < 2 * 80 * vga.text_rows(); at += 2) {
      vga.text_write(at, uint8_t(at * 5 / 2));
      vga.text_write(uint16_t(at + 1), uint8_t(at * 3 / 2));
    }
  }
  bios_call(vga, 0x1000, 0x2503);                  // palette register 3: DAC 0x25
  bios_call(vga, 0x1010, 0x0025, 0x1122, 0x3300);  // DAC 0x25: 51, 17, 34
  bios_call(vga, 0x1010, 0x0026, 0x0203, 0x0100);  // DAC 0x26: 1, 2, 3
  bios_call(vga, 0x1001, 0x2600);                  // overscan: DAC 0x26
}

TEST(VgaPicture, ArgbPixelsAreThePixelsRenderGives) {
  struct Case {
    const char* what;
    Screen screen;
    int border;
    bool blink_phase;
  };
  const Case cases[] = {
      {"graphics, border 16", Screen::graphics, 16, false},
      {"graphics, no border", Screen::graphics, 0, false},
      {"graphics, refresh off", Screen::graphics_off, 3, false},
      {"text, blink off phase", Screen::text, 16, false},
      {"text, blink on phase", Screen::text, 16, true},
      {"text 80x50, border 1", Screen::text_50, 1, true},
  };
  // Its top byte is 0x12, and rendered pixels have 0xFF there, so a pixel that was written can't
  // be mistaken for one left alone.
  constexpr uint32_t untouched = 0x12345678u;
  constexpr int pitch_slack = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vga vga;
    draw_screen(vga, c.screen);
    const VgaPicture::Image image = vga.picture().render(c.border, c.blink_phase);
    const VgaPicture::Size size = vga.picture().size(c.border);
    // The size is checked before anything is drawn, because the buffer below is sized from it and
    // render_argb() gets only a pointer and a pitch.
    ASSERT_EQ(size.width, image.width);
    ASSERT_EQ(size.height, image.height);
    // Rows pitch pixels apart leave the pixels past the width alone.
    const int pitch = size.width + pitch_slack;
    std::vector<uint32_t> pixels(size_t(pitch) * size.height, untouched);
    vga.picture().render_argb(pixels.data(), pitch, c.border, c.blink_phase);
    std::set<uint32_t> colours;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const uint32_t p = pixels[size_t(y) * pitch + x];
        colours.insert(p);
        const Rgb rgb = rgb_at(image, x, y);
        // Alpha is always 0xFF, then red, green and blue downwards: DAC entry 0x25, red 51, shows
        // as 206 in bits 16 to 23.
        ASSERT_EQ(p, 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2])
            << x << "," << y;
      }
      for (int x = size.width; x < pitch; ++x) ASSERT_EQ(pixels[size_t(y) * pitch + x], untouched);
    }
    // The screens really use their colours: 16 or black, and the border's.
    EXPECT_EQ(colours.size(), (c.screen == Screen::graphics_off ? 1u : 16u) + (c.border > 0));
  }
}

// The blink phase shows only in text mode with blinking on, and only once a
// cell's attribute asks for it.
TEST(VgaPicture, BlinksOnlyWhenACellAsksForIt) {
  Vga vga;
  draw_screen(vga, Screen::text);
  // Gives cell 0 a visible glyph, since a blank one would look the same in both blink phases.
  vga.text_write(0, 'A');
  // Attributes are at the odd offsets; clearing bit 7 in the 25 rows on the screen removes each
  // blink request and leaves the colours.
  for (uint16_t at = 1; at < 4000; at += 2) vga.text_write(at, uint8_t(vga.text_read(at) & 0x7F));
  EXPECT_FALSE(vga.picture().blinking()) << "no cell blinks";
  EXPECT_EQ(vga.picture().render(8, true).rgb, vga.picture().render(8, false).rgb);
  vga.text_write(1, 0x87);
  EXPECT_TRUE(vga.picture().blinking());
  EXPECT_NE(vga.picture().render(8, true).rgb, vga.picture().render(8, false).rgb);
  // The attribute 0x87 is still in the cell, so both the mode's blink switch and the cell's bit 7
  // are needed for blinking.
  bios_call(vga, 0x1003, 0x0000);  // blinking off: bit 7 is a background bit
  EXPECT_FALSE(vga.picture().blinking());
  EXPECT_EQ(vga.picture().render(8, true).rgb, vga.picture().render(8, false).rgb);
}

// The blink phase at a time of the machine's clock: a half-period of 16
// frames at 70 Hz, off first.
TEST(VgaPicture, TheBlinkPhaseFollowsTheClock) {
  const uint64_t half = machine::vga_regs::blink_half_period_us;
  // 16 / 70 of a second is 228571.4 microseconds, cut to a whole number.
  EXPECT_EQ(half, 228571u);
  const struct {
    uint64_t now_us;
    bool phase;
  } cases[] = {
      {0, false}, {half - 1, false}, {half, true}, {2 * half - 1, true}, {2 * half, false}};
  // The phase is on during each odd half-period. The cases sit on both sides of each change, so a
  // boundary off by one microsecond fails.
  for (const auto& c : cases)
    EXPECT_EQ(machine::vga_regs::blink_phase_at(c.now_us), c.phase) << c.now_us;
}

TEST_F(VgaGraphics, DumpHoldsPlanesPaletteOverscanAndDac) {
  fill_planes(vga, 0, {0x01, 0x02, 0x03, 0x04});
  fill_planes(vga, 38399, {0x05, 0x06, 0x07, 0x08});
  fill_planes(vga, 38400, {0xEE, 0xEE, 0xEE, 0xEE});  // past the screen: not dumped
  bios_call(vga, 0x1001, 0x2A00);
  bios_call(vga, 0x1000, 0x1105);
  bios_call(vga, 0x1010, 0x00FF, 0x0203, 0x0100);
  const std::vector<uint8_t> d = vga.dump();
  // Four planes of 38400 bytes make 153600; then come 16 palette registers, one overscan byte and
  // 256 * 3 DAC bytes, 154385 in all.
  ASSERT_EQ(d.size(), 154385u);
  ASSERT_EQ(d.size(), Vga::dump_bytes);
  for (int p = 0; p < 4; ++p) {
    // The planes lie one after the other, so plane p starts at p * 38400 and its last shown byte
    // is 38399 further on.
    EXPECT_EQ(d[p * 38400], p + 1);
    EXPECT_EQ(d[p * 38400 + 38399], p + 5);
  }
  EXPECT_EQ(d[153600 + 5], 0x11);
  // Register 10 was not changed, so this is the 0x3A set by the mode set.
  EXPECT_EQ(d[153600 + 10], 0x3A);
  EXPECT_EQ(d[153616], 0x2A);
  // The DAC starts after the overscan byte, three bytes an entry in the order red, green, blue; +
  // 1 is green.
  EXPECT_EQ(d[153617 + 0x3A * 3 + 1], 0x3F);
  EXPECT_EQ(d[153617 + 255 * 3 + 0], 1);
  EXPECT_EQ(d[153617 + 255 * 3 + 1], 2);
  EXPECT_EQ(d[153617 + 255 * 3 + 2], 3);
  for (uint8_t byte : d) EXPECT_NE(byte, 0xEE);
}

TEST(VgaFont, BlanksAreBlankAndThePrintableGlyphsAreDistinct) {
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(font8x8[0x00][row], 0);
    EXPECT_EQ(font8x8[0x20][row], 0);
    EXPECT_EQ(font8x8[0xDB][row], 0xFF);  // full block
  }
  // Holds the glyphs met so far; insert() reports false when a shape has been seen before, which
  // names the second character of a pair.
  std::set<std::array<uint8_t, 8>> seen;
  // 0x00 and 0x20 are blank on purpose and 0xFF is left out of the range, so each remaining
  // character must have at least one pixel and a shape of its own.
  for (int ch = 0x01; ch <= 0xFE; ++ch) {
    if (ch == 0x20) continue;
    std::array<uint8_t, 8> glyph;
    std::copy(font8x8[ch], font8x8[ch] + 8, glyph.begin());
    EXPECT_NE(glyph, (std::array<uint8_t, 8>{})) << std::hex << ch;
    EXPECT_TRUE(seen.insert(glyph).second) << "duplicate glyph " << std::hex << ch;
  }
  // Top row first, leftmost pixel in bit 7: 'L' has its stem on the left and
  // its foot at the bottom; '_' lies on the bottom row.
  for (int row = 0; row <= 6; ++row) EXPECT_EQ(font8x8[uint8_t('L')][row] & 0x60, 0x60) << row;
  for (int row = 1; row <= 3; ++row) EXPECT_EQ(font8x8[uint8_t('L')][row] & 0x0F, 0) << row;
  EXPECT_EQ(font8x8[uint8_t('L')][6], 0xFE);
  EXPECT_EQ(font8x8[uint8_t('L')][7], 0);
  EXPECT_EQ(font8x8[uint8_t('_')][0], 0);
  EXPECT_EQ(font8x8[uint8_t('_')][7], 0xFF);
}

// Everything a program or a viewer can read of a VGA, read the same way on
// each (the reads themselves move the flip-flop, the retrace and the DAC).
std::vector<int> readable_state(Vga& vga) {
  std::vector<int> s;
  for (uint16_t port : {r::attr_port, r::subsystem_port, r::seq_index_port, r::pel_mask_port,
                        r::dac_read_index_port, r::dac_write_index_port, r::feature_read_port,
                        r::misc_read_port, r::gc_index_port, r::crtc_index_port, r::status_port})
    s.push_back(vga.port_read(port));
  // The DAC's read and write positions: six reads on from where it stands,
  // and a write where it stands (read back below).
  for (int i = 0; i < 6; ++i) s.push_back(vga.port_read(r::dac_data_port));
  // The write position can't be read in full, because the index port doesn't tell which component
  // is next. A marker is stored there and shows up when the whole DAC is read below.
  vga.port_write(r::dac_data_port, 0x15);
  auto registers = [&](uint16_t index_port, uint16_t data_port, int count) {
    for (int i = 0; i < count; ++i) {
      vga.port_write(index_port, uint8_t(i));
      s.push_back(vga.port_read(data_port));
    }
  };
  registers(r::seq_index_port, r::seq_data_port, 8);
  registers(r::gc_index_port, r::gc_data_port, 16);
  registers(r::crtc_index_port, r::crtc_data_port, 64);
  for (int i = 0; i <= r::attr_last; ++i) {
    // Brings the flip-flop back to index before each register, or every other write would be taken
    // as data and change a palette register.
    vga.port_read(r::status_port);
    vga.port_write(r::attr_port, uint8_t(i));
    s.push_back(vga.port_read(r::attr_read_port));
  }
  vga.port_write(r::dac_read_index_port, 0);
  for (int i = 0; i < 256 * 3; ++i) s.push_back(vga.port_read(r::dac_data_port));
  for (int v : {int(vga.mode()), vga.text_rows(), vga.cursor_column(), vga.cursor_row(),
                int(vga.picture().changes())})
    s.push_back(v);
  // The characters are added without a separator; the dump that follows carries the picture's
  // memory itself.
  for (const std::string& line : vga.text_lines()) s.insert(s.end(), line.begin(), line.end());
  for (uint8_t byte : vga.dump()) s.push_back(byte);
  // The latches, stored by a write-mode-1 write.
  gc(vga, r::gc_mode, 0x01);
  vga.mem_write(0, 0);
  for (int p = 0; p < 4; ++p) s.push_back(vga.plane(p, 0));
  return s;
}

TEST(VgaReset, EverythingReadableIsANewVgasAgainAndTheTracerIsGone) {
  Vga fresh;
  // Taken from a Vga that nothing else has touched, and by the same function, so the changes made
  // by reading are equal on both sides.
  const std::vector<int> expected = readable_state(fresh);

  Vga vga;
  int traced = 0;
  vga.set_char_tracer([&](int, int, uint8_t, uint8_t) { ++traced; });
  bios_call(vga, 0x0012);
  fill_planes(vga, 0, {0x11, 0x22, 0x44, 0x88});
  vga.mem_read(0);  // the latches hold the planes
  bios_call(vga, 0x0200, 0, 0, 0x0305);
  bios_call(vga, 0x0941, 0x000F, 1);
  // Makes sure the tracer works before the reset; otherwise the last check of this test would
  // prove nothing.
  ASSERT_EQ(traced, 1);
  seq(vga, r::seq_char_map, 0x05);
  gc(vga, r::gc_rotate, 0x1B);
  vga.port_write(r::crtc_index_port, 0x0E);
  vga.port_write(r::crtc_data_port, 0x12);
  vga.port_write(r::misc_write_port, 0xE3);
  vga.port_write(r::subsystem_port, 0);
  vga.port_write(r::status_port, 0x07);  // feature control
  vga.port_write(r::pel_mask_port, 0x0F);
  // Each of the DAC's two positions is left in the middle of an entry, so a reset that restored
  // the index but not the component would be found by the shifted reads.
  vga.port_write(r::dac_write_index_port, 7);
  vga.port_write(r::dac_data_port, 0x3F);  // one step into a colour
  vga.port_write(r::dac_read_index_port, 9);
  vga.port_read(r::dac_data_port);                 // one step into a colour
  vga.port_read(r::status_port);                   // the retrace on
  // An index without its data leaves the flip-flop waiting for data, the state a reset has to
  // undo.
  vga.port_write(r::attr_port, r::attr_overscan);  // the flip-flop at data

  vga.reset();
  EXPECT_EQ(readable_state(vga), expected);
  // The same BIOS call that was traced before now leaves the count at 1, so the reset removed the
  // tracer along with the registers.
  bios_call(vga, 0x0941, 0x000F, 1);
  EXPECT_EQ(traced, 1);
}

}  // namespace
