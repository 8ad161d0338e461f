// What a set-up program accepts for CONFIG.TVK and how it turns a rate into
// a time constant: one home for tvk-setup and the DOS edition's SETUP.EXE,
// which both write the record with the program's own encoder
// (config_record_for_settings). Freestanding (no library, no allocation), so
// that the 16-bit build takes it as it is.
#pragma once

#include <cstdint>

#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace setup_rules {

constexpr int32_t default_port = 0x220;
constexpr int32_t default_irq = 5;
constexpr int32_t default_dma = 1;
constexpr int32_t default_time_constant = 211;  // 22,222 Hz
constexpr int32_t time_constant_min = 131;      // 8,000 Hz
constexpr int32_t time_constant_max = 234;      // 45,454 Hz
constexpr int32_t rate_min = sample_rate_lowest;
constexpr int32_t rate_max = sample_rate_highest;
// Lines 0, 1 and 2 of the first interrupt controller are the timer's, the
// keyboard's and the cascade from the second: the analyser installs its
// handler on the line's vector and masks the line when it ends.
constexpr int32_t irq_min = 3;
constexpr int32_t irq_max = 7;
constexpr int32_t dma_max = 3;  // the first controller's 8-bit channels
constexpr int32_t port_max = 0xFFFF;

// The rate the analyser derives from a time constant (it truncates).
int32_t rate_of(int32_t time_constant);
// The time constant whose rate, 1,000,000 / (256 - tc) Hz, is nearest (the
// lower one on a tie).
int32_t nearest_time_constant(int32_t rate);

bool port_in_range(int32_t port);
// In range, and neither byte 13 nor 26, which no free word can mend.
bool port_storable(int32_t port);
bool irq_usable(int32_t irq);
bool dma_usable(int32_t dma);
bool time_constant_usable(int32_t time_constant);
bool rate_usable(int32_t rate);

}  // namespace setup_rules
