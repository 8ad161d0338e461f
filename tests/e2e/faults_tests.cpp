// Faults from outside, end to end, through the built binary: damaged audio
// files, a configuration file that cannot be read, help pages of the wrong
// size or with the text-mode bytes 13 and 26 in them, and a storm of random
// keys against the settings' ranges.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e_util.h"
#include "machine/keyboard.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::TempDir;

// ---- Damaged audio files -----------------------------------------------------------

// A sound file of frames frames: a 440 Hz tone at half scale on every channel.
void write_sound(const fs::path& path, int format, int rate, int channels, int frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(size_t(frames) * size_t(channels));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples[size_t(f) * size_t(channels) + size_t(c)] =
          0.5f * float(std::sin(2.0 * M_PI * 440.0 * f / rate));
  ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
  if (format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16)) {
    // The canonical 44-byte header, which the cases below patch by offset.
    const std::string bytes = e2e::slurp(path);
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(bytes.substr(12, 4), "fmt ");
    ASSERT_EQ(bytes.substr(36, 4), "data");
  }
}

void truncate_to(const fs::path& path, size_t bytes) { fs::resize_file(path, bytes); }

void overwrite(const fs::path& path, size_t at, const std::string& bytes) {
  std::string all = e2e::slurp(path);
  ASSERT_LE(at + bytes.size(), all.size());
  all.replace(at, bytes.size(), bytes);
  e2e::write_file(path, all);
}

std::string le32(uint32_t v) {
  return {char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
}
std::string le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }

// In the canonical 44-byte header of a PCM WAV: the fmt chunk's channels at
// 22 and rate at 24, the data chunk's size at 40.
constexpr size_t wav_channels_at = 22, wav_rate_at = 24, wav_data_size_at = 40;
constexpr int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;

enum class Outcome { plays, refused, either };

struct AudioCase {
  const char* what;
  Outcome outcome;
  std::function<void(const fs::path&)> make;
};

// A damaged file either plays what can be decoded of it, to a clean exit, or
// is refused before the run with status 66 and one line naming the file;
// never a crash.
TEST(DamagedAudio, PlaysWhatDecodesOrIsRefusedWithOneLine) {
  const AudioCase cases[] = {
      {"a WAV cut in half", Outcome::plays,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 22050);
         truncate_to(p, fs::file_size(p) / 2);
       }},
      {"a stereo WAV cut in the middle of a frame", Outcome::plays,
       [](const fs::path& p) {
         write_sound(p, wav16, 44100, 2, 8000);
         truncate_to(p, 44 + 4 * 3000 + 3);
       }},
      {"a WAV whose data chunk claims 2 GiB", Outcome::plays,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 4000);
         overwrite(p, wav_data_size_at, le32(0x7FFFFFF0));
       }},
      {"a WAV with random bytes over its middle", Outcome::plays,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 22050);
         std::string noise(5000, '\0');
         std::mt19937 rng(7);
         for (char& c : noise) c = char(rng());
         overwrite(p, fs::file_size(p) / 2, noise);
       }},
      {"a float WAV of NaN, infinity and 1e30", Outcome::plays,
       [](const fs::path& p) {
         write_sound(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 3000);
         std::string bad;
         for (uint32_t bits : {0x7FC00000u, 0x7F800000u, 0xFF800000u, 0x7149F2CAu})
           for (int i = 0; i < 250; ++i) bad += le32(bits);
         overwrite(p, fs::file_size(p) - bad.size(), bad);
       }},
      // libvorbis keeps its info block when it refuses such a file: the
      // sanitizer build must still end with the host's 66, not a leak report.
      {"an OGG Vorbis file cut in half", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 22050);
         truncate_to(p, fs::file_size(p) / 2);
       }},
      {"a WAV at 1 Hz", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         overwrite(p, wav_rate_at, le32(1));
       }},
      {"a WAV at 4 GHz", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         overwrite(p, wav_rate_at, le32(0xFFFFFFF0));
       }},
      {"a WAV at 0 Hz", Outcome::refused,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         overwrite(p, wav_rate_at, le32(0));
       }},
      {"a WAV of 0 channels", Outcome::refused,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         overwrite(p, wav_channels_at, le16(0));
       }},
      {"a WAV of 65535 channels", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         overwrite(p, wav_channels_at, le16(0xFFFF));
       }},
      {"a WAV header without data", Outcome::refused,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         truncate_to(p, 44);
       }},
      {"a WAV cut inside its header", Outcome::refused,
       [](const fs::path& p) {
         write_sound(p, wav16, 22050, 1, 1000);
         truncate_to(p, 20);
       }},
      {"a FLAC cut in half", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, flac16, 44100, 1, 88200);
         truncate_to(p, fs::file_size(p) / 2);
       }},
      {"a FLAC with bytes overwritten in the middle", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, flac16, 44100, 2, 88200);
         overwrite(p, fs::file_size(p) / 2, std::string(3000, '\xFF'));
         overwrite(p, fs::file_size(p) / 3, std::string(64, '\0'));
       }},
      {"a FLAC with its stream header overwritten", Outcome::either,
       [](const fs::path& p) {
         write_sound(p, flac16, 44100, 1, 44100);
         overwrite(p, 8, std::string(34, '\x5A'));
       }},
      {"random bytes", Outcome::either,
       [](const fs::path& p) {
         std::string bytes(20000, '\0');
         std::mt19937 rng(11);
         for (char& c : bytes) c = char(rng());
         e2e::write_file(p, bytes);
       }},
      {"an empty file", Outcome::refused, [](const fs::path& p) { e2e::write_file(p, ""); }},
  };
  TempDir dir("audio");
  dir.copy_run_folder();
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "damaged.snd";
    fs::remove(dir / name);
    c.make(dir / name);
    const Result r = e2e::tarvek(dir.path(), {"--line", "file:" + name, "--frames", "30"});
    ASSERT_TRUE(r.exited) << r;
    if (r.status == 0) {
      EXPECT_NE(c.outcome, Outcome::refused) << r;
      EXPECT_TRUE(e2e::shows_banner(r)) << r;
      EXPECT_EQ(r.err, "") << r;
    } else {
      EXPECT_NE(c.outcome, Outcome::plays) << r;
      EXPECT_EQ(r.status, 66) << r;
      EXPECT_EQ(e2e::count_lines(r.err), 1u) << r;
      EXPECT_NE(r.err.find("'" + name + "'"), std::string::npos) << r;
      EXPECT_EQ(r.out, "") << r;
    }
  }
}

