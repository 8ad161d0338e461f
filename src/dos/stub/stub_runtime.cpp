// Stand-in runtime: enough formatting, maths and compiler helpers to link.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/format.h"
#include "runtime/math87.h"

namespace dosrt {

namespace {
// Pairs the caller's sink with a running count, so the total vformat returns includes padding as
// well as text.
struct Out {
  put_fn put;
  void* context;
  int n;
  void c(char ch) {
    put(context, ch);
    ++n;
  }
};

// Width is a minimum: text longer than it is emitted whole. Padding on the right is spaces
// whatever pad says.
void pad_emit(Out& o, const char* s, int len, int width, bool left, char pad) {
  if (!left)
    for (int i = len; i < width; ++i) o.c(pad);
  for (int i = 0; i < len; ++i) o.c(s[i]);
  if (left)
    for (int i = len; i < width; ++i) o.c(' ');
}
}  // namespace

// Each pass handles one literal character or one conversion. Numbers are built backwards in tmp,
// then reversed into buf behind their sign.
int vformat(put_fn put, void* context, const char* f, va_list args) {
  Out o{put, context, 0};
  for (; *f; ++f) {
    if (*f != '%') {
      o.c(*f);
      continue;
    }
    ++f;
    bool left = false, zero = false, plus = false;
    for (;; ++f) {
      if (*f == '-') left = true;
      else if (*f == '0') zero = true;
      else if (*f == '+') plus = true;
      else break;
    }
    // A precision of -1 means none was given, which differs from an explicit 0.
    int width = 0, prec = -1;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == '.') {
      ++f;
      prec = 0;
      while (*f >= '0' && *f <= '9') prec = prec * 10 + (*f++ - '0');
    }
    while (*f == 'l' || *f == 'h') ++f;
    char buf[48];
    int len = 0;
    char conv = *f;
    if (conv == 's') {
      // Precision caps the length, so %.3s of "hello" emits "hel".
      const char* s = va_arg(args, const char*);
      while (s[len] && (prec < 0 || len < prec)) ++len;
      pad_emit(o, s, len, width, left, ' ');
      continue;
    }
    if (conv == 'c') {
      buf[0] = char(va_arg(args, int));
      pad_emit(o, buf, 1, width, left, ' ');
      continue;
    }
    if (conv == '%') {
      o.c('%');
      continue;
    }
    char tmp[48];
    int t = 0;
    bool neg = false;
    if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X') {
      // Length modifiers were skipped above, so the argument is read as 32 bits with or without an
      // l or h.
      uint32_t v;
      if (conv == 'd' || conv == 'i') {
        int32_t sv = va_arg(args, int32_t);
        neg = sv < 0;
        v = neg ? uint32_t(-sv) : uint32_t(sv);
      } else {
        v = va_arg(args, uint32_t);
      }
      const unsigned base = (conv == 'x' || conv == 'X') ? 16 : 10;
      const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      // Testing v at the end makes zero print as "0" rather than nothing.
      do {
        tmp[t++] = digits[v % base];
        v /= base;
      } while (v);
    } else if (conv == 'f') {
      double d = va_arg(args, double);
      if (prec < 0) prec = 6;
      neg = d < 0;
      if (neg) d = -d;
      double scale = 1;
      for (int i = 0; i < prec; ++i) scale *= 10;
      // Scaling turns the fraction into integer digits, rounding half up: 3.14159 at precision 2
      // becomes 314. The loop below emits 4, 1, the point, then 3, and keeps going past the point
      // so that 0.05 gets its leading zero.
      uint64_t v = uint64_t(d * scale + 0.5);
      int digits_done = 0;
      do {
        tmp[t++] = char('0' + v % 10);
        v /= 10;
        if (++digits_done == prec) tmp[t++] = '.';
      } while (v || digits_done <= prec);
    } else {
      // An unknown conversion prints nothing and takes no argument.
      continue;
    }
    if (neg) buf[len++] = '-';
    else if (plus) buf[len++] = '+';
    while (t) buf[len++] = tmp[--t];
    pad_emit(o, buf, len, width, left, zero && !left ? '0' : ' ');
  }
  return o.n;
}

namespace {
struct Sn {
  char* out;
  size_t size, at;
};
void sn_put(void* c, char ch) {
  Sn& s = *static_cast<Sn*>(c);
  // One byte stays reserved for the terminator, but the position advances even when the character
  // is dropped.
  if (s.at + 1 < s.size) s.out[s.at] = ch;
  ++s.at;
}
}  // namespace

// Returns the untruncated length: "hello" into 4 bytes stores "hel" and a terminator and returns
// 5. Size 0 writes nothing.
int vsnformat(char* out, size_t size, const char* format, va_list args) {
  Sn s{out, size, 0};
  int n = vformat(sn_put, &s, format, args);
  if (size) out[s.at < size ? s.at : size - 1] = 0;
  return n;
}

double sqrt(double x) {
  asm("fsqrt" : "+t"(x));
  return x;
}
double log(double x) {
  double r;
  // Computes ln 2 times log2 x; fyl2x pops one value, balancing the push by fldln2.
  asm("fldln2\n\tfxch\n\tfyl2x" : "=t"(r) : "0"(x));
  return r;
}
double sin(double x) {
  asm("fsin" : "+t"(x));
  return x;
}
double cos(double x) {
  asm("fcos" : "+t"(x));
  return x;
}

}  // namespace dosrt

extern "C" {
void* memcpy(void* d, const void* s, size_t n) {
  auto* dd = static_cast<char*>(d);
  auto* ss = static_cast<const char*>(s);
  while (n--) *dd++ = *ss++;
  return d;
}
void* memmove(void* d, const void* s, size_t n) {
  auto* dd = static_cast<char*>(d);
  auto* ss = static_cast<const char*>(s);
  // Copy direction keeps overlapping source bytes from being overwritten before they are read.
  if (dd < ss)
    while (n--) *dd++ = *ss++;
  else
    while (n--) dd[n] = ss[n];
  return d;
}
void* memset(void* d, int c, size_t n) {
  auto* dd = static_cast<char*>(d);
  while (n--) *dd++ = char(c);
  return d;
}
int memcmp(const void* a, const void* b, size_t n) {
  // Unsigned bytes make 0x80 compare above 0x7f.
  auto* x = static_cast<const unsigned char*>(a);
  auto* y = static_cast<const unsigned char*>(b);
  for (; n; --n, ++x, ++y)
    if (*x != *y) return *x - *y;
  return 0;
}
size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
// Binary long division, top bit first: r holds the running remainder, and a quotient bit is set
// wherever b fits.
uint64_t __udivdi3(uint64_t a, uint64_t b) {
  uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((a >> i) & 1);
    if (r >= b) {
      r -= b;
      q |= uint64_t(1) << i;
    }
  }
  return q;
}
uint64_t __umoddi3(uint64_t a, uint64_t b) { return a - __udivdi3(a, b) * b; }
}
extern "C" int64_t __divdi3(int64_t a, int64_t b) {
  // Divides magnitudes and then restores the sign, so -7 / 2 gives -3, truncating toward zero.
  bool neg = (a < 0) != (b < 0);
  uint64_t q = __udivdi3(a < 0 ? uint64_t(-a) : uint64_t(a), b < 0 ? uint64_t(-b) : uint64_t(b));
  return neg ? -int64_t(q) : int64_t(q);
}
