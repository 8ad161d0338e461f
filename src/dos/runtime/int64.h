// 64-bit arithmetic that a 386 has no instruction for, in 32-bit steps; the
// compiler calls it through the helpers in freestanding.cpp. Nothing here
// divides or converts a 64-bit value itself, which would call those helpers
// again.
#pragma once

#include <stdint.h>

namespace dosrt {

// Quotient and remainder, truncating. A zero divisor gives the quotient
// ~0 and leaves the dividend as the remainder.
uint64_t udivmod64(uint64_t dividend, uint64_t divisor, uint64_t* remainder);
// Truncates toward zero; the remainder has the dividend's sign.
int64_t sdivmod64(int64_t dividend, int64_t divisor, int64_t* remainder);

// Double to integer, truncating toward zero. Out of range (and NaN): the
// signed one gives INT64_MIN, as the coprocessor's FISTP does; the unsigned
// one 0 below zero and ~0 from 2^64 up.
int64_t double_to_int64(double x);
uint64_t double_to_uint64(double x);
// Integer to double, rounded to nearest with ties to even.
double int64_to_double(int64_t v);
double uint64_to_double(uint64_t v);

}  // namespace dosrt
