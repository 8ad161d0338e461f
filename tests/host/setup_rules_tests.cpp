// The set-up rules shared by tvk-setup and the DOS edition's SETUP.EXE.
#include "setup_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(SetupRules, NearestTimeConstantIsTheClosestRateAndTheLowerOnATie) {
  // Tries each rate in the range against each time constant, so the result is compared with an
  // exhaustive search instead of a second formula.
  for (int32_t rate = setup_rules::rate_min; rate <= setup_rules::rate_max; ++rate) {
    const int32_t tc = setup_rules::nearest_time_constant(rate);
    ASSERT_GE(tc, setup_rules::time_constant_min);
    ASSERT_LE(tc, setup_rules::time_constant_max);
    const int32_t best = std::abs(setup_rules::rate_of(tc) - rate);
    for (int32_t other = setup_rules::time_constant_min; other <= setup_rules::time_constant_max;
         ++other) {
      const int32_t distance = std::abs(setup_rules::rate_of(other) - rate);
      ASSERT_GE(distance, best) << rate << " Hz: " << other << " is nearer than " << tc;
      if (distance == best) {
        // At 11050 Hz, 165 gives 10989 and 166 gives 11111, both 61 away, so 165 must win. The
        // loop also meets tc itself, which passes as equal.
        ASSERT_GE(other, tc) << rate << " Hz: a tie goes to the lower";
      }
    }
  }
}

TEST(SetupRules, RatesOfTheTimeConstantsTruncate) {
  struct Case {
    int32_t tc, rate;
  };
  // The rate is 1000000 / (256 - tc) with the fraction dropped: 234 gives 1000000 / 22 = 45454.5,
  // so 45454. Rounding up would give 45455, which rate_usable refuses.
  const Case cases[] = {{131, 8000}, {165, 10989}, {211, 22222}, {234, 45454}, {233, 43478}};
  for (const Case& c : cases) EXPECT_EQ(setup_rules::rate_of(c.tc), c.rate) << c.tc;
  // For 11025, 165 is 36 Hz off and 166 is 86 Hz off; for 44100, 233 is 622 Hz off and 234 is 1354
  // Hz off.
  EXPECT_EQ(setup_rules::nearest_time_constant(11025), 165);
  EXPECT_EQ(setup_rules::nearest_time_constant(44100), 233);
  EXPECT_EQ(setup_rules::nearest_time_constant(22050), 211);
}

TEST(SetupRules, WhatASetupProgramRefuses) {
  struct Case {
    bool (*rule)(int32_t);
    const char* name;
    int32_t value;
    bool usable;
  };
  // Ranges are pinned by the last value inside and the first outside. The rules take int32_t, so
  // -1 and 0x10000 arrive as they are instead of wrapping to 16 bits. 0x20D is in range yet not
  // storable, which keeps the two port rules apart.
  const Case cases[] = {
      {setup_rules::port_storable, "port", 0x220, true},
      {setup_rules::port_storable, "port", 0, true},
      {setup_rules::port_storable, "port", 0xFFFF, true},
      {setup_rules::port_storable, "port", -1, false},
      {setup_rules::port_storable, "port", 0x10000, false},
      {setup_rules::port_storable, "port", 0x20D, false},   // low byte 13
      {setup_rules::port_storable, "port", 0x21A, false},   // low byte 26
      {setup_rules::port_storable, "port", 0x0D20, false},  // high byte 13
      {setup_rules::port_storable, "port", 0x1A20, false},  // high byte 26
      {setup_rules::port_in_range, "port in range", 0x20D, true},
      {setup_rules::irq_usable, "irq", 2, false},
      {setup_rules::irq_usable, "irq", 3, true},
      {setup_rules::irq_usable, "irq", 7, true},
      {setup_rules::irq_usable, "irq", 8, false},
      {setup_rules::irq_usable, "irq", -1, false},
      {setup_rules::dma_usable, "dma", 0, true},
      {setup_rules::dma_usable, "dma", 3, true},
      {setup_rules::dma_usable, "dma", 4, false},
      {setup_rules::dma_usable, "dma", -1, false},
      {setup_rules::rate_usable, "rate", 7999, false},
      {setup_rules::rate_usable, "rate", 8000, true},
      {setup_rules::rate_usable, "rate", 45454, true},
      {setup_rules::rate_usable, "rate", 45455, false},
      {setup_rules::time_constant_usable, "tc", 130, false},
      {setup_rules::time_constant_usable, "tc", 131, true},
      {setup_rules::time_constant_usable, "tc", 234, true},
      {setup_rules::time_constant_usable, "tc", 235, false},
  };
  // The value prints in decimal, so a failure for 0x20D reads "port 525".
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.value), c.usable) << c.name << " " << c.value;
}

}  // namespace
