// SETUP.EXE's rules (tools/setup_rules.h) refuse exactly what tvk-setup's
// checks refuse, value by value over and past every range.
#include "setup_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "session/card_settings.h"
#include "session/program_folder.h"

namespace {

// The two sides answer differently: a rule here returns true for a usable value, while a tvk-setup
// check returns an empty refusal.
TEST(SetupRules, RefuseWhatTvkSetupRefuses) {
  struct Rule {
    const char* name;
    bool (*usable)(int32_t);
    std::string (*refusal)(long, const std::string&);
    long low, high;
  };
  // Both ends of a range are tried. The port's runs past 16 bits, where a bare cast would turn
  // 0x10000 into port 0.
  const Rule rules[] = {
      {"port", setup_rules::port_in_range, host::port_refusal, -2, 0x10001},
      {"irq", setup_rules::irq_usable, host::irq_refusal, -2, 20},
      {"dma", setup_rules::dma_usable, host::dma_refusal, -2, 20},
      {"tc", setup_rules::time_constant_usable, host::time_constant_refusal, -2, 300},
      {"rate", setup_rules::rate_usable, host::rate_refusal, 0, 50000},
  };
  for (const Rule& rule : rules) {
    int usable = 0;
    for (long value = rule.low; value <= rule.high; ++value) {
      const bool tvk_setup_takes = rule.refusal(value, std::to_string(value)).empty();
      ASSERT_EQ(rule.usable(int32_t(value)), tvk_setup_takes) << rule.name << " " << value;
      usable += tvk_setup_takes ? 1 : 0;
    }
    // Two sides that refused every value would also agree, so at least one must be accepted.
    EXPECT_GT(usable, 0) << rule.name;
  }
}

TEST(SetupRules, StoreThePortsTvkSetupCanWrite) {
  int unstorable = 0;
  for (long port = 0; port < long(io_ports_end); ++port) {
    // No bytes means the file cannot be written; the other settings stay fixed so that the port
    // alone decides.
    const bool written = !host::config_file_bytes(uint16_t(port), 5, 1, 211, 0).empty();
    ASSERT_EQ(setup_rules::port_storable(int32_t(port)), written) << std::hex << port;
    unstorable += written ? 0 : 1;
  }
  // 0x0D and 0x1A in either byte: 2 * 256 + 2 * 256 - 4 ports.
  EXPECT_EQ(unstorable, 1020);
  // Cut to 16 bits these would be 0xFFFF and 0, so they must be refused before any cast.
  EXPECT_FALSE(setup_rules::port_storable(-1));
  EXPECT_FALSE(setup_rules::port_storable(0x10000));
}

}  // namespace
