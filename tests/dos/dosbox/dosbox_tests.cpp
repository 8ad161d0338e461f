// The DOS build of the analyser in DOSBox, a PC emulator that nobody here
// wrote, held against the same program on Tarvek's emulated PC: the same key
// script typed into both, the two screens compared at every step.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/dosbox/dosbox_session.h"
#include "dos/dosbox/screens.h"
#include "e2e/e2e_util.h"
#include "host/png.h"
#include "machine/keyboard.h"
#include "machine/vga.h"
#include "support/png_reader.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::Png;
using test_support::slurp;

using dosbox::dosbox_expand;

fs::path probe(const std::string& name) { return fs::path(DOS_PROBE_DIR) / name; }

// A test with a private X server; skipped, saying why, where DOSBox, Xvfb
// or xdotool are missing or the server does not start.
class DosBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"dosbox", "Xvfb", "xdotool"}) {
      if (dosbox::find_program(tool).empty())
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh dos)";
    }
    x_ = std::make_unique<dosbox::XServer>(dir_.path() / "xvfb.log");
    if (!x_->ready()) GTEST_SKIP() << "Xvfb did not start: " << slurp(dir_.path() / "xvfb.log");
  }

  // A failed test keeps DOSBox's folders (configuration, log and drive C of
  // each attempt) for a look afterwards.
  void TearDown() override {
    if (!HasFailure()) return;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
    const fs::path kept = fs::path(DOSBOX_DIFF_DIR) / name;
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::create_directories(kept, ec);
    for (const auto& entry : fs::directory_iterator(dir_.path(), ec))
      if (entry.path().filename().string().starts_with("dosbox"))
        fs::copy(entry.path(), kept / entry.path().filename(), fs::copy_options::recursive, ec);
    std::cerr << "DOSBox's folders kept in " << kept.string() << "\n";
  }

  // A DOSBox session with the files on its drive C, in a folder of its own.
  std::unique_ptr<dosbox::Session> start(const dosbox::Config& config,
                                         const std::vector<fs::path>& files) {
    const fs::path folder = dir_.path() / ("dosbox-" + std::to_string(++sessions_));
    auto session = std::make_unique<dosbox::Session>(*x_, folder, config);
    for (const fs::path& f : files)
      fs::copy_file(f, session->drive_c() / f.filename(), fs::copy_options::overwrite_existing);
    return session;
  }

  // Runs attempt in a session from make(), again in a new one when DOSBox
  // itself ends during it (attempt returns false then; DOSBox 0.74 ends when
  // a screenshot falls on the instant of a mode change: libpng refuses its
  // picture of width 0), three times at most. What an attempt that did not
  // finish found is dropped.
  template <class Make, class Attempt>
  void with_retries(Make make, Attempt attempt) {
    for (int i = 1; i <= 3; ++i) {
      std::unique_ptr<dosbox::Session> session = make();
      if (!session->find_window()) {
        ADD_FAILURE() << "no DOSBox window: " << slurp(session->folder() / "dosbox.log");
        return;
      }
      if (attempt(*session)) return;
      std::cerr << "DOSBox ended by itself (attempt " << i
                << "): " << slurp(session->folder() / "dosbox.log") << "\n";
    }
    ADD_FAILURE() << "DOSBox ended by itself three times";
  }

  test_support::TempDir dir_{"dosbox"};
  std::unique_ptr<dosbox::XServer> x_;
  int sessions_ = 0;
};

