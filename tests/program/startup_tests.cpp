// Whole start-ups on the emulated PC: CONFIG.TVK read in text mode and
// checked, the messages and exit statuses of every failure, the help page,
// the sample rate's clamp, and the order in which the card is brought up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "control/help_exit.h"
#include "fixture.h"
#include "soundcard/dma_capture.h"
#include "soundcard/irq_hook.h"
#include "soundcard/mixer.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace {

using tvk_test::config_bytes;
using tvk_test::ConfigFields;
using tvk_test::ProgramRun;
using tvk_test::RunSpec;

constexpr int reached_frame_loop = tvk_test::reached_boundary_limit;

const char* const dsp_failure_english =
    "* Unable to initialize sound card !!!\n\r* Try running again SETUP with correct values.\n\r";
const char* const dsp_failure_italian =
    "* Impossibile inizializzare la scheda sonora!\n\r"
    "* Prova ad eseguire nuovamente SETUP con i giusti parametri.\n\r";

RunSpec spec_with_config(std::optional<std::string> config) {
  RunSpec spec;
  spec.config = std::move(config);
  spec.boundary_limit = 1;
  return spec;
}

// ---- Configuration failures -------------------------------------------------------

TEST(StartUp, ConfigurationFailuresReportInBothLanguagesOnStandardError) {
  struct FailureCase {
    const char* name;
    std::optional<std::string> config;
    int status;
    const char* err;
  };
  ConfigFields wrong_check;
  wrong_check.check_word = uint16_t(tvk_test::check_word_of(wrong_check) ^ 0x0100);
  ConfigFields italian;
  italian.language_italian = 1;
  italian.check_word = 0;
  // tc 13: its byte is dropped by the text-mode read and every word behind
  // it moves, so the check fails although the file was written correctly.
  ConfigFields tc_13;
  tc_13.time_constant = 13;
  const char* const missing =
      "*  Configuration file missing.  Please run SETUP.EXE and try again.\n\r"
      "*  Manca il file di configurazione. Eseguire SETUP.EXE e riprovare.\n\r";
  const char* const corrupted =
      "*  Configuration file corrupted  !!! Please run SETUP.EXE and retry. \n\r"
      "*  File di configurazione errato !!! Eseguire SETUP.EXE e riprovare. \n\r";
  const FailureCase cases[] = {
      {"missing", std::nullopt, 2, missing},
      {"wrong check word", config_bytes(wrong_check), 4, corrupted},
      {"wrong check word, Italian record", config_bytes(italian), 4, corrupted},
      {"one byte", std::string("\x01", 1), 4, corrupted},
      {"a byte 13 in the record", config_bytes(tc_13), 4, corrupted},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(spec_with_config(c.config));
    EXPECT_EQ(run.status(), c.status);
    EXPECT_EQ(run.err(), c.err);
    EXPECT_EQ(run.out(), "");
    // Nothing of the card, the controllers or the heap has been touched.
    EXPECT_TRUE(run.port_lines().empty());
    EXPECT_EQ(run.machine().memory().blocks_in_use(), 0u);
  }
}

// ---- What the text-mode read makes of the record -----------------------------------------

struct ReadingCase {
  const char* name;
  std::string file;
  int status;
  uint16_t port, dma, irq, language;
  uint32_t tc;
};

