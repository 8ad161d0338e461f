/*
 * Does 64-bit division and conversion between 64-bit integers and doubles with shifts,
 * subtractions and bit patterns alone. The signed routines strip the sign, run the unsigned core
 * on the magnitude and put the sign back at the end. Doubles are only taken apart and assembled as
 * raw bits, so no floating-point rounding mode affects a result.
 */
#include "dos/runtime/int64.h"

namespace dosrt {

namespace {

// v must not be zero: with no bit to find, the second loop would never end. Callers rule zero out
// first.
int leading_zeros(uint64_t v) {
  int n = 0;
  if ((v >> 32) == 0) {
    n = 32;
    v <<= 32;
  }
  while ((v >> 63) == 0) {
    ++n;
    v <<= 1;
  }
  return n;
}

uint64_t bits_of(double x) {
  uint64_t bits;
  __builtin_memcpy(&bits, &x, sizeof bits);
  return bits;
}

double double_of(uint64_t bits) {
  double x;
  __builtin_memcpy(&x, &bits, sizeof x);
  return x;
}

}  // namespace

uint64_t udivmod64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  if (divisor == 0) {
    if (remainder) *remainder = dividend;
    return ~uint64_t(0);
  }
  // Two 32-bit operands need only the processor's own divide, which skips the loop.
  if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
    const uint32_t n = uint32_t(dividend);
    const uint32_t d = uint32_t(divisor);
    if (remainder) *remainder = n % d;
    return n / d;
  }
  // Besides being the quick answer, this keeps the shift below from going negative.
  if (divisor > dividend) {
    if (remainder) *remainder = dividend;
    return 0;
  }
  // Shift and subtract, from the divisor lined up under the dividend's top bit.
  const int shift = leading_zeros(divisor) - leading_zeros(dividend);
  uint64_t d = divisor << shift;
  uint64_t r = dividend;
  uint64_t q = 0;
  // Makes shift + 1 passes, one per quotient bit. For 5 * 2^32 over 2^33, shift is 1: 2^34 fits,
  // leaving 2^32, then 2^33 does not, so q is binary 10 and r is 2^32.
  for (int i = 0; i <= shift; ++i) {
    q <<= 1;
    if (r >= d) {
      r -= d;
      q |= 1;
    }
    d >>= 1;
  }
  if (remainder) *remainder = r;
  return q;
}

int64_t sdivmod64(int64_t dividend, int64_t divisor, int64_t* remainder) {
  const bool negative_dividend = dividend < 0;
  const bool negative_divisor = divisor < 0;
  // Negating as unsigned keeps INT64_MIN defined: its magnitude is 2^63.
  const uint64_t n = negative_dividend ? uint64_t(0) - uint64_t(dividend) : uint64_t(dividend);
  const uint64_t d = negative_divisor ? uint64_t(0) - uint64_t(divisor) : uint64_t(divisor);
  uint64_t r;
  uint64_t q = udivmod64(n, d, &r);
  if (negative_dividend != negative_divisor) q = uint64_t(0) - q;
  if (negative_dividend) r = uint64_t(0) - r;
  if (remainder) *remainder = int64_t(r);
  return int64_t(q);
}

namespace {

// |x| truncated, when below 2^64; the exponent says whether it is.
bool magnitude_of(double x, uint64_t& magnitude, bool& negative) {
  const uint64_t bits = bits_of(x);
  // Set before any return, because double_to_uint64 reads the sign even on failure.
  negative = (bits >> 63) != 0;
  const int biased = int((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) return false;
  if (biased < 1023) {
    magnitude = 0;
    return true;
  }
  const int exponent = biased - 1075;  // of the 53-bit significand
  if (exponent >= 11) return false;    // 2^64 and above
  const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
  magnitude = exponent >= 0 ? significand << exponent : significand >> -exponent;
  return true;
}

// A magnitude below 2^64 as a double, rounded to nearest with ties to even.
uint64_t double_bits_of(uint64_t v) {
  if (v == 0) return 0;
  const int top = 63 - leading_zeros(v);  // the highest set bit
  uint64_t significand;
  int exponent = top;
  if (top <= 52) {
    significand = v << (52 - top);
  } else {
    const int drop = top - 52;
    significand = v >> drop;
    const uint64_t rest = v & ((uint64_t(1) << drop) - 1);
    const uint64_t half = uint64_t(1) << (drop - 1);
    // 2^53 + 1 is a tie with an even significand and drops to 2^53; 2^53 + 3 is a tie with an odd
    // one and rises to 2^53 + 4.
    if (rest > half || (rest == half && (significand & 1) != 0)) {
      ++significand;
      // Rounding up all ones carries into bit 53, as 2^64 - 1 does on becoming 2^64.
      if ((significand >> 53) != 0) {
        significand >>= 1;
        ++exponent;
      }
    }
  }
  // The mask removes the leading 1, which the format implies.
  return (uint64_t(exponent + 1023) << 52) | (significand & ((uint64_t(1) << 52) - 1));
}

}  // namespace

int64_t double_to_int64(double x) {
  uint64_t magnitude;
  bool negative;
  const int64_t indefinite = int64_t(uint64_t(1) << 63);
  if (!magnitude_of(x, magnitude, negative)) return indefinite;
  if (negative) {
    if (magnitude > (uint64_t(1) << 63)) return indefinite;
    return int64_t(uint64_t(0) - magnitude);
  }
  if (magnitude >= (uint64_t(1) << 63)) return indefinite;
  return int64_t(magnitude);
}

uint64_t double_to_uint64(double x) {
  uint64_t magnitude;
  bool negative;
  if (!magnitude_of(x, magnitude, negative)) return negative ? 0 : ~uint64_t(0);
  return negative ? 0 : magnitude;
}

double int64_to_double(int64_t v) {
  const bool negative = v < 0;
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return double_of(double_bits_of(magnitude) | (negative ? uint64_t(1) << 63 : 0));
}

double uint64_to_double(uint64_t v) { return double_of(double_bits_of(v)); }

}  // namespace dosrt
