// The help page (shown whole, every key but Esc swallowed, the analyser
// screen rebuilt afterwards with the current settings) and the exit (the card
// stopped before the interrupt controller and the vector are given back, the
// banner on the text screen, status 0).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/levels.h"
#include "control/frame_loop.h"
#include "control/help_exit.h"
#include "display/static_screen.h"
#include "fixture.h"
#include "soundcard/irq_hook.h"

namespace {

using tvk_test::ProgramRun;
using tvk_test::RunSpec;

constexpr uint16_t key_esc = 0x011B;
constexpr uint16_t key_h = 0x2348;
constexpr uint16_t key_f1 = 0x3B00, key_f3 = 0x3D00;
constexpr uint16_t key_right = 0x4D00, key_page_down = 0x5100, key_up = 0x4800;
constexpr uint16_t key_e_lower = 0x1265, key_p = 0x1950, key_x_lower = 0x2D78;
constexpr uint16_t key_keypad_minus = 0x4A2D;
constexpr int plane_size = 38400;

// A page of letters in changing colours (attributes 0x10..0x18), free of the
// bytes 13 and 26 that the text-mode read would drop or stop at.
std::string help_page(size_t bytes) {
  std::string page(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i)
    page[i] = char(i % 2 == 0 ? 'A' + (i / 2) % 26 : 0x10 + (i / 2) % 9);
  return page;
}

// The first offset at which two byte strings differ, or their common length.
size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// The text trace's lines from a boundary on.
std::vector<std::string> lines_from(const std::vector<std::string>& lines, uint64_t first_frame) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    uint64_t frame = 0;
    in >> frame;
    if (frame >= first_frame) out.push_back(line);
  }
  return out;
}

// Bar mode 2, panned, Expanded with its scale raised, peak readout on and the
// line volume lowered; then H, three keys the page must swallow, and Esc.
TEST(HelpScreen, SwallowsKeysAndRebuildsTheScreenWithTheSettings) {
  const std::string page = help_page(help_image_bytes);
  RunSpec spec;
  spec.files["hlp_eng.dat"] = page;
  spec.keys = {{3, key_f3}, {4, key_right},        {5, key_e_lower}, {6, key_up},
               {7, key_p},  {8, key_keypad_minus}, {9, key_h}};
  std::vector<uint8_t> shown;
  int rows_shown = 0;
  uint64_t esc_at = 0;
  uint64_t help_boundaries = 0;
  uint64_t last_graphics_us = 0, first_help_us = 0;
  spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
    if (m.vga().graphics()) {
      if (help_boundaries == 0) last_graphics_us = m.clock().now_us();
      return;
    }
    // On the help page: each boundary is a wait for a key.
    ++help_boundaries;
    if (help_boundaries == 1) {
      first_help_us = m.clock().now_us();
      for (uint16_t i = 0; i < help_image_bytes; ++i) shown.push_back(m.vga().text_read(i));
      rows_shown = m.vga().text_rows();
      m.keyboard().push(key_x_lower);
    } else if (help_boundaries == 2) {
      m.keyboard().push(key_f1);
    } else if (help_boundaries == 3) {
      m.keyboard().push(key_page_down);
    } else if (help_boundaries == 4) {
      m.keyboard().push(key_esc);
      esc_at = passed;
    }
  };
  spec.boundary_limit = 40;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  ASSERT_NE(esc_at, 0u) << "the help page was not shown";
  EXPECT_EQ(help_boundaries, 4u);  // left at the first Esc

  EXPECT_EQ(rows_shown, 50);
  // The page is copied after a pause of 100 ms, before the first key wait.
  EXPECT_GE(first_help_us - last_graphics_us, 100000u);
  EXPECT_EQ(first_difference(std::string(shown.begin(), shown.end()), page), page.size());

  // The swallowed keys did nothing: still bar mode 2, the decay as it was,
  // the cursor bin as it was (moved to 2 when the pan pushed it off bar 0).
  EXPECT_EQ(bar_mode, 2);
  EXPECT_EQ(decay_step, 15);
  EXPECT_EQ(cursor_bin, 2);
  EXPECT_EQ(pan_offset, 0);

  const std::vector<std::string> after = lines_from(run.text_lines(), esc_at);
  struct Text {
    int column, row;
    const char* text;
  };
  const Text texts[] = {
      {56, 23, " 128 "},      // the bar count
      {9, 32, "0Hz "},        // axis labels from 0 Hz
      {23, 32, "694Hz "},     // 1 x 694 Hz, bar mode 2's tick
      {21, 27, "   43 Hz "},  // the readout of the cursor's bin 2
      {21, 25, "LINE IN "},   // the short form of the input's name
      {57, 25, " 9 "},        // line volume 0x99
      {21, 29, "Expanded "}, {57, 27, " 33 "},       {75, 34, "dBW"},
      {4, 36, "ON "},        {5, 1, "Tarvek V1.22"},
  };
  for (const Text& t : texts) {
    const std::string want = t.text;
    EXPECT_EQ(tvk_test::text_in_trace(after, t.column, t.row, want.size()), want)
        << t.column << ", " << t.row;
    for (unsigned attr : tvk_test::attributes_in_trace(after, t.column, t.row, want.size()))
      EXPECT_EQ(attr & 0x0F, 10u) << t.column << ", " << t.row;
  }
  // The cursor's line for bin 2, at bar 2's third pixel, is all plane 2 holds
  // on the rebuilt screen (no marker band).
  machine::Machine& m = run.machine();
  ASSERT_TRUE(m.vga().graphics());
  const int line_x = 64 + (2 << 2) + 2;
  for (int offset = 0; offset < plane_size; ++offset) {
    const int row = offset / 80;
    const bool on_line = offset % 80 == line_x / 8 && row >= 257 && row <= 479;
    ASSERT_EQ(m.vga().plane(2, uint16_t(offset)), on_line ? 0x80 >> (line_x & 7) : 0) << offset;
  }
}

