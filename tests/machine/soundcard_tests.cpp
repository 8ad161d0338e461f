// The card on its own: DSP reset and ready byte, the command parser, rates,
// transfers and their interrupts, the mixer, the ADC conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "machine/bus.h"
#include "machine/soundcard.h"

namespace {

using machine::AudioSource;
using machine::Bus;
using machine::CardInput;
using machine::SoundCard;
using machine::SoundCardConfig;

constexpr uint16_t base = 0x220;
constexpr uint16_t mixer_index = base + 0x04, mixer_data = base + 0x05;
constexpr uint16_t reset_port = base + 0x06, read_data = base + 0x0A;
constexpr uint16_t write_port = base + 0x0C, read_status = base + 0x0E;

// A source that gives one value and remembers what the card told it.
class ConstantSource : public AudioSource {
 public:
  explicit ConstantSource(float value) : value_(value) {}
  void set_rate(double rate_hz) override { rate = rate_hz; }
  float next() override {
    ++pulls;
    return value_;
  }
  double rate = 0;
  int pulls = 0;

 private:
  float value_;
};

// A source that counts: sample n is n / 1000, so order shows in the bytes.
class RampSource : public AudioSource {
 public:
  void set_rate(double) override {}
  float next() override { return float(n++) / 1000.0f; }
  int n = 0;
};

class CardTest : public ::testing::Test {
 protected:
  CardTest() { make(3); }

  void make(int ready_reads) {
    SoundCardConfig config;
    config.dsp_ready_reads = ready_reads;
    card = std::make_unique<SoundCard>(
        config,
        [this](uint8_t sample) {
          if (!dma_accepts) return false;
          stored.push_back(sample);
          return true;
        },
        [this] { ++irqs; });
    card->attach_to(bus);
  }

  // Reset pulse, then wait for the ready byte; true when it came.
  bool reset_dsp(int max_tries = 100) {
    bus.write(reset_port, 1);
    bus.write(reset_port, 0);
    for (int i = 0; i < max_tries; ++i)
      if ((bus.read(read_status) & 0x80) && bus.read(read_data) == 0xAA) return true;
    return false;
  }
  void dsp(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      while (bus.read(write_port) & 0x80) {
      }
      bus.write(write_port, b);
    }
  }
  void mixer(uint8_t reg, uint8_t value) {
    bus.write(mixer_index, reg);
    bus.write(mixer_data, value);
  }
  uint8_t mixer_read(uint8_t reg) {
    bus.write(mixer_index, reg);
    return bus.read(mixer_data);
  }
  void advance(uint64_t us, const std::function<void()>& after_irq = {}) {
    now += us;
    card->advance_to(now, after_irq);
  }

  Bus bus;
  std::unique_ptr<SoundCard> card;
  std::vector<uint8_t> stored;
  bool dma_accepts = true;
  int irqs = 0;
  uint64_t now = 0;
};

// ---- Reset and the ready byte ---------------------------------------------------

TEST_F(CardTest, ReadyByteShowsOnTheNthStatusReadAfterRelease) {
  for (int n : {1, 2, 3, 100, 101}) {
    SCOPED_TRACE(n);
    make(n);
    bus.write(reset_port, 1);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(bus.read(read_status) & 0x80, 0);  // held in reset
    bus.write(reset_port, 0);
    for (int i = 1; i < n; ++i) ASSERT_EQ(bus.read(read_status) & 0x80, 0) << "read " << i;
    EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
    EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);  // it stays until read
    EXPECT_EQ(bus.read(read_data), 0xAA);
    EXPECT_EQ(bus.read(read_status) & 0x80, 0);
  }
}

TEST_F(CardTest, DeadCardNeverAnswersAndZeroAnswersAtOnce) {
  make(-1);
  EXPECT_FALSE(reset_dsp(10000));
  make(0);
  bus.write(reset_port, 1);
  bus.write(reset_port, 0);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 0xAA);
}

TEST_F(CardTest, OnlyBitZeroDrivesTheResetLineAndReleaseNeedsAnAssert) {
  bus.write(reset_port, 0);  // no reset asserted: nothing to release
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bus.read(read_status) & 0x80, 0);
  bus.write(reset_port, 0xFF);
  bus.write(reset_port, 0xFE);  // bit 0 clear: released
  EXPECT_EQ(bus.read(read_status) & 0x80, 0);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 0xAA);
}

