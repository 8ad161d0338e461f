/*
 * Tests how a scripted run types keys, saves screens and ends, first with a ScriptRunner hooked to
 * a bare Machine, then through host::run with full options. A test program calls pc::kbhit once a
 * frame. That call reaches the machine's boundary hook, which passes control to
 * ScriptRunner::boundary before kbhit answers, so a key typed at boundary N is read in frame N.
 * The hook must therefore be set before the run starts, and the runner it refers to must outlive
 * that run. Between the two groups, smaller tests cover writing PNG files and printing a text
 * screen.
 */
#include "host/runner.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/png.h"
#include "host/stop_signals.h"
#include "pc/pc.h"
#include "support/file_size_limit.h"
#include "support/png_reader.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using host::ScriptRunner;

// The value INT 16h returns in AX for the Esc key: scan code 01 in the high byte, ASCII 1B in the
// low byte.
constexpr uint16_t esc = 0x011B;

// The defaulted comparison needs both members to agree, so the right key in the wrong frame fails
// a test.
struct Read {
  uint64_t frame;  // the program's key-available test that found the key
  uint16_t key;
  bool operator==(const Read&) const = default;
};

// Lets a failed EXPECT_EQ print readable values. The stream goes back to decimal at the end, or
// the frame numbers of later elements would come out in hex.
std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << r.frame << ", " << std::hex << r.key << std::dec << "}";
}

// A script that does not parse throws, so a typing mistake in a test shows the parser's reason
// instead of running with the wrong words.
std::vector<host::ScriptWord> script(const std::string& text) {
  host::KeyScript s = host::parse_key_script(text);
  if (!s.ok()) throw std::invalid_argument(s.error);
  return s.words;
}

// A file that cannot be opened gives an empty vector, not an error. Tests that index into the
// result assert its size first.
std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using test_support::Png;
using test_support::read_png;
using test_support::TempDir;

// A program of the analyser's shape: one key-available test a frame, the key
// read through INT 16h when one waits; Esc ends it unless it is stubborn.
struct FakeProgram {
  // Filled during the run and compared afterwards, which is why the tests pass the program to the
  // machine by reference: a copy would keep its reads to itself.
  std::vector<Read> reads;
  bool stubborn = false;
  // Graphics mode, with the frame number in the first byte of every plane,
  // so that a saved screen shows the frame it was taken at.
  bool draw_frames = false;

  // The loop calls kbhit exactly once per pass, so the local frame counter equals the number of
  // boundaries completed before that call. A second kbhit in the loop would shift the frame
  // numbers the tests expect.
  void operator()() {
    if (draw_frames) {
      pc::Regs mode;
      mode.ax = 0x0012;
      pc::int86(0x10, mode);
    }
    // A runner that never ends the run shows as status 99, not as a hang.
    for (uint64_t frame = 0; frame < 100000; ++frame) {
      // Drawn before kbhit, so a screen saved at boundary N already holds N. The byte wraps after
      // frame 255; the tests that draw stop long before that.
      if (draw_frames) pc::video_write(0, uint8_t(frame));
      if (pc::kbhit()) {
        pc::Regs r;
        pc::int86(0x16, r);
        reads.push_back({frame, r.ax});
        if (r.ax == esc && !stubborn) pc::exit(0);
      }
    }
    pc::exit(99);
  }
};

class ScriptedRun : public testing::Test {
 protected:
  // The hook keeps a reference to the runner, so the runner must live until the machine has
  // finished. The return value is the exit status of the program, or the one the runner ended it
  // with.
  int run(ScriptRunner& runner, FakeProgram& program) {
    m.capture_output(&out, &err);
    m.set_boundary_hook([&runner](machine::Machine& mm) { runner.boundary(mm); });
    return m.run([&program] { program(); });
  }

  machine::Machine m;
  std::string out, err;
};

// One script with its optional frame limit, and the reads it must cause in order. Without a value
// in frames, the script itself has to end the program.
struct TimingCase {
  std::string keys;
  std::optional<uint64_t> frames;
  std::vector<Read> reads;
};