// What the comparisons rest on: DOSBox's screenshot colours are the DAC's
// six-bit values expanded one way for every value, and its video BIOS hands
// out an 8x8 font.
TEST_F(DosBoxTest, ScreenshotColoursAreTheDacExpandedAndTheBiosHasAn8x8Font) {
  dosbox::Config config;
  config.autoexec = {"FONTDUMP", "DACPROBE"};
  std::optional<Png> shot;
  std::string font;
  with_retries(
      [&] {
        return start(config, {probe("FONTDUMP.COM"), probe("DACPROBE.COM")});
      },
      [&](dosbox::Session& session) {
        for (int tries = 0; tries < 50; ++tries) {
          shot = session.screenshot();
          if (!shot) return false;
          if (shot->width == 320 && shot->height == 200 && shot->at(255, 100)[0] != 0) break;
        }
        if (!session.type({"space"}) || !session.process().wait_end(20)) return false;
        font = slurp(session.drive_c() / "FONT.BIN");
        return true;
      });
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 320);
  int wrong = 0;
  for (int i = 0; i < 256; ++i) {
    const uint8_t r = uint8_t(i & 63), g = uint8_t(63 - (i & 63)), b = uint8_t(i >> 2);
    const std::array<uint8_t, 3> want = {dosbox_expand(r), dosbox_expand(g), dosbox_expand(b)};
    if (shot->at(i, 0) != want || shot->at(i, 199) != want) {
      if (++wrong < 8)
        ADD_FAILURE() << "DAC entry " << i << " (" << int(r) << "," << int(g) << "," << int(b)
                      << ") shows as " << int(shot->at(i, 0)[0]) << "," << int(shot->at(i, 0)[1])
                      << "," << int(shot->at(i, 0)[2]);
    }
  }
  EXPECT_EQ(wrong, 0);

  ASSERT_EQ(font.size(), 2048u);
  // 'A' has pixels, the blank has none, and no two printable glyphs agree.
  EXPECT_NE(font.substr(8 * 'A', 8), std::string(8, '\0'));
  EXPECT_EQ(font.substr(8 * ' ', 8), std::string(8, '\0'));
  for (int c = 33; c < 127; ++c)
    for (int d = c + 1; d < 127; ++d)
      EXPECT_NE(font.substr(8 * size_t(c), 8), font.substr(8 * size_t(d), 8)) << c << " " << d;
}

// Every key the scripts type, and the analyser's other keys, give the same
// INT 16h function 0 word on both PCs' keyboard BIOS.
TEST_F(DosBoxTest, KeysGiveTheSameKeyWordsAsTarveksKeyboardBios) {
  const std::vector<std::string> words = {
      "F1",   "F2",   "F3",    "F4",   "F5",    "F6",    "F7",  "F8",    "Up",
      "Down", "Left", "Right", "PgUp", "PgDn",  "Home",  "End", "Alt+Z", "Alt+X",
      "KP+",  "KP-",  "e",     "r",    "t",     "p",     "f",   "h",     "l",
      "c",    "m",    "z",     "x",    "Enter", "Space", "Tab", "1",     "Esc"};
  dosbox::Config config;
  config.autoexec = {"KEYLOG"};
  std::string got;
  with_retries([&] { return start(config, {probe("KEYLOG.COM")}); },
               [&](dosbox::Session& session) {
                 // DOSBox reads its window's keys once its picture comes.
                 if (!session.screenshot()) return false;
                 std::vector<std::string> keys;
                 for (const std::string& w : words) keys.push_back(dosbox::xdotool_key(w));
                 if (!session.type(keys) || !session.process().wait_end(20)) return false;
                 got = slurp(session.drive_c() / "KEYS.BIN");
                 return true;
               });
  ASSERT_EQ(got.size(), 2 * words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const uint16_t theirs = uint16_t(uint8_t(got[2 * i]) | uint8_t(got[2 * i + 1]) << 8);
    EXPECT_EQ(machine::key_word_from_script(words[i]), std::optional<uint16_t>(theirs))
        << words[i] << ": DOSBox gives " << std::hex << theirs;
  }
}

// ---- The analyser on both PCs ------------------------------------------------------

// The DOS build's folder: TARVEK_DOS_DIR in the environment, else the
// build's; the program, its help pages and CONFIG.TVK are in TARVEK/.
fs::path dos_folder() {
  const char* dir = std::getenv("TARVEK_DOS_DIR");
  return fs::path(dir && *dir ? dir : TARVEK_DOS_DIR) / "TARVEK";
}

