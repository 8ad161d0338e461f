// What a set-up program accepts for CONFIG.TVK: the checks of tvk-setup's
// options (session/card_settings.h) as plain predicates over the card's
// limits (soundcard/card_limits.h), freestanding (no library, no
// allocation) for the DOS edition's SETUP.EXE. Both write the record with
// the program's own encoder (config_record_for_settings) and turn a rate
// into a time constant by the program's own rule (time_constant_for_rate);
// the tests hold these predicates to tvk-setup's checks.
#pragma once

#include <cstdint>

#include "soundcard/card_limits.h"
#include "soundcard/sample_rate.h"

namespace setup_rules {

constexpr int32_t default_port = 0x220;
constexpr int32_t default_irq = 5;
constexpr int32_t default_dma = 1;
constexpr int32_t default_time_constant = 211;  // 22,222 Hz

// A base port the card can be set to.
bool port_valid(int32_t port);
// Valid, and neither byte 13 nor 26, which no free word can mend.
bool port_storable(int32_t port);
bool irq_usable(int32_t irq);
bool dma_usable(int32_t dma);
bool time_constant_usable(int32_t time_constant);
bool rate_usable(int32_t rate);

}  // namespace setup_rules