TEST_F(CardTest, StrayBytesQueueAheadOfTheReadyByteAndResetClearsThem) {
  bus.write(reset_port, 1);
  bus.write(reset_port, 0);
  bus.write(write_port, 0xE1);  // the version answer lands before the ready byte
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 3);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 2);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);  // the third read: 0xAA is due
  EXPECT_EQ(bus.read(read_data), 0xAA);
  EXPECT_EQ(bus.read(read_data), 0xAA);  // nothing waits: the last byte again

  bus.write(write_port, 0xE1);
  bus.write(reset_port, 1);
  bus.write(reset_port, 0);
  bus.read(read_status);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0);  // 3 and 2 are gone
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 0xAA);
}

TEST_F(CardTest, FullReadBufferKeepsWhatWaitsAndDropsTheRest) {
  ASSERT_TRUE(reset_dsp());
  dsp({0xE0, 0x00});  // identification: answers the inverted byte
  for (int i = 0; i < 1000; ++i) dsp({0xE1});
  std::vector<uint8_t> got;
  while (bus.read(read_status) & 0x80) got.push_back(bus.read(read_data));
  ASSERT_EQ(got.size(), 16u);  // the DSP's read buffer
  EXPECT_EQ(got[0], 0xFF);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], i % 2 ? 3 : 2) << i;
}

// The write status read after read: true where it shows busy.
std::vector<bool> busy_reads(Bus& bus, int reads) {
  std::vector<bool> seen;
  for (int i = 0; i < reads; ++i) seen.push_back((bus.read(write_port) & 0x80) != 0);
  return seen;
}

TEST_F(CardTest, WriteStatusIsBusyWhileTheDspCannotTakeAByte) {
  using Reads = std::vector<bool>;
  const Reads idle = {false, false, false};
  // After each byte it takes, the DSP is busy for a fixed number of reads.
  const Reads after_byte = {true, true, false, false};
  static_assert(SoundCard::busy_reads_after_byte == 2);

  EXPECT_EQ(busy_reads(bus, 3), idle);  // power-on: ready for a byte
  bus.write(write_port, 0xD1);
  EXPECT_EQ(busy_reads(bus, 4), after_byte);
  EXPECT_TRUE(card->speaker_on());

  // Held in reset it takes nothing; released, it can take a byte at once.
  bus.write(reset_port, 1);
  EXPECT_EQ(busy_reads(bus, 200), Reads(200, true));
  bus.write(reset_port, 0);
  EXPECT_EQ(busy_reads(bus, 3), idle);

  // A reset ends a busy time as well.
  bus.write(write_port, 0xD1);
  bus.write(reset_port, 1);
  bus.write(reset_port, 0);
  EXPECT_EQ(busy_reads(bus, 3), idle);

  // A test may add reads of its own.
  card->set_busy_reads(3);
  EXPECT_EQ(busy_reads(bus, 4), (Reads{true, true, true, false}));
  card->set_busy_reads(-5);
  EXPECT_EQ(busy_reads(bus, 3), idle);
}

TEST_F(CardTest, AByteWrittenWhileBusyIsLost) {
  ASSERT_TRUE(reset_dsp());
  bus.write(write_port, 0xE1);
  bus.write(write_port, 0xD1);  // no status read between: still taking 0xE1 in
  EXPECT_FALSE(card->speaker_on());
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 3);

  card->set_busy_reads(1);
  bus.write(write_port, 0xD1);
  EXPECT_FALSE(card->speaker_on());
  dsp({0xD1});  // waited for: taken
  EXPECT_TRUE(card->speaker_on());
}

TEST_F(CardTest, UnownedOffsetsAndWriteOnlyPortsReadOpenBus) {
  for (uint16_t offset : {0x0, 0x1, 0x2, 0x3, 0x4, 0x6, 0x7, 0x8, 0x9, 0xB, 0xD, 0xF})
    EXPECT_EQ(bus.read(uint16_t(base + offset)), 0xFF) << offset;
  for (uint16_t offset : {0x0, 0x1, 0x2, 0x3, 0x7, 0x8, 0x9, 0xA, 0xB, 0xD, 0xE, 0xF})
    bus.write(uint16_t(base + offset), 0x98);  // no effect anywhere
  EXPECT_FALSE(card->sampling());
  EXPECT_EQ(mixer_read(0x0C), 0x47);
}