// The settings as they stand are shown again: Shrinked with its scale and the
// peak readout off, in bar mode 0.
TEST(HelpScreen, ShrinkedSettingsAreShownAgain) {
  RunSpec spec;
  spec.files["hlp_eng.dat"] = help_page(help_image_bytes);
  spec.keys = {{3, key_up}, {4, key_h}};
  uint64_t esc_at = 0;
  spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
    if (!m.vga().graphics() && esc_at == 0) {
      m.keyboard().push(key_esc);
      esc_at = passed;
    }
  };
  spec.boundary_limit = 20;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  ASSERT_NE(esc_at, 0u);
  const std::vector<std::string> after = lines_from(run.text_lines(), esc_at);
  EXPECT_EQ(tvk_test::text_in_trace(after, 56, 23, 5), " 512 ");
  EXPECT_EQ(tvk_test::text_in_trace(after, 21, 29, 9), "Shrinked ");
  EXPECT_EQ(tvk_test::text_in_trace(after, 57, 27, 4), " 41 ");
  EXPECT_EQ(tvk_test::text_in_trace(after, 75, 34, 3), "dBV");
  EXPECT_EQ(tvk_test::text_in_trace(after, 4, 36, 3), "OFF");
}

// A page shorter than 8000 bytes shows its cells, then blank black cells
// (character 0, attribute 0) to the end.
TEST(HelpScreen, ShortPageEndsInBlankCells) {
  const std::string page = help_page(300);
  RunSpec spec;
  spec.files["hlp_eng.dat"] = page;
  spec.keys = {{3, key_h}};
  std::string shown;
  spec.on_boundary = [&](machine::Machine& m, uint64_t) {
    if (m.vga().graphics() || !shown.empty()) return;
    for (uint16_t i = 0; i < help_image_bytes; ++i) shown.push_back(char(m.vga().text_read(i)));
    m.keyboard().push(key_esc);
  };
  spec.boundary_limit = 12;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
  ASSERT_EQ(shown.size(), help_image_bytes);
  EXPECT_EQ(first_difference(shown, page + std::string(help_image_bytes - page.size(), '\0')),
            size_t(help_image_bytes));
}

// Esc: the card is stopped (reset pulse, halt, leave auto-init, halt, with
// their pauses) before the interrupt controller masks the card's line again
// and the vector gets its old handler back; the banner stands at the top of
// an 80 x 25 text screen in light green, the text colour is light grey
// afterwards, and the status is 0.
// Each language has its page: a record of the other language never falls
// back on it, and H then does nothing (the screen stays the analyser's).
TEST(HelpScreen, OnlyThePageOfTheRecordsLanguageIsShown) {
  struct Case {
    const char* what;
    uint16_t italian;
    const char* file;
    bool shown;
  };
  const Case cases[] = {
      {"Italian, only the English page", 1, "hlp_eng.dat", false},
      {"English, only the Italian page", 0, "hlp_ita.dat", false},
      {"Italian, its own page", 1, "hlp_ita.dat", true},
      {"English, its own page", 0, "hlp_eng.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvk_test::ConfigFields fields;
    fields.language_italian = c.italian;
    RunSpec spec;
    spec.config = tvk_test::config_bytes(fields);
    spec.files[c.file] = help_page(help_image_bytes);
    spec.keys = {{3, key_f3}, {4, key_right}, {5, key_h}};
    spec.boundary_limit = 10;
    int text_mode_boundaries = 0;
    spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
      if (passed > 5 && !m.vga().graphics()) ++text_mode_boundaries;
    };
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), tvk_test::reached_boundary_limit) << run.err();
    EXPECT_EQ(help_missing, c.shown ? 0 : 1);
    if (c.shown) {
      EXPECT_GT(text_mode_boundaries, 0);
      continue;
    }
    EXPECT_EQ(text_mode_boundaries, 0);
    EXPECT_EQ(pan_offset, 1);  // the page's way back would have reset it
    EXPECT_EQ(lines_from(run.text_lines(), 6), std::vector<std::string>{}) << "drawn after H";
  }
}