// The data files of the program's folder.
constexpr const char* data_files[] = {"CONFIG.TVK", "HLP_ENG.DAT", "HLP_ITA.DAT"};

fs::path dos_program() {
  for (const char* name : {"TARVEK.EXE", "TARVEK.COM"})
    if (fs::exists(dos_folder() / name)) return dos_folder() / name;
  return {};
}

// A step of a key script: the keys (words of tarvek's --keys) typed
// together, then the screen of both PCs compared; text_page: the help page.
struct Step {
  std::string name;
  std::vector<std::string> keys;
  bool text_page = false;
};

// Bar widths, cursor, pan, colours, amplitude and decay, trace, peak readout,
// inputs and volume, the help page and back.
const std::vector<Step> analyser_steps = {
    {"start", {}},
    {"F2", {"F2"}},
    {"F3", {"F3"}},
    {"F4", {"F4"}},
    {"x", {"x"}},
    {"Alt+X", {"Alt+X"}},
    {"z", {"z"}},
    {"Alt+Z", {"Alt+X", "Alt+X", "Alt+Z"}},
    {"Right", {"Right", "Right"}},
    {"Left", {"Left"}},
    {"r", {"r"}},
    {"F1 x", {"F1", "x"}},
    {"F5", {"F5"}},
    {"F6", {"F6", "F6"}},
    {"F7", {"F7"}},
    {"F8", {"F8", "F8"}},
    {"e", {"e"}},
    {"Up", {"Up"}},
    {"Down", {"Down", "Down"}},
    {"PgUp", {"PgUp"}},
    {"PgDn", {"PgDn", "PgDn"}},
    {"t", {"t"}},
    {"p", {"p"}},
    {"c", {"c"}},
    {"m", {"m"}},
    {"KP+", {"KP+", "KP+"}},
    {"KP-", {"KP-"}},
    {"l", {"l"}},
    {"h", {"h"}, true},
    {"Esc from help", {"Esc"}},
};

// Boundaries a step's keys take on Tarvek before its screen is saved: one a
// key, then a few frames for the screen to settle.
constexpr int settle_frames = 3;

// What Tarvek's emulated PC shows at each step, from one headless run.
struct TarvekRun {
  e2e::Result result;
  std::vector<std::string> dumps;                // --dump-screen bytes at each step
  std::vector<Png> shots;                        // and the screenshot
  std::vector<std::vector<dosbox::Cell>> cells;  // the cells drawn so far
};

TarvekRun run_tarvek(const fs::path& folder, const std::vector<Step>& steps,
                     const std::string& help_file) {
  std::string script = "@" + std::to_string(settle_frames + 2);
  std::vector<uint64_t> boundary;
  uint64_t at = settle_frames + 2;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      for (const std::string& k : steps[i].keys) script += " " + k;
      script += " @" + std::to_string(settle_frames);
      at += steps[i].keys.size() + settle_frames;
    }
    boundary.push_back(at);
    script += " dump:step" + std::to_string(i) + ".bin shot:step" + std::to_string(i) + ".png";
  }
  TarvekRun run;
  run.result = e2e::tarvek(folder, {"--dir", folder.string(), "--line", "silence", "--keys", script,
                                    "--frames", "1", "--trace-text", "text.txt"});
  const auto traced = e2e::read_text_trace(folder / "text.txt");
  std::vector<dosbox::Cell> cells(80 * 60);
  size_t next = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0 && steps[i - 1].text_page) cells.assign(80 * 60, {});
    for (; next < traced.size() && traced[next].frame <= boundary[i]; ++next) {
      const auto& c = traced[next];
      if (c.column >= 1 && c.column <= 80 && c.row >= 1 && c.row <= 60)
        cells[size_t(c.row - 1) * 80 + size_t(c.column - 1)] = {uint8_t(c.ch), uint8_t(c.attr),
                                                                true};
    }
    if (steps[i].text_page) {
      const std::string page = slurp(folder / help_file);
      std::vector<dosbox::Cell> text(80 * 50);
      for (size_t k = 0; k < text.size() && 2 * k + 1 < page.size(); ++k)
        text[k] = {uint8_t(page[2 * k]), uint8_t(page[2 * k + 1]), true};
      run.cells.push_back(text);
    } else {
      run.cells.push_back(cells);
    }
    const std::string name = "step" + std::to_string(i);
    run.dumps.push_back(slurp(folder / (name + ".bin")));
    Png shot;
    test_support::read_png(folder / (name + ".png"), shot);
    run.shots.push_back(shot);
  }
  return run;
}

