// The conversions work on integers only: a double is taken apart into its
// 53-bit significand and power of two, and its decimal digits come out of
// big-integer arithmetic on 32-bit limbs (whole part by repeated division by
// 10,000, fraction by repeated multiplication by 10). No floating-point
// instruction is involved, so the digits do not depend on the coprocessor's
// precision or rounding settings. Every division here is 32-bit by at most
// 16 bits, which a 386 does in one instruction.
#include "dos/runtime/format.h"

namespace dosrt {
namespace {

// Out of line: inlined at each of its many uses, the character output alone
// would add a kilobyte to the 16-bit code.
struct Sink {
  put_fn put;
  void* context;
  int count;

  __attribute__((noinline)) void emit(char c) {
    put(context, c);
    ++count;
  }
  __attribute__((noinline)) void repeat(char c, int n) {
    for (; n > 0; --n) emit(c);
  }
  void text(const char* s, int n) {
    for (int i = 0; i < n; ++i) emit(s[i]);
  }
};

enum class Length : uint8_t { none, hh, h, l, ll, z, j, t };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  bool alt = false;
  int width = 0;
  int precision = -1;  // none given
  Length length = Length::none;
};

// Pads a field of `length` characters out to the width: spaces before or
// after, or zeros between the prefix (sign, 0x) and the digits.
struct Padding {
  int before_spaces = 0;
  int zeros = 0;
  int after_spaces = 0;
};

Padding padding_for(const Spec& spec, int length, bool zeros_allowed) {
  Padding p;
  const int fill = spec.width > length ? spec.width - length : 0;
  if (spec.left) {
    p.after_spaces = fill;
  } else if (spec.zero && zeros_allowed) {
    p.zeros = fill;
  } else {
    p.before_spaces = fill;
  }
  return p;
}

// ---- integers ----------------------------------------------------------------

// v / d for d <= 65536 in 32-bit steps; v becomes the quotient.
uint32_t divide_small(uint64_t& v, uint32_t d) {
  const uint32_t hi = uint32_t(v >> 32);
  const uint32_t lo = uint32_t(v);
  const uint32_t q_hi = hi / d;
  uint32_t r = hi % d;
  uint32_t t = (r << 16) | (lo >> 16);
  const uint32_t q_mid = t / d;
  r = t % d;
  t = (r << 16) | (lo & 0xFFFFu);
  const uint32_t q_lo = t / d;
  r = t % d;
  v = (uint64_t(q_hi) << 32) | (q_mid << 16) | q_lo;
  return r;
}

// The digits of v in the radix, least significant first; returns how many.
int digits_of(uint64_t v, uint32_t radix, bool upper, char* out) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int n = 0;
  while (v != 0) {
    if ((v >> 32) == 0) {
      uint32_t small = uint32_t(v);
      while (small != 0) {
        out[n++] = digits[small % radix];
        small /= radix;
      }
      break;
    }
    out[n++] = digits[divide_small(v, radix)];
  }
  return n;
}

void format_integer(Sink& sink, const Spec& spec, char conversion, uint64_t magnitude,
                    bool negative) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  const uint32_t radix = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char reversed[24];
  int digit_count = digits_of(magnitude, radix, conversion == 'X', reversed);

  // An explicit precision is the least number of digits (so zero with
  // precision 0 prints none) and turns the 0 flag off.
  int precision = spec.precision < 0 ? 1 : spec.precision;
  int leading_zeros = precision > digit_count ? precision - digit_count : 0;
  // '#' with o: the first digit is a zero.
  if (conversion == 'o' && spec.alt && leading_zeros == 0 &&
      (digit_count == 0 || reversed[digit_count - 1] != '0')) {
    leading_zeros = 1;
  }

  char prefix[2];
  int prefix_length = 0;
  if (is_signed) {
    if (negative) {
      prefix[prefix_length++] = '-';
    } else if (spec.plus) {
      prefix[prefix_length++] = '+';
    } else if (spec.space) {
      prefix[prefix_length++] = ' ';
    }
  } else if (radix == 16 && spec.alt && magnitude != 0) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = conversion;
  }

  const int length = prefix_length + leading_zeros + digit_count;
  const Padding pad = padding_for(spec, length, spec.precision < 0);
  sink.repeat(' ', pad.before_spaces);
  sink.text(prefix, prefix_length);
  sink.repeat('0', pad.zeros + leading_zeros);
  while (digit_count > 0) sink.emit(reversed[--digit_count]);
  sink.repeat(' ', pad.after_spaces);
}

