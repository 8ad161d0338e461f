// The 8237: the shared flip-flop, page registers, count and terminal count,
// auto-init reload, wrap inside the page, masks, modes and status.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/bus.h"
#include "machine/dma8237.h"

namespace {

using machine::Bus;
using machine::Dma8237;

constexpr uint16_t mask_port = 0x0A, mode_port = 0x0B, flip_flop_port = 0x0C;
constexpr uint16_t page_port[4] = {0x87, 0x83, 0x81, 0x82};
constexpr uint8_t single_write = 0x44, single_write_auto = 0x54;

class DmaTest : public ::testing::Test {
 protected:
  DmaTest() : memory(1u << 20, 0), dma(memory.data()) { dma.attach_to(bus); }

  // As a driver programs a channel: mask, flip-flop, mode, page, address,
  // count, unmask.
  void program(int channel, uint8_t mode, uint8_t page, uint16_t address, uint16_t count) {
    bus.write(mask_port, uint8_t(0x04 | channel));
    bus.write(flip_flop_port, 0);
    bus.write(mode_port, uint8_t(mode | channel));
    bus.write(page_port[channel], page);
    bus.write(uint16_t(2 * channel), uint8_t(address));
    bus.write(uint16_t(2 * channel), uint8_t(address >> 8));
    bus.write(uint16_t(2 * channel + 1), uint8_t(count));
    bus.write(uint16_t(2 * channel + 1), uint8_t(count >> 8));
    bus.write(mask_port, uint8_t(channel));
  }
  uint16_t read_word(uint16_t port) {
    uint8_t low = bus.read(port);
    return uint16_t(low | bus.read(port) << 8);
  }

  std::vector<uint8_t> memory;
  Bus bus;
  Dma8237 dma;
};

TEST_F(DmaTest, EachChannelWritesAtItsPageAndAddress) {
  for (int channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(channel);
    uint8_t page = uint8_t(3 + channel);
    program(channel, single_write, page, 0x1234, 0x00FF);
    EXPECT_EQ(bus.read(page_port[channel]), page);
    EXPECT_EQ(dma.page(channel), page);
    EXPECT_EQ(dma.mode(channel), single_write | channel);
    EXPECT_TRUE(dma.write_request(channel, uint8_t(0xA0 + channel)));
    EXPECT_TRUE(dma.write_request(channel, uint8_t(0xB0 + channel)));
    uint32_t at = uint32_t(page) << 16 | 0x1234;
    EXPECT_EQ(memory[at], 0xA0 + channel);
    EXPECT_EQ(memory[at + 1], 0xB0 + channel);
    EXPECT_EQ(dma.current_address(channel), 0x1236);
    EXPECT_EQ(dma.current_count(channel), 0x00FD);
  }
}

TEST_F(DmaTest, OneFlipFlopServesEveryAddressAndCountRegister) {
  bus.write(flip_flop_port, 0);
  bus.write(0x02, 0x34);  // channel 1 address low
  bus.write(0x03, 0x12);  // the flip-flop now points at a high byte: count high
  bus.write(0x03, 0x78);  // count low
  bus.write(0x03, 0x56);  // count high
  EXPECT_EQ(dma.current_address(1), 0x0034);
  EXPECT_EQ(dma.current_count(1), 0x5678);

  // Reads go through the same flip-flop, low byte first after a clear.
  EXPECT_EQ(read_word(0x03), 0x5678);
  bus.read(0x02);  // low byte of the address; the next read is a high byte
  EXPECT_EQ(bus.read(0x03), 0x56);
  bus.read(0x02);
  bus.write(flip_flop_port, 0xFF);  // any value clears it
  EXPECT_EQ(bus.read(0x03), 0x78);
  bus.write(flip_flop_port, 0);  // a write after a clear is a low byte too
  bus.write(0x02, 0x66);
  EXPECT_EQ(dma.current_address(1), 0x0066);
}

TEST_F(DmaTest, ReadsGiveTheCurrentValuesAndAWriteSetsBaseAndCurrent) {
  program(1, single_write_auto, 2, 0x0100, 0x0003);
  for (int i = 0; i < 3; ++i) dma.write_request(1, 0);
  bus.write(flip_flop_port, 0);
  EXPECT_EQ(read_word(0x02), 0x0103);
  EXPECT_EQ(read_word(0x03), 0x0000);
  dma.write_request(1, 0);  // the fourth: terminal count, reload from base
  EXPECT_EQ(read_word(0x02), 0x0100);
  EXPECT_EQ(read_word(0x03), 0x0003);
}

TEST_F(DmaTest, CountPlusOneTransfersThenTerminalCount) {
  struct Case {
    uint8_t mode;
    bool masked_after;
  };
  for (Case c : {Case{single_write, true}, Case{single_write_auto, false}}) {
    SCOPED_TRACE(int(c.mode));
    program(1, c.mode, 2, 0x0000, 0x0003);
    bus.read(0x08);  // clear earlier terminal counts
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(bus.read(0x08) & 0x02, 0) << i;
      EXPECT_TRUE(dma.write_request(1, uint8_t(i + 1)));
    }
    EXPECT_EQ(bus.read(0x08) & 0x0F, 0x02);
    EXPECT_EQ(bus.read(0x08) & 0x0F, 0x00);  // cleared by the read
    EXPECT_EQ(dma.masked(1), c.masked_after);
    EXPECT_EQ(dma.write_request(1, 9), !c.masked_after);
    // Auto-init starts the next pass at the base address.
    EXPECT_EQ(memory[0x20000], c.masked_after ? 1 : 9);
    EXPECT_EQ(memory[0x20003], 4);
    EXPECT_EQ(memory[0x20004], 0);
  }
}

