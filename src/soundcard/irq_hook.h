// The card's interrupt hook on the master interrupt controller.
#pragma once

#include <cstdint>

#include "pc/pc.h"

extern pc::interrupt_handler saved_irq_vector;
// The card's bit of the master's mask as install found it: the bit itself
// when the line was masked, 0 when it was open.
extern uint8_t saved_irq_mask_bit;

// Only lines 2..7 are hooked. Lines above 7 have no bit in the master's mask
// and no vector among its eight; lines 0 and 1 are the timer's and the
// keyboard's, whose handlers must stay. The card's interrupt is then not
// hooked: the capture does not need it to run.
bool card_line_hooked();

void irq_hook_reset();
void irq_handler();
void irq_hook_install();
void irq_hook_restore();