TEST(ProgramExit, StopsTheCardThenRestoresTheHookAndShowsTheBanner) {
  RunSpec spec;
  // Each access with the state of the machine at that moment: whether the
  // capture memory is still held, the video mode and the banner's last line.
  struct Timed {
    std::string access;
    uint64_t us;
    unsigned blocks;
    bool graphics;
    std::string row_3;
  };
  std::vector<Timed> timed;
  spec.keys = {{4, key_esc}};
  spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
    if (passed != 4) return;
    m.bus().set_tracer([&timed, &m](bool out, uint16_t port, uint8_t value) {
      std::string row_3;
      if (!m.vga().graphics()) {
        for (int column = 0; column < 80; ++column)
          row_3.push_back(char(m.vga().text_read(uint16_t(2 * (80 * 3 + column)))));
      }
      timed.push_back({tvk_test::port_access_text(tvk_test::PortAccess{0, out, port, value}),
                       m.clock().now_us(), m.memory().blocks_in_use(), m.vga().graphics(), row_3});
    });
  };
  spec.boundary_limit = 10;
  ProgramRun run(spec);
  ASSERT_EQ(run.status(), 0) << run.err();
  machine::Machine& m = run.machine();
  const uint64_t end_us = m.clock().now_us();

  // The writes to the card and to the master controller's mask (the card's
  // interrupt handler, still running during the stop, writes its EOIs).
  std::vector<Timed> writes;
  for (const Timed& t : timed)
    if (t.access.rfind("out 022", 0) == 0 || t.access.rfind("out 0021", 0) == 0)
      writes.push_back(t);
  const std::vector<std::string> want = {"out 0226 01", "out 0226 00", "out 022c d0", "out 022c da",
                                         "out 022c d0"};
  ASSERT_GE(writes.size(), want.size() + 1);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(writes[i].access, want[i]) << i;
  // Then the mask with the card's line (IRQ 5) set, after the stop's pauses.
  const Timed& mask = writes[want.size()];
  ASSERT_EQ(mask.access.substr(0, 8), "out 0021");
  EXPECT_NE(std::stoul(mask.access.substr(9), nullptr, 16) & 0x20, 0u);
  EXPECT_EQ(mask.us - writes[0].us, 60000u);
  EXPECT_EQ(end_us - mask.us, 10000u);
  EXPECT_EQ(writes.size(), want.size() + 1);  // nothing else is written
  // The capture memory is held until the card has stopped writing into it;
  // the card's vector is given back only once the text screen shows the whole
  // banner.
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(writes[i].blocks, 1u) << "memory freed before " << writes[i].access;
    EXPECT_TRUE(writes[i].graphics) << writes[i].access;
  }
  EXPECT_EQ(mask.blocks, 0u);
  EXPECT_FALSE(mask.graphics) << "the vector is restored on the graphics screen";
  EXPECT_NE(mask.row_3.find("https://downloads.tarvek.example.org/"), std::string::npos)
      << "the vector is restored before the banner is written";
  EXPECT_FALSE(m.card().sampling());
  EXPECT_EQ(m.vector(0x0D), saved_irq_vector);
  EXPECT_NE(m.vector(0x0D), &irq_handler);

  EXPECT_FALSE(m.vga().graphics());
  EXPECT_EQ(m.vga().text_rows(), 25);
  // The text screen's rows, read from the colour text memory.
  std::vector<std::string> screen;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column)
      text.push_back(char(m.vga().text_read(uint16_t(2 * (80 * row + column)))));
    screen.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(screen[0], title_line);
  EXPECT_EQ(screen[0].substr(0, 12), "Tarvek V1.22");
  EXPECT_NE(screen[1].find("tarvek@example.org"), std::string::npos) << screen[1];
  EXPECT_NE(screen[2].find("https://tarvek.example.org/"), std::string::npos) << screen[2];
  EXPECT_NE(screen[3].find("https://downloads.tarvek.example.org/"), std::string::npos)
      << screen[3];
  for (size_t row = 4; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
  // Light green on the screen: the attributes the BIOS drew the banner with.
  const std::vector<std::string> lines = run.text_lines();
  for (int row = 1; row <= 4; ++row)
    for (unsigned attr : tvk_test::attributes_in_trace(lines, 1, row, 12))
      EXPECT_EQ(attr & 0x0F, 10u) << row;
  EXPECT_EQ(m.console().attribute() & 0x0F, 7);
}

}  // namespace