// The record's byte layout, written out by hand: thirteen little-endian
// words in the order free word, check word, DMA, port, time constant,
// language, IRQ, then the unused bytes. Decoding these bytes gives the
// fields, and encoding the fields gives the same bytes.
TEST(StartUp, TheRecordIsThirteenLittleEndianWords) {
  struct Case {
    const char* what;
    uint8_t bytes[config_record_bytes];
    ConfigRecord fields;
  };
  const Case cases[] = {
      {"the emulated card",
       {0x00, 0x00, 0xF7, 0x02, 0x01, 0x00, 0x20, 0x02, 0xD3, 0x00, 0x00, 0x00, 0x05,
        0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
       {0x0000, 0x02F7, 1, 0x220, 211, 0, 5, {}}},
      {"every word's high byte set, a noisy tail",
       {0x34, 0x12, 0xCD, 0xAB, 0x03, 0x01, 0x80, 0x2C, 0xEA, 0x00, 0x01, 0x00, 0x07,
        0x0F, 1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   0xFF},
       {0x1234, 0xABCD, 0x0103, 0x2C80, 234, 1, 0x0F07, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConfigRecord r = config_record_decode(c.bytes);
    EXPECT_EQ(r.free_word, c.fields.free_word);
    EXPECT_EQ(r.check_word, c.fields.check_word);
    EXPECT_EQ(r.dma_channel, c.fields.dma_channel);
    EXPECT_EQ(r.sb_base_port, c.fields.sb_base_port);
    EXPECT_EQ(r.time_constant, c.fields.time_constant);
    EXPECT_EQ(r.language_italian, c.fields.language_italian);
    EXPECT_EQ(r.irq_number, c.fields.irq_number);
    for (unsigned i = 0; i < sizeof r.unused; ++i) EXPECT_EQ(r.unused[i], c.fields.unused[i]) << i;
    uint8_t encoded[config_record_bytes] = {};
    config_record_encode(c.fields, encoded);
    for (unsigned i = 0; i < config_record_bytes; ++i) EXPECT_EQ(encoded[i], c.bytes[i]) << i;
  }
  // The check word of the emulated card's record is the XOR of the others.
  EXPECT_EQ(config_check_word(cases[0].fields), 0x02F7);
}

TEST(StartUp, TheRecordIsWhatTheTextModeReadGives) {
  // A valid record behind a byte 13: the byte is dropped, the record moves
  // up into place and the missing last byte stays zero.
  const std::string good = config_bytes(ConfigFields{});
  // A byte 26 where the interrupt word starts: the data ends there and the
  // word reads 0, which is what the check word was made for.
  ConfigFields irq_0;
  irq_0.irq_number = 0;
  std::string cut = config_bytes(irq_0);
  cut[12] = 26;
  cut[13] = 5;
  // Bytes 14..25 are neither checked nor used.
  ConfigFields noisy_tail;
  noisy_tail.unused = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Eight bytes: free, check, DMA and port words; the rest reads zero.
  ConfigFields short_fields;
  short_fields.time_constant = 0;
  short_fields.irq_number = 0;
  std::string short_file = config_bytes(short_fields).substr(0, 8);
  const ReadingCase cases[] = {
      {"a valid record", good, reached_frame_loop, 0x220, 1, 5, 0, 211},
      {"a byte 13 in front", "\r" + good.substr(0, 25), reached_frame_loop, 0x220, 1, 5, 0, 211},
      {"a byte 26 inside", cut, reached_frame_loop, 0x220, 1, 0, 0, 211},
      {"unused bytes", config_bytes(noisy_tail), reached_frame_loop, 0x220, 1, 5, 0, 211},
      {"a short file", short_file, reached_frame_loop, 0x220, 1, 0, 0, 0},
      // All words zero pass the check: English, port 0, where no card answers.
      {"an empty file", "", 1, 0, 0, 0, 0, 0},
  };
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(spec_with_config(c.file));
    EXPECT_EQ(run.status(), c.status) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(sb_base_port, c.port);
    EXPECT_EQ(dma_channel, c.dma);
    EXPECT_EQ(irq_number, c.irq);
    EXPECT_EQ(language_italian, c.language);
    EXPECT_EQ(time_constant, c.tc);
    if (c.status == 1) {
      EXPECT_EQ(run.out(), dsp_failure_english);
      EXPECT_EQ(sample_rate, 8000);  // 3,906 Hz raised by the clamp
    }
  }
}

// What a set-up program writes reads back through the text-mode read as the
// same settings, for every port: those whose own bytes the read would spoil
// are refused, every other one gets a free word that keeps the record whole.
TEST(StartUp, RecordsForSettingsReadBackForEveryPort) {
  struct Settings {
    uint16_t irq, dma, tc, italian;
  };
  const Settings settings[] = {{5, 1, 211, 0}, {7, 3, 131, 1}, {3, 0, 234, 0}};
  for (const Settings& s : settings) {
    unsigned refused = 0;
    for (uint32_t port = 0; port <= 0xFFFF; ++port) {
      const auto lo = uint8_t(port), hi = uint8_t(port >> 8);
      const bool spoilt = lo == 13 || lo == 26 || hi == 13 || hi == 26;
      ConfigRecord record{};
      const bool made =
          config_record_for_settings(uint16_t(port), s.irq, s.dma, s.tc, s.italian, record);
      ASSERT_EQ(made, !spoilt) << std::hex << port;
      if (!made) {
        ++refused;
        continue;
      }
      uint8_t bytes[config_record_bytes];
      config_record_encode(record, bytes);
      for (uint8_t b : bytes) ASSERT_TRUE(b != 13 && b != 26) << std::hex << port;
      const ConfigRecord back = config_record_decode(bytes);
      ASSERT_EQ(config_check_word(back), back.check_word) << std::hex << port;
      ASSERT_EQ(back.sb_base_port, port);
      ASSERT_EQ(back.irq_number, s.irq);
      ASSERT_EQ(back.dma_channel, s.dma);
      ASSERT_EQ(back.time_constant, s.tc);
      ASSERT_EQ(back.language_italian, s.italian);
      for (uint8_t b : back.unused) ASSERT_EQ(b, 0);
    }
    // 2 of 256 values in either byte: 256 * 256 - 254 * 254 ports.
    EXPECT_EQ(refused, 65536u - 254u * 254u);
  }
  // The first free word that works is taken, so that the record of the
  // emulated card's defaults is the same from every set-up.
  ConfigRecord defaults{};
  ASSERT_TRUE(config_record_for_settings(0x220, 5, 1, 211, 0, defaults));
  EXPECT_EQ(defaults.free_word, 0);
  // With free_word 0 this check word would be 0x2DA ^ 5 ^ 1 ^ 211 = 0x20D.
  ConfigRecord mended{};
  ASSERT_TRUE(config_record_for_settings(0x2DA, 5, 1, 211, 0, mended));
  EXPECT_NE(mended.free_word, 0);
  EXPECT_TRUE(config_word_reads_back(mended.check_word));
}

// ---- The DSP's answer and the language -----------------------------------------------

TEST(StartUp, TheDspMustAnswerWithinAHundredReads) {
  struct DspCase {
    int ready_reads;
    uint16_t language;
    int status;
    const char* out;
  };
  const DspCase cases[] = {
      {100, 0, reached_frame_loop, ""}, {101, 0, 1, dsp_failure_english},
      {-1, 0, 1, dsp_failure_english},  {-1, 1, 1, dsp_failure_italian},
      {-1, 2, 1, dsp_failure_italian},
  };
  for (const DspCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ready_reads << " " << c.language);
    ConfigFields fields;
    fields.language_italian = c.language;
    RunSpec spec = spec_with_config(config_bytes(fields));
    spec.card.dsp_ready_reads = c.ready_reads;
    ProgramRun run(spec);
    EXPECT_EQ(run.status(), c.status);
    EXPECT_EQ(run.out(), c.out);
    EXPECT_EQ(run.err(), "");
    if (c.status == 1) {
      // Nothing to undo: no block reserved, the interrupt controller untouched.
      EXPECT_EQ(run.machine().memory().blocks_in_use(), 0u);
      for (const tvk_test::PortAccess& a : run.ports()) EXPECT_NE(a.port, 0x21);
    }
  }
}

TEST(StartUp, ShortMemoryEndsWithTheMemoryLine) {
  for (uint16_t language : {0, 2}) {
    SCOPED_TRACE(language);
    ConfigFields fields;
    fields.language_italian = language;
    RunSpec spec = spec_with_config(config_bytes(fields));
    spec.conventional_kb = 128;
    ProgramRun run(spec);
    EXPECT_EQ(run.status(), 1);
    EXPECT_EQ(run.out(),
              language ? "* Errore di allocazione della memoria\n" : "* Memory allocation error\n");
    EXPECT_EQ(run.err(), "");
    for (const tvk_test::PortAccess& a : run.ports()) EXPECT_NE(a.port, 0x21);
  }
}

// ---- The help page ----------------------------------------------------------------

TEST(StartUp, TheHelpPageOfTheLanguageIsLoadedAsTheTextModeReadGivesIt) {
  std::string english(8000, 'E');
  english[0] = '\r';  // dropped: the page moves up one place
  std::string italian = std::string(100, 'I') + '\x1A' + std::string(7899, 'x');  // ends at byte 26
  struct HelpCase {
    uint16_t language;
    bool with_files;
    uint16_t missing;
    char first, at_99, at_100, last;
  };
  const HelpCase cases[] = {
      {0, true, 0, 'E', 'E', 'E', '\0'},
      {2, true, 0, 'I', 'I', '\0', '\0'},
      {0, false, 1, '\0', '\0', '\0', '\0'},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.language << " " << c.with_files);
    ConfigFields fields;
    fields.language_italian = c.language;
    RunSpec spec = spec_with_config(config_bytes(fields));
    if (c.with_files) spec.files = {{"hlp_eng.dat", english}, {"hlp_ita.dat", italian}};
    ProgramRun run(spec);
    EXPECT_EQ(run.status(), reached_frame_loop);
    EXPECT_EQ(help_missing, c.missing);
    EXPECT_EQ(char(help_image[0]), c.first);
    EXPECT_EQ(char(help_image[99]), c.at_99);
    EXPECT_EQ(char(help_image[100]), c.at_100);
    EXPECT_EQ(char(help_image[7999]), c.last);
  }
}

