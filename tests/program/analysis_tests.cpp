// Signal analysis: the FFT against a direct DFT, bit reversal, the DC offset,
// the bar levels with their decay and the peak, the oscilloscope rows, and
// the frequency scale with its labels and readouts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "analysis/scope.h"
#include "control/frame_loop.h"
#include "display/readouts.h"
#include "fixture.h"
#include "pc/pc.h"
#include "soundcard/dma_capture.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

using tvk_test::MachineRig;

constexpr double pi = 3.14159265358979323846;
constexpr uint16_t buffer_segment = 0x2000;

// The capture buffer at 2000:0000 of a rig's memory, filled with samples.
void load_buffer(const std::vector<uint8_t>& samples) {
  capture_buffer = pc::far_ptr{buffer_segment, 0};
  for (size_t i = 0; i < samples.size(); ++i)
    pc::pokeb(pc::far_ptr{buffer_segment, uint16_t(i)}, samples[i]);
}

std::vector<uint8_t> filled(uint8_t value) { return std::vector<uint8_t>(1024, value); }

// A cosine of amplitude (in sample units) around 128 at exactly bin f.
std::vector<uint8_t> cosine_at_bin(int f, double amplitude) {
  std::vector<uint8_t> s(1024);
  for (int n = 0; n < 1024; ++n)
    s[size_t(n)] = uint8_t(std::lround(128 + amplitude * std::cos(2 * pi * f * n / 1024)));
  return s;
}

std::vector<uint8_t> pseudo_random_bytes(uint32_t seed) {
  std::vector<uint8_t> s(1024);
  for (uint8_t& b : s) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return s;
}

// ---- bit_reverse and the set-up ---------------------------------------------------

TEST(FftSetup, TenStagesAndTheAngleStep) {
  MachineRig rig;
  fft_setup();
  EXPECT_EQ(fft_stages, 10);
  EXPECT_EQ(fft_angle_step, 0.006135923151542565);
}

TEST(BitReverse, ReversesTheLowTenBits) {
  MachineRig rig;
  fft_setup();
  const std::pair<int16_t, uint16_t> examples[] = {
      {0, 0}, {1, 512}, {2, 256}, {3, 768}, {511, 1022}, {512, 1}, {1023, 1023}, {0x2AA, 0x155}};
  for (const auto& [a, r] : examples) EXPECT_EQ(bit_reverse(a), r) << a;
  for (int16_t a = 0; a < 1024; ++a)
    ASSERT_EQ(bit_reverse(int16_t(bit_reverse(a))), uint16_t(a)) << a;
}

// ---- The DC offset ------------------------------------------------------------

TEST(DcOffset, TheFloorOfTheMean) {
  struct DcCase {
    const char* name;
    std::vector<uint8_t> samples;
    int32_t offset;
  };
  std::vector<uint8_t> halves(1024, 0);
  for (size_t i = 512; i < 1024; ++i) halves[i] = 255;  // sum 130,560: mean 127.5
  std::vector<uint8_t> almost_one(1024, 1);
  almost_one[0] = 0;  // sum 1023
  const DcCase cases[] = {
      {"half 0, half 255", halves, 127}, {"sum 1023", almost_one, 0}, {"all 200", filled(200), 200},
      {"all 255", filled(255), 255},     {"all 0", filled(0), 0},
  };
  for (const DcCase& c : cases) {
    SCOPED_TRACE(c.name);
    MachineRig rig;
    load_buffer(c.samples);
    dc_offset_measure();
    EXPECT_EQ(dc_offset, c.offset);
  }
}

// ---- The transform -------------------------------------------------------------

