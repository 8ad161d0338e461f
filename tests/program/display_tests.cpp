// The direct drawing of the analyser screen on the machine's planar memory:
// the plane selection, the bars in their four widths, the cursor line, the
// marker band and the oscilloscope trace.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "display/bars.h"
#include "display/trace.h"
#include "display/video.h"
#include "machine/machine.h"
#include "pc/pc.h"

namespace {

constexpr int plane_size = 38400;
constexpr uint16_t sequencer_index = 0x3C4;
constexpr uint16_t sequencer_data = 0x3C5;
constexpr uint16_t graphics_index = 0x3CE;
constexpr uint16_t graphics_data = 0x3CF;

using Planes = std::array<std::vector<uint8_t>, 4>;

// A machine in mode 0x12 with the display's and the frame loop's globals at
// their load-time values and plane 0 selected, as the frame cycle runs.
class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() {
    display_reset();
    control_reset();
    pc::Regs regs;
    regs.ax = 0x0012;
    pc::int86(0x10, regs);
    select_planes(1);
  }

  machine::Vga& vga() { return machine_.vga(); }

  bool pixel(int plane, int x, int y) {
    return (vga().plane(plane, uint16_t(y * 80 + (x >> 3))) & (0x80 >> (x & 7))) != 0;
  }

  Planes planes() {
    Planes all;
    for (int p = 0; p < 4; ++p)
      for (int offset = 0; offset < plane_size; ++offset)
        all[p].push_back(vga().plane(p, uint16_t(offset)));
    return all;
  }

  // Every byte of every plane set to value (all planes enabled, then plane 0
  // selected again).
  void fill_planes(uint8_t value, uint8_t plane_mask = 0x0F) {
    select_planes(plane_mask);
    for (int offset = 0; offset < plane_size; ++offset) pc::video_write(uint16_t(offset), value);
    select_planes(1);
  }

  // The lit rows of one pixel column in plane 0.
  std::vector<int> lit_rows(int x) {
    std::vector<int> rows;
    for (int y = 0; y <= 479; ++y)
      if (pixel(0, x, y)) rows.push_back(y);
    return rows;
  }

  // The rows a bar of this level lights: top..479.
  static std::vector<int> bar_rows(int level) {
    int height = (level & 0xFF) > 223 ? 223 : (level & 0xFF);
    std::vector<int> rows;
    for (int y = 479 - height; y <= 479; ++y) rows.push_back(y);
    return rows;
  }

  machine::Machine machine_;
};

using BarDraw = void (*)(int16_t, uint16_t);
struct Width {
  int mode;
  BarDraw draw;
};
const Width widths[] = {{0, draw_bar_1px}, {1, draw_bar_2px}, {2, draw_bar_4px}, {3, draw_bar_8px}};

// One frame's bar pass: bars 0 .. count - 1 in rising order.
void draw_frame(const Width& width, const std::vector<uint16_t>& levels) {
  int bars = 512 >> width.mode;
  for (int i = 0; i < bars; ++i) width.draw(int16_t(i), levels[size_t(i) % levels.size()]);
}

// ---- the plane selection ----------------------------------------------------

TEST_F(DisplayTest, SelectPlanesSetsMapMaskAndReadsPlaneZero) {
  // What a BIOS call may leave behind: all planes enabled, plane 3 for reads.
  pc::outp(sequencer_index, 0x02);
  pc::outp(sequencer_data, 0x0F);
  pc::outp(graphics_index, 0x04);
  pc::outp(graphics_data, 0x03);
  pc::video_write(100, 0xA5);  // every plane
  select_planes(1);
  pc::video_write(100, 0x3C);  // plane 0 only
  EXPECT_EQ(vga().map_mask(), 0x01);
  EXPECT_EQ(vga().graphics_register(4), 0x00);
  EXPECT_EQ(pc::video_read(100), 0x3C);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(vga().plane(p, 100), 0xA5) << "plane " << p;
}

TEST_F(DisplayTest, ReadKeyReturnsScanCodeAndCharacter) {
  machine_.keyboard().push(0x1E61);  // a
  EXPECT_EQ(read_key(), 0x1E61);
  EXPECT_EQ(bios_regs.ax, 0x1E61);
}

// ---- bars -----------------------------------------------------------------------

