// A video BIOS call on a VGA alone, as INT 10h makes it: the registers go
// in, and the block comes back with what the BIOS returns.
#pragma once

#include <cstdint>

#include "machine/vga.h"
#include "pc/pc.h"

namespace test_support {

inline pc::Regs bios_call(machine::Vga& vga, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
                          uint16_t dx = 0) {
  pc::Regs regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  vga.bios(regs);
  return regs;
}

}  // namespace test_support
