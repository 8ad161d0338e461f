// The DOS edition's runtime against the host's C library: its formatting
// byte for byte over every value the readouts can show, the awkward cases and
// a random sweep; its coprocessor maths over the program's own arguments, and
// what those would change in the bars; the 64-bit helpers and byte blocks.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "dos/maths_choice.h"
#include "dos/runtime/bytes.h"
#include "dos/runtime/format.h"
#include "dos/runtime/int64.h"
#include "dos/runtime/math87.h"
#include "program/fixture.h"
#include "soundcard/dma_capture.h"
#include "soundcard/sample_rate.h"

namespace {

using tvk_dos_test::Maths;
using tvk_dos_test::MathsScope;

// ---- formatting helpers ----------------------------------------------------------

std::string host_vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(size_t(n < 0 ? 0 : n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(size_t(n < 0 ? 0 : n));
  return s;
}

std::string ours_vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = dosrt::vsnformat(nullptr, 0, format, copy);
  va_end(copy);
  std::string s(size_t(n < 0 ? 0 : n) + 1, '\0');
  dosrt::vsnformat(s.data(), s.size(), format, args);
  s.resize(size_t(n < 0 ? 0 : n));
  return s;
}

std::string host_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = host_vformat(format, args);
  va_end(args);
  return s;
}

std::string ours_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = ours_vformat(format, args);
  va_end(args);
  return s;
}

// Formats with both and counts the differences, keeping the first few.
class Comparison {
 public:
  template <typename... Args>
  void check(const char* format, Args... args) {
    ++count_;
    const std::string expected = host_format(format, args...);
    const std::string actual = ours_format(format, args...);
    if (expected != actual) {
      ++differences_;
      if (differences_ <= 10) {
        ADD_FAILURE() << "format \"" << format << "\": C library \"" << expected << "\", runtime \""
                      << actual << "\"";
      }
    }
  }
  long count() const { return count_; }
  long differences() const { return differences_; }

 private:
  long count_ = 0;
  long differences_ = 0;
};

// ---- formatting: what the readouts show -------------------------------------------

// Every rate a CONFIG.TVK can give: the card's time constants 131..234 come
// out of card_time_constant for every record byte.
std::vector<int32_t> program_rates() {
  std::vector<int32_t> rates;
  for (uint32_t tc = 0; tc <= 256; ++tc) {
    const int32_t divisor = 65536 - (int32_t(card_time_constant(tc)) << 8);
    const int32_t rate = int32_t(256000000 / divisor);
    if (rates.empty() || rates.back() != rate) rates.push_back(rate);
  }
  return rates;
}

TEST(Format, EveryReadoutValueMatchesTheCLibrary) {
  Comparison c;
  const std::vector<int32_t> rates = program_rates();
  ASSERT_GE(rates.size(), 100u);
  for (int32_t rate : rates) {
    freq_label_table_fill(rate);
    const double width = double(rate / 1024);
    c.check("%ld Hz ", long(rate));
    c.check("%uHz", unsigned(uint16_t(int32_t(width))));
    c.check("%3.2dms", int(unsigned(uint16_t(10000000 / rate)) / 10u));
    // The axis labels at every pan of every bar mode.
    for (int mode = 0; mode < 4; ++mode) {
      for (int pan = 0; pan <= 512; ++pan) {
        for (int j = 0; j <= 4; ++j) {
          const double v = (j == 0 ? 0 : uint16_t(freq_label_table[mode][j])) + pan * width;
          c.check(j == 0 ? "%2.1fkHz " : "%0.1fkHz ", v / 1000.0);
          c.check("%iHz ", int(v));
        }
      }
    }
    // The cursor's and the peak's frequencies at every bin.
    const float peak_width = float(rate / 1024.0);
    for (int bin = 0; bin < 1024; ++bin) {
      c.check("%5.0f Hz ", double(float((rate / 1024.0) * bin)));
      c.check("%6.0fHz", double(float(int16_t(bin) * peak_width)));
    }
  }
  for (int port : {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x280, 0xFFFF}) c.check("%xh", port);
  for (int n = -5; n <= 300; ++n) c.check(" %i ", n);
  for (const char* s : {"Expanded ", "Shrinked ", "dBW", "dBV", "ON ", "OFF", ""}) {
    c.check("%s", s);
    c.check("%s\n\r", s);
  }
  EXPECT_EQ(c.differences(), 0) << "of " << c.count();
  std::printf("readout formats: %ld compared, %ld differ\n", c.count(), c.differences());
}

// ---- formatting: the awkward cases ------------------------------------------------