// In the first case F1 is typed at boundary 0, @3 lets 1, 2 and 3 pass, z comes at 4 and Esc at 5.
// In the last, x takes boundary 0 and @4 takes 1 to 4; the limit of 2 has passed by then, so the
// closing Esc comes at 5, as soon as the script is done.
TEST_F(ScriptedRun, KeysWaitsAndTheClosingEscComeAtTheirBoundaries) {
  const TimingCase cases[] = {
      // Each key is typed at a boundary of its own; @N lets N pass.
      {"F1 @3 z Esc", std::nullopt, {{0, 0x3B00}, {4, 0x2C7A}, {5, esc}}},
      {"@1 x Esc", std::nullopt, {{1, 0x2D78}, {2, esc}}},
      // F11 is not reported, but its boundary passes.
      {"F11 Esc", std::nullopt, {{1, esc}}},
      // Esc comes once --frames boundaries have passed...
      {"", 5, {{5, esc}}},
      {"", 0, {{0, esc}}},
      {"x", 3, {{0, 0x2D78}, {3, esc}}},
      // ... and not before the script is done.
      {"@10", 3, {{10, esc}}},
      {"x @4", 2, {{0, 0x2D78}, {5, esc}}},
  };
  for (const TimingCase& c : cases) {
    // A new machine per case starts the boundary count at 0 again and leaves no keys waiting from
    // the case before.
    machine::Machine fresh;
    fresh.capture_output(&out, &err);
    FakeProgram program;
    ScriptRunner runner({script(c.keys), c.frames, "", ""});
    fresh.set_boundary_hook([&runner](machine::Machine& mm) { runner.boundary(mm); });
    EXPECT_EQ(fresh.run([&program] { program(); }), 0) << c.keys;
    EXPECT_EQ(program.reads, c.reads) << "keys '" << c.keys << "'";
    EXPECT_TRUE(runner.script_done());
  }
}

TEST_F(ScriptedRun, WithoutFramesTheRunHasNoScriptedEnd) {
  FakeProgram program;
  ScriptRunner runner({script("a"), std::nullopt, "", ""});
  m.set_boundary_hook([&runner](machine::Machine& mm) {
    runner.boundary(mm);
    // Throwing ProgramExit from the hook ends the run with that status. Boundary 500 comes well
    // before the 100000 frames after which the program would give 99, so 9 shows that nothing else
    // ended the run.
    if (mm.boundaries() == 500) throw machine::ProgramExit{9};
  });
  EXPECT_EQ(m.run([&program] { program(); }), 9);
  EXPECT_EQ(program.reads, (std::vector<Read>{{0, 0x1E61}}));
  EXPECT_EQ(runner.esc_typed(), 0);
}

// With a limit of 2, Esc is typed at boundaries 2 to 11, ten times, and the program reads each one
// and carries on. At boundary 12 the runner gives up; boundaries 0 to 11 are complete, hence the
// count of 12.
TEST_F(ScriptedRun, AProgramThatIgnoresEscEndsWith70AfterTenTries) {
  FakeProgram program;
  program.stubborn = true;
  ScriptRunner runner({{}, 2, "", ""});
  EXPECT_EQ(run(runner, program), 70);
  std::vector<Read> expected;
  for (uint64_t frame = 2; frame < 12; ++frame) expected.push_back({frame, esc});
  EXPECT_EQ(program.reads, expected);
  EXPECT_EQ(runner.esc_typed(), 10);
  EXPECT_EQ(m.boundaries(), 12u);  // the boundary that gave up did not complete
  EXPECT_EQ(err, "tarvek: the program did not end after 10 Esc keys; giving up\n");
}

// The limit is 0, but the script goes first: a, b and c take boundaries 0 to 2 and the ten Esc
// keys follow. Nothing reads them, so 3 + 10 = 13 keys are still waiting at the end.
TEST_F(ScriptedRun, AProgramThatNeverReadsKeysAlsoEndsWith70) {
  ScriptRunner runner({script("a b c"), 0, "", ""});
  m.capture_output(&out, &err);
  m.set_boundary_hook([&runner](machine::Machine& mm) { runner.boundary(mm); });
  EXPECT_EQ(m.run([] {
    for (;;) pc::kbhit();
  }),
            70);
  EXPECT_EQ(runner.esc_typed(), 10);
  EXPECT_EQ(m.keyboard().count(), 13u);
}