// ---- The sample rate -------------------------------------------------------------------

// The card gets the time constant of the clamped rate: the record's own
// inside 131..234, the bound's outside.
TEST(StartUp, TheRateIsClampedAndTheCardGetsTheTimeConstantOfThatRate) {
  struct RateCase {
    uint16_t tc;
    int32_t clamped;
    uint16_t period_100ns;
    uint8_t card_byte;
  };
  const RateCase cases[] = {
      {130, 8000, 1250, 131},
      {131, 8000, 1250, 131},
      {211, 22222, 450, 211},
      {234, 45454, 220, 234},
      {235, 45454, 220, 234},
      {300, 8000, 1250, 131},
      {0, 8000, 1250, 131},
      // No divisor at 256: the clamp's upper bound stands in.
      {256, 45454, 220, 234},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.tc);
    ConfigFields fields;
    fields.time_constant = c.tc;
    ProgramRun run(spec_with_config(config_bytes(fields)));
    ASSERT_EQ(run.status(), reached_frame_loop) << run.err();
    EXPECT_EQ(sample_period_100ns, c.period_100ns);
    // The peak readout keeps the start-up rate.
    EXPECT_EQ(peak_bin_width, float(c.clamped / 1024.0));
    // Every 0x40 the card received carried the time constant of that rate.
    const std::vector<tvk_test::PortAccess> ports = run.ports();
    int sent = 0;
    for (size_t i = 0; i + 2 < ports.size(); ++i) {
      if (ports[i].out && ports[i].port == 0x22C && ports[i].value == 0x40) {
        ++sent;
        size_t j = i + 1;
        while (j < ports.size() && !ports[j].out) ++j;
        ASSERT_LT(j, ports.size());
        EXPECT_EQ(ports[j].port, 0x22C);
        EXPECT_EQ(ports[j].value, c.card_byte);
      }
    }
    EXPECT_EQ(sent, 2);
  }
}