dosbox::Font tarvek_font() {
  dosbox::Font f{};
  for (int c = 0; c < 256; ++c)
    for (int line = 0; line < 8; ++line) f[size_t(c)][size_t(line)] = machine::font8x8[c][line];
  return f;
}

std::optional<dosbox::Font> read_font(const fs::path& path) {
  const std::string bytes = slurp(path);
  if (bytes.size() != 2048) return std::nullopt;
  dosbox::Font f{};
  for (size_t i = 0; i < 2048; ++i) f[i / 8][i % 8] = uint8_t(bytes[i]);
  return f;
}

// The batch file DOSBox runs: the font probe, the program, its exit status
// as one line per level reached (if errorlevel N is true for N and less),
// then the text screen.
std::string run_batch() {
  std::string bat = "@echo off\r\nFONTDUMP\r\ncls\r\nTARVEK\r\n";
  for (int n = 1; n <= 5; ++n)
    bat += "if errorlevel " + std::to_string(n) + " echo " + std::to_string(n) + " >>LEVEL.TXT\r\n";
  bat += "echo end >>LEVEL.TXT\r\nTEXTDUMP\r\n";
  return bat;
}

// The exit status RUN.BAT found, -1 when it did not get so far.
int batch_status(const fs::path& drive_c) {
  const std::string text = slurp(drive_c / "LEVEL.TXT");
  if (text.find("end") == std::string::npos) return -1;
  int level = 0;
  for (char c : text) level += c >= '1' && c <= '5';
  return level;
}