// X[f] = (1/N) sum (s[n] - d) e^(-2 pi i f n / N), in long double.
std::vector<std::complex<long double>> direct_dft(const std::vector<uint8_t>& s, int32_t d) {
  std::vector<std::complex<long double>> x(1024);
  const long double two_pi = 6.283185307179586476925286766559L;
  for (int f = 0; f < 1024; ++f) {
    std::complex<long double> sum = 0;
    for (int n = 0; n < 1024; ++n) {
      const long double angle = -two_pi * ((long(f) * n) % 1024) / 1024.0L;
      sum += (long double)(int(s[size_t(n)]) - d) *
             std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    x[size_t(f)] = sum / 1024.0L;
  }
  return x;
}

TEST(FftFrame, MatchesADirectDftAtEveryBitReversedPosition) {
  std::vector<uint8_t> step(1024, 0);
  for (size_t i = 300; i < 1024; ++i) step[i] = 255;
  std::vector<uint8_t> ramp(1024);
  for (size_t i = 0; i < 1024; ++i) ramp[i] = uint8_t(i * 7);
  std::vector<uint8_t> two_tones(1024);
  for (int n = 0; n < 1024; ++n)
    two_tones[size_t(n)] = uint8_t(std::lround(128 + 60 * std::sin(2 * pi * 37.3 * n / 1024) +
                                               50 * std::cos(2 * pi * 301 * n / 1024)));
  const std::pair<const char*, std::vector<uint8_t>> signals[] = {
      {"noise", pseudo_random_bytes(7)},
      {"cosine at bin 8", cosine_at_bin(8, 127)},
      {"step", step},
      {"ramp", ramp},
      {"two tones off the bins", two_tones},
  };
  for (const auto& [name, samples] : signals) {
    SCOPED_TRACE(name);
    MachineRig rig;
    fft_setup();
    load_buffer(samples);
    dc_offset_measure();
    fft_frame();
    const auto expected = direct_dft(samples, dc_offset);
    long double largest = 0;
    for (const auto& x : expected) largest = std::max(largest, std::abs(x));
    ASSERT_GT(largest, 0.1L);
    for (int f = 0; f < 1024; ++f) {
      const uint16_t p = bit_reverse(int16_t(f));
      const long double error =
          std::abs(std::complex<long double>(fft_re[p], fft_im[p]) - expected[size_t(f)]);
      ASSERT_LE(error / largest, 1e-9L) << "f = " << f;
    }
  }
}

TEST(FftFrame, AConstantBufferLeavesOnlyItsDistanceFromTheOffset) {
  MachineRig rig;
  fft_setup();
  load_buffer(filled(100));
  dc_offset = 60;
  fft_frame();
  EXPECT_NEAR(fft_re[0], 40.0, 1e-12);
  EXPECT_NEAR(fft_im[0], 0.0, 1e-12);
  for (int p = 1; p < 1024; ++p) ASSERT_LT(std::hypot(fft_re[p], fft_im[p]), 1e-12) << p;

  dc_offset = 100;
  fft_frame();
  for (int p = 0; p < 1024; ++p) ASSERT_LT(std::hypot(fft_re[p], fft_im[p]), 1e-12) << p;
}

TEST(FftFrame, ACosineShowsHalfItsAmplitudeAtBothMirrorBins) {
  MachineRig rig;
  fft_setup();
  load_buffer(cosine_at_bin(100, 100));
  dc_offset_measure();
  fft_frame();
  for (int f : {100, 924}) {
    const uint16_t p = bit_reverse(int16_t(f));
    EXPECT_NEAR(std::hypot(fft_re[p], fft_im[p]), 50.0, 0.05) << f;
  }
}

// ---- Levels, decay and the peak -------------------------------------------------

TEST(BarLevel, LogarithmTimesScaleTruncatedAndLimited) {
  struct LevelCase {
    uint16_t shrinked;
    int16_t scale;
    double q;
    uint8_t level;
  };
  const double full_scale_sine = 63.75 * 63.75;
  const LevelCase cases[] = {
      {1, 40, full_scale_sine, 166},
      {1, 60, full_scale_sine, 250},
      {0, 32, full_scale_sine, 255},  // 265.9
      {0, 40, full_scale_sine, 255},
      {1, 40, 0.0, 0},
      {0, 32, 0.0, 0},
      // Just below and at 16 in Shrinked mode: truncation, not rounding.
      {1, 40, std::pow(std::exp(15.999 / 40) - 1, 2), 15},
      {1, 40, std::pow(std::exp(16.001 / 40) - 1, 2), 16},
      // Around 255 in Expanded mode.
      {0, 32, std::exp(254.99 / 32) - 1, 254},
      {0, 32, std::exp(255.01 / 32) - 1, 255},
      {2, 32, full_scale_sine, 255},  // any value other than 1 is Expanded
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shrinked << " " << c.scale << " " << c.q);
    shrinked_mode = c.shrinked;
    scale_dbv = c.scale;
    scale_dbw = c.scale;
    EXPECT_EQ(bar_level_of(c.q), c.level);
  }
  shrinked_mode = 1;
  scale_dbv = 40;
  scale_dbw = 32;
}