// Every record value, in range or not: the card samples at the rate that
// every readout shows. The card's rate comes from the time constant its port
// trace shows; the sampling rate, period, resolution, cursor and axis labels
// are those of that rate, the peak of a 1 kHz tone lies within one bin of it,
// and no readout runs past its field into the captions beside it.
TEST(TimeConstants, EveryReadoutShowsTheRateTheCardRunsAt) {
  const uint16_t tcs[] = {0, 1, 130, 131, 211, 234, 235, 249, 255, 256, 257, 300, 65535};
  for (uint16_t tc : tcs) {
    SCOPED_TRACE(tc);
    ConfigFields fields;
    fields.time_constant = tc;
    tvk_test::ToneSource tone(1000.0);
    RunSpec spec;
    spec.config = config_bytes(fields);
    spec.line = &tone;
    spec.keys = {{1, 0x1950}};  // P
    spec.boundary_limit = 40;
    ProgramRun run(spec);
    ASSERT_EQ(run.status(), reached_frame_loop) << run.err();

    // The byte behind each 0x40 written to the DSP.
    const std::vector<tvk_test::PortAccess> ports = run.ports();
    std::vector<int> sent;
    for (size_t i = 0; i < ports.size(); ++i) {
      if (!ports[i].out || ports[i].port != 0x22C || ports[i].value != 0x40) continue;
      size_t j = i + 1;
      while (j < ports.size() && !(ports[j].out && ports[j].port == 0x22C)) ++j;
      ASSERT_LT(j, ports.size());
      sent.push_back(ports[j].value);
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    const int32_t rate = 1000000 / (256 - sent[0]);
    EXPECT_EQ(run.machine().card().rate_hz(), 1e6 / (256 - sent[0]));
    // What tvk-setup accepts reaches the card unchanged.
    if (tc >= 131 && tc <= 234) {
      EXPECT_EQ(sent[0], tc);
    }

    EXPECT_EQ(run.text_at(21, 23, 10), std::to_string(rate) + " Hz " +
                                           std::string(10 - std::to_string(rate).size() - 4, ' '));
    EXPECT_EQ(run.text_at(41, 29, 5),
              std::to_string(rate / 1024) + "Hz" +
                  std::string(5 - std::to_string(rate / 1024).size() - 2, ' '));
    char text[32];
    std::snprintf(text, sizeof text, "%3.2dms", (10000000 / rate) / 10);
    EXPECT_EQ(run.text_at(70, 10, 5), text);
    std::snprintf(text, sizeof text, "%5.0f Hz ", double(float(rate / 1024.0)));
    EXPECT_EQ(run.text_at(21, 27, 9), text);
    const int columns[] = {9, 23, 39, 55, 71};
    for (int j = 0; j < 5; ++j) {
      const int hz = j * (rate >> 3);
      if (hz > 1000) {
        std::snprintf(text, sizeof text, j == 0 ? "%2.1fkHz " : "%0.1fkHz ", hz / 1000.0);
      } else {
        std::snprintf(text, sizeof text, "%iHz ", hz);
      }
      EXPECT_EQ(run.text_at(columns[j], 32, std::strlen(text)), text) << "label " << j;
    }

    const std::string peak = run.text_at(1, 35, 8);
    ASSERT_EQ(peak.substr(6), "Hz") << peak;
    EXPECT_LE(std::abs(std::stod(peak.substr(0, 6)) - 1000.0), rate / 1024.0) << peak;

    // The captions beside the fields stand as drawn, and nothing is written
    // past the peak readout's eight cells or the axis row's last cell.
    EXPECT_EQ(run.text_at(31, 23, 8), "Base Adr");
    EXPECT_EQ(run.text_at(31, 27, 7), " IRQ # ");
    EXPECT_EQ(run.text_at(46, 29, 7), " Decay ");
    for (const std::string& line : run.text_lines()) {
      std::istringstream in(line);
      uint64_t frame = 0;
      int column = 0, row = 0;
      in >> frame >> column >> row;
      EXPECT_FALSE(row == 33 || (row == 35 && column > 8)) << line;
    }
  }
}

TEST(StartUp, TheFrequencyTableIsFilledFromTheClampedRate) {
  // Time constant 206 is 20,000 Hz; the frame loop's set-up fills the table
  // again from the same rate, so the rows stay.
  ConfigFields fields;
  fields.time_constant = 206;
  ProgramRun run(spec_with_config(config_bytes(fields)));
  ASSERT_EQ(run.status(), reached_frame_loop);
  const int16_t expected[4][5] = {{0, 2500, 5000, 7500, 10000},
                                  {0, 1250, 2500, 3750, 5000},
                                  {0, 625, 1250, 1875, 2500},
                                  {0, 312, 624, 936, 1248}};
  for (int m = 0; m < 4; ++m)
    for (int j = 0; j < 5; ++j) EXPECT_EQ(freq_label_table[m][j], expected[m][j]) << m << " " << j;
}

// ---- The order of the card's bring-up ---------------------------------------------------

// The accesses that show the bring-up: every write to the card, the DMA
// controller, its page registers and the master's mask; the reads of the
// DSP's data port and of the master's mask.
bool shows_bring_up(const tvk_test::PortAccess& a) {
  const bool card = a.port >= 0x220 && a.port < 0x230;
  const bool dma = a.port <= 0x0F || (a.port >= 0x81 && a.port <= 0x87);
  if (a.port == 0x21) return true;
  if (a.port == 0x22A) return true;
  return a.out && (card || dma);
}

TEST(StartUp, TheCardIsBroughtUpInItsOrderAndTheCaptureStartsInTheFrameLoop) {
  ProgramRun run(spec_with_config(config_bytes(ConfigFields{})));
  ASSERT_EQ(run.status(), reached_frame_loop) << run.err();

  std::vector<std::string> shown;
  for (const tvk_test::PortAccess& a : run.ports())
    if (a.frame == 0 && shows_bring_up(a)) shown.push_back(tvk_test::port_access_text(a));

  char page[16];
  std::snprintf(page, sizeof page, "out 0083 %02x", dma_page);
  const std::vector<std::string> expected = {
      // reset, ready, mono input, speaker off
      "out 0226 01", "out 0226 00", "in 022a", "out 022c a0", "out 022c d3",
      // the interrupt hook: line 5 masked (as the BIOS left it), then opened
      "in 0021", "out 0021 b8", "in 0021", "out 0021 98",
      // mixer: line input, its volume
      "out 0224 0c", "out 0225 47", "out 0224 2e", "out 0225 aa",
      // the time constant
      "out 022c 40", "out 022c d3",
      // the frame loop's set-up: the DMA channel, then the DSP's capture
      "out 000a 05", "out 000c 01", "out 000b 55", page, "out 0002 00", "out 0002 00",
      "out 0003 ff", "out 0003 03", "out 000a 01", "out 022c 40", "out 022c d3", "out 022c 48",
      "out 022c ff", "out 022c 03", "out 022c 98"};
  EXPECT_EQ(shown, expected);

  // The memory came between the DSP and the interrupt hook: one block, the
  // buffer at the start of the page above its start.
  EXPECT_EQ(run.machine().memory().blocks_in_use(), 1u);
  EXPECT_EQ(dma_page, dma_page_for(pc::linear(capture_block)));
  EXPECT_EQ(pc::linear(capture_buffer), uint32_t(dma_page) << 16);
  EXPECT_EQ(input_source, 0x47);
  EXPECT_TRUE(run.machine().card().high_speed());
}

TEST(StartUp, EscLeavesTheCardStoppedTheBlockFreedAndTheLineMasked) {
  tvk_test::ToneSource tone(1000.0);
  RunSpec spec = spec_with_config(config_bytes(ConfigFields{}));
  spec.line = &tone;
  spec.boundary_limit = 10;  // 200 ms: four passes at 22,222 Hz
  spec.stop_with_esc = true;
  pc::interrupt_handler bios_handler = nullptr;
  spec.on_boundary = [&](machine::Machine& m, uint64_t passed) {
    if (passed == 0) bios_handler = saved_irq_vector;
    // The capture runs and its interrupt is served pass after pass.
    if (passed == 9) {
      EXPECT_EQ(m.pic().in_service(0), 0);
    }
  };
  ProgramRun run(spec);
  EXPECT_EQ(run.status(), 0);
  machine::Machine& m = run.machine();
  EXPECT_FALSE(m.card().high_speed());
  EXPECT_FALSE(m.card().sampling());
  EXPECT_EQ(m.memory().blocks_in_use(), 0u);
  EXPECT_EQ(m.pic().mask(0) & 0x20, 0x20);
  ASSERT_NE(bios_handler, nullptr);
  EXPECT_EQ(m.vector(0x0D), bios_handler);
  // Several passes were acknowledged at the card's 16-bit port.
  int acknowledged = 0;
  for (const tvk_test::PortAccess& a : run.ports())
    acknowledged += (!a.out && a.port == 0x22F) ? 1 : 0;
  EXPECT_GE(acknowledged, 3);
}

// ---- The text screen ----------------------------------------------------------------

// Start-up clears the text screen once the record has been checked: a run
// that ends on the card leaves a blank screen with the cursor at the top
// left, one that ends on the record leaves the screen as it found it.
TEST(StartUp, TheTextScreenIsClearedAfterTheRecordIsChecked) {
  struct Case {
    const char* what;
    std::optional<std::string> config;
    int status;
    bool cleared;
  };
  const Case cases[] = {
      {"the card does not answer", config_bytes(ConfigFields{}), 1, true},
      {"no record", std::nullopt, 2, false},
  };
  constexpr uint16_t cells = 80 * 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunSpec spec = spec_with_config(c.config);
    spec.card.dsp_ready_reads = -1;
    spec.before_start = [](machine::Machine& m) {
      for (uint16_t cell = 0; cell < cells; ++cell) {
        m.vga().text_write(uint16_t(2 * cell), 'X');
        m.vga().text_write(uint16_t(2 * cell + 1), 0x1E);
      }
      m.console().gotoxy(40, 10);
    };
    ProgramRun run(spec);
    EXPECT_EQ(run.status(), c.status);
    machine::Machine& m = run.machine();
    int blank = 0, kept = 0;
    for (uint16_t cell = 0; cell < cells; ++cell) {
      const uint8_t ch = m.vga().text_read(uint16_t(2 * cell));
      const uint8_t attr = m.vga().text_read(uint16_t(2 * cell + 1));
      blank += (ch == ' ' && attr == 0x07) ? 1 : 0;
      kept += (ch == 'X' && attr == 0x1E) ? 1 : 0;
    }
    EXPECT_EQ(blank, c.cleared ? cells : 0);
    EXPECT_EQ(kept, c.cleared ? 0 : cells);
    EXPECT_EQ(m.console().column(), c.cleared ? 1 : 40);
    EXPECT_EQ(m.console().row(), c.cleared ? 1 : 10);
  }
}

