// Software interrupts and far memory for the real-mode build.
#include "real_mode.h"

extern "C" {
// In start.S.
void dos_int10(dos::RealModeRegs* regs);
void dos_int16(dos::RealModeRegs* regs);
void dos_int21(dos::RealModeRegs* regs);
void interrupt_ignore();
// From the linker script.
using constructor = void (*)();
extern constructor __init_array_start[];
extern constructor __init_array_end[];
}

namespace dos {

namespace {

constexpr uint16_t bios_data_segment = 0x0040;
constexpr uint16_t bios_tick_offset = 0x006C;

constexpr uint8_t dos_set_vector = 0x25;
constexpr uint8_t break_vector = 0x23;
constexpr uint8_t dos_create = 0x3C;
constexpr uint8_t dos_open = 0x3D;
constexpr uint8_t dos_close = 0x3E;
constexpr uint8_t dos_read = 0x3F;
constexpr uint8_t dos_write = 0x40;
constexpr uint8_t dos_exit = 0x4C;
constexpr uint8_t open_read_only = 0x00;

uint16_t ah(uint8_t function, uint8_t al = 0) { return uint16_t(function << 8 | al); }

}  // namespace

uint16_t program_segment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

uint16_t code_segment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

RealModeRegs regs_for(uint16_t ax) {
  RealModeRegs regs;
  regs.eax = ax;
  regs.es = regs.ds = program_segment();
  return regs;
}

void video_bios(RealModeRegs& regs) { dos_int10(&regs); }
void keyboard_bios(RealModeRegs& regs) { dos_int16(&regs); }
void dos_call(RealModeRegs& regs) { dos_int21(&regs); }

uint32_t bios_ticks() {
  // The timer interrupt changes the count; read it with interrupts off so
  // the four bytes belong together.
  uint32_t ticks;
  asm volatile("pushfw\n\tcli\n\tmovw %w1, %%fs\n\tmovl %%fs:(%2), %0\n\tpopfw"
               : "=r"(ticks)
               : "r"(bios_data_segment), "r"(uint32_t(bios_tick_offset))
               : "memory");
  return ticks;
}

bool file_create(const char* name, uint16_t& handle) {
  RealModeRegs regs = regs_for(ah(dos_create));
  regs.ecx = 0;
  regs.edx = uint32_t(reinterpret_cast<uintptr_t>(name));
  dos_call(regs);
  if (carry(regs)) return false;
  handle = uint16_t(regs.eax);
  return true;
}

bool file_open_read(const char* name, uint16_t& handle) {
  RealModeRegs regs = regs_for(ah(dos_open, open_read_only));
  regs.edx = uint32_t(reinterpret_cast<uintptr_t>(name));
  dos_call(regs);
  if (carry(regs)) return false;
  handle = uint16_t(regs.eax);
  return true;
}

bool file_read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t& got) {
  RealModeRegs regs = regs_for(ah(dos_read));
  regs.ebx = handle;
  regs.ecx = bytes;
  regs.edx = uint32_t(reinterpret_cast<uintptr_t>(buffer));
  dos_call(regs);
  if (carry(regs)) return false;
  got = uint16_t(regs.eax);
  return true;
}

bool file_write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t& wrote) {
  RealModeRegs regs = regs_for(ah(dos_write));
  regs.ebx = handle;
  regs.ecx = bytes;
  regs.edx = uint32_t(reinterpret_cast<uintptr_t>(buffer));
  dos_call(regs);
  if (carry(regs)) return false;
  wrote = uint16_t(regs.eax);
  return true;
}

bool file_close(uint16_t handle) {
  RealModeRegs regs = regs_for(ah(dos_close));
  regs.ebx = handle;
  dos_call(regs);
  return !carry(regs);
}

bool write_all(uint16_t handle, const char* bytes, uint32_t count) {
  while (count > 0) {
    const uint16_t part = count > 0x8000u ? 0x8000u : uint16_t(count);
    uint16_t wrote = 0;
    if (!file_write(handle, bytes, part, wrote) || wrote != part) return false;
    bytes += part;
    count -= part;
  }
  return true;
}

void terminate(uint8_t status) {
  RealModeRegs regs = regs_for(ah(dos_exit, status));
  dos_call(regs);
  for (;;) {
  }
}

void runtime_start() {
  // Double precision, rounding to nearest, every exception masked: the
  // coprocessor then rounds each result to a double as the other builds'
  // arithmetic does, instead of keeping 64-bit mantissas.
  const uint16_t control_word = 0x027F;
  asm volatile("fldcw %0" : : "m"(control_word));
  // DOS would end the program on Ctrl+C or Ctrl+Break in a DOS call, with
  // the card's interrupt still hooked: the break handler ignores them. DOS
  // puts its own back at exit.
  RealModeRegs regs = regs_for(ah(dos_set_vector, break_vector));
  regs.ds = code_segment();
  regs.edx = uint32_t(reinterpret_cast<uintptr_t>(&interrupt_ignore));
  dos_call(regs);
  for (constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}

}  // namespace dos
