#include "session/screen_painter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "host/png.h"
#include "pc/pc.h"
#include "support/vga_bios.h"

namespace {

using host::PixelLayout;
using host::PixelTarget;
using host::Rect;
using host::ScreenPainter;
using machine::Vga;
using machine::VgaPicture;

using test_support::bios_call;

// A graphics screen where every byte of every plane differs.
void draw_graphics(Vga& vga) {
  bios_call(vga, 0x0012);
  for (uint8_t plane = 0; plane < 4; ++plane) {
    vga.port_write(0x3C4, 0x02);
    vga.port_write(0x3C5, uint8_t(1 << plane));
    for (uint16_t at = 0; at < Vga::graphics_plane_bytes; ++at)
      vga.mem_write(at, uint8_t(at * (plane + 3) ^ (at >> 7)));
  }
  vga.port_write(0x3C4, 0x02);
  vga.port_write(0x3C5, 0x0F);
  bios_call(vga, 0x1001, 0x3900);  // a border colour of its own
}

// What a program does to redraw a byte as it was: the latches take it, a
// write wipes it, and write mode 1 puts the latches back.
void wipe_and_restore(Vga& vga, uint16_t at) {
  vga.mem_read(at);
  vga.mem_write(at, 0);
  vga.port_write(0x3CE, 0x05);
  vga.port_write(0x3CF, 0x01);  // write mode 1
  vga.mem_write(at, 0);
  vga.port_write(0x3CF, 0x00);
}

struct Canvas {
  int width, height, pitch;
  std::vector<uint32_t> pixels;
  Canvas(int w, int h, int slack = 3)
      : width(w), height(h), pitch(w + slack), pixels(size_t(pitch) * h, 0xDEADBEEFu) {}
  PixelTarget target(PixelLayout layout = {}) {
    return {pixels.data(), pitch, width, height, layout};
  }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * pitch + x]; }
};

TEST(PlaceScreen, KeepsFourToThreeCentredAndWholeMultiplesWhenAsked) {
  struct Case {
    int width, height;
    bool whole;
    Rect placed;
  };
  const Case cases[] = {
      {672, 512, false, {0, 0, 672, 512}},
      {1344, 1024, true, {0, 0, 1344, 1024}},
      {1366, 768, false, {179, 0, 1008, 768}},   // maximised: bars left and right
      {1366, 768, true, {347, 128, 672, 512}},   // the one whole multiple that fits
      {1000, 1000, false, {0, 119, 1000, 762}},  // bars above and below
      {2100, 1600, true, {42, 32, 2016, 1536}},
      {600, 400, true, {37, 0, 525, 400}},  // smaller than one: shrunk anyway
      {1, 1, false, {0, 0, 1, 1}},
      {0, 300, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::place_screen(c.width, c.height, c.whole), c.placed)
        << c.width << "x" << c.height << (c.whole ? " whole" : "");
  }
}

// Pixels equal to what render() gives, scaled by whole multiples and in any
// channel layout; the black bars stay black and nothing outside the target
// (past its width in each row) is touched.
TEST(ScreenPainter, DrawsRendersPixelsScaledInAnyLayout) {
  struct Case {
    const char* what;
    int width, height, scale;
    PixelLayout layout;
  };
  const PixelLayout rgba_bytes{0, 8, 16, 0xFF000000u};  // a canvas's bytes R, G, B, A
  const Case cases[] = {
      {"own size", 672, 512, 1, {}},
      {"twice, in a wider window", 1400, 1024, 2, {}},
      {"three times, canvas layout", 2016, 1600, 3, rgba_bytes},
  };
  Vga vga;
  draw_graphics(vga);
  const VgaPicture::Image image = vga.picture().render(16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas canvas(c.width, c.height);
    ScreenPainter painter;
    const auto& rects = painter.paint(vga, canvas.target(c.layout), false);
    ASSERT_EQ(rects, (std::vector<Rect>{{0, 0, c.width, c.height}}));
    const Rect at = painter.placed();
    ASSERT_EQ(at.width, 672 * c.scale);
    ASSERT_EQ(at.height, 512 * c.scale);
    const uint32_t black = c.layout.pixel(0xFF000000u);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= at.x && x < at.x + at.width && y >= at.y && y < at.y + at.height;
        uint32_t want = black;
        if (inside) {
          const size_t i = (size_t((y - at.y) / c.scale) * 672 + size_t((x - at.x) / c.scale)) * 3;
          want = c.layout.pixel(0xFF000000u | uint32_t(image.rgb[i]) << 16 |
                                uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2]);
        }
        ASSERT_EQ(canvas.at(x, y), want) << x << "," << y;
      }
      for (int x = c.width; x < canvas.pitch; ++x) ASSERT_EQ(canvas.at(x, y), 0xDEADBEEFu);
    }
  }
}