// ---- big integers for %f -------------------------------------------------------

// 2^1024 needs 33 limbs; a fraction of 1074 bits (the smallest subnormal) 34.
constexpr int max_limbs = 36;

struct BigNumber {
  uint32_t limb[max_limbs];  // least significant first
  int used;                  // limbs in play
};

// value * 2^bit, in `limbs` limbs.
void big_set(BigNumber& b, int limbs, uint64_t value, int bit) {
  for (int i = 0; i < limbs; ++i) b.limb[i] = 0;
  b.used = limbs;
  const int index = bit / 32;
  const int shift = bit % 32;
  const uint32_t lo = uint32_t(value);
  const uint32_t hi = uint32_t(value >> 32);
  uint32_t words[3];
  words[0] = lo << shift;
  words[1] = shift == 0 ? hi : (hi << shift) | (lo >> (32 - shift));
  words[2] = shift == 0 ? 0 : hi >> (32 - shift);
  for (int i = 0; i < 3; ++i) {
    if (index + i < limbs) b.limb[index + i] |= words[i];
  }
}

bool big_is_zero(const BigNumber& b) {
  for (int i = 0; i < b.used; ++i) {
    if (b.limb[i] != 0) return false;
  }
  return true;
}

void big_increment(BigNumber& b) {
  for (int i = 0; i < b.used; ++i) {
    if (++b.limb[i] != 0) return;
  }
  b.limb[b.used++] = 1;
}

void big_trim(BigNumber& b) {
  while (b.used > 0 && b.limb[b.used - 1] == 0) --b.used;
}

// b / 10000; b becomes the quotient.
uint32_t big_divide_10000(BigNumber& b) {
  uint32_t r = 0;
  for (int i = b.used - 1; i >= 0; --i) {
    const uint32_t w = b.limb[i];
    uint32_t t = (r << 16) | (w >> 16);
    const uint32_t q_hi = t / 10000u;
    r = t % 10000u;
    t = (r << 16) | (w & 0xFFFFu);
    const uint32_t q_lo = t / 10000u;
    r = t % 10000u;
    b.limb[i] = (q_hi << 16) | q_lo;
  }
  big_trim(b);
  return r;
}

// A fraction held with its binary point above the top limb: times 10, the
// carry out of the top limb is the next decimal digit.
uint32_t fraction_next_digit(BigNumber& f) {
  uint32_t carry = 0;
  for (int i = 0; i < f.used; ++i) {
    const uint64_t t = uint64_t(f.limb[i]) * 10u + carry;
    f.limb[i] = uint32_t(t);
    carry = uint32_t(t >> 32);
  }
  return carry;
}

// How the rest of a fraction compares with one half: -1, 0 or +1.
int fraction_against_half(const BigNumber& f) {
  if (f.used == 0) return -1;
  const uint32_t top = f.limb[f.used - 1];
  if ((top & 0x80000000u) == 0) return -1;
  if ((top & 0x7FFFFFFFu) != 0) return 1;
  for (int i = 0; i < f.used - 1; ++i) {
    if (f.limb[i] != 0) return 1;
  }
  return 0;
}

// A finite double as significand * 2^exponent.
struct Binary {
  uint64_t significand;
  int exponent;
};

// The whole part and the fraction of significand * 2^exponent.
void split(const Binary& x, BigNumber& whole, BigNumber& fraction) {
  if (x.exponent >= 0) {
    big_set(whole, (53 + x.exponent) / 32 + 1, x.significand, x.exponent);
    fraction.used = 0;
    return;
  }
  const int bits = -x.exponent;
  const uint64_t whole_part = bits >= 64 ? 0 : x.significand >> bits;
  const uint64_t fraction_part =
      bits >= 64 ? x.significand : x.significand & ((uint64_t(1) << bits) - 1);
  big_set(whole, 2, whole_part, 0);
  const int limbs = (bits + 31) / 32;
  big_set(fraction, limbs, fraction_part, limbs * 32 - bits);
}