// ---- The card's settings on a real PC -----------------------------------------------

// Whole runs over records of every kind of port and interrupt line: a run
// touches no port of the PC's own beyond what the capture needs (the card's
// mask bit, end-of-interrupt commands, the capture's DMA registers and
// page), leaves both controllers' masks as it found them, and a port that
// such cards cannot be set to is no card at all and is never touched.
TEST(StartUp, EveryPortAndLineLeavesThePcAsItWas) {
  const uint16_t lines[] = {0, 1, 2, 3, 5, 7};
  struct PortCase {
    uint16_t port;
    bool valid;
  };
  // 0 is what an empty record gives; at 0x1B the reset port is the master's
  // mask, at 0x5E the keyboard controller's command port.
  const PortCase ports[] = {{0x000, false}, {0x01B, false}, {0x05E, false}, {0x200, false},
                            {0x210, true},  {0x220, true},  {0x280, true},  {0x290, false}};
  for (const PortCase& p : ports) {
    for (uint16_t irq : lines) {
      SCOPED_TRACE(testing::Message()
                   << "port " << std::hex << p.port << std::dec << " IRQ " << irq);
      ConfigFields fields;
      fields.sb_base_port = p.port;
      fields.irq_number = irq;
      RunSpec spec = spec_with_config(config_bytes(fields));
      // The card sits where the record says wherever the bus has room for
      // it, so a refused port would answer if it were tried.
      spec.card.base_port = p.port >= 0x100 ? p.port : 0x220;
      spec.card.irq = irq;
      tvk_test::ToneSource tone(1000.0);
      spec.line = &tone;
      spec.boundary_limit = 10;  // four passes at 22,222 Hz, each interrupting
      spec.stop_with_esc = true;
      ProgramRun run(spec);
      machine::Machine& m = run.machine();
      EXPECT_EQ(m.pic().mask(0), 0xB8);  // as the BIOS left it
      EXPECT_EQ(m.pic().mask(1), 0xFF);
      if (!p.valid) {
        EXPECT_EQ(run.status(), 1);
        EXPECT_EQ(run.out(), dsp_failure_english);
        EXPECT_TRUE(run.port_lines().empty());
        continue;
      }
      ASSERT_EQ(run.status(), 0) << run.out() << run.err();
      const bool hooked = irq >= 2;
      const uint8_t bit = hooked ? uint8_t(1u << irq) : 0;
      uint8_t mask = 0xB8;
      int mask_writes = 0;
      for (const tvk_test::PortAccess& a : run.ports()) {
        const std::string text = tvk_test::port_access_text(a);
        if (a.port >= 0x100) {
          const bool card = a.port >= p.port + 0x04 && a.port <= p.port + 0x0F;
          const bool vga = a.port >= 0x3C0 && a.port <= 0x3DF;
          EXPECT_TRUE(card || vga) << text;
        } else if (a.port == 0x21) {
          EXPECT_TRUE(hooked) << text;
          if (a.out) {
            // Only the card's own bit ever changes.
            EXPECT_EQ(uint8_t(a.value & ~bit), uint8_t(mask & ~bit)) << text;
            mask = a.value;
            ++mask_writes;
          }
        } else if (a.port == 0x20 || a.port == 0xA0) {
          EXPECT_TRUE(a.out && a.value == 0x20) << text;  // end of interrupt only
        } else {
          // DMA channel 1: mask, mode, flip-flop, address, count, page.
          const bool dma = a.port == 0x0A || a.port == 0x0B || a.port == 0x0C || a.port == 0x02 ||
                           a.port == 0x03 || a.port == 0x83;
          EXPECT_TRUE(dma && a.out) << text;
        }
      }
      EXPECT_EQ(mask_writes, hooked ? (irq == 2 ? 4 : 3) : 0);
    }
  }
}

TEST(StartUp, ARunAfterARunStartsFromTheLoadTimeValues) {
  {
    ConfigFields fields;
    fields.language_italian = 1;
    fields.time_constant = 240;
    ProgramRun first(spec_with_config(config_bytes(fields)));
    ASSERT_EQ(first.status(), reached_frame_loop);
    line_volume = 0x11;
    peak_display = 1;
  }
  ProgramRun second(spec_with_config(""));
  EXPECT_EQ(second.status(), 1);
  EXPECT_EQ(second.out(), dsp_failure_english);
  EXPECT_EQ(line_volume, 0xAA);
  EXPECT_EQ(peak_display, 0);
  EXPECT_EQ(pc::is_null(capture_block), true);
  EXPECT_EQ(bin_width, 0.0);
}

}  // namespace