// ---- The configuration file --------------------------------------------------------

constexpr const char* config_missing =
    "*  Configuration file missing.  Please run SETUP.EXE and try again.\n\r"
    "*  Manca il file di configurazione. Eseguire SETUP.EXE e riprovare.\n\r";

// Runs the binary without the privileges that would open any file: as
// nobody when the tests run as root.
std::vector<std::string> unprivileged() {
  if (::geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Whether such a run can work here at all: setpriv is there, and nobody can
// reach the binary and the temporary directory. Empty when it can.
std::string unprivileged_runs_fail() {
  static const std::string reason = [] {
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) return std::string("no setpriv");
    TempDir dir("nobody");
    dir.copy_run_folder();
    const Result r =
        e2e::tarvek(dir.path(), {"--line", "silence", "--frames", "0"}, unprivileged());
    return r.exited && r.status == 0
               ? std::string()
               : "an unprivileged run does not start here: " + testing::PrintToString(r);
  }();
  return reason;
}

// A CONFIG.TVK that is there but cannot be read as a file is as missing as
// none: the two lines on standard error, status 2, then the host's one line
// naming the folder (the working one: it holds an entry of that name) and
// the remedy, and nothing else.
TEST(ConfigurationFile, ThatCannotBeReadIsMissing) {
  if (const std::string why = unprivileged_runs_fail(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> prefix;
  };
  const Case cases[] = {
      {"mode 000",
       [](const fs::path& p) {
         fs::copy_file(fs::path(TARVEK_RUN_DIR) / "CONFIG.TVK", p);
         fs::permissions(p, fs::perms::none);
       },
       unprivileged()},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, {}},
      {"a directory, unprivileged", [](const fs::path& p) { fs::create_directory(p); },
       unprivileged()},
      // Opening a pipe with no writer would wait for ever.
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, {}},
      {"a link to nothing",
       [](const fs::path& p) { fs::create_symlink("nowhere/CONFIG.TVK", p); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("config");
    c.make(dir / "CONFIG.TVK");
    const Result r = e2e::tarvek(dir.path(), {"--line", "silence"}, c.prefix);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.err, config_missing + e2e::missing_config_line(dir.path())) << r;
    EXPECT_EQ(r.out, "") << r;
  }
}

// A CONFIG.TVK that is a link out of its folder is not followed: the run
// says so rather than calling it missing, and tvk-setup puts a file in the
// link's place (saying so) instead of writing through it, so that the next
// run starts; the file the link led to is left as it was.
TEST(ConfigurationFile, ThatIsALinkOutOfTheFolderIsReplacedByTvkSetup) {
  TempDir dir("config-link");
  dir.copy_run_folder();
  fs::create_directories(dir / "folder");
  fs::copy_file(dir / "hlp_eng.dat", dir / "folder" / "hlp_eng.dat");
  fs::create_symlink("../CONFIG.TVK", dir / "folder" / "CONFIG.TVK");
  const std::string before = e2e::slurp(dir / "CONFIG.TVK");
  const std::string folder = (dir / "folder").string();

  Result r = e2e::tarvek(dir.path(), {"--dir", "folder", "--line", "silence"});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_EQ(r.err, std::string(config_missing) + "tarvek: the CONFIG.TVK in " + folder +
                       " is a link that leads out of the folder (to " +
                       (dir / "CONFIG.TVK").string() +
                       "), and such a link is not followed: run tvk-setup --dir " + folder +
                       " to put a file in its place, or pass --dir with the folder that holds "
                       "yours\n");

  r = e2e::run_in(dir.path(), {TVK_SETUP_BINARY, "--dir", "folder"});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(r.out.starts_with(
      "tvk-setup: folder/CONFIG.TVK was a link that leads out of its "
      "folder (to " +
      (dir / "CONFIG.TVK").string() + "), which tarvek does not follow; it is a file now\n"))
      << r;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "folder" / "CONFIG.TVK")));
  EXPECT_EQ(e2e::slurp(dir / "CONFIG.TVK"), before);

  r = e2e::tarvek(dir.path(), {"--dir", "folder", "--line", "silence", "--frames", "3"});
  EXPECT_EQ(r.status, 0) << r;
}

// ---- Help pages ----------------------------------------------------------------------