TEST(BarDecay, RisesAtOnceAndFallsTheWholeStep) {
  struct DecayCase {
    uint8_t height, n, step, after;
  };
  const DecayCase cases[] = {
      {0, 50, 15, 50}, {49, 50, 15, 50}, {50, 50, 15, 35},   {35, 50, 15, 50},
      {16, 10, 15, 1},  // falls below the new level: not a max()
      {15, 10, 15, 0}, {12, 10, 15, 0},  {10, 10, 15, 0},    {255, 0, 25, 230},
      {26, 0, 25, 1},  {25, 0, 25, 0},   {255, 255, 1, 254},
  };
  for (const DecayCase& c : cases) {
    EXPECT_EQ(bar_decay(c.height, c.n, c.step), c.after)
        << int(c.height) << " " << int(c.n) << " " << int(c.step);
  }
}

// The power that gives level L in Shrinked mode at scale 40.
double power_for_level(int level) {
  const double magnitude = std::exp((level + 0.5) / 40.0) - 1.0;
  return magnitude * magnitude;
}

// Sets the FFT output so that bar k (with the current pan) has level L.
void set_bar_levels(const std::map<int, int>& levels) {
  for (int p = 0; p < 1024; ++p) fft_re[p] = fft_im[p] = 0.0;
  for (const auto& [k, level] : levels) {
    const uint16_t p = bit_reverse(int16_t(k + pan_offset));
    fft_re[p] = std::sqrt(power_for_level(level));
    ASSERT_EQ(bar_level_of(fft_re[p] * fft_re[p]), level) << k;
  }
}

class BarPassTest : public ::testing::Test {
 protected:
  BarPassTest() {
    rig_.graphics();
    fft_setup();
    sample_rate = 8000;
    bar_pass_setup();
  }
  MachineRig rig_;
};

TEST_F(BarPassTest, ASteadyLevelAlternatesWithOneStepBelowIt) {
  set_bar_levels({{5, 100}, {6, 10}});
  std::vector<int> heights5, heights6;
  for (int frame = 0; frame < 4; ++frame) {
    bar_pass();
    heights5.push_back(bar_levels[5]);
    heights6.push_back(bar_levels[6]);
  }
  EXPECT_EQ(heights5, (std::vector<int>{100, 85, 100, 85}));
  EXPECT_EQ(heights6, (std::vector<int>{10, 0, 10, 0}));
}

TEST_F(BarPassTest, EachBarModeShowsItsNumberOfBarsFromThePannedBin) {
  for (int16_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(mode);
    bar_mode = mode;
    pan_offset = mode == 0 ? 0 : 40;
    const int bars = 512 >> mode;
    for (uint8_t& h : bar_levels) h = 0;
    std::map<int, int> levels;
    for (int k = 0; k < bars; ++k) levels[k] = 20 + (k % 7);
    set_bar_levels(levels);
    bar_pass();
    for (int k = 0; k < bars; ++k) ASSERT_EQ(bar_levels[k], 20 + (k % 7)) << k;
    for (int k = bars; k < 513; ++k) ASSERT_EQ(bar_levels[k], 0) << k;
  }
  bar_mode = 0;
  pan_offset = 0;
}