// The rows of a text screen dump (TEXTDUMP's SCREEN.BIN), trailing blanks
// removed, to the last that holds anything.
std::vector<std::string> dumped_rows(const std::string& screen, int rows = 25) {
  std::vector<std::string> out;
  if (screen.size() < 8000) return out;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      const char ch = screen[size_t(r * 80 + c) * 2];
      line.push_back(ch == 0 ? ' ' : ch);
    }
    out.push_back(e2e::trimmed("|" + line).substr(1));
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// What bytes written to the DOS console leave on a cleared 80-column screen:
// CR returns to the left edge, LF moves down a row, past the right edge the
// line wraps.
std::vector<std::string> console_rows(const std::string& bytes) {
  std::vector<std::string> rows(1, std::string(80, ' '));
  size_t row = 0, column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back(80, ' ');
      ++row;
    } else {
      if (column == 80) {
        column = 0;
        rows.emplace_back(80, ' ');
        ++row;
      }
      rows[row][column++] = c;
    }
  }
  for (std::string& r : rows) r = e2e::trimmed("|" + r).substr(1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The program's own bytes of a Tarvek run's output: the host's line (it
// begins "tarvek: " at the start of a line) left out.
std::string program_bytes(const std::string& out) {
  std::string kept;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    end = end == std::string::npos ? out.size() : end + 1;
    // A "\n\r" line end keeps its "\r" with the line before.
    if (end < out.size() && out[end] == '\r') ++end;
    if (out.compare(start, 8, "tarvek: ") != 0) kept += out.substr(start, end - start);
    start = end;
  }
  return kept;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

class AnalyserTest : public DosBoxTest {
 protected:
  void SetUp() override {
    DosBoxTest::SetUp();
    if (IsSkipped()) return;
    if (dos_program().empty())
      GTEST_SKIP() << "no DOS build in " << dos_folder()
                   << " (the build makes it where clang, ld, zip and mtools are installed: "
                      "scripts/install-deps.sh dos)";
  }

  // Tarvek's folder: the DOS build's CONFIG.TVK and help pages.
  fs::path tarvek_folder() {
    const fs::path folder = dir_.path() / "tarvek";
    if (!fs::exists(folder)) {
      fs::create_directories(folder);
      for (const char* name : data_files)
        if (fs::exists(dos_folder() / name))
          fs::copy_file(dos_folder() / name, folder / name, fs::copy_options::overwrite_existing);
    }
    return folder;
  }

  // A session whose drive C holds the DOS build's program, the probes and
  // RUN.BAT, and the data files Tarvek's folder holds, no others.
  std::unique_ptr<dosbox::Session> start_analyser(const dosbox::Config& config,
                                                  const fs::path& program = {}) {
    dosbox::Config with_batch = config;
    with_batch.autoexec = {"call RUN.BAT"};
    auto session = start(with_batch, {probe("FONTDUMP.COM"), probe("TEXTDUMP.COM")});
    const fs::path c = session->drive_c();
    fs::copy_file(program.empty() ? dos_program() : program, c / "TARVEK.EXE",
                  fs::copy_options::overwrite_existing);
    for (const char* name : data_files)
      if (fs::exists(tarvek_folder() / name))
        fs::copy_file(tarvek_folder() / name, c / name, fs::copy_options::overwrite_existing);
    test_support::write_file(c / "RUN.BAT", run_batch());
    return session;
  }

  // Types each step's keys into DOSBox and compares its screen with
  // Tarvek's, waiting for DOSBox (it runs in real time) until its screen
  // matches, or has stayed the same for a while. False when DOSBox ended
  // before the last step; what differs goes into failures.
  bool compare_steps(dosbox::Session& session, const std::vector<Step>& steps,
                     const TarvekRun& tarvek, std::vector<std::string>& failures) {
    const dosbox::Font ours = tarvek_font();
    std::optional<dosbox::Font> theirs;
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      std::vector<std::string> keys;
      for (const std::string& k : step.keys) keys.push_back(dosbox::xdotool_key(k));
      if (!session.type(keys)) return false;
      const auto typed = dosbox::Clock::now();
      auto changed = typed;
      std::optional<Png> last;
      dosbox::Differences d;
      std::optional<Png> shot;
      for (;;) {
        shot = session.screenshot();
        if (!shot) {
          if (session.process().ended()) return false;
          failures.push_back(std::string("no screenshot at step ") + step.name);
          return true;
        }
        if (!theirs) theirs = read_font(session.drive_c() / "FONT.BIN");
        if (!theirs) {
          failures.push_back("no FONT.BIN from FONTDUMP");
          return true;
        }
        d = compare(step, tarvek, i, *shot, ours, *theirs);
        if (d.none()) break;
        const auto now = dosbox::Clock::now();
        if (!last || last->rgb != shot->rgb || last->width != shot->width) changed = now;
        last = shot;
        if (now - typed > std::chrono::seconds(wait_limit_s) ||
            (now - changed > std::chrono::seconds(5) && now - typed > std::chrono::seconds(8)))
          break;
      }
      if (!d.none()) {
        failures.push_back("step " + std::to_string(i) + " (" + step.name + "): " + d.text());
        keep_pictures(step, tarvek, i, *shot);
      }
    }
    return true;
  }

  // The steps in DOSBox, then Esc: the exit status RUN.BAT saw and the text
  // screen after the exit.
  struct Ending {
    int status = -1;
    std::vector<std::string> screen;  // its rows
    std::string memory;               // SCREEN.BIN: text memory and the BIOS's mode and cursor
  };
  Ending run_steps(const dosbox::Config& config, const std::vector<Step>& steps,
                   const TarvekRun& tarvek) {
    Ending ending;
    std::vector<std::string> failures;
    with_retries([&] { return start_analyser(config); },
                 [&](dosbox::Session& session) {
                   failures.clear();
                   if (!compare_steps(session, steps, tarvek, failures)) return false;
                   if (!session.type({"Escape"})) return false;
                   if (!session.process().wait_end(30)) {
                     failures.push_back("DOSBox did not end after Esc");
                     return true;
                   }
                   ending.status = batch_status(session.drive_c());
                   ending.memory = slurp(session.drive_c() / "SCREEN.BIN");
                   ending.screen = dumped_rows(ending.memory);
                   return true;
                 });
    for (const std::string& f : failures) ADD_FAILURE() << f;
    return ending;
  }

  dosbox::Differences compare(const Step& step, const TarvekRun& tarvek, size_t i, const Png& shot,
                              const dosbox::Font& ours, const dosbox::Font& theirs) {
    int bad = 0;
    const dosbox::Picture b = dosbox::dosbox_picture(shot, bad);
    dosbox::Differences d;
    if (step.text_page) {
      int tarvek_bad = 0;
      const dosbox::Picture t = dosbox::tarvek_text_picture(tarvek.shots[i], 50, tarvek_bad);
      std::array<dosbox::Rgb6, 16> colours;
      for (unsigned c = 0; c < 16; ++c) colours[c] = dosbox::dump_colour(tarvek.dumps[i], c);
      d = dosbox::compare_text(t, b, tarvek.cells[i], 50, colours, ours, theirs);
      d.bad_colours += tarvek_bad;
    } else {
      const dosbox::Picture t = dosbox::dump_picture(tarvek.dumps[i]);
      d = dosbox::compare_graphics(t, b, tarvek.cells[i], tarvek.dumps[i], ours, theirs);
    }
    d.bad_colours += bad;
    return d;
  }

  // Both pictures of a step that differs, for a look afterwards.
  void keep_pictures(const Step& step, const TarvekRun& tarvek, size_t i, const Png& shot) {
    const fs::path dir = DOSBOX_DIFF_DIR;
    fs::create_directories(dir);
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    name += "-" + std::to_string(i);
    for (char& c : name)
      if (c == '/') c = '-';
    try {
      host::write_png((dir / (name + "-dosbox.png")).string(),
                      machine::VgaPicture::Image{shot.width, shot.height, shot.rgb});
      const Png& t = tarvek.shots[i];
      host::write_png((dir / (name + "-tarvek.png")).string(),
                      machine::VgaPicture::Image{t.width, t.height, t.rgb});
      std::cerr << "pictures of step " << step.name << " in " << (dir / (name + "-*.png")).string()
                << "\n";
    } catch (const std::exception& e) {
      std::cerr << "the pictures of step " << step.name << " were not kept: " << e.what() << "\n";
    }
  }

  int wait_limit_s = 20;
};

