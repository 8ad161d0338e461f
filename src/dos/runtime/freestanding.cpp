// The C functions and compiler helpers a freestanding 386 build links
// against. Built for the DOS edition only: natively the host's C library and
// compiler runtime provide them.
#include <stddef.h>
#include <stdint.h>

#include "dos/runtime/bytes.h"
#include "dos/runtime/int64.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t n) { return dosrt::copy_bytes(to, from, n); }
void* memmove(void* to, const void* from, size_t n) { return dosrt::move_bytes(to, from, n); }
void* memset(void* to, int value, size_t n) { return dosrt::fill_bytes(to, value, n); }
int memcmp(const void* a, const void* b, size_t n) { return dosrt::compare_bytes(a, b, n); }
size_t strlen(const char* s) { return dosrt::string_length(s); }

uint64_t __udivdi3(uint64_t a, uint64_t b) { return dosrt::udivmod64(a, b, nullptr); }
uint64_t __umoddi3(uint64_t a, uint64_t b) {
  uint64_t r;
  dosrt::udivmod64(a, b, &r);
  return r;
}
int64_t __divdi3(int64_t a, int64_t b) { return dosrt::sdivmod64(a, b, nullptr); }
int64_t __moddi3(int64_t a, int64_t b) {
  int64_t r;
  dosrt::sdivmod64(a, b, &r);
  return r;
}
int64_t __fixdfdi(double x) { return dosrt::double_to_int64(x); }
uint64_t __fixunsdfdi(double x) { return dosrt::double_to_uint64(x); }
double __floatdidf(int64_t v) { return dosrt::int64_to_double(v); }
double __floatundidf(uint64_t v) { return dosrt::uint64_to_double(v); }

}  // extern "C"