// Screen words use up no boundary of their own. @2 lets 0 and 1 pass, so the first dump and the
// shot both fall at boundary 2; @3 lets 2, 3 and 4 pass, so the second dump and Esc share boundary
// 5.
TEST_F(ScriptedRun, ScreenWordsSaveTheScreenAsItIsAtTheirBoundary) {
  TempDir dir;
  FakeProgram program;
  program.draw_frames = true;
  ScriptRunner runner(
      {script("@2 dump:" + (dir / "a.bin").string() + " shot:" + (dir / "a.png").string() +
              " @3 dump:" + (dir / "b.bin").string() + " Esc"),
       std::nullopt, "", ""});
  EXPECT_EQ(run(runner, program), 0);
  EXPECT_EQ(program.reads, (std::vector<Read>{{5, esc}}));

  auto a = file_bytes(dir / "a.bin"), b = file_bytes(dir / "b.bin");
  ASSERT_EQ(a.size(), machine::Vga::dump_bytes);
  ASSERT_EQ(b.size(), machine::Vga::dump_bytes);
  for (int plane = 0; plane < 4; ++plane) {
    // The dump holds the four planes one after another, each 80 bytes by 480 lines = 38400 bytes,
    // so this index is the top left byte of a plane.
    EXPECT_EQ(a[plane * 38400], 2) << plane;
    EXPECT_EQ(b[plane * 38400], 5) << plane;
  }
  // Frame 2 is 0000 0010 in every plane: pixel 6 of the top row is colour 15.
  Png png;
  ASSERT_TRUE(read_png(dir / "a.png", png));
  EXPECT_EQ(png.width, 640 + 2 * 16);
  EXPECT_EQ(png.height, 480 + 2 * 16);
  // Takes screen coordinates and steps over the 16 pixels of border that the picture has on each
  // side.
  auto pixel = [&png](int x, int y) {
    const auto p = png.at(x + 16, y + 16);
    return std::vector<int>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(6, 0), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(pixel(5, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(7, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pixel(6, 1), (std::vector<int>{0, 0, 0}));
}

TEST_F(ScriptedRun, FinalScreenFilesAreWrittenWhenTheFramesHavePassed) {
  TempDir dir;
  FakeProgram program;
  program.draw_frames = true;
  // The limit of 4 lies beyond the script's wait of 2, so it decides the moment: the files are
  // written at boundary 4, ahead of the Esc typed there.
  ScriptRunner runner(
      {script("@2"), 4, (dir / "final.png").string(), (dir / "final.bin").string()});
  EXPECT_EQ(run(runner, program), 0);
  EXPECT_TRUE(runner.final_files_written());
  auto dump = file_bytes(dir / "final.bin");
  ASSERT_EQ(dump.size(), machine::Vga::dump_bytes);
  EXPECT_EQ(dump[0], 4);  // before the Esc of frame 4 was read
  Png png;
  ASSERT_TRUE(read_png(dir / "final.png", png));
  EXPECT_EQ(png.width, 672);
  EXPECT_EQ(png.height, 512);
  // The file is exactly the screen of that moment: the same dump as now,
  // since the program drew nothing after reading Esc.
  EXPECT_EQ(dump, m.vga().dump());
}

// The program leaves after one boundary, far short of the limit of 100, so boundary() has had no
// occasion to write the dump. finish() writes it from the machine, whose screen can still be read
// after the run.
TEST_F(ScriptedRun, FinishWritesTheFinalFilesOfARunThatEndedEarly) {
  TempDir dir;
  ScriptRunner runner({{}, 100, "", (dir / "early.bin").string()});
  m.set_boundary_hook([&runner](machine::Machine& mm) { runner.boundary(mm); });
  EXPECT_EQ(m.run([] {
    pc::kbhit();
    pc::exit(2);
  }),
            2);
  EXPECT_FALSE(fs::exists(dir / "early.bin"));
  runner.finish(m);
  EXPECT_EQ(file_bytes(dir / "early.bin"), m.vga().dump());
  // Once written, they are not written again.
  fs::remove(dir / "early.bin");
  runner.finish(m);
  EXPECT_FALSE(fs::exists(dir / "early.bin"));
}

// The folder "missing" is not created, so opening the file fails. The runner's exception passes
// out through Machine::run to the caller instead of becoming an exit status.
TEST_F(ScriptedRun, AScreenFileThatCannotBeWrittenStopsTheRunWithTheReason) {
  TempDir dir;
  for (const char* word : {"shot:", "dump:"}) {
    machine::Machine fresh;
    const std::string file = (dir / "missing" / "x").string();
    ScriptRunner runner({script(std::string(word) + file), std::nullopt, "", ""});
    fresh.set_boundary_hook([&runner](machine::Machine& mm) { runner.boundary(mm); });
    try {
      fresh.run([] {
        for (;;) pc::kbhit();
      });
      ADD_FAILURE() << word << " did not fail";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + file + ": No such file or directory")
          << word;
    }
  }
}

TEST(Png, AnEmptyImageIsRefused) {
  EXPECT_THROW(host::write_png("/tmp/never-written.png", machine::VgaPicture::Image{}),
               std::runtime_error);
  // A 2 by 2 image needs 2 * 2 * 3 = 12 bytes of RGB; this one is a byte short.
  machine::VgaPicture::Image short_image{2, 2, std::vector<uint8_t>(11)};
  EXPECT_THROW(host::write_png("/tmp/never-written.png", short_image), std::runtime_error);
  EXPECT_FALSE(fs::exists("/tmp/never-written.png"));
}

TEST(Png, PixelsRoundTripExactly) {
  TempDir dir;
  machine::VgaPicture::Image image{3, 2, {}};
  // 3 * 2 pixels of 3 bytes make 18 values, from 1 to 239. They fit a byte and all differ, so
  // swapped channels, pixels or rows would show.
  for (int i = 0; i < 18; ++i) image.rgb.push_back(uint8_t(i * 14 + 1));
  host::write_png((dir / "p.png").string(), image);
  Png png;
  ASSERT_TRUE(read_png(dir / "p.png", png));
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 2);
  EXPECT_EQ(png.rgb, image.rgb);
}

// Spaces at the end of a line are dropped and those at its start kept. Rows of nothing but spaces
// give no line at all, even between two rows with text, and bytes above 0x7F come out unchanged.
TEST(TextScreen, OnlyLinesThatHoldTextArePrintedAsBytes) {
  machine::Machine m;
  std::string out, err;
  m.capture_output(&out, &err);
  m.run([] {
    uint8_t cells[80 * 2 * 4] = {};
    const char* rows[] = {"Tarvek", "", "  two \xB0\xDB", ""};
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 80; ++col) {
        const char* text = rows[row];
        // A cell is two bytes, the character and then its attribute. Columns past the end of the
        // text are filled with spaces, as on a real text screen.
        cells[(row * 80 + col) * 2] = col < int(std::strlen(text)) ? uint8_t(text[col]) : ' ';
        cells[(row * 80 + col) * 2 + 1] = 0x07;
      }
    }
    pc::text_memory_write(cells, sizeof cells);
  });
  host::print_text_screen(m);
  EXPECT_EQ(out, "Tarvek\n  two \xB0\xDB\n");

  // A graphics screen has no text lines.
  out.clear();
  m.run([] {
    pc::Regs mode;
    mode.ax = 0x0012;
    pc::int86(0x10, mode);
  });
  host::print_text_screen(m);
  EXPECT_EQ(out, "");
}