TEST_F(DisplayTest, LevelRuleLightsTopToBaseRowInEveryWidth) {
  // level: the low byte counts; 223 and above fill the whole height.
  const uint16_t levels[] = {0, 1, 100, 222, 223, 224, 255, 0x100, 0x1FF};
  for (const Width& width : widths) {
    for (uint16_t level : levels) {
      fill_planes(0);
      // Bar 2 between two full bars: its pixels alone show its own height.
      draw_frame(width, {223, 223, level, 223});
      int bar_px = 1 << width.mode;
      for (int x = 64 + 2 * bar_px; x < 64 + 3 * bar_px; ++x)
        EXPECT_EQ(lit_rows(x), bar_rows(level))
            << "mode " << width.mode << " level " << level << " x " << x;
    }
  }
}

TEST_F(DisplayTest, FrameOfBarsReplacesTallerPastFrame) {
  // Uneven neighbours: odd bars lower and higher than the even bar beside them.
  const std::vector<uint16_t> pattern = {40, 10, 200, 5, 0, 223, 17, 16, 255, 3, 90, 91};
  for (const Width& width : widths) {
    fill_planes(0);
    draw_frame(width, {255});
    draw_frame(width, pattern);
    int bar_px = 1 << width.mode;
    for (int i = 1; i < (512 >> width.mode); ++i)
      for (int x = 64 + i * bar_px; x < 64 + (i + 1) * bar_px; ++x)
        ASSERT_EQ(lit_rows(x), bar_rows(pattern[size_t(i) % pattern.size()]))
            << "mode " << width.mode << " bar " << i << " x " << x;
    // Nothing beside the spectrum area and nothing in the other planes.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (y < 256 || x < 64 || x >= 576) {
          ASSERT_FALSE(pixel(0, x, y)) << x << "," << y;
        }
    for (int p = 1; p < 4; ++p)
      for (int offset = 0; offset < plane_size; ++offset)
        ASSERT_EQ(vga().plane(p, uint16_t(offset)), 0);
  }
}

TEST_F(DisplayTest, DcBarHiddenAtPanZeroDrawnWhenPanned) {
  for (const Width& width : widths) {
    for (int16_t pan : {int16_t(0), int16_t(1), int16_t(100)}) {
      if (width.mode == 0 && pan != 0) continue;  // width 1 cannot be panned
      pan_offset = pan;
      fill_planes(0);
      draw_frame(width, {223});
      int bar_px = 1 << width.mode;
      for (int x = 64; x < 64 + bar_px; ++x)
        EXPECT_EQ(lit_rows(x), pan == 0 ? std::vector<int>{} : bar_rows(223))
            << "mode " << width.mode << " pan " << pan << " x " << x;
      // Bar 1, drawn right after the clear, keeps its pixels.
      for (int x = 64 + bar_px; x < 64 + 2 * bar_px; ++x) EXPECT_EQ(lit_rows(x), bar_rows(223));
    }
  }
}

TEST_F(DisplayTest, BarIndexOutsideTheSpectrumWritesNothing) {
  fill_planes(0x5A);
  Planes before = planes();
  for (const Width& width : widths)
    for (int16_t i : {int16_t(-1), int16_t(-8), int16_t(512 >> width.mode), int16_t(600),
                      int16_t(32767), int16_t(-32768)})
      width.draw(i, 255);
  EXPECT_TRUE(planes() == before);
}

// ---- cursor and marker band -------------------------------------------------

TEST_F(DisplayTest, CursorWipesOldAndNewColumnsAndDrawsTheLine) {
  struct Case {
    int16_t from, to;
  };
  // Same byte as the old line; distant columns; the right edge.
  const Case cases[] = {{0, 1}, {0, 100}, {100, 300}, {300, 511}, {511, 7}};
  for (const Case& c : cases) {
    fill_planes(0xFF);
    last_cursor_x = c.from;
    draw_cursor(c.to);
    int old_column = 8 + (c.from >> 3), new_column = 8 + (c.to >> 3);
    uint8_t mask = uint8_t(0x80 >> (c.to & 7));
    for (int p = 0; p < 4; ++p)
      for (int row = 0; row < 480; ++row)
        for (int column = 0; column < 80; ++column) {
          uint8_t expected = 0xFF;
          bool cursor_planes = (p == 0 || p == 2) && row >= 257;
          if (cursor_planes && column == new_column) {
            expected = mask;
          } else if (cursor_planes && column == old_column) {
            expected = 0;
          }
          ASSERT_EQ(vga().plane(p, uint16_t(row * 80 + column)), expected)
              << c.from << "->" << c.to << " plane " << p << " row " << row << " column " << column;
        }
    EXPECT_EQ(last_cursor_x, c.to);
    EXPECT_EQ(vga().map_mask(), 0x01);
    EXPECT_EQ(vga().graphics_register(4), 0x00);
  }
}