// A help cell that shows: 'A' green on green, so that every pixel of the
// cell is the same colour whatever the glyph.
const std::string green_cell = std::string("A") + char(0x22);
constexpr std::array<uint8_t, 3> text_green = {0, 170, 0};  // DAC 2 of the text mode
constexpr std::array<uint8_t, 3> black = {0, 0, 0};

std::string cells(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += green_cell;
  return s;
}

// The help page is read once with one read of 8000 bytes in text mode: the
// file's size, its bytes 13 (dropped) and 26 (the end of the data) decide
// how many cells show; the rest of the page is black. The help key still
// shows the page, every key but Esc is swallowed there, and Esc comes back
// to the analyser, whose Esc then ends the program.
TEST(HelpPage, ShowsWhatTheTextModeReadGivesAndComesBack) {
  struct Case {
    const char* what;
    std::string file;
    int green_cells;  // cells from the top left that show; the rest are black
  };
  std::string cut_at_10 = cells(4000);
  cut_at_10[10] = char(26);
  std::string returns_inside;
  while (returns_inside.size() + 3 <= 8000) returns_inside += "A\r" + std::string(1, char(0x22));
  const Case cases[] = {
      {"empty", "", 0},
      {"short, 100 bytes", cells(50), 50},
      {"oversized, 100 KB", cells(50000), 4000},
      {"all bytes 13", std::string(8000, '\r'), 0},
      {"all bytes 26", std::string(8000, char(26)), 0},
      {"a 26 at byte 10", cut_at_10, 5},
      {"a 13 inside every cell", returns_inside, 2666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("help");
    dir.copy_run_folder();
    e2e::write_file(dir / "hlp_eng.dat", c.file);
    const Result r =
        e2e::tarvek(dir.path(), {"--line", "tone:1000", "--keys", "H x shot:help.png Esc",
                                 "--frames", "5", "--trace-text", "text.txt"});
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(e2e::shows_banner(r)) << r;
    EXPECT_EQ(r.err, "") << r;

    // The page: 80 x 50 cells of 8 x 8 pixels inside a 16-pixel border, its
    // 400 lines shown over 480 as a monitor shows them (each line at least
    // once: the first picture row of line y is 16 + ceil(y * 480 / 400)).
    e2e::Png shot;
    ASSERT_TRUE(e2e::read_png(dir / "help.png", shot));
    ASSERT_EQ(shot.width, 640 + 32);
    ASSERT_EQ(shot.height, 480 + 32);
    int wrong = 0, first_wrong = -1;
    for (int cell = 0; cell < 4000; ++cell) {
      const auto want = cell < c.green_cells ? text_green : black;
      const int x0 = 16 + 8 * (cell % 80), y0 = 8 * (cell / 80);
      bool ok = true;
      for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) ok = ok && shot.at(x, 16 + (y * 480 + 399) / 400) == want;
      if (!ok && wrong++ == 0) first_wrong = cell;
    }
    EXPECT_EQ(wrong, 0) << "first wrong cell " << first_wrong;

    // Back on the analyser: the screen is rebuilt after the page (the mode
    // readout written again), and the x typed on the page did not move the
    // cursor, whose readout shows bin 1 (22,222 Hz / 1024).
    e2e::TextCells screen;
    bool rebuilt = false;
    for (const e2e::TracedChar& t : e2e::read_text_trace(dir / "text.txt")) {
      if (t.frame < 2) continue;
      screen.draw(t);
      rebuilt = rebuilt || (t.column == 21 && t.row == 29);
    }
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(screen.text(21, 29, 9), "Shrinked ");
    EXPECT_EQ(screen.text(21, 27, 9), "   22 Hz ");
  }
}

// The text screen a text trace leaves, and whether the analyser's screen was
// rebuilt after the first frame (its mode readout, column 21 of row 29,
// written again), as it is on coming back from the help page.
std::pair<e2e::TextCells, bool> screen_after_the_help_key(const fs::path& trace) {
  e2e::TextCells screen;
  bool rebuilt = false;
  for (const e2e::TracedChar& t : e2e::read_text_trace(trace)) {
    screen.draw(t);
    rebuilt = rebuilt || (t.frame > 0 && t.column == 21 && t.row == 29);
  }
  return {screen, rebuilt};
}

// A help page that cannot be opened (none, a directory, a pipe, no read
// permission) is no error: the analyser runs and the help key does nothing,
// so the x after it moves the cursor to bin 2.
TEST(HelpPage, ThatCannotBeOpenedLeavesTheHelpKeyInert) {
  if (const std::string why = unprivileged_runs_fail(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> prefix;
  };
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, {}},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, {}},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, {}},
      {"mode 000",
       [](const fs::path& p) {
         e2e::write_file(p, cells(4000));
         fs::permissions(p, fs::perms::none);
       },
       unprivileged()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("help");
    dir.copy_run_folder();
    fs::remove(dir / "hlp_eng.dat");
    c.make(dir / "hlp_eng.dat");
    fs::permissions(dir.path(), fs::perms::all);  // the traces, also for nobody
    const Result r = e2e::tarvek(
        dir.path(), {"--line", "tone:1000", "--keys", "H x Esc", "--trace-text", "text.txt"},
        c.prefix);
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(e2e::shows_banner(r)) << r;
    EXPECT_EQ(r.err, "") << r;
    // No rebuild of the screen (it would write the mode readout again), and
    // the cursor's readout moved on by one bin.
    const auto [screen, rebuilt] = screen_after_the_help_key(dir / "text.txt");
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(screen.text(21, 27, 9), "   43 Hz ");
  }
}