// ---- Commands ----------------------------------------------------------------------

TEST_F(CardTest, ArgumentBytesAreNotCommands) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 0x98});  // a time constant that looks like a command
  EXPECT_FALSE(card->sampling());
  EXPECT_EQ(card->period_us(), 256u - 0x98);
  dsp({0x48, 0x98, 0x99});
  EXPECT_FALSE(card->sampling());
  dsp({0x05});  // unknown: ignored, the next byte is a command again
  dsp({0xE1});
  EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  EXPECT_EQ(bus.read(read_data), 3);
  EXPECT_EQ(bus.read(read_data), 2);
  // The block size above holds: 0x9998 + 1 bytes before the interrupt.
  dsp({0x40, 255, 0x98});
  advance(0x9998);
  EXPECT_EQ(irqs, 0);
  advance(1);
  EXPECT_EQ(irqs, 1);
}

TEST_F(CardTest, NoArgumentCommandsTakeNone) {
  // Each of these followed by 0xE1: the version answers unless the command
  // made the DSP deaf.
  for (uint8_t command : {0x90, 0x91, 0x98, 0x99, 0xA0, 0xA8, 0xD0, 0xD1, 0xD3, 0xD4, 0xDA}) {
    SCOPED_TRACE(int(command));
    ASSERT_TRUE(reset_dsp());
    dsp({0x48, 0xFF, 0xFF});  // long blocks: nothing ends during the check
    dsp({command});
    bool deaf = command == 0x90 || command == 0x91 || command == 0x98 || command == 0x99;
    // A deaf DSP shows busy for good, one that heard the command only while
    // it takes the byte in; a byte written anyway is lost.
    std::vector<bool> busy(10, deaf);
    busy[0] = busy[1] = true;
    EXPECT_EQ(busy_reads(bus, 10), busy);
    bus.write(write_port, 0xE1);
    EXPECT_EQ((bus.read(read_status) & 0x80) != 0, !deaf);
    // Only a reset makes a deaf DSP listen again.
    ASSERT_TRUE(reset_dsp());
    dsp({0xE1});
    EXPECT_EQ(bus.read(read_status) & 0x80, 0x80);
  }
}

TEST_F(CardTest, HighSpeedInputIgnoresEveryWriteUntilReset) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 211, 0x48, 0x0F, 0x00, 0x98});
  EXPECT_TRUE(card->high_speed());
  EXPECT_TRUE(card->sampling());
  // The write status stays busy; bytes written anyway change nothing.
  EXPECT_EQ(busy_reads(bus, 1000), std::vector<bool>(1000, true));
  for (uint8_t b : {0xD0, 0xDA, 0x40, 131, 0xE1, 0xD1, 0xA8}) bus.write(write_port, b);
  EXPECT_TRUE(card->sampling());
  EXPECT_FALSE(card->paused());
  EXPECT_FALSE(card->speaker_on());
  EXPECT_EQ(card->period_us(), 45u);
  EXPECT_EQ(bus.read(read_status) & 0x80, 0);
  advance(45 * 16 * 3);
  EXPECT_EQ(stored.size(), 48u);  // still auto-initialising
  EXPECT_EQ(card->samples_taken(), 48u);

  ASSERT_TRUE(reset_dsp());
  EXPECT_FALSE(card->high_speed());
  EXPECT_FALSE(card->sampling());
  EXPECT_EQ(bus.read(write_port) & 0x80, 0);
  advance(10000);
  EXPECT_EQ(stored.size(), 48u);
  dsp({0xE1});
  EXPECT_EQ(bus.read(read_data), 3);
}

