// What a set-up program accepts for CONFIG.TVK: the checks of tvk-setup's
// options (session/card_settings.h) as plain predicates, freestanding (no
// library, no allocation) for the DOS edition's SETUP.EXE. Both write the
// record with the program's own encoder (config_record_for_settings) and
// turn a rate into a time constant by the program's own rule
// (time_constant_for_rate); the tests hold these limits to tvk-setup's.
#pragma once

#include <cstdint>

#include "soundcard/sample_rate.h"

namespace setup_rules {

constexpr int32_t default_port = 0x220;
constexpr int32_t default_irq = 5;
constexpr int32_t default_dma = 1;
constexpr int32_t default_time_constant = 211;  // 22,222 Hz
constexpr int32_t port_max = 0xFFFF;
// Lines 0, 1 and 2 of the first interrupt controller are the timer's, the
// keyboard's and the cascade from the second.
constexpr int32_t irq_min = 3;
constexpr int32_t irq_max = 7;
constexpr int32_t dma_max = 3;  // the first controller's 8-bit channels

bool port_in_range(int32_t port);
// In range, and neither byte 13 nor 26, which no free word can mend.
bool port_storable(int32_t port);
bool irq_usable(int32_t irq);
bool dma_usable(int32_t dma);
bool time_constant_usable(int32_t time_constant);
bool rate_usable(int32_t rate);

}  // namespace setup_rules