// A help page that is a symbolic link is read where the link leads inside
// the program's folder; one that leads out of it is as good as absent, and
// the help key does nothing (the x after it then moves the cursor).
TEST(HelpPage, IsFollowedThroughLinksOnlyInsideTheFolder) {
  struct Case {
    const char* what;
    const char* target;  // from the run folder
    bool shown;
  };
  const Case cases[] = {
      {"a link to a file in a subfolder", "pages/help.dat", true},
      {"a link through a link inside", "again.dat", true},
      {"a link to a file beside the folder", "../outside.dat", false},
      {"a link by its absolute path out", "/ABSOLUTE/outside.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("help-link");
    const fs::path folder = dir / "folder";
    fs::create_directories(folder / "pages");
    for (const char* name : {"CONFIG.TVK", "hlp_ita.dat"})
      fs::copy_file(fs::path(TARVEK_RUN_DIR) / name, folder / name);
    e2e::write_file(folder / "pages" / "help.dat", cells(4000));
    fs::create_symlink("pages/help.dat", folder / "again.dat");
    e2e::write_file(dir / "outside.dat", cells(4000));
    std::string target = c.target;
    if (target.starts_with("/ABSOLUTE")) target = dir.path().string() + target.substr(9);
    fs::create_symlink(target, folder / "hlp_eng.dat");
    const Result r = e2e::tarvek(dir.path(), {"--dir", folder.string(), "--line", "tone:1000",
                                              "--keys", "H x Esc", "--trace-text", "text.txt"});
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "") << r;
    const auto [screen, rebuilt] = screen_after_the_help_key(dir / "text.txt");
    EXPECT_EQ(rebuilt, c.shown);
    EXPECT_EQ(screen.text(21, 27, 9), c.shown ? "   22 Hz " : "   43 Hz ");
  }
}

// ---- A named pipe as the audio file ------------------------------------------------

// A pipe nobody writes to is given two seconds, then refused with its reason;
// a pipe with a writer (a shell's process substitution) plays.
TEST(AudioPipe, WithoutAWriterIsRefusedWithin3SecondsAndWithOnePlays) {
  TempDir dir("fifo");
  dir.copy_run_folder();
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  Result r = e2e::tarvek(dir.path(), {"--line", "file:pipe.wav"});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 66) << r;
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(r.err,
            "tarvek: cannot read audio file 'pipe.wav': it is a named pipe that nothing wrote to "
            "within 2 seconds\n");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.wav"));

  write_sound(dir / "tone.wav", wav16, 22050, 1, 22050);
  r = e2e::shell_in(dir.path(), std::string("exec bash -c '") + TARVEK_BINARY +
                                    " --headless --cd silence --mic silence --frames 20 "
                                    "--line file:<(cat tone.wav)'");
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(e2e::shows_banner(r)) << r;
}

// A long audio file (here 2 GiB of 64 channels, sparse on the disk: about
// three seconds to decode) does not hold up a stop signal: the run ends with
// 143 at once.
TEST(AudioFile, ThatTakesLongToDecodeEndsAtTheFirstSignal) {
  TempDir dir("long-file");
  dir.copy_run_folder();
  const uint16_t channels = 64;
  const uint32_t frames = 1u << 24, data = frames * channels * 2;
  std::string header = "RIFF";
  auto le = [&header](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += char((value >> (8 * i)) & 0xFF);
  };
  le(36 + data, 4);
  header += "WAVEfmt ";
  le(16, 4), le(1, 2), le(channels, 2), le(44100, 4), le(44100u * channels * 2, 4);
  le(channels * 2u, 2), le(16, 2);
  header += "data";
  le(data, 4);
  e2e::write_file(dir / "long.wav", header);
  fs::resize_file(dir / "long.wav", header.size() + data);
  const auto start = std::chrono::steady_clock::now();
  const Result r = e2e::run_in(dir.path(),
                               {TARVEK_BINARY, "--headless", "--line", "file:long.wav", "--cd",
                                "silence", "--mic", "silence"},
                               30, {}, e2e::Stop{SIGTERM, 300});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 143) << r;
  EXPECT_LT(seconds, 0.3 + 0.3) << "300 ms before the signal, then at most 300 ms";
}