TEST_F(BarPassTest, AFullScaleCosineThroughTheTransform) {
  load_buffer(cosine_at_bin(8, 127));
  dc_offset_measure();
  fft_frame();
  bar_pass();
  EXPECT_EQ(bar_levels[8], 166);  // |X| = 63.5
  EXPECT_EQ(peak_index, 8);
  EXPECT_EQ(peak_level, 166);
}

TEST_F(BarPassTest, PeakRules) {
  struct PeakCase {
    const char* name;
    int16_t mode, pan;
    std::map<int, int> levels;
    int16_t peak_before;
    std::map<int, uint8_t> heights_before;
    int16_t peak_after, bin_after;
  };
  const PeakCase cases[] = {
      {"15 never qualifies", 0, 0, {{3, 15}}, 0, {}, 0, 0},
      {"16 does", 0, 0, {{3, 16}}, 0, {}, 3, 3},
      {"a tie keeps the lower bar", 0, 0, {{9, 40}, {7, 40}}, 0, {}, 7, 7},
      {"bar 0 never qualifies", 0, 0, {{0, 200}, {4, 20}}, 0, {}, 4, 4},
      {"no qualifying bar keeps the old peak", 0, 0, {{0, 200}, {2, 15}}, 6, {}, 6, 46},
      {"the highest wins", 0, 0, {{2, 30}, {5, 50}, {8, 45}}, 0, {}, 5, 5},
      {"the new level counts, not the stored height",
       0,
       0,
       {{4, 20}, {6, 30}},
       0,
       {{4, 200}},
       6,
       6},
      // The peak keeps the bin it was found in: bar 10 at pan 40 is bin 50.
      {"panned", 1, 40, {{10, 30}}, 0, {}, 10, 50},
      {"panned, bar 0 still never", 2, 40, {{0, 200}}, 3, {}, 3, 46},
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(c.name);
    bar_mode = c.mode;
    pan_offset = c.pan;
    for (uint8_t& h : bar_levels) h = 0;
    for (const auto& [k, h] : c.heights_before) bar_levels[k] = h;
    peak_index = c.peak_before;
    peak_bin = 46;  // what an earlier peak left
    set_bar_levels(c.levels);
    bar_pass();
    EXPECT_EQ(peak_index, c.peak_after);
    EXPECT_EQ(peak_bin, c.peak_after == c.peak_before ? 46 : c.bin_after);
  }
  bar_mode = 0;
  pan_offset = 0;
}

// The readout names the bin the peak was found in, whatever the pan now.
TEST_F(BarPassTest, PeakReadoutShowsThePeaksBinFrequency) {
  struct ReadoutCase {
    int32_t start_rate;
    int16_t peak, bin, pan;
    uint16_t display;
    const char* text;  // nullptr: nothing drawn
  };
  const ReadoutCase cases[] = {
      {8000, 10, 50, 40, 1, "   391Hz"},    // bar 10 at pan 40, 7.8125 Hz a bin
      {8000, 10, 50, 0, 1, "   391Hz"},     // panned back since: still bin 50
      {8000, 10, 50, 100, 1, "   391Hz"},   // panned on since
      {22222, 1, 1, 0, 1, "    22Hz"},      // 21.7 Hz, right-aligned
      {45454, 511, 511, 0, 1, " 22683Hz"},  // the start-up rate, not the recomputed one
      {8000, 10, 50, 40, 0, nullptr},      {8000, 0, 0, 40, 1, nullptr},
  };
  for (const ReadoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start_rate << " " << c.peak << " " << c.pan);
    sample_rate = c.start_rate;
    bar_pass_setup();
    sample_rate = 62500;  // as frequency_scale_setup leaves it for time constant 240
    peak_index = c.peak;
    peak_bin = c.bin;
    pan_offset = c.pan;
    peak_display = c.display;
    rig_.clear_traces();
    peak_readout();
    if (c.text == nullptr) {
      EXPECT_EQ(rig_.characters_drawn(), 0u);
    } else {
      EXPECT_EQ(rig_.text_at(1, 35, 8), c.text);
      for (unsigned attr : rig_.attributes_at(1, 35, 8)) EXPECT_EQ(attr & 0x0F, 10u);
    }
  }
  pan_offset = 0;
  peak_display = 0;
}

