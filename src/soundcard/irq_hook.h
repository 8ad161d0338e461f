// The card's interrupt hook on the master interrupt controller.
#pragma once

#include "pc/pc.h"

// The master controller has lines 0..7.
constexpr uint16_t highest_master_line = 7;

extern pc::interrupt_handler saved_irq_vector;

// Lines above 7 have no bit in the master's mask and no vector among its
// eight: the card's interrupt is then not hooked (the capture does not need
// it to run).
bool card_line_on_master();

void irq_hook_reset();
void irq_handler();
void irq_hook_install();
void irq_hook_restore();