TEST(Format, FixedPointRoundsTheExactValueToNearestWithTiesToEven) {
  struct Case {
    const char* format;
    double value;
  };
  const Case cases[] = {
      // Exact ties go to the even digit; a value just beside a tie does not.
      {"%.2f", 0.125},
      {"%.2f", 0.375},
      {"%.0f", 0.5},
      {"%.0f", 1.5},
      {"%.0f", 2.5},
      {"%.0f", -2.5},
      {"%.0f", 999999.5},
      {"%.0f", 4503599627370495.5},
      {"%.1f", 0.25},
      {"%.1f", 0.35},  // 0.34999999999999997779...
      {"%.1f", 99.95},
      {"%.2f", 1.005},
      {"%.3f", 2.0005},
      {"%.16f", 1.0000000000000002},
      {"%.20f", 1.0000000000000002},
      {"%.52f", 1.0000000000000002},
      {"%.60f", 0.1},
      // Carries through nines into the whole part.
      {"%.3f", 9.9999999},
      {"%.0f", 9.5},
      {"%.1f", 99.96},
      {"%.2f", 0.995},
      {"%.0f", 0.49999999999999994},
      // Large and tiny.
      {"%f", 1e300},
      {"%f", DBL_MAX},
      {"%.0f", 9007199254740993.0},
      {"%f", 18446744073709551616.0},
      {"%.1074f", 4.9406564584124654e-324},
      {"%.1100f", DBL_MIN},
      {"%.30f", 2.2250738585072009e-308},
      {"%f", 1e-7},
      {"%f", 5e-7},
      {"%f", 4.9999999999999998e-7},
      // Zeros, infinities and NaNs with flags and widths.
      {"%f", 0.0},
      {"%f", -0.0},
      {"%.0f", -0.0},
      {"%+f", 0.0},
      {"%f", INFINITY},
      {"%f", -INFINITY},
      {"%08f", INFINITY},
      {"%-8f|", -INFINITY},
      {"%+f", INFINITY},
      {"% f", INFINITY},
      {"%f", NAN},
      {"%f", -NAN},
      {"%F", NAN},
      {"%F", -INFINITY},
      {"%010.3f", -3.14159},
      {"%-10.2f|", 2.5},
      {"%+.1f", 0.05},
      {"% .1f", 0.05},
      {"%+ .1f", 0.05},
      {"%#.0f", 3.0},
      {"%#5.0f", 0.5},
      {"%05.0f", -0.4},
      {"%2.1f", 0.0},
      {"%0.1f", 45.454},
      {"%5.0f", 43.9453125},
      {"%6.0fHz", 22016.5},
      {"%6.0fHz", 22015.5},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ours_format(k.format, k.value), host_format(k.format, k.value))
        << k.format << " of " << k.value;
  }
  // Width and precision from the arguments; a negative width is the - flag
  // and a negative precision is none.
  EXPECT_EQ(ours_format("%*.*f|", -9, 2, 0.125), host_format("%*.*f|", -9, 2, 0.125));
  EXPECT_EQ(ours_format("%*.*f|", 9, -3, 0.125), host_format("%*.*f|", 9, -3, 0.125));
}

TEST(Format, IntegersCharactersAndStringsMatchTheCLibrary) {
  Comparison c;
  c.check("%d %i", INT_MIN, INT_MAX);
  c.check("%u %x %X %o", UINT_MAX, 0xBEEFu, 0xBEEFu, 0777u);
  c.check("%ld %lu %lx", LONG_MIN, ULONG_MAX, ULONG_MAX);
  c.check("%lld %llu %llx", LLONG_MIN, ULLONG_MAX, 0x123456789ABCDEFull);
  c.check("%hhd %hhu %hd %hu", 300, 300, 70000, 70000);
  c.check("%zu %zd %jd %td", size_t(12345), ptrdiff_t(-5), intmax_t(-7), ptrdiff_t(9));
  // Precision is the least number of digits; with it the 0 flag is off.
  c.check("[%.0d] [%.0x] [%5.0d] [%#.0o] [%#.0x]", 0, 0u, 0, 0u, 0u);
  c.check("[%5.3d] [%-5.3d] [%05.3d] [%.5d] [%3.2d]", 7, -7, 7, -42, 5);
  c.check("[%+d] [% d] [%+ d] [%+u] [% x]", 5, 5, 5, 5u, 5u);
  c.check("[%05d] [%-05d] [%05d] [%0+5d] [% 05d]", -42, -42, 42, 42, 42);
  c.check("[%#x] [%#X] [%#x] [%#08x] [%#-8x] [%#.4x]", 255u, 255u, 0u, 255u, 255u, 1u);
  c.check("[%#o] [%#o] [%#5o] [%#.3o]", 8u, 0u, 8u, 8u);
  c.check("[%c] [%5c] [%-5c] [%05c]", 'A', 'B', 'C', 'D');
  c.check("[%s] [%8s] [%-8s] [%.3s] [%8.3s] [%08s]", "abc", "abc", "abc", "abcdef", "abcdef",
          "abc");
  c.check("[%s] [%.3s] [%10s] [%.6s]", static_cast<const char*>(nullptr),
          static_cast<const char*>(nullptr), static_cast<const char*>(nullptr),
          static_cast<const char*>(nullptr));
  c.check("[%%] [%5%] [%-5d%%]", 3);
  c.check("[%*d] [%-*d] [%*d] [%.*d] [%.*d]", 6, 42, 6, 42, -6, 42, 4, 42, -1, 42);
  EXPECT_EQ(c.differences(), 0);
  // Something not a conversion is copied as it stands.
  EXPECT_EQ(ours_format("[%y] [%5k]"), "[%y] [%5k]");
}

