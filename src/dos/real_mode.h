// The real-mode machine under the DOS build's pc.h and SETUP: software
// interrupts into the BIOS and DOS, and bytes of other segments.
#pragma once

#include <cstdint>

namespace dos {

// The registers a software interrupt takes and gives back. ES and DS must
// name a segment: program_segment() unless a call wants another.
struct RealModeRegs {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  uint16_t es = 0, ds = 0;
  uint16_t flags = 0;
};
static_assert(sizeof(RealModeRegs) == 32);

constexpr uint16_t flag_carry = 0x0001;
constexpr uint16_t flag_zero = 0x0040;

// The segment of the program's data, uninitialised data and stack (DS = SS),
// and the segment of its code.
uint16_t program_segment();
uint16_t code_segment();

// A block with ES and DS set to the program's segment.
RealModeRegs regs_for(uint16_t ax);

void video_bios(RealModeRegs& regs);     // INT 10h
void keyboard_bios(RealModeRegs& regs);  // INT 16h
void dos_call(RealModeRegs& regs);       // INT 21h
inline bool carry(const RealModeRegs& regs) { return (regs.flags & flag_carry) != 0; }

// Through FS, which the compiler's code never uses (interrupt entries save it).
inline uint8_t far_read(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(uint32_t(offset))
               : "memory");
  return value;
}

inline void far_write(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(uint32_t(offset)), "q"(value)
               : "memory");
}

// The BIOS's timer tick count at 0040:006C (18.2 a second since midnight).
uint32_t bios_ticks();

// DOS file calls on handles; each returns false when DOS reports a failure.
bool file_create(const char* name, uint16_t& handle);     // 3Ch, normal attributes
bool file_open_read(const char* name, uint16_t& handle);  // 3Dh, read only
bool file_read(uint16_t handle, void* buffer, uint16_t bytes, uint16_t& got);           // 3Fh
bool file_write(uint16_t handle, const void* buffer, uint16_t bytes, uint16_t& wrote);  // 40h
bool file_close(uint16_t handle);                                                       // 3Eh
// Every byte on a handle, in as many writes as it takes; false on a short write.
bool write_all(uint16_t handle, const char* bytes, uint32_t count);

[[noreturn]] void terminate(uint8_t status);  // 4Ch

// What every program of the DOS edition does first, from its dos_start
// (called by start.S once the segment registers, the stack and the
// uninitialised data are set and a coprocessor is found): the coprocessor's
// precision, Ctrl+C and Ctrl+Break ignored, the static constructors run.
void runtime_start();

}  // namespace dos
