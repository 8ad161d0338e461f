// The card's interrupt hook on the master interrupt controller.
#pragma once

#include "pc/pc.h"

extern pc::interrupt_handler saved_irq_vector;

void irq_handler();
void irq_hook_install();
void irq_hook_restore();