// The analyser in English and in Italian, through the screens of the key
// table, then Esc: the banner on the text screen and exit status 0.
class AnalyserScreens : public AnalyserTest, public testing::WithParamInterface<const char*> {};

TEST_P(AnalyserScreens, MatchTarvekAtEveryStepAndEndWithTheBanner) {
  const std::string lang = GetParam();
  const fs::path folder = tarvek_folder();
  ASSERT_EQ(e2e::run_in(folder, {TVK_SETUP_BINARY, "--lang", lang, "--out",
                                 (folder / "CONFIG.TVK").string()})
                .status,
            0);
  const std::string help_file = lang == "it" ? "HLP_ITA.DAT" : "HLP_ENG.DAT";
  const TarvekRun tarvek = run_tarvek(folder, analyser_steps, help_file);
  ASSERT_TRUE(tarvek.result.exited && tarvek.result.status == 0) << tarvek.result;

  const Ending ending = run_steps(dosbox::Config{}, analyser_steps, tarvek);
  EXPECT_EQ(ending.status, 0);
  // Tarvek's host prints the text screen's rows at the exit.
  EXPECT_EQ(joined(ending.screen), tarvek.result.out);
  EXPECT_EQ(ending.screen.size(), 4u);
  // The banner's characters in the attributes Tarvek's video BIOS drew them
  // with (its last frame's writes), and the BIOS left in 80 x 25 text with
  // the cursor below the banner.
  ASSERT_EQ(ending.memory.size(), 8006u);
  const auto traced = e2e::read_text_trace(folder / "text.txt");
  ASSERT_FALSE(traced.empty());
  size_t banner_cells = 0;
  for (const auto& c : traced) {
    if (c.frame != traced.back().frame) continue;
    ++banner_cells;
    const size_t at = size_t((c.row - 1) * 80 + (c.column - 1)) * 2;
    EXPECT_EQ(uint8_t(ending.memory[at]), c.ch) << "column " << c.column << ", row " << c.row;
    EXPECT_EQ(uint8_t(ending.memory[at + 1]), c.attr) << "column " << c.column << ", row " << c.row;
  }
  EXPECT_GT(banner_cells, 100u);
  EXPECT_EQ(uint8_t(ending.memory[8000]), 3);   // mode
  EXPECT_EQ(uint8_t(ending.memory[8001]), 80);  // columns
  EXPECT_EQ(uint8_t(ending.memory[8002]), 24);  // rows less one
  EXPECT_EQ(uint8_t(ending.memory[8003]), 0);   // cursor column
  EXPECT_EQ(uint8_t(ending.memory[8004]), 4);   // cursor row
}

