// The 8259 pair: initialisation, masks, priority and in-service rules, EOI,
// the cascade on master line 2, and register reads through the ports.
#include <gtest/gtest.h>

#include "machine/bus.h"
#include "machine/pic8259.h"

namespace {

using machine::Bus;
using machine::Pic8259Pair;

constexpr uint8_t eoi = 0x20;
constexpr uint8_t read_irr = 0x0A, read_isr = 0x0B;

// Both chips as the BIOS programs them, every line unmasked.
void bios_init(Pic8259Pair& pic) {
  const uint8_t post[][2] = {{0x20, 0x11}, {0x21, 0x08}, {0x21, 0x04}, {0x21, 0x01}, {0x21, 0x00},
                             {0xA0, 0x11}, {0xA1, 0x70}, {0xA1, 0x02}, {0xA1, 0x01}, {0xA1, 0x00}};
  for (const auto& w : post) pic.port_write(w[0], w[1]);
}

class PicTest : public ::testing::Test {
 protected:
  PicTest() {
    pic.attach_to(bus);
    bios_init(pic);
  }
  Bus bus;
  Pic8259Pair pic;
};

TEST_F(PicTest, EachLineIsDeliveredOnItsVectorAndMarkedInService) {
  struct Case {
    int line;
    int vector;
    uint8_t master_isr, slave_isr;
  };
  const Case cases[] = {
      {0, 0x08, 0x01, 0x00}, {5, 0x0D, 0x20, 0x00},  {7, 0x0F, 0x80, 0x00},
      {8, 0x70, 0x04, 0x01}, {10, 0x72, 0x04, 0x04}, {15, 0x77, 0x04, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Pic8259Pair fresh;
    bios_init(fresh);
    EXPECT_EQ(fresh.pending_vector(), -1);
    fresh.raise(c.line);
    EXPECT_EQ(fresh.pending_vector(), c.vector);
    EXPECT_EQ(fresh.acknowledge(), c.vector);
    EXPECT_EQ(fresh.in_service(0), c.master_isr);
    EXPECT_EQ(fresh.in_service(1), c.slave_isr);
    EXPECT_EQ(fresh.requests(0), 0);
    EXPECT_EQ(fresh.requests(1), 0);
    EXPECT_EQ(fresh.pending_vector(), -1);
    EXPECT_EQ(fresh.acknowledge(), -1);
  }
}

TEST_F(PicTest, MaskedRequestIsLatchedAndDeliveredWhenUnmasked) {
  bus.write(0x21, 0x20);  // line 5 masked
  pic.raise(5);
  EXPECT_EQ(pic.requests(0), 0x20);
  EXPECT_EQ(pic.pending_vector(), -1);
  EXPECT_EQ(bus.read(0x21), 0x20);
  EXPECT_EQ(pic.mask(0), 0x20);

  bus.write(0x21, 0x00);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST_F(PicTest, HigherPriorityFirstAndInServiceBlocksEqualAndLower) {
  pic.raise(5);
  pic.raise(3);
  EXPECT_EQ(pic.acknowledge(), 0x0B);   // line 3 outranks line 5
  EXPECT_EQ(pic.pending_vector(), -1);  // 5 waits behind 3 in service
  bus.write(0x20, eoi);
  EXPECT_EQ(pic.acknowledge(), 0x0D);

  // A handler that sends no EOI: its line and every lower one stay blocked,
  // a higher one still nests.
  pic.raise(5);
  pic.raise(6);
  EXPECT_EQ(pic.pending_vector(), -1);
  pic.raise(1);
  EXPECT_EQ(pic.acknowledge(), 0x09);
  EXPECT_EQ(pic.in_service(0), 0x22);
  EXPECT_EQ(pic.pending_vector(), -1);
}

TEST_F(PicTest, EndOfInterruptForms) {
  pic.raise(5);
  pic.acknowledge();
  pic.raise(3);
  pic.acknowledge();
  pic.raise(1);
  pic.acknowledge();
  ASSERT_EQ(pic.in_service(0), 0x2A);

  bus.write(0x20, eoi);  // non-specific: the highest in service (1)
  EXPECT_EQ(pic.in_service(0), 0x28);
  bus.write(0x20, 0x65);  // specific: line 5 only
  EXPECT_EQ(pic.in_service(0), 0x08);
  bus.write(0x20, 0x65);  // a line not in service: nothing
  EXPECT_EQ(pic.in_service(0), 0x08);
  bus.write(0xA0, eoi);  // the slave's EOI leaves the master alone
  EXPECT_EQ(pic.in_service(0), 0x08);
  bus.write(0x20, eoi);
  EXPECT_EQ(pic.in_service(0), 0x00);
  bus.write(0x20, eoi);  // nothing in service: harmless
  EXPECT_EQ(pic.in_service(0), 0x00);
}

TEST_F(PicTest, SlaveRequestRaisesTheCascadeLineAndNeedsBothEois) {
  pic.raise(10);
  EXPECT_EQ(pic.requests(1), 0x04);
  EXPECT_EQ(pic.requests(0), 0x04);  // master line 2 follows the slave
  EXPECT_EQ(pic.acknowledge(), 0x72);

  pic.raise(9);
  EXPECT_EQ(pic.pending_vector(), -1);  // slave line 10 in service
  bus.write(0xA0, eoi);
  EXPECT_EQ(pic.in_service(1), 0x00);
  EXPECT_EQ(pic.pending_vector(), -1);  // master line 2 still in service
  bus.write(0x20, eoi);
  EXPECT_EQ(pic.acknowledge(), 0x71);

  // Master lines 0 and 1 outrank the whole slave; line 3 ranks below it.
  bus.write(0xA0, eoi);
  bus.write(0x20, eoi);
  pic.raise(3);
  pic.raise(12);
  pic.raise(1);
  EXPECT_EQ(pic.acknowledge(), 0x09);
  bus.write(0x20, eoi);
  EXPECT_EQ(pic.acknowledge(), 0x74);
}

TEST_F(PicTest, CascadeFollowsBothMasks) {
  bus.write(0xA1, 0x04);  // slave line 10 masked
  pic.raise(10);
  EXPECT_EQ(pic.requests(0), 0x00);
  EXPECT_EQ(pic.pending_vector(), -1);
  bus.write(0xA1, 0x00);
  bus.write(0x21, 0x04);  // master's cascade line masked
  EXPECT_EQ(pic.pending_vector(), -1);
  bus.write(0x21, 0x00);
  EXPECT_EQ(pic.pending_vector(), 0x72);
}

TEST_F(PicTest, CommandPortReadsRequestsOrInServiceAsOcw3Chooses) {
  pic.raise(4);
  pic.raise(6);
  pic.acknowledge();
  EXPECT_EQ(bus.read(0x20), 0x40);  // IRR after initialisation
  bus.write(0x20, read_isr);
  EXPECT_EQ(bus.read(0x20), 0x10);
  EXPECT_EQ(bus.read(0x20), 0x10);  // the choice stays
  bus.write(0x20, 0x08);            // OCW3 without the read bit: unchanged
  EXPECT_EQ(bus.read(0x20), 0x10);
  bus.write(0x20, read_irr);
  EXPECT_EQ(bus.read(0x20), 0x40);
  EXPECT_EQ(bus.read(0xA0), 0x00);
  EXPECT_EQ(bus.read(0x21), 0x00);  // data port: the mask
}

TEST_F(PicTest, InitialisationSequences) {
  // ICW1 clears mask, requests and service; ICW2 moves the vectors.
  bus.write(0x21, 0xA5);
  pic.raise(3);
  pic.raise(6);
  pic.acknowledge();
  pic.raise(4);
  ASSERT_EQ(pic.in_service(0), 0x08);
  bus.write(0x20, 0x11);
  EXPECT_EQ(pic.in_service(0), 0);
  EXPECT_EQ(pic.requests(0), 0);
  EXPECT_EQ(pic.mask(0), 0);
  bus.write(0x21, 0x50 | 0x03);  // the low three bits of ICW2 are the line
  bus.write(0x21, 0x04);
  bus.write(0x21, 0x01);
  bus.write(0x21, 0xFE);  // now the mask
  EXPECT_EQ(pic.mask(0), 0xFE);
  pic.raise(0);
  EXPECT_EQ(pic.pending_vector(), 0x50);

  // Without ICW4 the sequence ends after ICW3; single mode has no ICW3.
  struct Case {
    uint8_t icw1;
    int icws;
  };
  for (Case c : {Case{0x10, 2}, Case{0x13, 2}, Case{0x12, 1}}) {
    SCOPED_TRACE(int(c.icw1));
    bus.write(0xA0, c.icw1);
    bus.write(0xA1, 0x78);
    for (int i = 1; i < c.icws; ++i) bus.write(0xA1, 0x01);
    bus.write(0xA1, 0x3C);
    EXPECT_EQ(pic.mask(1), 0x3C);
  }
}

TEST_F(PicTest, AutomaticEoiLeavesNothingInService) {
  bus.write(0x20, 0x11);
  for (uint8_t v : {0x08, 0x04, 0x03, 0x00}) bus.write(0x21, v);  // ICW4 with automatic EOI
  pic.raise(5);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
  EXPECT_EQ(pic.in_service(0), 0);
  pic.raise(5);
  EXPECT_EQ(pic.acknowledge(), 0x0D);
}

TEST_F(PicTest, LinesOutsideTheBoardAreIgnored) {
  for (int line : {-1, 16, 255, 1 << 20, -(1 << 30)}) pic.raise(line);
  EXPECT_EQ(pic.requests(0), 0);
  EXPECT_EQ(pic.requests(1), 0);
  EXPECT_EQ(pic.pending_vector(), -1);
}

}  // namespace