TEST_F(CardTest, RateFollowsTheTimeConstant) {
  struct Case {
    uint8_t tc;
    uint32_t period_us;
    double rate_hz;
  };
  const Case cases[] = {{131, 125, 8000.0},
                        {211, 45, 1e6 / 45},
                        {234, 22, 1e6 / 22},
                        {0, 256, 3906.25},
                        {255, 1, 1e6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.tc));
    make(3);
    ConstantSource line(0), cd(0), mic(0);
    card->set_source(CardInput::line, &line);
    card->set_source(CardInput::cd, &cd);
    card->set_source(CardInput::microphone, &mic);
    now = 1000;
    card->advance_to(now, {});
    ASSERT_TRUE(reset_dsp());
    dsp({0x40, c.tc, 0x98});
    EXPECT_EQ(card->period_us(), c.period_us);
    EXPECT_DOUBLE_EQ(card->rate_hz(), c.rate_hz);
    // Every source hears the rate when sampling starts.
    EXPECT_DOUBLE_EQ(line.rate, c.rate_hz);
    EXPECT_DOUBLE_EQ(cd.rate, c.rate_hz);
    EXPECT_DOUBLE_EQ(mic.rate, c.rate_hz);
    // Sample k falls due at start + k periods: 10 ms hold floor(10000 / period).
    advance(10000);
    EXPECT_EQ(card->samples_taken(), 10000u / c.period_us);
    advance(c.period_us - 1 - 10000 % c.period_us);
    EXPECT_EQ(card->samples_taken(), 10000u / c.period_us);
    advance(1);
    EXPECT_EQ(card->samples_taken(), 10000u / c.period_us + 1);
  }
}

TEST_F(CardTest, SpeakerCommandsAndResetTurnsItOff) {
  ASSERT_TRUE(reset_dsp());
  EXPECT_FALSE(card->speaker_on());
  dsp({0xD1});
  EXPECT_TRUE(card->speaker_on());
  dsp({0xD3});
  EXPECT_FALSE(card->speaker_on());
  dsp({0xD1});
  ASSERT_TRUE(reset_dsp());
  EXPECT_FALSE(card->speaker_on());
}

TEST_F(CardTest, StereoInputPairsOneSourceValue) {
  ConstantSource line(0.25f);
  card->set_source(CardInput::line, &line);
  mixer(0x2E, 0xFF);
  ASSERT_TRUE(reset_dsp());
  dsp({0xA8, 0x40, 156, 0x98});  // 10,000 bytes a second, 5,000 pairs
  EXPECT_DOUBLE_EQ(line.rate, 5000.0);
  advance(1000);
  EXPECT_EQ(stored.size(), 10u);
  EXPECT_EQ(line.pulls, 5);
}

// ---- Transfers and interrupts -----------------------------------------------------

TEST_F(CardTest, InterruptAtEveryBlockEndAndLostUntilAcknowledged) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x0F, 0x00, 0x98});  // 100 us a sample, 16-byte blocks
  advance(1599);
  EXPECT_EQ(irqs, 0);
  advance(1);
  EXPECT_EQ(irqs, 1);
  EXPECT_TRUE(card->interrupt_pending());
  advance(1600);  // the second block ends unacknowledged: no edge
  EXPECT_EQ(irqs, 1);
  bus.read(read_status);  // acknowledge
  EXPECT_FALSE(card->interrupt_pending());
  advance(1600);
  EXPECT_EQ(irqs, 2);
  // The 16-bit acknowledge does not clear the 8-bit interrupt.
  bus.read(base + 0x0F);
  EXPECT_TRUE(card->interrupt_pending());
  EXPECT_EQ(stored.size(), 48u);
}

TEST_F(CardTest, HandlerRunsRightAfterEachRaiseAndMayTouchThePorts) {
  RampSource ramp;
  card->set_source(CardInput::line, &ramp);
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x07, 0x00, 0x98});  // 8-byte blocks
  std::vector<size_t> seen;
  auto handler = [&] {
    seen.push_back(stored.size());
    bus.read(read_status);
  };
  advance(100 * 8 * 5 + 50, handler);  // one call across five blocks
  EXPECT_EQ(seen, (std::vector<size_t>{8, 16, 24, 32, 40}));
  EXPECT_EQ(irqs, 5);

  // A handler that resets the DSP ends the transfer before the next sample.
  int calls = 0;
  auto resetting = [&] {
    ++calls;
    bus.read(read_status);
    bus.write(reset_port, 1);
    bus.write(reset_port, 0);
  };
  advance(100 * 8 * 4, resetting);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stored.size(), 48u);
  EXPECT_FALSE(card->sampling());

  // One that restarts it: sampling goes on from the card's now, the sample
  // time of the block end.
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x07, 0x00, 0x98});
  uint64_t start = card->now_us();
  int restarts = 0;
  auto restarting = [&] {
    bus.read(read_status);
    if (restarts++ == 0) {
      EXPECT_EQ(card->now_us(), start + 800);
      bus.write(reset_port, 1);
      bus.write(reset_port, 0);
      dsp({0x40, 156, 0x48, 0x07, 0x00, 0x98});
    }
  };
  size_t before = stored.size();
  advance(1600, restarting);
  EXPECT_EQ(restarts, 2);
  EXPECT_EQ(stored.size(), before + 16);

  // One that asks the card to catch up again, far ahead, starts no second
  // pass: the samples still come one a period, up to the outer call's time.
  int nested = 0;
  auto catching_up = [&] {
    ++nested;
    bus.read(read_status);
    card->advance_to(now + 100 * 8 * 10, {});
  };
  before = stored.size();
  advance(1600, catching_up);
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(stored.size(), before + 16);
}