// The cursor's register writes, in order: planes 0 and 2, Set/Reset 1
// (without Enable Set/Reset it changes no write), the rows, then plane 0 for
// writing and reading again. No other port is touched.
TEST_F(DisplayTest, CursorWritesItsRegistersInOrder) {
  for (int16_t x : {int16_t(0), int16_t(300), int16_t(512)}) {
    SCOPED_TRACE(x);
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    int reads = 0;
    machine_.bus().set_tracer([&](bool out, uint16_t port, uint8_t value) {
      if (out) {
        writes.push_back({port, value});
      } else {
        ++reads;
      }
    });
    draw_cursor(x);
    machine_.bus().set_tracer(nullptr);
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {sequencer_index, 0x02}, {sequencer_data, 0x05},  {graphics_index, 0x00},
        {graphics_data, 0x01},   {sequencer_index, 0x02}, {sequencer_data, 0x01},
        {graphics_index, 0x04},  {graphics_data, 0x00}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(vga().graphics_register(0), 0x01);  // Set/Reset stays 1
    EXPECT_EQ(vga().graphics_register(1), 0x00);  // Enable Set/Reset as the mode set left it
  }
}

TEST_F(DisplayTest, CursorOutsideTheSpectrumDrawsNoColumn) {
  for (int16_t x : {int16_t(-1), int16_t(512), int16_t(-32768), int16_t(32767)}) {
    fill_planes(0xFF);
    last_cursor_x = 40;  // a line in byte column 13
    select_planes(4);    // as the marker-band clear leaves it
    draw_cursor(x);
    for (int p = 0; p < 4; ++p)
      for (int offset = 0; offset < plane_size; ++offset) {
        bool old_line = (p == 0 || p == 2) && offset >= 257 * 80 && offset % 80 == 13;
        ASSERT_EQ(vga().plane(p, uint16_t(offset)), old_line ? 0 : 0xFF)
            << x << " plane " << p << " " << offset;
      }
    EXPECT_EQ(vga().map_mask(), 0x01);
    // From an off-screen line the next call only draws its own column.
    fill_planes(0xFF);
    draw_cursor(5);
    for (int p = 0; p < 4; ++p)
      for (int offset = 0; offset < plane_size; ++offset) {
        bool line = (p == 0 || p == 2) && offset >= 257 * 80 && offset % 80 == 8;
        ASSERT_EQ(vga().plane(p, uint16_t(offset)), line ? 0x04 : 0xFF)
            << x << " plane " << p << " " << offset;
      }
  }
}

TEST_F(DisplayTest, MarkerBandClearsItsBytesOfPlaneTwo) {
  fill_planes(0xFF);
  clear_marker_band();
  EXPECT_EQ(vga().map_mask(), 0x04);
  for (int p = 0; p < 4; ++p)
    for (int offset = 0; offset < plane_size; ++offset) {
      bool band = p == 2 && offset >= 254 * 80 + 8 && offset < 254 * 80 + 8 + 160;
      ASSERT_EQ(vga().plane(p, uint16_t(offset)), band ? 0 : 0xFF)
          << "plane " << p << " " << offset;
    }
}

// ---- trace ------------------------------------------------------------------------

using PixelSet = std::set<std::pair<int, int>>;

class TraceTest : public DisplayTest {
 protected:
  PixelSet lit_pixels(int plane = 0) {
    PixelSet lit;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (pixel(plane, x, y)) lit.insert({x, y});
    return lit;
  }
};

PixelSet column_run(int x, int from, int to) {
  PixelSet s;
  for (int y = from; y <= to; ++y) s.insert({x, y});
  return s;
}