// ---- The oscilloscope's rows ------------------------------------------------------

TEST(ScopeCapture, EachRowStandsForTwoSampleValues) {
  const std::pair<uint8_t, int16_t> rows[] = {{0, 16},   {1, 16},    {126, 79}, {127, 79},
                                              {128, 80}, {254, 143}, {255, 143}};
  for (const auto& [sample, row] : rows) {
    SCOPED_TRACE(int(sample));
    MachineRig rig;
    load_buffer(filled(sample));
    scope_capture();
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(scope_points[i], row) << i;
  }
  MachineRig rig;
  std::vector<uint8_t> ramp(1024);
  for (size_t i = 0; i < 1024; ++i) ramp[i] = uint8_t(i);
  load_buffer(ramp);
  scope_capture();
  EXPECT_EQ(scope_points[0], 16);
  EXPECT_EQ(scope_points[255], 143);
  EXPECT_EQ(scope_points[256], 16);
  EXPECT_EQ(scope_points[1023], 143);
}

// ---- The frequency scale ------------------------------------------------------------

using Table = std::vector<std::vector<int16_t>>;

Table label_table() {
  Table t;
  for (const auto& row : freq_label_table) t.push_back(std::vector<int16_t>(row, row + 5));
  return t;
}

TEST(FreqLabelTable, SixteenBitTicksPerBarMode) {
  struct TableCase {
    int32_t rate;
    Table table;
  };
  const TableCase cases[] = {
      {20000,
       {{0, 2500, 5000, 7500, 10000},
        {0, 1250, 2500, 3750, 5000},
        {0, 625, 1250, 1875, 2500},
        {0, 312, 624, 936, 1248}}},
      {22222,
       {{0, 2777, 5554, 8331, 11108},
        {0, 1388, 2776, 4164, 5552},
        {0, 694, 1388, 2082, 2776},
        {0, 347, 694, 1041, 1388}}},
      // 1,000,000 Hz: the tick and the products keep their low 16 bits.
      {1000000,
       {{0, -6072, -12144, -18216, -24288},
        {0, -3036, -6072, -9108, -12144},
        {0, 31250, -3036, 28214, -6072},
        {0, 15625, 31250, -18661, -3036}}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.rate);
    MachineRig rig;
    freq_label_table_fill(c.rate);
    EXPECT_EQ(label_table(), c.table);
  }
}

struct ScaleCase {
  uint32_t tc;
  int32_t rate;
  double bin;
  const char* rate_text;
  const char* resolution_text;
};