INSTANTIATE_TEST_SUITE_P(Languages, AnalyserScreens, testing::Values("en", "it"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "it" ? std::string("Italian")
                                                                  : std::string("English");
                         });

// The readouts that the two builds format from floating point (the rate,
// the resolution, the axis labels, the cursor's frequency) at other rates
// and across cursor and pan positions, a screen each.
class AnalyserReadouts : public AnalyserTest, public testing::WithParamInterface<const char*> {};

TEST_P(AnalyserReadouts, MatchTarvekAcrossCursorAndPan) {
  const fs::path folder = tarvek_folder();
  ASSERT_EQ(e2e::run_in(folder, {TVK_SETUP_BINARY, "--rate", GetParam(), "--out",
                                 (folder / "CONFIG.TVK").string()})
                .status,
            0);
  std::vector<Step> steps = {{"start", {}}, {"F2", {"F2"}}};
  for (int i = 1; i <= 6; ++i) steps.push_back({"Alt+X " + std::to_string(i), {"Alt+X", "x"}});
  for (int i = 1; i <= 5; ++i) steps.push_back({"Right " + std::to_string(i), {"Right", "Right"}});
  steps.push_back({"F4", {"F4"}});
  for (int i = 1; i <= 4; ++i)
    steps.push_back({"F4 Right " + std::to_string(i), {"Right", "Right", "Right"}});
  const TarvekRun tarvek = run_tarvek(folder, steps, "");
  ASSERT_TRUE(tarvek.result.exited && tarvek.result.status == 0) << tarvek.result;
  EXPECT_EQ(run_steps(dosbox::Config{}, steps, tarvek).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AnalyserReadouts, testing::Values("8000", "31250", "45454"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string("Hz") + info.param;
                         });

// Without the help page of its language the analyser runs and H does
// nothing: the next key acts on the analyser, not on a help page.
TEST_F(AnalyserTest, WithoutTheHelpFileHDoesNothing) {
  const std::vector<Step> steps = {{"start", {}}, {"h", {"h"}}, {"F2", {"F2"}}};
  fs::remove(tarvek_folder() / "HLP_ENG.DAT");
  const TarvekRun tarvek = run_tarvek(tarvek_folder(), steps, "");
  ASSERT_TRUE(tarvek.result.exited && tarvek.result.status == 0) << tarvek.result;
  EXPECT_EQ(run_steps(dosbox::Config{}, steps, tarvek).status, 0);
}

// A failure at start: the program's text on the console and its status.
struct Failure {
  const char* name;
  const char* sbtype;  // DOSBox's card
  bool config;         // CONFIG.TVK in the folder
  std::vector<std::string> tarvek_args;
  int status;
  friend void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }
};