TEST_F(DmaTest, AutoInitRepeatsTheSameBlock) {
  program(1, single_write_auto, 2, 0x0000, 0x03FF);
  for (int n = 0; n < 3 * 1024 + 5; ++n) ASSERT_TRUE(dma.write_request(1, uint8_t(n / 1024 + 1)));
  EXPECT_EQ(memory[0x20000], 4);
  EXPECT_EQ(memory[0x20004], 4);
  EXPECT_EQ(memory[0x20005], 3);
  EXPECT_EQ(memory[0x203FF], 3);
  EXPECT_EQ(memory[0x20400], 0);
  EXPECT_EQ(memory[0x1FFFF], 0);
}

TEST_F(DmaTest, AddressWrapsInsideItsPageInBothDirections) {
  program(2, single_write, 5, 0xFFFE, 0x0003);
  for (uint8_t v : {1, 2, 3}) dma.write_request(2, v);
  EXPECT_EQ(memory[0x5FFFE], 1);
  EXPECT_EQ(memory[0x5FFFF], 2);
  EXPECT_EQ(memory[0x50000], 3);  // not 0x60000: the page does not carry
  EXPECT_EQ(memory[0x60000], 0);

  program(3, single_write | Dma8237::mode_decrement, 7, 0x0001, 0x0003);
  for (uint8_t v : {4, 5, 6}) dma.write_request(3, v);
  EXPECT_EQ(memory[0x70001], 4);
  EXPECT_EQ(memory[0x70000], 5);
  EXPECT_EQ(memory[0x7FFFF], 6);
  EXPECT_EQ(memory[0x6FFFF], 0);
  EXPECT_EQ(dma.current_address(3), 0xFFFE);
}

TEST_F(DmaTest, NothingMovesUnlessUnmaskedAndProgrammedForWrites) {
  struct Case {
    const char* name;
    uint8_t mode;
    bool unmask;
  };
  const Case cases[] = {
      {"masked", single_write, false},
      {"read transfer", 0x48, true},
      {"verify", 0x40, true},
      {"cascade", 0xC4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    program(1, c.mode, 2, 0x0010, 0x0010);
    if (!c.unmask) bus.write(mask_port, 0x05);
    EXPECT_FALSE(dma.write_request(1, 0x77));
    EXPECT_EQ(memory[0x20010], 0);
    EXPECT_EQ(dma.current_address(1), 0x0010);
    EXPECT_EQ(dma.current_count(1), 0x0010);
  }
  // Power-on: every channel masked.
  Dma8237 fresh(memory.data());
  for (int channel = 0; channel < 4; ++channel) {
    EXPECT_TRUE(fresh.masked(channel));
    EXPECT_FALSE(fresh.write_request(channel, 1));
  }
  for (int channel : {-1, 4, 1000}) EXPECT_FALSE(dma.write_request(channel, 1));
}

TEST_F(DmaTest, MaskRegistersAndMasterClear) {
  bus.write(0x0E, 0);  // clear all masks
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(dma.masked(c));
  bus.write(0x0F, 0x05);  // write all masks: channels 0 and 2
  EXPECT_TRUE(dma.masked(0));
  EXPECT_FALSE(dma.masked(1));
  EXPECT_TRUE(dma.masked(2));
  EXPECT_FALSE(dma.masked(3));
  bus.write(mask_port, 0x07);  // single mask: set channel 3
  EXPECT_TRUE(dma.masked(3));
  bus.write(mask_port, 0x02);  // clear channel 2
  EXPECT_FALSE(dma.masked(2));

  program(1, single_write, 2, 0, 0);
  bus.write(0x02, 0x11);  // leaves the flip-flop on the high byte
  bus.write(0x0D, 0);     // master clear
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(dma.masked(c));
  bus.write(0x02, 0x22);  // low byte again
  EXPECT_EQ(dma.current_address(1), 0x0022);
}

TEST_F(DmaTest, CommandDisableStopsTheController) {
  program(1, single_write, 2, 0, 9);
  bus.write(0x08, Dma8237::command_disable);
  EXPECT_FALSE(dma.write_request(1, 1));
  bus.write(0x08, 0);
  EXPECT_TRUE(dma.write_request(1, 1));
}

TEST_F(DmaTest, WriteOnlyRegistersReadOpenBus) {
  for (uint16_t port = 0x09; port <= 0x0F; ++port) EXPECT_EQ(bus.read(port), 0xFF) << port;
  // Only the four channel page registers belong to this controller.
  for (uint16_t port : {0x80, 0x84, 0x85, 0x86, 0x88, 0x89, 0x8F}) {
    bus.write(port, 0x12);
    EXPECT_EQ(bus.read(port), 0xFF) << port;
  }
}

TEST_F(DmaTest, PagesBeyondMemoryStoreNothing) {
  std::vector<uint8_t> before = memory;
  program(0, single_write, 0x10, 0x0000, 0x0001);
  EXPECT_TRUE(dma.write_request(0, 0x55));
  EXPECT_TRUE(dma.write_request(0, 0x55));
  EXPECT_EQ(memory, before);
  program(0, single_write, 0xFF, 0xFFFF, 0x0000);
  EXPECT_TRUE(dma.write_request(0, 0x55));
  EXPECT_EQ(memory, before);
}

}  // namespace
