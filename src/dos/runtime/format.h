// Formatted output for the DOS edition, without a host C library: the
// conversions the program's readouts and messages use, producing exactly the
// bytes the Linux build's C library produces for them.
//
// Conversions: %d %i %u %o %x %X %c %s %% %f %F; the length modifiers hh h l
// ll z j t; the flags - + space 0 #; width and precision as numbers or *.
// %f converts the exact binary value of the double to decimal and rounds it
// to nearest with exact ties to even; infinities and NaNs print as "inf" and
// "nan" with their sign. Anything else is copied as it stands.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

namespace dosrt {

using put_fn = void (*)(void* context, char c);

// Each character produced goes to put(context, c). Returns how many there were.
int vformat(put_fn put, void* context, const char* format, va_list args);
// vsnprintf's contract: at most size - 1 characters and a terminating zero
// (nothing when size is 0); returns the length the whole output would have.
int vsnformat(char* out, size_t size, const char* format, va_list args);
int snformat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace dosrt