// The rate is recomputed from the time constant the card was given, so a
// record outside 131..234 shows the rate the card runs at: start-up's clamped
// one, with 256 taken as the upper bound.
TEST(FrequencyScaleSetup, RecomputesTheRateTheCardRunsAt) {
  const ScaleCase cases[] = {
      {0, 8000, 7, "8000 Hz ", "7Hz"},       {130, 8000, 7, "8000 Hz ", "7Hz"},
      {131, 8000, 7, "8000 Hz ", "7Hz"},     {211, 22222, 21, "22222 Hz ", "21Hz"},
      {234, 45454, 44, "45454 Hz ", "44Hz"}, {240, 45454, 44, "45454 Hz ", "44Hz"},
      {255, 45454, 44, "45454 Hz ", "44Hz"}, {256, 45454, 44, "45454 Hz ", "44Hz"},
      {300, 8000, 7, "8000 Hz ", "7Hz"},     {0xFFFF, 8000, 7, "8000 Hz ", "7Hz"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.tc);
    MachineRig rig;
    rig.graphics();
    time_constant = c.tc;
    sample_rate = 45454;
    pan_offset = 17;
    frequency_scale_setup(0);
    EXPECT_EQ(sample_rate, c.rate);
    EXPECT_EQ(bin_width, c.bin);
    EXPECT_EQ(pan_offset, 0);
    EXPECT_EQ(rig.text_at(21, 23, std::string(c.rate_text).size()), c.rate_text);
    EXPECT_EQ(rig.text_at(41, 29, std::string(c.resolution_text).size()), c.resolution_text);
  }
}

struct LabelCase {
  uint32_t tc;
  int16_t pan, mode;
  std::vector<std::string> labels;  // at columns 9, 23, 39, 55, 71 of row 32
};

TEST(AxisLabels, HertzUpToAThousandThenKilohertz) {
  const LabelCase cases[] = {
      {211, 0, 0, {"0Hz ", "2.8kHz ", "5.6kHz ", "8.3kHz ", "11.1kHz "}},
      {211, 0, 3, {"0Hz ", "347Hz ", "694Hz ", "1.0kHz ", "1.4kHz "}},
      {131, 0, 0, {"0Hz ", "1000Hz ", "2.0kHz ", "3.0kHz ", "4.0kHz "}},
      // Panned, the pan counts 7.8125 Hz a bin at 8,000 Hz, as the cursor
      // readout does: bins 448..511 are 3,500..4,000 Hz.
      {131, 448, 3, {"3.5kHz ", "3.6kHz ", "3.8kHz ", "3.9kHz ", "4.0kHz "}},
      {131, 100, 2, {"781Hz ", "1.0kHz ", "1.3kHz ", "1.5kHz ", "1.8kHz "}},
      // Bin 128 is exactly 1000 Hz, written in hertz; bin 129 is above.
      {131, 128, 1, {"1000Hz ", "1.5kHz ", "2.0kHz ", "2.5kHz ", "3.0kHz "}},
      {131, 129, 1, {"1.0kHz ", "1.5kHz ", "2.0kHz ", "2.5kHz ", "3.0kHz "}},
      // 22,222 Hz: 21.7 Hz a bin, not 21.
      {211, 384, 2, {"8.3kHz ", "9.0kHz ", "9.7kHz ", "10.4kHz ", "11.1kHz "}},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tc << " pan " << c.pan << " mode " << c.mode);
    MachineRig rig;
    rig.graphics();
    time_constant = c.tc;
    frequency_scale_setup(c.mode);
    rig.clear_traces();
    axis_labels_draw(c.pan, c.mode);
    const int columns[] = {9, 23, 39, 55, 71};
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(rig.text_at(columns[j], 32, c.labels[size_t(j)].size()), c.labels[size_t(j)]) << j;
      for (unsigned attr : rig.attributes_at(columns[j], 32, c.labels[size_t(j)].size()))
        EXPECT_EQ(attr & 0x0F, 10u);
    }
  }
}

// A label written over a longer one blanks the longer one's cells; one
// written over a shorter one takes only its own.
TEST(AxisLabels, AShorterLabelBlanksTheRestOfTheLongerOne) {
  MachineRig rig;
  rig.graphics();
  time_constant = 131;
  frequency_scale_setup(3);
  axis_labels_draw(448, 3);
  rig.clear_traces();
  axis_labels_draw(0, 3);
  // "3.5kHz " overwritten by "0Hz ", "3.6kHz " by "125Hz ".
  EXPECT_EQ(rig.text_at(9, 32, 7), "0Hz    ");
  EXPECT_EQ(rig.text_at(23, 32, 7), "125Hz  ");
  EXPECT_EQ(rig.characters_drawn(), 5u * 7u);
  rig.clear_traces();
  axis_labels_draw(448, 3);
  EXPECT_EQ(rig.text_at(9, 32, 7), "3.5kHz ");
  EXPECT_EQ(rig.characters_drawn(), 5u * 7u);
}