// After each change, only what it touched is drawn again, and the result is
// the picture a fresh painter draws of the same screen.
TEST(ScreenPainter, DrawsOnlyTheRowsThatChangedAndStaysRight) {
  struct Case {
    const char* what;
    bool text;
    std::function<void(Vga&)> change;
    // At scale 2 in a 1344x1024 window: source row r is rows 2r and 2r+1, and
    // a change covers the bytes of the planes that differ (8 pixels, 16
    // columns each) from the first to the last in a row.
    std::vector<Rect> drawn;
  };
  const std::vector<Rect> all = {{0, 0, 1344, 1024}};
  const Case cases[] = {
      {"nothing", false, [](Vga&) {}, {}},
      {"one byte of line 0", false, [](Vga& v) { v.mem_write(5, 0x81); }, {{112, 32, 16, 2}}},
      {"bytes of lines 10 and 11 and 479",
       false,
       [](Vga& v) {
         v.mem_write(10 * 80, 1);
         v.mem_write(11 * 80 + 79, 2);
         v.mem_write(479 * 80, 3);
       },
       {{32, 52, 1280, 4}, {32, 990, 16, 2}}},
      {"bytes in blocks 5 and 6 of line 200 and block 5 of line 201",
       false,
       [](Vga& v) {
         v.mem_write(200 * 80 + 45, 0x5A);
         v.mem_write(200 * 80 + 48, 0x5A);
         v.mem_write(201 * 80 + 40, 0x5A);
       },
       {{32 + 2 * 320, 32 + 2 * 200, 144, 4}}},
      {"a byte past the screen", false, [](Vga& v) { v.mem_write(40000, 0xFF); }, {}},
      {"a write with no plane selected",
       false,
       [](Vga& v) {
         v.port_write(0x3C4, 0x02);
         v.port_write(0x3C5, 0x00);
         v.mem_write(5, 0x81);
       },
       {}},
      {"a byte copied onto itself through the latches",
       false,
       [](Vga& v) {
         v.mem_read(100);
         v.port_write(0x3CE, 0x05);
         v.port_write(0x3CF, 0x01);  // write mode 1
         v.mem_write(100, 0);
       },
       {}},
      {"a text byte written as it was", true, [](Vga& v) { v.text_write(8, v.text_read(8)); }, {}},
      {"a character through the BIOS",
       false,
       [](Vga& v) {
         bios_call(v, 0x0200, 0, 0, 0x0203);  // row 2, column 3
         bios_call(v, 0x0941, 0x000E, 1);
       },
       {{32 + 2 * 24, 32 + 2 * 32, 16, 32}}},
      {"a pixel through the BIOS",
       false,
       [](Vga& v) { bios_call(v, 0x0C0F, 0, 7, 100); },
       {{32, 232, 16, 2}}},
      {"a column of bytes wiped and drawn again as it was",
       false,
       [](Vga& v) {
         for (int line = 100; line < 200; ++line) wipe_and_restore(v, uint16_t(line * 80 + 20));
       },
       {}},
      {"the same, one byte left wiped",
       false,
       [](Vga& v) {
         for (int line = 100; line < 200; ++line) wipe_and_restore(v, uint16_t(line * 80 + 20));
         v.mem_write(150 * 80 + 20, 0);
       },
       {{32 + 2 * 160, 32 + 2 * 150, 16, 2}}},
      {"a scroll of rows 1-2",
       false,
       [](Vga& v) { bios_call(v, 0x0601, 0, 0x0100, 0x024F); },
       {{32, 64, 1280, 64}}},
      {"a palette register", false, [](Vga& v) { bios_call(v, 0x1000, 0x3F01); }, all},
      {"the overscan", false, [](Vga& v) { bios_call(v, 0x1001, 0x0100); }, all},
      {"a DAC entry in use", false, [](Vga& v) { bios_call(v, 0x1010, 0x0007, 0x0102, 0x0300); },
       all},
      {"the same mode again", false, [](Vga& v) { bios_call(v, 0x0092); }, all},
      {"the refresh off", false, [](Vga& v) { bios_call(v, 0x1201, 0x0036); }, all},
      {"a text cell of row 3",
       true,
       [](Vga& v) { v.text_write(3 * 160 + 8, '!'); },
       // 16 lines of text row 3 over 19 or 20 picture rows of 480, doubled.
       {{0, 32 + 2 * ((48 * 480 + 399) / 400), 1344,
         2 * ((64 * 480 + 399) / 400 - (48 * 480 + 399) / 400)}}},
      {"the 8x8 font", true, [](Vga& v) { bios_call(v, 0x1112); }, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vga vga;
    if (c.text) {
      for (uint16_t at = 0; at < 4000; ++at) vga.text_write(at, uint8_t(at * 7));
      for (uint16_t at = 1; at < 4000; at += 2)
        vga.text_write(at, uint8_t(vga.text_read(at) & 0x7F));
    } else {
      draw_graphics(vga);
    }
    Canvas canvas(1344, 1024);
    ScreenPainter painter;
    painter.paint(vga, canvas.target(), false);
    c.change(vga);
    EXPECT_EQ(painter.paint(vga, canvas.target(), false), c.drawn);
    EXPECT_TRUE(painter.paint(vga, canvas.target(), false).empty()) << "drawn twice";
    Canvas fresh(1344, 1024);
    ScreenPainter().paint(vga, fresh.target(), false);
    EXPECT_EQ(canvas.pixels, fresh.pixels);
  }
}

// A readout the program prints again unchanged every frame draws nothing;
// a character that differs in a few lines draws those lines only.
TEST(ScreenPainter, TextPrintedAgainAsItWasDrawsNothing) {
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text mode" : "graphics");
    Vga vga;
    if (!text) draw_graphics(vga);
    bios_call(vga, 0x0200, 0, 0, 0x0203);  // row 2, column 3
    bios_call(vga, 0x0945, 0x000E, 1);     // 'E'
    Canvas canvas(1344, 1024);
    ScreenPainter painter;
    painter.paint(vga, canvas.target(), false);
    bios_call(vga, 0x0945, 0x000E, 1);
    EXPECT_TRUE(painter.paint(vga, canvas.target(), false).empty());
    bios_call(vga, 0x0946, 0x000E, 1);  // 'F' differs from 'E' in its lower lines only
    const std::vector<Rect>& drawn = painter.paint(vga, canvas.target(), false);
    ASSERT_FALSE(drawn.empty());
    if (!text) {
      EXPECT_GT(drawn.front().y, 32 + 2 * 32);
      EXPECT_LT(drawn.back().y + drawn.back().height, 32 + 2 * 48);
    }
    Canvas fresh(1344, 1024);
    ScreenPainter().paint(vga, fresh.target(), false);
    EXPECT_EQ(canvas.pixels, fresh.pixels);
  }
}