// A named pipe with no process at its other end, as the settings file or a
// screen file: the open waits 2 seconds, then the run ends with 66 (nothing
// to read) or 74 (nothing to write to) and a line naming the pipe; one
// SIGTERM ends the wait at once with 143 and the traces whole.
TEST(NamedPipes, WithoutAPartnerWaitTwoSecondsOrEndAtTheFirstSignal) {
  TempDir dir("fifo-partner");
  dir.copy_run_folder();
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  const struct Case {
    const char* option;
    int status;
    const char* err;
    bool traces;  // the run gets as far as its traces
  } cases[] = {
      {"--config", 66,
       "tarvek: --config pipe: cannot read it: it is a named pipe that nothing wrote to within 2 "
       "seconds\n",
       false},
      {"--screenshot", 74,
       "tarvek: cannot write pipe: it is a named pipe that nothing read from within 2 seconds\n",
       true},
      {"--dump-screen", 74,
       "tarvek: cannot write pipe: it is a named pipe that nothing read from within 2 seconds\n",
       true},
  };
  for (const Case& c : cases) {
    for (const bool signalled : {false, true}) {
      SCOPED_TRACE(std::string(c.option) + (signalled ? ", SIGTERM" : ", no signal"));
      fs::remove(dir / "ports.txt");
      fs::remove(dir / "text.txt");
      const std::vector<std::string> argv = {
          TARVEK_BINARY,   "--headless", "--line",       "tone:1000", "--cd",   "silence",
          "--mic",         "silence",    "--frames",     "5",         c.option, "pipe",
          "--trace-ports", "ports.txt",  "--trace-text", "text.txt"};
      const auto start = std::chrono::steady_clock::now();
      const Result r =
          e2e::run_in(dir.path(), argv, 30, {}, signalled ? e2e::Stop{SIGTERM, 300} : e2e::Stop{});
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ASSERT_TRUE(r.exited) << r;
      if (signalled) {
        EXPECT_EQ(r.status, 143) << r;
        EXPECT_LT(seconds, 1.3) << "300 ms before the signal, then at most 1 s";
      } else {
        EXPECT_EQ(r.status, c.status) << r;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r;
        EXPECT_GT(seconds, 1.9);
        EXPECT_LT(seconds, 4.0);
      }
      if (c.traces) {
        const std::string ports = e2e::slurp(dir / "ports.txt");
        EXPECT_TRUE(!ports.empty() && ports.back() == '\n') << "the port trace is whole";
        EXPECT_FALSE(e2e::read_text_trace(dir / "text.txt").empty());
      }
      for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tarvek-")) << entry.path();
      EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    }
  }
}