void format_fixed(Sink& sink, const Spec& spec, bool upper, double value) {
  uint64_t bits;
  __builtin_memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = int((bits >> 52) & 0x7FF);
  const uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);

  char sign = 0;
  if (negative) {
    sign = '-';
  } else if (spec.plus) {
    sign = '+';
  } else if (spec.space) {
    sign = ' ';
  }
  const int sign_length = sign != 0 ? 1 : 0;

  if (biased == 0x7FF) {
    const char* word = mantissa != 0 ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    const Padding pad = padding_for(spec, sign_length + 3, false);
    sink.repeat(' ', pad.before_spaces);
    if (sign != 0) sink.emit(sign);
    sink.text(word, 3);
    sink.repeat(' ', pad.after_spaces);
    return;
  }

  const Binary x =
      biased == 0 ? Binary{mantissa, -1074} : Binary{mantissa | (uint64_t(1) << 52), biased - 1075};
  const int precision = spec.precision < 0 ? 6 : spec.precision;

  // First pass over the fraction: how many digits it gives before it runs
  // out (the rest are zeros), whether what is left after the shown digits
  // rounds the last one up (a tie goes to the even digit; with no digit shown
  // that is the whole part's last, as even as the whole part), and where the
  // carry of the round-up stops.
  BigNumber whole;
  BigNumber fraction;
  split(x, whole, fraction);
  int produced = 0;       // digits that came from the fraction; the rest are 0
  int last_non_nine = 0;  // 1-based position among the shown digits; 0: none
  uint32_t last_digit = whole.limb[0] & 1u;
  bool round_up = false;
  if (!big_is_zero(fraction)) {
    while (produced < precision) {
      last_digit = fraction_next_digit(fraction);
      ++produced;
      if (last_digit != 9) last_non_nine = produced;
      if (big_is_zero(fraction)) break;
    }
    const int against_half = fraction_against_half(fraction);
    round_up = against_half > 0 || (against_half == 0 && (last_digit & 1u) != 0);
  }
  const bool carry_into_whole = round_up && last_non_nine == 0;

  // The whole part's decimal digits, four to a group, least significant first.
  split(x, whole, fraction);
  if (carry_into_whole) big_increment(whole);
  uint16_t groups[80];
  int group_count = 0;
  big_trim(whole);
  while (whole.used > 0) groups[group_count++] = uint16_t(big_divide_10000(whole));
  int whole_digits = 1;
  if (group_count > 0) {
    whole_digits = 4 * (group_count - 1);
    for (uint32_t top = groups[group_count - 1]; top != 0; top /= 10) ++whole_digits;
  }

  const bool point = precision > 0 || spec.alt;
  const int length = sign_length + whole_digits + (point ? 1 : 0) + precision;
  const Padding pad = padding_for(spec, length, true);
  sink.repeat(' ', pad.before_spaces);
  if (sign != 0) sink.emit(sign);
  sink.repeat('0', pad.zeros);
  if (group_count == 0) {
    sink.emit('0');
  } else {
    char top[4];
    int n = 0;
    for (uint32_t g = groups[group_count - 1]; g != 0; g /= 10) top[n++] = char('0' + g % 10);
    while (n > 0) sink.emit(top[--n]);
    for (int i = group_count - 2; i >= 0; --i) {
      const uint32_t g = groups[i];
      sink.emit(char('0' + g / 1000));
      sink.emit(char('0' + g / 100 % 10));
      sink.emit(char('0' + g / 10 % 10));
      sink.emit(char('0' + g % 10));
    }
  }
  if (point) sink.emit('.');

  // Second pass: the same digits again, with the round-up applied.
  int shown = produced;
  if (round_up) shown = last_non_nine;  // digits after it became zeros
  for (int i = 1; i <= shown; ++i) {
    uint32_t digit = fraction_next_digit(fraction);
    if (round_up && i == last_non_nine) ++digit;
    sink.emit(char('0' + digit));
  }
  sink.repeat('0', precision - shown);
  sink.repeat(' ', pad.after_spaces);
}

// ---- characters and strings ------------------------------------------------

void format_text(Sink& sink, const Spec& spec, const char* s, int length) {
  const Padding pad = padding_for(spec, length, false);
  sink.repeat(' ', pad.before_spaces);
  sink.text(s, length);
  sink.repeat(' ', pad.after_spaces);
}

int bounded_length(const char* s, int limit) {
  int n = 0;
  while ((limit < 0 || n < limit) && s[n] != 0) ++n;
  return n;
}