TEST_F(CardTest, SingleBlockHighSpeedEndsAndLeavesHighSpeed) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x09, 0x00, 0x99});
  EXPECT_TRUE(card->high_speed());
  advance(100000);
  EXPECT_EQ(stored.size(), 10u);
  EXPECT_EQ(irqs, 1);
  EXPECT_FALSE(card->sampling());
  EXPECT_FALSE(card->high_speed());
  dsp({0xE1});
  EXPECT_EQ(bus.read(read_data), 3);
}

TEST_F(CardTest, NormalModePauseContinueAndLeaveAutoInit) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x09, 0x00, 0x2C});  // normal-mode auto-init: commands still heard
  EXPECT_FALSE(card->high_speed());
  advance(450);
  EXPECT_EQ(stored.size(), 4u);
  dsp({0xD0});
  EXPECT_TRUE(card->paused());
  advance(10000);
  EXPECT_EQ(stored.size(), 4u);
  dsp({0xD4});  // the sample clock restarts at the continue
  advance(99);
  EXPECT_EQ(stored.size(), 4u);
  advance(1);
  EXPECT_EQ(stored.size(), 5u);
  dsp({0xDA});  // finish this block, then stop
  advance(100000);
  EXPECT_EQ(stored.size(), 10u);
  EXPECT_EQ(irqs, 1);
  EXPECT_FALSE(card->sampling());

  // 0x24: one block of its own length, whatever 0x48 said.
  dsp({0x24, 0x02, 0x00});
  advance(100000);
  EXPECT_EQ(stored.size(), 13u);
  EXPECT_FALSE(card->sampling());
}

TEST_F(CardTest, SamplesTheDmaRefusesAreLostAndDoNotCount) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0x03, 0x00, 0x98});
  dma_accepts = false;
  advance(1000);
  EXPECT_EQ(card->samples_taken(), 10u);
  EXPECT_EQ(card->samples_lost(), 10u);
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(irqs, 0);
  dma_accepts = true;
  advance(400);
  EXPECT_EQ(stored.size(), 4u);
  EXPECT_EQ(irqs, 1);
  EXPECT_EQ(card->samples_lost(), 10u);
}

TEST_F(CardTest, LongGapsCostOnlyTheirSamples) {
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 234, 0x48, 0xFF, 0x03, 0x98});
  auto t0 = std::chrono::steady_clock::now();
  advance(10'000'000, [&] { bus.read(read_status); });
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(card->samples_taken(), 10'000'000u / 22);
  EXPECT_EQ(irqs, int(10'000'000u / 22 / 1024));
  EXPECT_LT(took, std::chrono::seconds(2));
}

// ---- Mixer and ADC -----------------------------------------------------------------

TEST_F(CardTest, MixerRegisterFileAndReset) {
  EXPECT_EQ(mixer_read(0x0C), 0x47);
  for (uint8_t reg : {0x04, 0x0A, 0x22, 0x26, 0x28, 0x2E}) EXPECT_EQ(mixer_read(reg), 0) << reg;
  const uint8_t writes[][2] = {{0x04, 0x11}, {0x0A, 0x05}, {0x0C, 0x43}, {0x22, 0x99},
                               {0x26, 0x77}, {0x28, 0xCC}, {0x2E, 0xEE}};
  for (const auto& w : writes) mixer(w[0], w[1]);
  for (const auto& w : writes) {
    EXPECT_EQ(mixer_read(w[0]), w[1]) << int(w[0]);
    EXPECT_EQ(card->mixer_register(w[0]), w[1]);
  }
  mixer(0x00, 0x5A);  // any value resets
  EXPECT_EQ(mixer_read(0x0C), 0x47);
  for (const auto& w : writes) {
    if (w[0] == 0x0C) continue;
    EXPECT_EQ(mixer_read(w[0]), 0) << int(w[0]);
  }
  // A DSP reset leaves the mixer alone.
  mixer(0x2E, 0x88);
  ASSERT_TRUE(reset_dsp());
  EXPECT_EQ(mixer_read(0x2E), 0x88);
}