// Settings files as the run reads them: one that never ends is refused
// after 64 KiB, a byte-order mark and a comment after a value are taken, a
// NUL or a bad source is refused with the file and the line.
TEST(SettingsFile, IsBoundedAndEveryBadValueNamesItsFileAndLine) {
  TempDir dir("settings-file");
  dir.copy_run_folder();
  const struct Case {
    const char* what;
    std::string file;  // the --config name
    std::string text;  // written there unless empty
    int status;
    std::string err;
  } cases[] = {
      {"a device that never ends", "/dev/zero", "", 64,
       "tarvek: --config /dev/zero: larger than 64 KiB; a settings file holds a few lines\n"},
      {"a byte-order mark", "bom.conf",
       "\xEF\xBB\xBF"
       "frames = 3\n",
       0, ""},
      {"a comment after a value", "comment.conf", "line = tone:1000 # a test tone\n", 0, ""},
      {"a NUL in a value", "nul.conf", std::string("frames = 3\nscreenshot = a\0b.png\n", 32), 64,
       "tarvek: nul.conf:2: a NUL byte in the line\n"},
      {"a bad source", "source.conf", "frames = 3\n\nline = tone:abc\n", 64,
       "tarvek: source.conf:3: bad input source 'tone:abc': expected tone:HZ[,AMP] with HZ "
       "from 0.01 to 1000000, AMP from 0 to 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.text.empty()) e2e::write_file(dir / c.file, c.text);
    const auto start = std::chrono::steady_clock::now();
    const Result r = e2e::run_in(dir.path(), {TARVEK_BINARY, "--headless", "--config", c.file,
                                              "--cd", "silence", "--mic", "silence"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.exited) << r;
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_LT(seconds, 1.0);
    if (c.status != 0) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << r;
      EXPECT_EQ(e2e::count_lines(r.err), 2u) << "the line, then the hint";
    } else {
      EXPECT_TRUE(e2e::shows_banner(r)) << r;
    }
    EXPECT_FALSE(fs::exists(dir / "a")) << "no file of a name cut short";
  }
}

// ---- Key storm -----------------------------------------------------------------------

// Key words of the command table.
constexpr uint16_t key_e = 0x1245, key_e_lower = 0x1265, key_r = 0x1352, key_r_lower = 0x1372;
constexpr uint16_t key_p = 0x1950, key_p_lower = 0x1970, key_f = 0x2146, key_f_lower = 0x2166;
constexpr uint16_t key_l = 0x264C, key_l_lower = 0x266C, key_c = 0x2E43, key_c_lower = 0x2E63;
constexpr uint16_t key_m = 0x324D, key_m_lower = 0x326D;
constexpr uint16_t key_z = 0x2C5A, key_z_lower = 0x2C7A, key_alt_z = 0x2C00;
constexpr uint16_t key_x = 0x2D58, key_x_lower = 0x2D78, key_alt_x = 0x2D00;
constexpr uint16_t key_f1 = 0x3B00, key_f5 = 0x3F00, key_f6 = 0x4000, key_f7 = 0x4100,
                   key_f8 = 0x4200;
constexpr uint16_t key_up = 0x4800, key_down = 0x5000, key_page_up = 0x4900, key_page_down = 0x5100,
                   key_left = 0x4B00, key_right = 0x4D00;
constexpr uint16_t key_keypad_minus = 0x4A2D, key_keypad_plus = 0x4E2B;
constexpr uint16_t key_esc = 0x011B, key_h = 0x2348, key_h_lower = 0x2368;

// The panel as the command table's rules leave it after each key, with the
// limits of every setting.
struct Panel {
  bool shrinked = true;
  int scale_dbv = 40, scale_dbw = 32;
  int decay_shown = 10;  // 25 - decay_step
  bool peak = false;
  int background = 10, grid = 224;
  int bar_mode = 0, pan = 0;
  int cursor = 1;  // bin
  char input = 'L';
  int line = 10, cd = 10, mic = 7;  // volumes as the readout shows them
  bool frozen = false;              // the next key goes to the freeze

  int bars() const { return 512 >> bar_mode; }
  int width() const { return 1 << bar_mode; }
  int cursor_x() const { return (cursor - pan) << bar_mode; }
  int volume() const { return input == 'L' ? line : input == 'C' ? cd : mic; }
  const char* input_label() const {
    return input == 'L' ? "LINE  IN " : input == 'C' ? " CD  IN  " : " MIC  IN ";
  }

  // Whether a key pushed a setting against its lower and its upper bound:
  // the storm is only worth its keys if it reaches them all.
  struct Pushed {
    bool low = false, high = false;
  };
  static constexpr const char* names[] = {"scale dBV", "scale dBW", "decay", "background",
                                          "grid",      "line",      "CD",    "mic",
                                          "pan",       "cursor"};
  Pushed pushed[std::size(names)];

  void step(int& v, int by, int low, int high, int which) {
    if (v + by < low) pushed[which].low = true;
    if (v + by > high) pushed[which].high = true;
    v = std::clamp(v + by, low, high);
  }

  // A palette level also stops where its next step would carry the DAC's six
  // bits across a multiple of 64.
  void palette_step(int& v, int by, int high, int which) {
    const bool wraps = by < 0 ? (v & 63) == 0 : (v & 63) == 63;
    if (wraps || v + by < 0 || v + by > high) {
      (by < 0 ? pushed[which].low : pushed[which].high) = true;
      return;
    }
    v += by;
  }

  void type(uint16_t key) {
    if (frozen) {
      frozen = false;
      return;
    }
    int& scale = shrinked ? scale_dbv : scale_dbw;
    const int scale_which = shrinked ? 0 : 1, scale_top = shrinked ? 60 : 40;
    int& volume = input == 'L' ? line : input == 'C' ? cd : mic;
    const int volume_which = input == 'L' ? 5 : input == 'C' ? 6 : 7;
    const int volume_top = input == 'M' ? 7 : 15;
    switch (key) {
      case key_f:
      case key_f_lower:
        frozen = true;
        break;
      case key_e:
      case key_e_lower:
        shrinked = !shrinked;
        break;
      case key_p:
      case key_p_lower:
        peak = !peak;
        break;
      case key_r:
      case key_r_lower:
        // The cursor keeps its bin, or goes to the last bar when its bin
        // lies beyond the window from bin 0.
        pan = 0;
        if (cursor_x() >= 512) cursor = bars() - 1;
        break;
      case key_z:
      case key_z_lower:
        if (cursor_x() > width()) {
          --cursor;
        } else {
          pushed[9].low = true;
        }
        break;
      case key_x:
      case key_x_lower:
        if (cursor_x() < 512 - width()) {
          ++cursor;
        } else {
          pushed[9].high = true;
        }
        break;
      case key_alt_z:
        if (cursor_x() > 8 * width() + 10) cursor -= 8;
        break;
      case key_alt_x:
        if (cursor_x() < 502 - 8 * width()) cursor += 8;
        break;
      case key_l:
      case key_l_lower:
        input = 'L';
        break;
      case key_c:
      case key_c_lower:
        input = 'C';
        break;
      case key_m:
      case key_m_lower:
        input = 'M';
        break;
      case key_up:
        step(scale, 1, 1, scale_top, scale_which);
        break;
      case key_down:
        step(scale, -1, 1, scale_top, scale_which);
        break;
      case key_page_up:
        step(decay_shown, 1, 0, 24, 2);
        break;
      case key_page_down:
        step(decay_shown, -1, 0, 24, 2);
        break;
      case key_f5:
        palette_step(background, -1, 128, 3);
        break;
      case key_f6:
        palette_step(background, 1, 128, 3);
        break;
      case key_f7:
        palette_step(grid, -1, 255, 4);
        break;
      case key_f8:
        palette_step(grid, 1, 255, 4);
        break;
      case key_keypad_plus:
        step(volume, 1, 0, volume_top, volume_which);
        break;
      case key_keypad_minus:
        step(volume, -1, 0, volume_top, volume_which);
        break;
      // The cursor keeps its bin while the window moves, unless its bar
      // would leave the window.
      case key_left:
        // In bar mode 0 the window already shows every bin.
        if (bar_mode == 0) break;
        step(pan, -1, 0, 512 - bars(), 8);
        if (cursor_x() >= 512) --cursor;
        break;
      case key_right:
        if (bar_mode == 0) break;
        step(pan, 1, 0, 512 - bars(), 8);
        if (cursor_x() < 1) ++cursor;
        break;
      default:
        if (key >= key_f1 && key < key_f5) {
          bar_mode = (key - key_f1) >> 8;
          pan = 0;
          cursor = 1;
        }
    }
  }
};

const char* const command_keys[] = {
    "E",  "e",  "R",  "r",  "T",  "t",     "P",    "p",    "F",     "f",     "L",   "l",  "C",
    "c",  "M",  "m",  "Z",  "z",  "Alt+Z", "X",    "x",    "Alt+X", "F1",    "F2",  "F3", "F4",
    "F5", "F6", "F7", "F8", "Up", "Down",  "PgUp", "PgDn", "Left",  "Right", "KP-", "KP+"};
const char* const other_keys[] = {
    "F9",       "F10",    "F11",     "F12",       "Home",      "End",    "Ins",       "Del",
    "Enter",    "Space",  "Tab",     "Backspace", "KP*",       "+",      "-",         "=",
    "_",        ",",      ".",       "/",         ";",         "'",      "[",         "]",
    "`",        "\\",     "0",       "1",         "2",         "5",      "9",         "a",
    "b",        "d",      "g",       "q",         "w",         "y",      "A",         "B",
    "Q",        "Y",      "Alt+A",   "Alt+E",     "Alt+H",     "Ctrl+A", "Ctrl+Z",    "Ctrl+H",
    "Shift+F1", "Alt+F5", "Ctrl+F8", "Shift+Up",  "Ctrl+Left", "Alt+1",  "Shift+Tab", "Ctrl+PgDn"};
// The keys that step a setting, the cursor or the window towards a bound.
// The scale and the volumes twice and thrice: they belong to the mode and
// the input of the moment.
const char* const held_keys[] = {"Up",   "Down",  "Up",    "Down",  "PgUp", "PgDn", "F5",  "F6",
                                 "F7",   "F8",    "KP+",   "KP-",   "KP+",  "KP-",  "KP+", "KP-",
                                 "Left", "Right", "Alt+X", "Alt+X", "x",    "x",    "z"};

struct Storm {
  std::string script;
  std::vector<uint16_t> keys;  // the key words, in the order typed
  std::vector<size_t> dumps;   // a screen dump before keys[dumps[i]]
};

std::string dump_name(size_t i) { return "storm" + std::to_string(i) + ".bin"; }

// count keys; never Esc, H or h. Mostly single keys, three in four from the
// command table; now and then a key held down for up to 400 frames, so that
// the settings, the cursor and the window reach their bounds and are pushed
// against them. A dump of the screen every dump_every keys.
Storm make_storm(size_t count, size_t dump_every, uint32_t seed) {
  std::mt19937 rng(seed);
  Storm storm;
  while (storm.keys.size() < count) {
    const char* name;
    size_t repeat = 1;
    if (rng() % 16 == 0) {
      name = held_keys[rng() % std::size(held_keys)];
      // The window travels up to 448 bins: Right is held longer.
      repeat = std::string(name) == "Right" ? 200 + rng() % 401 : 20 + rng() % 381;
    } else if (rng() % 4 != 0) {
      name = command_keys[rng() % std::size(command_keys)];
    } else {
      name = other_keys[rng() % std::size(other_keys)];
    }
    const std::optional<uint16_t> key = machine::key_word_from_script(name);
    // F11 and F12 are not reported: their boundary passes without a key.
    if (!key && std::string(name).starts_with("F1")) continue;
    EXPECT_TRUE(key.has_value()) << name;
    if (!key || *key == key_esc || *key == key_h || *key == key_h_lower) continue;
    for (size_t i = 0; i < repeat && storm.keys.size() < count; ++i) {
      if (storm.keys.size() % dump_every == 0 && !storm.keys.empty()) {
        storm.script += "dump:" + dump_name(storm.dumps.size()) + " ";
        storm.dumps.push_back(storm.keys.size());
      }
      storm.keys.push_back(*key);
      storm.script += std::string(name) + " ";
    }
  }
  return storm;
}

int number_in(const std::string& cells) {
  const std::string t = e2e::trimmed(cells);
  if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(t);
}

// Every readout of the settings panel, read from the screen's cells; the
// first thing out of its range, or nothing.
std::string readouts_out_of_range(const e2e::TextCells& s, double rate_hz) {
  const std::string mode = s.text(21, 29, 9), unit = s.text(75, 34, 3);
  const bool shrinked = mode == "Shrinked ";
  if (!shrinked && mode != "Expanded ") return "mode '" + mode + "'";
  if (unit != (shrinked ? "dBV" : "dBW")) return "unit '" + unit + "' in mode " + mode;
  const int scale = number_in(s.text(57, 27, 5));
  if (scale < 1 || scale > (shrinked ? 60 : 40)) return "scale '" + s.text(57, 27, 5) + "'";
  const int decay = number_in(s.text(57, 29, 5));
  if (decay < 0 || decay > 24) return "decay '" + s.text(57, 29, 5) + "'";
  const std::string peak = s.text(4, 36, 3);
  if (peak != "ON " && peak != "OFF") return "peak '" + peak + "'";
  const int bars = number_in(s.text(56, 23, 5));
  if (bars != 512 && bars != 256 && bars != 128 && bars != 64) {
    return "bars '" + s.text(56, 23, 5) + "'";
  }
  const std::string input = s.text(21, 25, 9);
  const int volume = number_in(s.text(57, 25, 5));
  if (input != "LINE  IN " && input != " CD  IN  " && input != " MIC  IN ") {
    return "input '" + input + "'";
  }
  if (volume < 0 || volume > (input == " MIC  IN " ? 7 : 15)) {
    return "volume '" + s.text(57, 25, 5) + "' of " + input;
  }
  // The cursor stands on one of the bins 1 to 511: its frequency, printed
  // to the nearest hertz, is that bin's.
  const int hz = number_in(s.text(21, 27, 5));
  const int bin = int(std::lround(hz * 1024.0 / rate_hz));
  if (hz < 0 || s.text(26, 27, 4) != " Hz " || bin < 1 || bin > 511 ||
      std::abs(hz - float(rate_hz / 1024.0 * bin)) > 0.5f) {
    return "cursor '" + s.text(21, 27, 9) + "'";
  }
  return "";
}

// What the readouts show and the panel's rules do not agree on, or nothing.
std::string readouts_differ(const e2e::TextCells& s, const Panel& want, double rate_hz) {
  auto differs = [](const char* what, const std::string& shown, const std::string& wanted) {
    return std::string(what) + " shows '" + shown + "', not '" + wanted + "'";
  };
  const std::string mode = want.shrinked ? "Shrinked " : "Expanded ";
  if (s.text(21, 29, 9) != mode) return differs("mode", s.text(21, 29, 9), mode);
  const int scale = want.shrinked ? want.scale_dbv : want.scale_dbw;
  if (number_in(s.text(57, 27, 5)) != scale) {
    return differs("scale", s.text(57, 27, 5), std::to_string(scale));
  }
  if (number_in(s.text(57, 29, 5)) != want.decay_shown) {
    return differs("decay", s.text(57, 29, 5), std::to_string(want.decay_shown));
  }
  if (s.text(4, 36, 3) != (want.peak ? "ON " : "OFF")) {
    return differs("peak", s.text(4, 36, 3), want.peak ? "ON " : "OFF");
  }
  if (number_in(s.text(56, 23, 5)) != want.bars()) {
    return differs("bars", s.text(56, 23, 5), std::to_string(want.bars()));
  }
  if (s.text(21, 25, 9) != want.input_label()) {
    return differs("input", s.text(21, 25, 9), want.input_label());
  }
  if (number_in(s.text(57, 25, 5)) != want.volume()) {
    return differs("volume", s.text(57, 25, 5), std::to_string(want.volume()));
  }
  const int bin = int(std::lround(number_in(s.text(21, 27, 5)) * 1024.0 / rate_hz));
  if (bin != want.cursor) {
    return "cursor on bin " + std::to_string(bin) + ", not " + std::to_string(want.cursor) +
           " (window from bin " + std::to_string(want.pan) + ", " + std::to_string(want.bars()) +
           " bars)";
  }
  return "";
}

// Ten thousand random keys: every key of the command table but Esc and H,
// and others that do nothing. Nothing crashes; at every frame every readout
// is in its range and shows what the command table's rules give for the keys
// typed so far, one a frame; the palette levels too, at every dump; and Esc
// still ends the program.
TEST(KeyStorm, TenThousandKeysKeepEverySettingInRange) {
  constexpr size_t key_count = 10000, dump_every = 2000;
  const Storm storm = make_storm(key_count, dump_every, 49);
  ASSERT_LT(storm.script.size(), size_t(120 * 1024));  // one argument string

  TempDir dir("storm");
  dir.copy_run_folder();
  const Result r =
      e2e::tarvek(dir.path(), {"--line", "noise", "--keys", storm.script, "--frames", "1",
                               "--trace-text", "text.txt", "--dump-screen", "final.bin"});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_TRUE(e2e::shows_banner(r)) << r;
  EXPECT_EQ(r.err, "") << r;

  // Frame f shows the start screen and the first f keys: key k is typed at
  // the k-th boundary and handled before the next.
  const std::vector<e2e::TracedChar> trace = e2e::read_text_trace(dir / "text.txt");
  ASSERT_FALSE(trace.empty());
  e2e::TextCells screen;
  Panel want;
  double rate_hz = 0;
  std::vector<std::string> faults;
  size_t next = 0;
  for (size_t frame = 0; frame <= key_count; ++frame) {
    if (frame > 0) want.type(storm.keys[frame - 1]);
    for (; next < trace.size() && trace[next].frame <= frame; ++next) screen.draw(trace[next]);
    if (frame == 0) rate_hz = number_in(screen.text(21, 23, 5));
    std::string fault = readouts_out_of_range(screen, rate_hz);
    if (fault.empty()) fault = readouts_differ(screen, want, rate_hz);
    if (!fault.empty() && faults.size() < 10) {
      faults.push_back("frame " + std::to_string(frame) + ": " + fault);
    }
  }
  EXPECT_EQ(rate_hz, 22222);
  EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
  for (size_t i = 0; i < std::size(want.pushed); ++i) {
    EXPECT_TRUE(want.pushed[i].low && want.pushed[i].high)
        << Panel::names[i] << " was not pushed against both bounds";
  }

  // The palette levels, green only, in six bits.
  Panel at_dump;
  size_t typed = 0;
  for (size_t d = 0; d <= storm.dumps.size(); ++d) {
    const size_t until = d < storm.dumps.size() ? storm.dumps[d] : storm.keys.size();
    for (; typed < until; ++typed) at_dump.type(storm.keys[typed]);
    const fs::path path = dir / (d < storm.dumps.size() ? dump_name(d) : "final.bin");
    const std::string dump = e2e::slurp(path);
    ASSERT_EQ(dump.size(), e2e::dump_bytes) << path;
    EXPECT_EQ(e2e::dump_dac(dump, 0),
              (std::array<uint8_t, 3>{0, uint8_t(at_dump.background & 63), 0}))
        << path << ": background level " << at_dump.background;
    EXPECT_EQ(e2e::dump_dac(dump, 2), (std::array<uint8_t, 3>{0, uint8_t(at_dump.grid & 63), 0}))
        << path << ": grid level " << at_dump.grid;
  }
}

}  // namespace
