// What a set-up program accepts for CONFIG.TVK: the checks of tvk-setup's
// options (session/card_settings.h) as plain predicates, freestanding (no
// library, no allocation) for the DOS edition's SETUP.EXE. Both write the
// record with the program's own encoder (config_record_for_settings) and
// turn a rate into a time constant by the program's own rule
// (time_constant_for_rate); the tests hold these limits to tvk-setup's.
#pragma once

#include <cstdint>

#include "soundcard/card_limits.h"
#include "soundcard/sample_rate.h"

// The defaults and limits are the card's own (soundcard/card_limits.h).
namespace setup_rules {

// A base port such cards are set to, none of whose ports is the system's.
bool port_in_range(int32_t port);
// A port whose bytes are neither 13 nor 26, which no free word can mend.
bool port_storable(int32_t port);
bool irq_usable(int32_t irq);
bool dma_usable(int32_t dma);
bool time_constant_usable(int32_t time_constant);
bool rate_usable(int32_t rate);

}  // namespace setup_rules
