// A capture as a DOS program drives it, written against pc.h alone: reset
// the DSP, program DMA channel 1 for 1024-byte auto-init writes into a
// buffer at a 64 KiB page start, hook IRQ 5, start high-speed input, and let
// half a second of virtual time pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr uint16_t base = 0x220;
constexpr uint16_t block = 1024;

// x = 0.5 sin(2 pi 1000 n / rate), n counting from the first sample.
class Tone : public machine::AudioSource {
 public:
  void set_rate(double rate_hz) override {
    rate = rate_hz;
    ++rate_calls;
  }
  float next() override { return value(n++); }
  float value(uint64_t k) const {
    return float(0.5 * std::sin(2 * pi * 1000.0 * double(k) / rate));
  }
  double rate = 0;
  int rate_calls = 0;
  uint64_t n = 0;
};

int handler_calls = 0;
void card_handler() {
  ++handler_calls;
  pc::inp(base + 0x0E);
  pc::outp(0x20, 0x20);
}

void dsp_write(uint8_t value) {
  while (pc::inp(base + 0x0C) & 0x80) {
  }
  pc::outp(base + 0x0C, value);
}

bool dsp_reset() {
  pc::outp(base + 0x06, 1);
  for (int i = 0; i < 4; ++i) pc::inp(base + 0x06);
  pc::outp(base + 0x06, 0);
  for (int i = 0; i < 100; ++i)
    if ((pc::inp(base + 0x0E) & 0x80) && pc::inp(base + 0x0A) == 0xAA) return true;
  return false;
}

void mixer_write(uint8_t reg, uint8_t value) {
  pc::outp(base + 0x04, reg);
  pc::outp(base + 0x05, value);
}

struct Capture {
  machine::Machine machine;
  Tone tone;
  pc::far_ptr block_ptr;
  uint32_t buffer = 0;  // linear start, on a 64 KiB boundary
  std::vector<uint8_t> before;

  Capture() {
    machine.card().set_source(machine::CardInput::line, &tone);
    handler_calls = 0;
  }

  void start() {
    ASSERT_TRUE(dsp_reset());
    block_ptr = pc::farmalloc(0x10000 + block);
    ASSERT_FALSE(pc::is_null(block_ptr));
    buffer = (pc::linear(block_ptr) + 0xFFFF) & 0xF0000;
    // A pattern over the whole block and beyond shows any stray write.
    for (uint32_t a = pc::linear(block_ptr) - 16; a < buffer + 0x10000; ++a)
      machine.memory().write(a, uint8_t(a * 7 + 3));
    before.assign(machine.memory().data(), machine.memory().data() + machine::Memory::size);

    uint8_t page = uint8_t(buffer >> 16);
    pc::outp(0x0A, 0x05);  // mask channel 1
    pc::outp(0x0C, 0x01);
    pc::outp(0x0B, 0x55);  // single, increment, auto-init, write, channel 1
    pc::outp(0x83, page);
    pc::outp(0x02, 0x00);
    pc::outp(0x02, 0x00);
    pc::outp(0x03, uint8_t(block - 1));
    pc::outp(0x03, uint8_t((block - 1) >> 8));
    pc::outp(0x0A, 0x01);

    mixer_write(0x2E, 0xFF);
    mixer_write(0x0C, 0x47);

    pc::disable();
    pc::setvect(0x0D, card_handler);
    pc::outp(0x21, pc::inp(0x21) & ~0x20);
    pc::enable();

    for (uint8_t b : {0x40, 211, 0x48, 0xFF, 0x03, 0x98}) dsp_write(b);
  }

  // The byte a sample of the tone becomes at 0 dB.
  uint8_t expected(uint64_t k) const {
    double v = std::round(128.0 + 127.0 * double(tone.value(k)));
    return uint8_t(std::clamp(v, 0.0, 255.0));
  }
};

TEST(Capture, HalfASecondFillsTheBufferWithTheToneInOrder) {
  Capture c;
  c.start();
  ASSERT_FALSE(HasFatalFailure());
  pc::delay(500);

  const uint64_t samples = 500000 / 45;  // 11,111 at 1e6 / 45 Hz
  EXPECT_EQ(c.machine.card().samples_taken(), samples);
  EXPECT_EQ(c.machine.card().samples_lost(), 0u);
  EXPECT_DOUBLE_EQ(c.tone.rate, 1e6 / 45);
  EXPECT_EQ(c.tone.rate_calls, 1);
  EXPECT_EQ(handler_calls, int(samples / block));

  // Byte i holds the latest sample n with n = i (mod 1024).
  for (uint32_t i = 0; i < block; ++i) {
    uint64_t n = (samples - 1) - ((samples - 1 - i) % block);
    ASSERT_EQ(c.machine.memory().read(c.buffer + i), c.expected(n)) << "byte " << i;
  }
  // Nothing else in memory changed.
  const uint8_t* now = c.machine.memory().data();
  for (uint32_t a = 0; a < machine::Memory::size; ++a) {
    if (a >= c.buffer && a < c.buffer + block) continue;
    ASSERT_EQ(now[a], c.before[a]) << std::hex << a;
  }
  // The handler acknowledged every interrupt: nothing left in service.
  EXPECT_EQ(c.machine.pic().in_service(0), 0);
  EXPECT_FALSE(c.machine.card().interrupt_pending());
}

TEST(Capture, WithoutEoiTheHandlerRunsOnceAndSamplingGoesOn) {
  Capture c;
  c.start();
  ASSERT_FALSE(HasFatalFailure());
  pc::setvect(0x0D, [] {
    ++handler_calls;
    pc::inp(base + 0x0E);  // the card is acknowledged, the controller is not
  });
  pc::delay(500);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(c.machine.pic().in_service(0), 0x20);
  EXPECT_EQ(c.machine.card().samples_taken(), 500000u / 45);
}

TEST(Capture, StopByResetEndsTheTransferWithTheChannelStillProgrammed) {
  Capture c;
  c.start();
  ASSERT_FALSE(HasFatalFailure());
  pc::delay(100);
  pc::outp(base + 0x06, 1);
  for (int i = 0; i < 4; ++i) pc::inp(base + 0x06);
  pc::outp(base + 0x06, 0);
  pc::delay(4);
  for (uint8_t b : {0xD0, 0xDA, 0xD0}) dsp_write(b);
  uint64_t taken = c.machine.card().samples_taken();
  int calls = handler_calls;
  pc::delay(500);
  EXPECT_EQ(c.machine.card().samples_taken(), taken);
  EXPECT_EQ(handler_calls, calls);
  EXPECT_FALSE(c.machine.card().high_speed());
  EXPECT_FALSE(c.machine.dma().masked(1));
}

}  // namespace