class AnalyserFailures : public AnalyserTest, public testing::WithParamInterface<Failure> {};

TEST_P(AnalyserFailures, ShowTheTextAndStatusTarvekShows) {
  const Failure& f = GetParam();
  if (!f.config) fs::remove(tarvek_folder() / "CONFIG.TVK");
  std::vector<std::string> args = {
      "--dir", tarvek_folder().string(), "--line", "silence", "--frames", "1"};
  args.insert(args.end(), f.tarvek_args.begin(), f.tarvek_args.end());
  const e2e::Result tarvek = e2e::tarvek(tarvek_folder(), args);
  ASSERT_TRUE(tarvek.exited) << tarvek;
  EXPECT_EQ(tarvek.status, f.status) << tarvek;

  dosbox::Config config;
  config.sbtype = f.sbtype;
  Ending ending;
  with_retries([&] { return start_analyser(config); },
               [&](dosbox::Session& session) {
                 if (!session.process().wait_end(60)) return false;
                 ending.status = batch_status(session.drive_c());
                 ending.screen = dumped_rows(slurp(session.drive_c() / "SCREEN.BIN"));
                 return ending.status >= 0;
               });
  EXPECT_EQ(ending.status, f.status);
  EXPECT_EQ(joined(ending.screen), joined(console_rows(program_bytes(tarvek.out + tarvek.err))));
  EXPECT_FALSE(ending.screen.empty());
}

INSTANTIATE_TEST_SUITE_P(AtStart, AnalyserFailures,
                         testing::Values(Failure{"NoCard", "none", true, {"--dsp-ready", "-1"}, 1},
                                         Failure{"NoConfig", "sb16", false, {}, 2}),
                         [](const testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.name);
                         });

// The analyser's frame rate in DOSBox: the frame-counting build runs some
// seconds at each speed setting and writes its count of frame boundaries and
// the BIOS tick (18.2065 a second) at the first and the last into
// FRAMES.TXT.
class FrameRate : public AnalyserTest, public testing::WithParamInterface<const char*> {};

TEST_P(FrameRate, InDosBox) {
  const fs::path counter = dos_folder().parent_path() / "TVKCOUNT.EXE";
  if (!fs::exists(counter)) GTEST_SKIP() << "no " << counter;
  dosbox::Config config;
  config.cycles = GetParam();
  std::string frames;
  int status = -1;
  // No screenshots: the count starts at the first frame, a few seconds of
  // them come before Esc (TARVEK_FPS_SECONDS: how many).
  const char* run_s = std::getenv("TARVEK_FPS_SECONDS");
  const int seconds_run = run_s && std::atoi(run_s) > 0 ? std::atoi(run_s) : 8;
  with_retries([&] { return start_analyser(config, counter); },
               [&](dosbox::Session& session) {
                 std::this_thread::sleep_for(std::chrono::seconds(seconds_run));
                 if (!session.type({"Escape"}) || !session.process().wait_end(30)) return false;
                 status = batch_status(session.drive_c());
                 frames = slurp(session.drive_c() / "FRAMES.TXT");
                 return true;
               });
  EXPECT_EQ(status, 0);
  std::istringstream in(frames);
  std::map<std::string, double> v;
  for (std::string name; in >> name;) in >> v[name];
  ASSERT_GT(v["boundaries"], 10) << "too few frames counted: " << frames;
  const double seconds = (v["last_tick"] - v["first_tick"]) / 18.2065;
  ASSERT_GT(seconds, 2);
  const double fps = (v["boundaries"] - 1) / seconds;
  RecordProperty("frames_per_second", std::to_string(fps));
  std::cout << "cycles=" << GetParam() << ": " << v["boundaries"] << " frames in " << seconds
            << " s, " << fps << " frames a second\n";
}

INSTANTIATE_TEST_SUITE_P(Cycles, FrameRate, testing::Values("fixed 30000", "max"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("max") != std::string::npos
                                      ? std::string("Max")
                                      : std::string("Fixed30000");
                         });

}  // namespace