// A byte wiped in one frame and put back as it was in the next is drawn in
// both, and the screen ends as it began.
TEST(ScreenPainter, AByteWipedAndPutBackLaterIsDrawnBothTimes) {
  Vga vga;
  draw_graphics(vga);
  Canvas canvas(672, 512);
  ScreenPainter painter;
  painter.paint(vga, canvas.target(), false);
  const std::vector<uint32_t> before = canvas.pixels;
  const uint16_t at = 300 * 80 + 33;
  const std::vector<Rect> byte = {{16 + 8 * 33, 16 + 300, 8, 1}};
  vga.mem_read(at);  // the latches keep it
  vga.mem_write(at, 0);
  EXPECT_EQ(painter.paint(vga, canvas.target(), false), byte);
  vga.port_write(0x3CE, 0x05);
  vga.port_write(0x3CF, 0x01);  // write mode 1: the latches back
  vga.mem_write(at, 0);
  EXPECT_EQ(painter.paint(vga, canvas.target(), false), byte);
  EXPECT_EQ(canvas.pixels, before);
}

// A window shows only the rectangles the painter returns: after every frame
// of a few scattered writes, a screen that took just those rectangles is the
// picture a fresh painter draws, at every kind of size.
TEST(ScreenPainter, ScatteredChangesAreCoveredByTheRectanglesAtAnySize) {
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {
      {"its own size", 672, 512},         {"twice", 1344, 1024},
      {"three times", 2016, 1536},        {"an odd size", 1001, 777},
      {"smaller than its own", 400, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vga vga;
    draw_graphics(vga);
    Canvas canvas(c.width, c.height), screen(c.width, c.height);
    ScreenPainter painter;
    std::mt19937 random(12);
    for (int frame = 0; frame < 30; ++frame) {
      for (int i = 0; i < 6; ++i)
        vga.mem_write(uint16_t(random() % Vga::graphics_plane_bytes), uint8_t(random()));
      for (int i = 0; i < 6; ++i)
        wipe_and_restore(vga, uint16_t(random() % Vga::graphics_plane_bytes));
      if (frame == 20) bios_call(vga, 0x1000, 0x0502);
      for (const Rect& r : painter.paint(vga, canvas.target(), false))
        for (int y = r.y; y < r.y + r.height; ++y)
          for (int x = r.x; x < r.x + r.width; ++x)
            screen.pixels[size_t(y) * screen.pitch + x] = canvas.at(x, y);
      Canvas fresh(c.width, c.height);
      ScreenPainter().paint(vga, fresh.target(), false);
      ASSERT_EQ(screen.pixels, fresh.pixels) << "frame " << frame;
    }
  }
}

TEST(ScreenPainter, BlinkPhaseRedrawsOnlyWhereACellBlinks) {
  Vga vga;
  vga.text_write(0, 'A');
  vga.text_write(1, 0x07);
  Canvas canvas(672, 512);
  ScreenPainter painter;
  painter.paint(vga, canvas.target(), false);
  EXPECT_TRUE(painter.paint(vga, canvas.target(), true).empty()) << "nothing blinks";
  vga.text_write(1, 0x87);
  painter.paint(vga, canvas.target(), true);
  EXPECT_FALSE(painter.paint(vga, canvas.target(), false).empty());
}

TEST(ScreenImage, TextScreensKeepFourToThreeAndGraphicsTheirPixels) {
  Vga vga;
  draw_graphics(vga);
  EXPECT_EQ(host::screen_image(vga).rgb, vga.picture().render(16).rgb);

  for (int rows : {25, 50}) {
    SCOPED_TRACE(rows);
    Vga text;
    if (rows == 50) bios_call(text, 0x1112);
    for (uint16_t at = 0; at < 2 * 80 * rows; at += 2) {
      text.text_write(at, uint8_t(at / 2 * 11));
      text.text_write(uint16_t(at + 1), uint8_t(at / 160 % 7 + 1));
    }
    const VgaPicture::Image own = text.picture().render(16);
    const VgaPicture::Image shown = host::screen_image(text);
    ASSERT_EQ(shown.width, 672);
    ASSERT_EQ(shown.height, 512);
    // Each of the 480 rows shows the text line at 400/480 of its height; the
    // border keeps its 16 rows.
    for (int y = 0; y < 512; ++y) {
      const int line = y < 16 ? y : y >= 496 ? y - 80 : 16 + (y - 16) * 400 / 480;
      ASSERT_TRUE(std::equal(shown.rgb.begin() + ptrdiff_t(y) * 672 * 3,
                             shown.rgb.begin() + ptrdiff_t(y + 1) * 672 * 3,
                             own.rgb.begin() + ptrdiff_t(line) * 672 * 3))
          << "row " << y;
    }
  }
}

}  // namespace