TEST(Format, TheBufferTakesWhatFitsAndTheLengthIsAlwaysTheWholeOutput) {
  for (size_t size : {0, 1, 2, 5, 11, 12, 13, 40}) {
    SCOPED_TRACE(size);
    char expected[40];
    char actual[40];
    std::memset(expected, '#', sizeof expected);
    std::memset(actual, '#', sizeof actual);
    const int n_expected = std::snprintf(expected, size, "%s=%5.2f", "level", 3.14159);
    const int n_actual = dosrt::snformat(actual, size, "%s=%5.2f", "level", 3.14159);
    EXPECT_EQ(n_actual, n_expected);
    EXPECT_EQ(std::string(actual, sizeof actual), std::string(expected, sizeof expected));
  }
  // Through the character sink, with the count of what went out.
  std::string out;
  auto put = [](void* context, char ch) { static_cast<std::string*>(context)->push_back(ch); };
  const int n = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = dosrt::vformat(put, &out, format, args);
    va_end(args);
    return count;
  }("%s %ld", "rate", 45454L);
  EXPECT_EQ(out, "rate 45454");
  EXPECT_EQ(n, 10);
}

// ---- formatting: a random sweep ---------------------------------------------------

std::string random_spec(std::mt19937_64& rng, bool integer, int max_precision) {
  std::string spec = "%";
  static const char flags[] = "-+ 0#";
  for (char f : flags) {
    if (f != 0 && rng() % 5 == 0) spec += f;
  }
  if (rng() % 2) spec += std::to_string(rng() % (integer ? 25 : 40));
  if (rng() % 4 != 0) {
    spec += '.';
    if (rng() % 8 != 0) spec += std::to_string(rng() % uint64_t(max_precision + 1));
  }
  return spec;
}

// A double of any sign, exponent and significand; or a small value that lies
// on a tie at some precision; or one with few significant decimals.
double random_double(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: {
      double x;
      const uint64_t bits = rng();
      std::memcpy(&x, &bits, sizeof x);
      return x;
    }
    case 1:
      return double(int64_t(rng() % 2000001) - 1000000) / double(uint64_t(1) << (rng() % 24));
    case 2:
      return double(int64_t(rng() % 20000001) - 10000000) / std::pow(10.0, double(rng() % 9));
    default: {
      std::uniform_real_distribution<double> d(-1e5, 1e5);
      return d(rng);
    }
  }
}

TEST(Format, ARandomSweepMatchesTheCLibraryByteForByte) {
  std::mt19937_64 rng(19);
  Comparison doubles;
  for (int i = 0; i < 200000; ++i) {
    const double x = random_double(rng);
    // Deep precisions now and then, for the long fractions of tiny values.
    const int max_precision = rng() % 50 == 0 ? 1100 : 25;
    const std::string spec = random_spec(rng, false, max_precision) + (rng() % 8 ? "f" : "F");
    doubles.check(spec.c_str(), x);
  }
  Comparison integers;
  static const char* const lengths[] = {"", "hh", "h", "l", "ll", "z", "j"};
  static const char conversions[] = "diuoxX";
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = rng() >> (rng() % 64);
    const char* length = lengths[rng() % 7];
    const char conversion = conversions[rng() % 6];
    const std::string spec = random_spec(rng, true, 25) + length + conversion;
    const std::string l = length;
    if (l == "ll" || l == "j") {
      integers.check(spec.c_str(), static_cast<long long>(bits));
    } else if (l == "l" || l == "z") {
      integers.check(spec.c_str(), static_cast<long>(bits));
    } else {
      integers.check(spec.c_str(), static_cast<int>(bits));
    }
  }
  EXPECT_EQ(doubles.differences(), 0) << "of " << doubles.count();
  EXPECT_EQ(integers.differences(), 0) << "of " << integers.count();
  std::printf("random sweep: %ld doubles, %ld differ; %ld integers, %ld differ\n", doubles.count(),
              doubles.differences(), integers.count(), integers.differences());
}

}  // namespace