// A decimal number in the format, saturating instead of overflowing.
int parse_number(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    const int d = *p++ - '0';
    n = n > (0x7FFFFFFF - d) / 10 ? 0x7FFFFFFF : n * 10 + d;
  }
  return n;
}

}  // namespace

int vformat(put_fn put, void* context, const char* format, va_list args) {
  Sink sink{put, context, 0};
  const char* p = format;
  while (*p != 0) {
    if (*p != '%') {
      sink.emit(*p++);
      continue;
    }
    const char* start = p++;
    Spec spec;
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '+') {
        spec.plus = true;
      } else if (*p == ' ') {
        spec.space = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else if (*p == '#') {
        spec.alt = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      const int w = va_arg(args, int);
      if (w < 0) {
        spec.left = true;
        spec.width = w == -0x7FFFFFFF - 1 ? 0x7FFFFFFF : -w;
      } else {
        spec.width = w;
      }
    } else {
      spec.width = parse_number(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int given = va_arg(args, int);
        spec.precision = given < 0 ? -1 : given;
      } else {
        spec.precision = parse_number(p);
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        spec.length = Length::h;
        if (*p == 'h') {
          ++p;
          spec.length = Length::hh;
        }
        break;
      case 'l':
        ++p;
        spec.length = Length::l;
        if (*p == 'l') {
          ++p;
          spec.length = Length::ll;
        }
        break;
      case 'z':
        ++p;
        spec.length = Length::z;
        break;
      case 'j':
        ++p;
        spec.length = Length::j;
        break;
      case 't':
        ++p;
        spec.length = Length::t;
        break;
      default:
        break;
    }

    const char conversion = *p;
    if (conversion == 0) {
      sink.text(start, int(p - start));
      break;
    }
    ++p;
    switch (conversion) {
      case 'd':
      case 'i': {
        int64_t v;
        switch (spec.length) {
          case Length::hh:
            v = static_cast<signed char>(va_arg(args, int));
            break;
          case Length::h:
            v = static_cast<short>(va_arg(args, int));
            break;
          case Length::l:
            v = va_arg(args, long);
            break;
          case Length::ll:
            v = va_arg(args, long long);
            break;
          case Length::z:
          case Length::t:
            v = va_arg(args, ptrdiff_t);
            break;
          case Length::j:
            v = va_arg(args, intmax_t);
            break;
          default:
            v = va_arg(args, int);
            break;
        }
        const bool negative = v < 0;
        const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        format_integer(sink, spec, conversion, magnitude, negative);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v;
        switch (spec.length) {
          case Length::hh:
            v = static_cast<unsigned char>(va_arg(args, unsigned));
            break;
          case Length::h:
            v = static_cast<unsigned short>(va_arg(args, unsigned));
            break;
          case Length::l:
            v = va_arg(args, unsigned long);
            break;
          case Length::ll:
            v = va_arg(args, unsigned long long);
            break;
          case Length::z:
          case Length::t:
            v = va_arg(args, size_t);
            break;
          case Length::j:
            v = va_arg(args, uintmax_t);
            break;
          default:
            v = va_arg(args, unsigned);
            break;
        }
        format_integer(sink, spec, conversion, v, false);
        break;
      }
      case 'f':
      case 'F':
        format_fixed(sink, spec, conversion == 'F', va_arg(args, double));
        break;
      case 'c': {
        const char c = char(va_arg(args, int));
        format_text(sink, spec, &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) {
          // As the Linux C library: the word when it fits, else nothing.
          s = spec.precision < 0 || spec.precision >= 6 ? "(null)" : "";
        }
        format_text(sink, spec, s, bounded_length(s, spec.precision));
        break;
      }
      case '%':
        sink.emit('%');
        break;
      default:
        sink.text(start, int(p - start));
        break;
    }
  }
  return sink.count;
}

namespace {

struct Buffer {
  char* out;
  size_t size;
  size_t length;
};

void buffer_put(void* context, char c) {
  Buffer& b = *static_cast<Buffer*>(context);
  if (b.length + 1 < b.size) b.out[b.length] = c;
  ++b.length;
}

}  // namespace

int vsnformat(char* out, size_t size, const char* format, va_list args) {
  Buffer b{out, size, 0};
  const int n = vformat(buffer_put, &b, format, args);
  if (size > 0) out[b.length < size ? b.length : size - 1] = 0;
  return n;
}

int snformat(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnformat(out, size, format, args);
  va_end(args);
  return n;
}

}  // namespace dosrt