// Whole runs through host::run, as main does them.
class HostRun : public testing::Test {
 protected:
  // Headless and with silent audio inputs, so the runs need neither a window nor sound hardware.
  // The members are built before this body runs, so the temporary folder already exists here.
  HostRun() {
    options.headless = true;
    options.line = options.cd = options.mic = "silence";
    options.directory = dir.path().string();
  }
  TempDir dir;
  host::Options options;
};

// The program's own status must come through unchanged, although host::run also has statuses of
// its own, such as those the tests below expect for refused options.
TEST_F(HostRun, TheProgramsExitStatusIsTheProcesss) {
  for (int status : {0, 1, 2, 4}) {
    EXPECT_EQ(host::run(options, [status] { pc::exit(status); }), status);
  }
  // Returning from the entry point is a normal end.
  EXPECT_EQ(host::run(options, [] {}), 0);
}

TEST_F(HostRun, MachineSettingsReachTheMachine) {
  options.card = {0x240, 7, 3, 5};
  options.memory_kb = 256;
  options.frame_us = 1500;
  machine::MachineConfig c = host::machine_config(options);
  EXPECT_EQ(c.card.base_port, 0x240);
  EXPECT_EQ(c.card.irq, 7);
  EXPECT_EQ(c.card.dma_channel, 3);
  EXPECT_EQ(c.card.dsp_ready_reads, 5);
  EXPECT_EQ(c.conventional_kb, 256u);
  EXPECT_EQ(c.frame_us, 1500u);
  EXPECT_EQ(c.clock, machine::Clock::Mode::virtual_time);
  EXPECT_EQ(c.directory, dir.path());

  // Inside a run: virtual time moves by --frame-ms at each boundary.
  uint64_t before = 0, after = 0;
  EXPECT_EQ(host::run(options,
                      [&] {
                        before = machine::Machine::current()->clock().now_us();
                        pc::kbhit();
                        pc::kbhit();
                        after = machine::Machine::current()->clock().now_us();
                      }),
            0);
  // Two boundaries of 1500 microseconds each. The clock is virtual, so the difference is exact
  // however fast the host runs.
  EXPECT_EQ(after - before, 3000u);
}

