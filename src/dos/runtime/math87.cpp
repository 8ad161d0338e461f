// Only memory operands cross into the assembly, and every stack register is
// named as clobbered: the compiler then keeps nothing of its own on the
// coprocessor's stack across these lines (on a 386 it would otherwise, and
// the two values pushed here could overflow it).
#include "dos/runtime/math87.h"

#include <stdint.h>

#define DOSRT_X87_CLOBBERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

namespace dosrt {

namespace {

constexpr uint16_t precision_control_mask = 0x0300;
constexpr uint16_t precision_double = 0x0200;  // 53-bit significands

}  // namespace

double sqrt(double x) {
  double result;
  uint16_t saved;
  uint16_t at_double;
  asm volatile("fnstcw %0" : "=m"(saved));
  at_double = uint16_t((saved & ~precision_control_mask) | precision_double);
  asm volatile(
      "fldcw %2\n\t"
      "fldl %3\n\t"
      "fsqrt\n\t"
      "fstpl %0\n\t"
      "fldcw %1"
      : "=m"(result)
      : "m"(saved), "m"(at_double), "m"(x)
      : DOSRT_X87_CLOBBERS);
  return result;
}

double log(double x) {
  double result;
  asm volatile(
      "fldln2\n\t"
      "fldl %1\n\t"
      "fyl2x\n\t"
      "fstpl %0"
      : "=m"(result)
      : "m"(x)
      : DOSRT_X87_CLOBBERS);
  return result;
}

// C2 in the status word: the operand was out of range and is unchanged.
#define DOSRT_REDUCED(instruction) \
  "fldl %1\n\t" instruction        \
  "\n\t"                           \
  "fnstsw %%ax\n\t"                \
  "testw $0x0400, %%ax\n\t"        \
  "jz 2f\n\t"                      \
  "fldpi\n\t"                      \
  "fadd %%st(0), %%st(0)\n\t"      \
  "fxch %%st(1)\n"                 \
  "1:\n\t"                         \
  "fprem1\n\t"                     \
  "fnstsw %%ax\n\t"                \
  "testw $0x0400, %%ax\n\t"        \
  "jnz 1b\n\t"                     \
  "fstp %%st(1)\n\t" instruction   \
  "\n"                             \
  "2:\n\t"                         \
  "fstpl %0"

double sin(double x) {
  double result;
  asm volatile(DOSRT_REDUCED("fsin") : "=m"(result) : "m"(x) : "ax", "cc", DOSRT_X87_CLOBBERS);
  return result;
}

double cos(double x) {
  double result;
  asm volatile(DOSRT_REDUCED("fcos") : "=m"(result) : "m"(x) : "ax", "cc", DOSRT_X87_CLOBBERS);
  return result;
}

void coprocessor_start() {
  const uint16_t control = 0x027F;
  asm volatile(
      "fninit\n\t"
      "fldcw %0"
      :
      : "m"(control)
      : DOSRT_X87_CLOBBERS);
}

}  // namespace dosrt