TEST(MixerGain, LevelsInDecibelSteps) {
  struct Case {
    CardInput input;
    uint8_t reg;
    double db;  // NaN: muted
  };
  const double muted = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {CardInput::line, 0xFF, 0},
      {CardInput::line, 0xF0, 0},
      {CardInput::line, 0xAA, -10},
      {CardInput::line, 0x11, -28},
      {CardInput::line, 0x00, muted},
      {CardInput::line, 0x0F, muted},
      {CardInput::cd, 0xEE, -2},
      {CardInput::cd, 0x00, muted},
      {CardInput::microphone, 7, 0},
      {CardInput::microphone, 4, -18},
      {CardInput::microphone, 1, -36},
      {CardInput::microphone, 0, muted},
      {CardInput::microphone, 0xF8, muted},
      {CardInput::microphone, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.input) << " " << int(c.reg));
    double g = machine::mixer_gain(c.input, c.reg);
    if (std::isnan(c.db)) {
      EXPECT_EQ(g, 0.0);
    } else {
      EXPECT_NEAR(20 * std::log10(g), c.db, 1e-9);
    }
  }
  EXPECT_EQ(machine::mixer_gain(CardInput::line, 0xFF), 1.0);
}

TEST(AdcSample, RoundsAndClips) {
  struct Case {
    float x;
    double gain;
    int sample;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 1, 128},  {1.0f, 1, 255},     {-1.0f, 1, 1}, {0.5f, 1, 192},  // 191.5 rounds up
      {-0.5f, 1, 65},  {2.0f, 1, 255},     {-2.0f, 1, 0}, {1.0f, 0, 128}, {1.0f, 0.5, 192},
      {0.01f, 1, 129}, {-0.0039f, 1, 128}, {inf, 1, 255}, {-inf, 1, 0},   {inf, 0, 128},
  };
  for (const Case& c : cases)
    EXPECT_EQ(machine::adc_sample(c.x, c.gain), c.sample) << c.x << " x " << c.gain;
  EXPECT_EQ(machine::adc_sample(std::numeric_limits<float>::quiet_NaN(), 1), 128);
}

TEST_F(CardTest, AdcHearsOnlyTheSelectedInputAtItsGain) {
  ConstantSource line(0.5f), cd(-0.25f), mic(1.0f);
  card->set_source(CardInput::line, &line);
  card->set_source(CardInput::cd, &cd);
  card->set_source(CardInput::microphone, &mic);
  mixer(0x2E, 0xFF);
  mixer(0x28, 0xFF);
  mixer(0x0A, 0x01);  // -36 dB
  ASSERT_TRUE(reset_dsp());
  dsp({0x40, 156, 0x48, 0xFF, 0xFF, 0x98});
  struct Case {
    uint8_t select;
    uint8_t sample;
  };
  // Bits 2-1: 11 line, 01 CD, 00 and 10 microphone; other bits do not matter.
  const Case cases[] = {{0x47, 192}, {0x43, 96}, {0x41, 130}, {0x45, 130},
                        {0x06, 192}, {0xFB, 96}, {0x00, 130}};
  for (const Case& c : cases) {
    mixer(0x0C, c.select);
    advance(100);
    EXPECT_EQ(stored.back(), c.sample) << int(c.select);
  }
  EXPECT_EQ(line.pulls, 2);
  EXPECT_EQ(cd.pulls, 2);
  EXPECT_EQ(mic.pulls, 3);

  // A level change takes effect on the next sample; 0 mutes to silence.
  mixer(0x0C, 0x47);
  mixer(0x2E, 0x00);
  advance(100);
  EXPECT_EQ(stored.back(), 128);
  // No source on an input: silence.
  card->set_source(CardInput::line, nullptr);
  mixer(0x2E, 0xFF);
  advance(100);
  EXPECT_EQ(stored.back(), 128);
}

}  // namespace