// A port line gives the boundaries passed, the direction, the port and the value, the last two in
// hex. The read comes after one kbhit, so its line starts with 1, and a port nobody answers reads
// ff. A text line gives the frame, column, row, attribute and character: DX holds row 22 and
// column 20 counted from 0, which the trace counts from 1 as "21 23".
TEST_F(HostRun, TracesGetALinePerPortAccessAndPerBiosCharacter) {
  options.trace_ports = (dir / "ports.txt").string();
  options.trace_text = (dir / "text.txt").string();
  int status = host::run(options, [] {
    pc::outp(0x226, 1);
    pc::kbhit();
    pc::inp(0x300);  // nobody's port
    pc::Regs r;
    r.ax = 0x0012;
    pc::int86(0x10, r);
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = 22 << 8 | 20;
    pc::int86(0x10, r);
    r.ax = 0x0900 | '2';
    r.bx = 0x0A;
    r.cx = 1;
    pc::int86(0x10, r);
    pc::exit(3);
  });
  EXPECT_EQ(status, 3);
  auto ports = file_bytes(dir / "ports.txt");
  const std::string port_text(ports.begin(), ports.end());
  EXPECT_TRUE(port_text.starts_with("0 out 0226 01\n1 in 0300 ff\n")) << port_text;
  auto text = file_bytes(dir / "text.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "1 21 23 0a 32\n");
}

// What the machine does not model is named once on standard error in a
// verbose run, and not at all in another.
TEST_F(HostRun, AVerboseRunNamesWhatTheMachineDoesNotModel) {
  const auto program = [] {
    // Sent in two separate frames, so a message that was repeated would show.
    for (int i = 0; i < 2; ++i) {
      pc::outp(0x22C, 0x42);  // a command the DSP does not know
      pc::kbhit();
    }
  };
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    options.verbose = verbose;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::run(options, program), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              verbose ? "tarvek: not modelled: DSP command 0x42 (ignored)\n" : "");
  }
}