// No rate the card runs at makes a frequency readout too wide for its field;
// a text that would be is cut at the field's end instead of running into the
// next text (or, on the axis row, around the screen's edge).
TEST(FrequencyReadouts, ATextTooWideForItsFieldIsCutAtItsEnd) {
  struct Case {
    const char* what;
    std::function<void()> draw;
    int column, row, cells;
    const char* text;  // what the field shows
  };
  const Case cases[] = {
      {"cursor", [] { cursor_frequency_show(511); }, 21, 27, 10, "998046848 "},
      {"peak",
       [] {
         peak_display = 1;
         peak_index = 500;
         peak_bin = 500;
         peak_bin_width = 1e6f;
         peak_readout();
       },
       1, 35, 8, "50000000"},
      {"last axis label", [] { axis_labels_draw(448, 0); }, 71, 32, 10, "875008.0kH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineRig rig;
    rig.graphics();
    sample_rate = 2000000000;
    bin_width = 1e6;
    freq_label_table_fill(16000);
    rig.clear_traces();
    c.draw();
    EXPECT_EQ(rig.text_at(c.column, c.row, size_t(c.cells)), c.text);
    // Nothing is written past the field's end.
    EXPECT_EQ(rig.attributes_at(c.column + c.cells, c.row, 1), std::vector<unsigned>{0u});
    EXPECT_EQ(rig.attributes_at(1, c.row + 1, 80), std::vector<unsigned>(80, 0u));
  }
}

TEST(CursorFrequency, ReadsTheRateWithItsFraction) {
  struct CursorCase {
    uint32_t tc;
    uint16_t bin;
    const char* text;
  };
  const CursorCase cases[] = {
      {211, 1, "   22 Hz "},
      {131, 448, " 3500 Hz "},
      {131, 1, "    8 Hz "},
      {240, 511, "22683 Hz "},  // the card runs at 45,454 Hz
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.text);
    MachineRig rig;
    rig.graphics();
    time_constant = c.tc;
    frequency_scale_setup(0);
    rig.clear_traces();
    cursor_frequency_show(c.bin);
    EXPECT_EQ(rig.text_at(21, 27, 9), c.text);
  }
}

TEST(BarModeApply, RedrawsLabelsCursorAndBarCount) {
  struct ModeCase {
    int16_t mode;
    int cursor_x;
    const char* count;
  };
  const ModeCase cases[] = {{0, 1, " 512 "}, {1, 3, " 256 "}, {2, 6, " 128 "}, {3, 11, " 64 "}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    MachineRig rig;
    rig.graphics();
    time_constant = 211;
    frequency_scale_setup(0);
    pan_offset = 30;
    rig.clear_traces();
    bar_mode_apply(c.mode);
    EXPECT_EQ(pan_offset, 0);
    EXPECT_EQ(rig.text_at(56, 23, std::string(c.count).size()), c.count);
    EXPECT_EQ(rig.text_at(21, 27, 9), "   22 Hz ");
    EXPECT_EQ(rig.text_at(9, 32, 4), "0Hz ");
    // The cursor line is the only thing in plane 2 below the marker band.
    std::vector<int> lit;
    for (int x = 0; x < 640; ++x)
      if (rig.machine().vga().plane(2, uint16_t(300 * 80 + x / 8)) & (0x80 >> (x & 7)))
        lit.push_back(x);
    EXPECT_EQ(lit, std::vector<int>{64 + c.cursor_x});
  }
}

}  // namespace