PixelSet join(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(TraceTest, SegmentPixelsSetAndCleared) {
  struct Case {
    int16_t y1, y2;
    PixelSet pixels;  // for x = 100
  };
  const Case cases[] = {
      {20, 20, {{98, 20}, {99, 20}, {100, 20}}},
      {20, 21, {{98, 20}, {99, 20}, {100, 21}}},
      {21, 20, {{98, 21}, {99, 20}, {100, 20}}},
      {20, 22, {{98, 20}, {99, 21}, {100, 22}}},
      {20, 30, join(join(column_run(98, 20, 24), column_run(99, 25, 29)), column_run(100, 30, 30))},
      {30, 20, join(join(column_run(100, 20, 24), column_run(99, 25, 29)), column_run(98, 30, 30))},
      {16, 143,
       join(join(column_run(98, 16, 79), column_run(99, 80, 142)), column_run(100, 143, 143))},
  };
  for (const Case& c : cases) {
    fill_planes(0);
    draw_trace_segment(100, c.y1, c.y2);
    EXPECT_EQ(lit_pixels(), c.pixels) << c.y1 << "->" << c.y2;
    // Clearing takes exactly those pixels out of a full plane.
    fill_planes(0xFF, 0x01);
    erase_trace_segment(100, c.y1, c.y2);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        ASSERT_EQ(pixel(0, x, y), c.pixels.count({x, y}) == 0) << x << "," << y;
  }
}

TEST_F(TraceTest, ConstantInputGivesOneRowAcrossTheScope) {
  for (int16_t& point : scope_points) point = 80;
  update_trace();
  EXPECT_EQ(lit_pixels(), [] {
    PixelSet row;
    for (int x = 64; x <= 576; ++x) row.insert({x, 80});
    return row;
  }());
}

TEST_F(TraceTest, EraseThenDrawKeepsEveryPixelOfTheNewTrace) {
  // Old and new traces with steep, crossing segments, over a grid in planes
  // 1 and 3 that must survive untouched.
  fill_planes(0xFF, 0x0A);
  for (int k = 0; k < 1024; ++k)
    scope_points[k] = int16_t(k % 3 == 0 ? 16 : (k % 3 == 1 ? 143 : 70));
  update_trace();
  for (int k = 0; k < 1024; ++k) scope_points[k] = int16_t(16 + (k * 37) % 128);

  // The new trace on its own, drawn onto a clean plane 0.
  fill_planes(0, 0x01);
  for (int k = 1; k <= 256; ++k)
    draw_trace_segment(int16_t(64 + 2 * k), scope_points[k - 1], scope_points[k]);
  PixelSet expected = lit_pixels();
  fill_planes(0, 0x01);
  for (int k = 1; k <= 256; ++k)
    draw_trace_segment(int16_t(64 + 2 * k), scope_prev_points[k - 1], scope_prev_points[k]);

  update_trace();
  EXPECT_EQ(lit_pixels(), expected);
  for (int p : {1, 3})
    for (int offset = 0; offset < plane_size; ++offset)
      ASSERT_EQ(vga().plane(p, uint16_t(offset)), 0xFF);
}

TEST_F(TraceTest, KeepsPointsZeroTo513) {
  for (int k = 0; k < 1024; ++k) {
    scope_points[k] = int16_t(16 + k % 128);
    scope_prev_points[k] = -7;
  }
  // The first step erases the stored points, which must lie on the screen.
  for (int k = 0; k < 258; ++k) scope_prev_points[k] = 16;
  update_trace();
  for (int k = 0; k < 1024; ++k)
    ASSERT_EQ(scope_prev_points[k], k <= 513 ? scope_points[k] : -7) << k;
}

TEST_F(TraceTest, FirstStepAfterStartErasesRowZeroOfPlaneZeroOnly) {
  // All kept points are 0 at start: old segments 1..257 lie on row 0, x 64..578.
  fill_planes(0xFF);
  for (int16_t& point : scope_points) point = 100;
  update_trace();
  for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(0, x, 0), x < 64 || x > 578) << x;
  for (int y = 1; y < 480; ++y)
    for (int x = 0; x < 640; ++x) ASSERT_TRUE(pixel(0, x, y)) << x << "," << y;
  for (int p = 1; p < 4; ++p)
    for (int offset = 0; offset < plane_size; ++offset)
      ASSERT_EQ(vga().plane(p, uint16_t(offset)), 0xFF);
}

TEST_F(TraceTest, PointsOffTheScreenDrawNothing) {
  fill_planes(0x33);
  Planes before = planes();
  draw_trace_segment(100, -5, -1);
  draw_trace_segment(100, 480, 32767);
  draw_trace_segment(-32768, 20, 30);
  draw_trace_segment(32767, 20, 30);
  erase_trace_segment(100, -300, -299);
  erase_trace_segment(-2, 500, 600);
  EXPECT_TRUE(planes() == before);
}

}  // namespace