// Each case spoils one option and expects a status and an exact message: 66 where something to be
// read is unusable, 73 where an output could not be written. The flag set by the program shows
// that it was not entered.
TEST_F(HostRun, WhatCannotBeUsedIsRefusedBeforeTheFirstFrame) {
  std::ofstream(dir / "file").close();
  struct Case {
    const char* what;
    std::function<void(host::Options&)> set;
    int status;
    std::string message;
  };
  const std::string nowhere = (dir / "nowhere").string();
  const Case cases[] = {
      {"a missing folder", [&](host::Options& o) { o.directory = nowhere; }, 66,
       "tarvek: --dir " + nowhere + ": no such directory\n"},
      {"a file as the folder", [&](host::Options& o) { o.directory = (dir / "file").string(); }, 66,
       "tarvek: --dir " + (dir / "file").string() + ": not a directory\n"},
      {"a folder name too long", [&](host::Options& o) { o.directory = std::string(5000, 'd'); },
       66, "tarvek: --dir " + std::string(5000, 'd') + ": File name too long\n"},
      {"a trace in a missing folder",
       [&](host::Options& o) { o.trace_ports = nowhere + "/ports.txt"; }, 73,
       "tarvek: --trace-ports: cannot write " + nowhere + "/ports.txt: no such directory " +
           nowhere + "\n"},
      {"a screenshot in a missing folder",
       [&](host::Options& o) { o.screenshot = nowhere + "/s.png"; }, 73,
       "tarvek: --screenshot: cannot write " + nowhere + "/s.png: no such directory " + nowhere +
           "\n"},
      {"a dump of the script into a folder that is a file",
       [&](host::Options& o) {
         // The dump is due at boundary 1, yet its folder is checked before the run, so a bad path
         // in a script is reported at once.
         o.keys = host::parse_key_script("@1 dump:" + (dir / "file").string() + "/d.bin").words;
       },
       73,
       "tarvek: --keys: cannot write " + (dir / "file").string() +
           "/d.bin: " + (dir / "file").string() + " is not a directory\n"},
      {"a folder as the dump", [&](host::Options& o) { o.dump_screen = dir.path().string(); }, 73,
       "tarvek: --dump-screen: cannot write " + dir.path().string() + ": it is a directory\n"},
      {"a missing audio file",
       [&](host::Options& o) { o.line = "file:" + (dir / "missing.wav").string(); }, 66,
       "tarvek: cannot read audio file '" + (dir / "missing.wav").string() +
           "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // A copy, so that one case's bad option does not carry over into the next.
    host::Options o = options;
    c.set(o);
    bool ran = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::run(o, [&ran] { ran = true; }), c.status) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_FALSE(ran) << c.what;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(HostRun, AScreenFileThatFailsDuringTheRunEndsItWith74AndKeepsTheEarlierFile) {
  const fs::path shot = dir / "s.png";
  std::ofstream(shot) << "the earlier picture";
  // A limit of 0 makes the final screenshot due at the first boundary. The program ignores keys,
  // so if the failed write were passed over, the run would end with 70 after ten Esc keys, not
  // with 74.
  options.frames = 0;
  options.screenshot = shot.string();
  options.trace_text = (dir / "text.txt").string();
  testing::internal::CaptureStderr();
  int status;
  {
    // Writes beyond 500 bytes fail as on a full disk (the picture needs more,
    // the captured message less).
    test_support::FileSizeLimit limit(500);
    status = host::run(options, [] {
      for (;;) pc::kbhit();
    });
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 74);
  EXPECT_TRUE(err.starts_with("tarvek: cannot write " + shot.string() + ": File too large\n"))
      << err;
  auto kept = file_bytes(shot);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the earlier picture");
  // The trace, short enough, is whole; no temporary is left.
  EXPECT_TRUE(fs::exists(dir / "text.txt"));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvek-")) << entry.path();
}

// The frame limit is far out of reach, so only the signal can end this run. It is set after the
// 50th kbhit; the program goes on to one more outp, and the next kbhit ends the run before the
// counter moves. That makes 50 frames but 51 trace lines, numbered 0 to 50.
TEST_F(HostRun, AStopSignalEndsTheRunAtTheNextFrameWithItsFilesWritten) {
  options.frames = 1'000'000'000;
  options.screenshot = (dir / "end.png").string();
  options.trace_ports = (dir / "ports.txt").string();
  uint64_t frames = 0;
  const int status = host::run(options, [&frames] {
    for (;;) {
      pc::outp(0x226, 1);
      pc::kbhit();
      if (++frames == 50) host::set_stop_signal(SIGTERM);
    }
  });
  // The stop signal is kept outside the run, so it has to be cleared here or later runs in the
  // same process would stop too.
  host::set_stop_signal(0);
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(frames, 50u) << "the frame after the signal is not run";
  Png png;
  EXPECT_TRUE(read_png(dir / "end.png", png));
  // A line for every frame run, the last one whole.
  auto ports = file_bytes(dir / "ports.txt");
  const std::string text(ports.begin(), ports.end());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 51) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\n50 out 0226 01\n")) << text.substr(text.size() - 40);
}

// Neither keys nor a frame limit is set here, so the Esc read in frame 100 comes from the default
// for headless runs.
TEST_F(HostRun, AHeadlessRunEndsByEscAfterAHundredFramesByDefault) {
  FakeProgram program;
  EXPECT_EQ(host::run(options, [&program] { program(); }), 0);
  EXPECT_EQ(program.reads, (std::vector<Read>{{100, esc}}));
}

}  // namespace
