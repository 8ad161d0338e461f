// The tools beside the analyser: tvk-setup, whose records the program must
// accept, and help-build, whose pages must survive the program's text-mode
// read and list every key of the command table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "control/help_exit.h"
#include "e2e_util.h"
#include "startup/config.h"

namespace {

namespace fs = std::filesystem;

const std::string help_build_binary =
    (fs::path(TVK_SETUP_BINARY).parent_path() / "help-build").string();

using e2e::count_lines;
using e2e::Result;
using e2e::slurp;
using e2e::TempDir;
using e2e::words;
using e2e::write_file;

// Runs a tool (or the analyser) in dir: the program, then the words of args.
Result run(const std::string& program, const std::string& args, const fs::path& dir) {
  std::vector<std::string> argv = {program};
  for (const std::string& w : words(args)) argv.push_back(w);
  return e2e::run_in(dir, argv);
}

// ---- tvk-setup -----------------------------------------------------------------

bool holds_text_mode_byte(const std::string& bytes) {
  return bytes.find('\r') != std::string::npos || bytes.find('\x1a') != std::string::npos;
}

// Without --dir or --out, tvk-setup writes where the analyser reads: the
// working folder when it holds a CONFIG.TVK, else the user's folder (made
// when missing). It says in one line what it wrote and where.
TEST(TvkSetup, WritesWhereTheAnalyserReadsAndSaysWhat) {
  TempDir dir;
  const fs::path user = e2e::config_home(dir.path()) / "tarvek";
  Result r = run(TVK_SETUP_BINARY, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tvk-setup: wrote " + (user / "CONFIG.TVK").string() +
                       ": port 220, IRQ 5, DMA 1, 22222 Hz (time constant 211), English\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(dir / "CONFIG.TVK"));
  const std::string record = slurp(user / "CONFIG.TVK");
  ASSERT_EQ(record.size(), config_record_bytes);
  const ConfigRecord c = config_record_decode(reinterpret_cast<const uint8_t*>(record.data()));
  EXPECT_EQ(c.dma_channel, 1);
  EXPECT_EQ(c.sb_base_port, 0x220);
  EXPECT_EQ(c.time_constant, 211);
  EXPECT_EQ(c.language_italian, 0);
  EXPECT_EQ(c.irq_number, 5);
  EXPECT_EQ(config_check_word(c), c.check_word);
  EXPECT_EQ(record.substr(14), std::string(12, '\0'));
  EXPECT_FALSE(holds_text_mode_byte(record));
  // The build's data folder and run folder hold the same record.
  EXPECT_EQ(slurp(fs::path(TARVEK_DATA_DIR) / "CONFIG.TVK"), record);
  EXPECT_EQ(slurp(fs::path(TARVEK_RUN_DIR) / "CONFIG.TVK"), record);

  // A CONFIG.TVK in the working folder is the one written over; one that is
  // not a record gives nothing but its place.
  write_file(dir / "CONFIG.TVK", "old");
  r = run(TVK_SETUP_BINARY, "--lang it", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tvk-setup: wrote " + (dir / "CONFIG.TVK").string() +
                       ": port 220, IRQ 5, DMA 1, 22222 Hz (time "
                       "constant 211), Italian\n"
                       "tvk-setup: the file it replaced was not a good CONFIG.TVK: the port, "
                       "IRQ, DMA channel and rate are the defaults\n");
  EXPECT_EQ(slurp(dir / "CONFIG.TVK").size(), config_record_bytes);
  EXPECT_EQ(slurp(user / "CONFIG.TVK"), record);

  // --dir and --out name the place outright.
  fs::create_directory(dir / "elsewhere");
  r = run(TVK_SETUP_BINARY, "--dir elsewhere --port 240", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tvk-setup: wrote " + (dir / "elsewhere" / "CONFIG.TVK").string() +
                       ": port 240, IRQ 5, DMA 1, 22222 Hz "
                       "(time constant 211), English\n");
  // A card that tarvek does not emulate is written, with the way to run it.
  EXPECT_EQ(r.err,
            "tvk-setup: the emulated card is at 220,5,1, not at 240,5,1 as this CONFIG.TVK "
            "says: run tarvek --card 240,5,1 (or put card = 240,5,1 in tarvek.conf)\n");
  r = run(TVK_SETUP_BINARY, "--out mine.tvk --rate 44100", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tvk-setup: wrote " + (dir / "mine.tvk").string() +
                       ": port 220, IRQ 5, DMA 1, 43478 Hz (time constant "
                       "233, the nearest the card can do to 44100 Hz), English\n");
  EXPECT_EQ(slurp(user / "CONFIG.TVK"), record);
}

// tvk-setup starts from the CONFIG.TVK it replaces, when that is a good
// record, and changes only what its options name; it says which values it
// kept. The card it compares with is the one tarvek emulates: --card's
// default, or the user's tarvek.conf's.
TEST(TvkSetup, ChangesOnlyWhatItIsToldAndSaysWhatItKept) {
  TempDir dir;
  const fs::path user = e2e::config_home(dir.path()) / "tarvek";
  const fs::path config = user / "CONFIG.TVK";
  const std::string wrote = "tvk-setup: wrote " + config.string() + ": ";
  struct Step {
    const char* options;
    std::string out, err;
    uint16_t port, irq, tc, italian;
  };
  const std::string warning =
      "tvk-setup: the emulated card is at 220,5,1, not at 240,7,1 as this CONFIG.TVK says: run "
      "tarvek --card 240,7,1 (or put card = 240,7,1 in tarvek.conf)\n";
  const Step steps[] = {
      {"--rate 44100",
       wrote + "port 220, IRQ 5, DMA 1, 43478 Hz (time constant 233, the nearest the card can do "
               "to 44100 Hz), English\n",
       "", 0x220, 5, 233, 0},
      {"--lang it",
       wrote + "port 220, IRQ 5, DMA 1, 43478 Hz (time constant 233), Italian\n"
               "tvk-setup: kept the port, IRQ, DMA channel and rate of the CONFIG.TVK it "
               "replaced\n",
       "", 0x220, 5, 233, 1},
      {"--port 240 --irq 7",
       wrote + "port 240, IRQ 7, DMA 1, 43478 Hz (time constant 233), Italian\n"
               "tvk-setup: kept the DMA channel, rate and language of the CONFIG.TVK it "
               "replaced\n",
       warning, 0x240, 7, 233, 1},
      {"--port 220 --irq 5 --dma 1 --tc 211 --lang en",
       wrote + "port 220, IRQ 5, DMA 1, 22222 Hz (time constant 211), English\n", "", 0x220, 5, 211,
       0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.options);
    const Result r = run(TVK_SETUP_BINARY, step.options, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, step.out);
    EXPECT_EQ(r.err, step.err);
    const std::string record = slurp(config);
    const ConfigRecord c = config_record_decode(reinterpret_cast<const uint8_t*>(record.data()));
    EXPECT_EQ(c.sb_base_port, step.port);
    EXPECT_EQ(c.irq_number, step.irq);
    EXPECT_EQ(c.dma_channel, 1);
    EXPECT_EQ(c.time_constant, step.tc);
    EXPECT_EQ(c.language_italian, step.italian);
  }

  // A record whose check word does not match gives the defaults.
  std::string damaged = slurp(config);
  damaged[2] = char(damaged[2] ^ 0x40);
  write_file(config, damaged);
  Result r = run(TVK_SETUP_BINARY, "--rate 44100", dir.path());
  EXPECT_EQ(r.out, wrote +
                       "port 220, IRQ 5, DMA 1, 43478 Hz (time constant 233, the nearest the card "
                       "can do to 44100 Hz), English\n"
                       "tvk-setup: the file it replaced was not a good CONFIG.TVK: the port, IRQ, "
                       "DMA channel and language are the defaults\n");

  // The user's tarvek.conf moves the emulated card: no warning for it.
  write_file(user / "tarvek.conf", "card = 240,7,1\n");
  r = run(TVK_SETUP_BINARY, "--port 240 --irq 7", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = run(TVK_SETUP_BINARY, "--port 220", dir.path());
  EXPECT_EQ(r.err,
            "tvk-setup: the emulated card is at 240,7,1, not at 220,7,1 as this CONFIG.TVK says: "
            "run tarvek --card 220,7,1 (or put card = 220,7,1 in tarvek.conf)\n");
}

// Every record written is accepted by the analyser: run on it with a card at
// the same settings, it starts (the sample-rate readout shows the chosen time
// constant's rate), and Esc ends it with status 0 and the banner.
TEST(TvkSetup, RecordsRoundTripThroughTheAnalyser) {
  struct Case {
    const char* options;
    const char* card;
    uint16_t port, irq, dma, tc, italian;
    const char* rate;  // the readout at 21, 23
  };
  const Case cases[] = {
      {"", "220,5,1", 0x220, 5, 1, 211, 0, "22222 Hz "},
      {"--port 280 --irq 7 --dma 3 --tc 131 --lang it", "280,7,3", 0x280, 7, 3, 131, 1, "8000 Hz "},
      {"--port 210 --irq 3 --dma 2", "210,3,2", 0x210, 3, 2, 211, 0, "22222 Hz "},
      {"--port 0x240 --irq 3 --dma 0 --rate 44100", "240,3,0", 0x240, 3, 0, 233, 0, "43478 Hz "},
      {"--rate 8000 --lang en", "220,5,1", 0x220, 5, 1, 131, 0, "8000 Hz "},
      {"--rate 45454", "220,5,1", 0x220, 5, 1, 234, 0, "45454 Hz "},
      {"--tc 234 --irq 4", "220,4,1", 0x220, 4, 1, 234, 0, "45454 Hz "},
      // With free_word 0 the check word would hold a 13, then a 26.
      {"--port 280 --tc 137", "280,5,1", 0x280, 5, 1, 137, 0, "8403 Hz "},
      {"--port 280 --tc 158", "280,5,1", 0x280, 5, 1, 158, 0, "10204 Hz "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    const Result setup =
        run(TVK_SETUP_BINARY, c.options + std::string(" --out CONFIG.TVK"), dir.path());
    ASSERT_EQ(setup.status, 0) << setup.err;
    const std::string record = slurp(dir.path() / "CONFIG.TVK");
    ASSERT_EQ(record.size(), config_record_bytes);
    EXPECT_FALSE(holds_text_mode_byte(record));
    const ConfigRecord rec = config_record_decode(reinterpret_cast<const uint8_t*>(record.data()));
    EXPECT_EQ(rec.sb_base_port, c.port);
    EXPECT_EQ(rec.irq_number, c.irq);
    EXPECT_EQ(rec.dma_channel, c.dma);
    EXPECT_EQ(rec.time_constant, c.tc);
    EXPECT_EQ(rec.language_italian, c.italian);
    EXPECT_EQ(config_check_word(rec), rec.check_word);
    EXPECT_EQ(record.substr(14), std::string(12, '\0'));

    const Result analyser = e2e::run_in(
        dir.path(), {TARVEK_BINARY, "--headless", "--dir", ".", "--card", c.card, "--line",
                     "silence", "--trace-text", "text.txt", "--keys", "@3 Esc"});
    ASSERT_EQ(analyser.status, 0) << analyser.out << analyser.err;
    EXPECT_EQ(analyser.out.rfind("Tarvek V1.22", 0), 0u) << analyser.out;
    std::string rate(9, ' ');
    std::ifstream trace(dir.path() / "text.txt");
    for (std::string line; std::getline(trace, line);) {
      unsigned long frame = 0;
      int column = 0, row = 0;
      unsigned attr = 0, ch = 0;
      if (std::sscanf(line.c_str(), "%lu %d %d %x %x", &frame, &column, &row, &attr, &ch) == 5 &&
          row == 23 && column >= 21 && column < 21 + int(rate.size()) && frame == 0)
        rate[size_t(column - 21)] = char(ch);
    }
    EXPECT_EQ(rate.substr(0, std::string(c.rate).size()), c.rate);
  }
}

TEST(TvkSetup, RefusesValuesTheAnalyserCannotUse) {
  struct Case {
    const char* options;
    const char* reason;  // a word the one line must hold
  };
  const Case cases[] = {
      {"--irq 8", "IRQ"},
      {"--irq -1", "IRQ"},
      // The timer's, the keyboard's and the cascade's lines.
      {"--irq 0", "IRQ 0 cannot be used: it is the timer's line"},
      {"--irq 1", "IRQ 1 cannot be used: it is the keyboard's line"},
      {"--irq 2", "IRQ 2 cannot be used: it is the cascade from the second interrupt controller"},
      {"--dma 4", "DMA"},
      {"--dma 7", "DMA"},
      {"--tc 130", "131..234"},
      {"--tc 235", "131..234"},
      {"--tc 256", "131..234"},
      {"--rate 7999", "8000..45454"},
      {"--rate 45455", "8000..45454"},
      {"--rate 0", "8000..45454"},
      {"--port 10000", "FFFF"},
      {"--port -220", "FFFF"},
      // Where such cards are not set, or where their ports would reach the
      // PC's own (0x1B + 6 is the interrupt controller's mask).
      {"--port 0", "210..280 hex in steps of 10"},
      {"--port 1B", "210..280 hex in steps of 10"},
      {"--port 5E", "210..280 hex in steps of 10"},
      {"--port 200", "210..280 hex in steps of 10"},
      {"--port 290", "210..280 hex in steps of 10"},
      {"--port 225", "210..280 hex in steps of 10"},
      {"--port 330", "210..280 hex in steps of 10"},
      {"--port 21A", "210..280 hex in steps of 10"},
      {"--port 1A20", "210..280 hex in steps of 10"},
      {"--lang fr", "en or it"},
      {"--port xyz", "hexadecimal"},
      {"--irq five", "whole number"},
      {"--tc 200 --rate 22050", "not both"},
      {"--bogus", "unknown option"},
      {"--out", "wants a value"},
      {"--dir", "wants a value"},
      {"--dir a --out b", "not both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    const Result r = run(TVK_SETUP_BINARY, c.options, dir.path());
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "CONFIG.TVK"));
    EXPECT_FALSE(fs::exists(e2e::config_home(dir.path())));
  }
}

TEST(TvkSetup, HelpListsEveryOptionAndVersionSaysWhichItIs) {
  TempDir dir;
  const Result r = run(TVK_SETUP_BINARY, "--help", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run(TVK_SETUP_BINARY, "-h", dir.path()).out, r.out);
  for (const char* option : {"--port", "--irq", "--dma", "--tc", "--rate", "--lang", "--dir",
                             "--out", "-h, --help", "-V, --version"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  for (const char* option : {"--version", "-V"}) {
    const Result v = run(TVK_SETUP_BINARY, option, dir.path());
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "tvk-setup 1.22\n");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "CONFIG.TVK"));
  EXPECT_FALSE(fs::exists(e2e::config_home(dir.path())));
}

// ---- help-build ------------------------------------------------------------------

constexpr int columns = 80;
constexpr uint8_t text_attr = 0x17, key_attr = 0x1E, frame_attr = 0x1B, title_attr = 0x30;

struct Built {
  Result result;
  std::string page;
};

Built build_page(const std::string& source) {
  TempDir dir;
  write_file(dir.path() / "page.txt", source);
  Built b;
  b.result = run(help_build_binary, "page.txt page.dat", dir.path());
  if (fs::exists(dir.path() / "page.dat")) b.page = slurp(dir.path() / "page.dat");
  return b;
}

uint8_t char_at(const std::string& page, int column, int row) {
  return uint8_t(page[size_t(2 * (row * columns + column))]);
}
uint8_t attr_at(const std::string& page, int column, int row) {
  return uint8_t(page[size_t(2 * (row * columns + column) + 1)]);
}

TEST(HelpBuild, MarkupBecomesCellsOfCharacterAndAttribute) {
  struct Cell {
    int column, row;
    uint8_t ch, attr;
  };
  struct Case {
    const char* what;
    std::string source;
    std::vector<Cell> cells;
  };
  const Case cases[] = {
      {"a key",
       "{k}Esc{/k} quit",
       {{0, 0, 'E', key_attr},
        {2, 0, 'c', key_attr},
        {3, 0, ' ', text_attr},
        {4, 0, 'q', text_attr}}},
      {"comments are no rows",
       "# a comment\nfirst\n#another\nsecond",
       {{0, 0, 'f', text_attr}, {0, 1, 's', text_attr}}},
      {"line drawing in the frame colour",
       "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x94\x82",  // "╔═╗ │"
       {{0, 0, 0xC9, frame_attr},
        {1, 0, 0xCD, frame_attr},
        {2, 0, 0xBB, frame_attr},
        {3, 0, ' ', text_attr},
        {4, 0, 0xB3, frame_attr}}},
      {"accented letters",
       "\xc3\xa0\xc3\xa8\xc3\xa9\xc3\xac\xc3\xb2\xc3\xb9",  // "àèéìòù"
       {{0, 0, 0x85, text_attr},
        {1, 0, 0x8A, text_attr},
        {2, 0, 0x82, text_attr},
        {3, 0, 0x8D, text_attr},
        {4, 0, 0x95, text_attr},
        {5, 0, 0x97, text_attr}}},
      {"an open tag colours the rest of its row",
       "{t}Title\nnext",
       {{0, 0, 'T', title_attr},
        {79, 0, ' ', title_attr},
        {0, 1, 'n', text_attr},
        {79, 1, ' ', text_attr}}},
      {"a literal brace",
       "{{k}",
       {{0, 0, '{', text_attr}, {1, 0, 'k', text_attr}, {2, 0, '}', text_attr}}},
      {"a colour line",
       "@colour key 4E\n@colour text 1F\n{k}K{/k}x",
       {{0, 0, 'K', 0x4E}, {1, 0, 'x', 0x1F}, {5, 49, ' ', 0x1F}}},
      {"a byte-order mark and CR LF line ends",
       "\xef\xbb\xbf"
       "ab\r\ncd\r\n",
       {{0, 0, 'a', text_attr},
        {1, 0, 'b', text_attr},
        {2, 0, ' ', text_attr},
        {0, 1, 'c', text_attr}}},
      {"blank rows to the end",
       "only row",
       {{8, 0, ' ', text_attr}, {0, 1, ' ', text_attr}, {79, 49, ' ', text_attr}}},
      {"80 cells fit a row",
       std::string(80, 'w'),
       {{79, 0, 'w', text_attr}, {0, 1, ' ', text_attr}}},
      {"the PC's arrows up, down, left",
       "\xe2\x86\x91\xe2\x86\x93\xe2\x86\x90",
       {{0, 0, 0x18, text_attr}, {1, 0, 0x19, text_attr}, {2, 0, 0x1B, text_attr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build_page(c.source);
    ASSERT_EQ(b.result.status, 0) << b.result.err;
    ASSERT_EQ(b.page.size(), help_image_bytes);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(char_at(b.page, cell.column, cell.row), cell.ch) << cell.column << ", " << cell.row;
      EXPECT_EQ(attr_at(b.page, cell.column, cell.row), cell.attr)
          << cell.column << ", " << cell.row;
    }
  }
}

// A page the program could not read back, or a source that is not what the
// builder understands, is refused with one line naming the place; nothing is
// written.
TEST(HelpBuild, RefusesPagesTheTextModeReadWouldSpoilAndBadSources) {
  struct Case {
    const char* what;
    std::string source;
    const char* where;   // "line:column" of the source, or a row and column of the page
    const char* reason;  // a word of the message
  };
  const Case cases[] = {
      {"a right arrow is character 26", "ok\nab\xe2\x86\x92", ":2:3:", "character 26"},
      {"a note is character 13", "\xe2\x99\xaa", ":1:1:", "character 13"},
      {"key colour 1A", "@colour key 1A\n{k}x{/k}", ":1:1:", "1A"},
      {"text colour 0D", "x\n@colour text 0D", ":2:1:", "0D"},
      {"a row of 81 cells", std::string(81, 'w'), ":1:81:", "80"},
      {"51 rows", std::string(51 * 2, '\n').substr(0, 101) + "x", ":51:", "50 rows"},
      {"an unknown tag", "ab{x}c", ":1:3:", "unknown tag"},
      {"a tag closed by another", "{k}a{/h}", ":1:5:", "not open"},
      {"nested tags", "{k}a{h}b{/h}{/k}", ":1:5:", "inside"},
      {"a brace without its end", "a{k", ":1:2:", "'}'"},
      {"a tab", "a\tb", ":1:2:", "control character"},
      {"bytes that are not UTF-8", "a\xff", ":1:2:", "UTF-8"},
      {"a character the PC lacks", "\xe2\x82\xac", ":1:1:", "character set"},  // "€"
      {"a bad colour line", "@colour key", ":1:1:", "@colour NAME HEX"},
      {"an unknown colour", "@colour border 12", ":1:1:", "unknown colour"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Built b = build_page(c.source);
    EXPECT_EQ(b.result.status, 65);
    EXPECT_EQ(count_lines(b.result.err), 1u) << b.result.err;
    EXPECT_NE(b.result.err.find(std::string("page.txt") + c.where), std::string::npos)
        << b.result.err;
    EXPECT_NE(b.result.err.find(c.reason), std::string::npos) << b.result.err;
    EXPECT_TRUE(b.page.empty());
  }
}

TEST(HelpBuild, CommandLineErrors) {
  TempDir dir;
  EXPECT_EQ(run(help_build_binary, "", dir.path()).status, 64);
  EXPECT_EQ(run(help_build_binary, "a b c", dir.path()).status, 64);
  const Result missing = run(help_build_binary, "missing.txt out.dat", dir.path());
  EXPECT_EQ(missing.status, 66);
  EXPECT_NE(missing.err.find("missing.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "out.dat"));
}

// The texts of the page's key-coloured runs, as code-page-437 bytes.
std::set<std::string> keys_on_page(const std::string& page) {
  std::set<std::string> keys;
  std::string run;
  for (size_t cell = 0; cell < help_image_bytes / 2; ++cell) {
    const bool key = uint8_t(page[2 * cell + 1]) == key_attr;
    if (key) run.push_back(page[2 * cell]);
    if ((!key || cell % columns == columns - 1) && !run.empty()) {
      keys.insert(run);
      run.clear();
    }
  }
  return keys;
}

// The pages the build puts in the run folder: whole, readable in text mode,
// and naming every key of the command table in the key colour.
TEST(HelpBuild, RunFolderPagesNameEveryKey) {
  const std::vector<std::string> common = {"Esc", "E",  "R",  "T",  "P",  "F",  "H",     "L",
                                           "C",   "M",  "Z",  "X",  "F1", "F2", "F3",    "F4",
                                           "F5",  "F6", "F7", "F8", "+",  "-",  "Alt+Z", "Alt+X"};
  struct Page {
    const char* file;
    std::vector<std::string> own;  // the arrow and page keys in the page's language
  };
  const Page pages[] = {
      {"hlp_eng.dat", {"Up", "Down", "Left", "Right", "PgUp", "PgDn"}},
      {"hlp_ita.dat", {"Su", "Gi\x97", "Sinistra", "Destra", "PagSu", "PagGi\x97"}},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.file);
    const std::string page = slurp(fs::path(TARVEK_RUN_DIR) / p.file);
    ASSERT_EQ(page.size(), help_image_bytes);
    EXPECT_FALSE(holds_text_mode_byte(page));
    const std::set<std::string> keys = keys_on_page(page);
    for (const std::string& key : common) EXPECT_TRUE(keys.count(key)) << key;
    for (const std::string& key : p.own) EXPECT_TRUE(keys.count(key)) << key;
  }
}

}  // namespace
