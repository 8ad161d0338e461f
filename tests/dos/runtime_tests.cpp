// The DOS edition's runtime against the host's C library: its formatting
// byte for byte over every value the readouts can show, the awkward cases and
// a random sweep; its coprocessor maths over the program's own arguments, and
// what those would change in the bars; the 64-bit helpers and byte blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fft.h"
#include "analysis/freq_scale.h"
#include "analysis/levels.h"
#include "dos/runtime/bytes.h"
#include "dos/runtime/format.h"
#include "dos/runtime/int64.h"
#include "dos/runtime/math87.h"
#include "program/fixture.h"
#include "runtime/maths_choice.h"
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

// ---- maths -------------------------------------------------------------------------

// Doubles of one sign as integers in their order: the distance in units in
// the last place.
int64_t ordered(double x) {
  int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits < 0 ? INT64_MIN - bits : bits;
}

int64_t ulps_apart(double a, double b) {
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || ordered(a) == ordered(b);
}

uint16_t control_word() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}

TEST(Maths, SquareRootIsTheCorrectlyRoundedRootAndLeavesTheControlWord) {
  // Roots that a 64-bit FSQRT rounds twice on their way to a double.
  std::vector<double> xs = {0x1.50c4bbabc66e1p-870,
                            0x1.dff0fd4a2592fp+456,
                            0x1.fbf725315944dp+360,
                            0x1.901570da5af3bp+968,
                            0.0,
                            -0.0,
                            INFINITY,
                            4.9406564584124654e-324,
                            DBL_MIN,
                            DBL_MAX,
                            2.0,
                            65025.0,
                            -1.0,
                            NAN};
  std::mt19937_64 rng(87);
  while (xs.size() < 1000000) {
    const uint64_t bits = rng() >> 1;  // positive, any exponent
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) xs.push_back(x);
  }
  const uint16_t before = control_word();
  long differences = 0;
  for (double x : xs) {
    if (!same(dosrt::sqrt(x), tvk_dos_test::host_sqrt(x))) {
      if (++differences <= 5) ADD_FAILURE() << std::hexfloat << x;
    }
  }
  EXPECT_EQ(differences, 0) << "of " << xs.size();
  EXPECT_EQ(control_word(), before);
}

TEST(Maths, StartUpSetsDoublePrecisionAndTheRoundingToNearest) {
  const uint16_t before = control_word();
  uint16_t wrong = 0x0F7F;  // 64 bits, rounding toward zero
  asm volatile("fldcw %0" : : "m"(wrong));
  dosrt::coprocessor_start();
  EXPECT_EQ(control_word(), 0x027F);
  // 1 + 2^-60 is 1 at 53 bits; at 64 bits it would still be above 1.
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;
  EXPECT_EQ(one + tiny, 1.0L);
  asm volatile("fldcw %0" : : "m"(before));
}

// Every angle the transform takes its twiddle factors at, as the program
// computes them: recorded from one frame.
std::vector<double> fft_angles() {
  tvk_test::MachineRig rig;
  fft_setup();
  capture_buffer = pc::far_ptr{0x2000, 0};
  std::vector<double> angles;
  tvk_dos_test::recorded_angles = &angles;
  fft_frame();
  tvk_dos_test::recorded_angles = nullptr;
  return angles;
}

TEST(Maths, TheTransformsSinesAndCosinesAgreeWithTheCLibrary) {
  std::vector<double> angles = fft_angles();
  ASSERT_EQ(angles.size(), 1023u);  // 1 + 2 + ... + 512 groups
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  ASSERT_EQ(angles.size(), 512u);  // k 2 pi / 1024 for k = 0..511
  long sine_differences = 0;
  long cosine_differences = 0;
  for (double theta : angles) {
    const double s = dosrt::sin(theta);
    const double c = dosrt::cos(theta);
    const double host_s = tvk_dos_test::host_sin(theta);
    const double host_c = tvk_dos_test::host_cos(theta);
    sine_differences += !same(s, host_s);
    cosine_differences += !same(c, host_c);
    EXPECT_LE(ulps_apart(s, host_s), 1) << theta;
    // At a right angle the cosine is the tiny distance of the double from
    // pi/2, which the coprocessor's 66-bit pi gets only to four digits.
    if (std::abs(host_c) < 1e-16) {
      EXPECT_NEAR(c, host_c, 1e-20) << theta;
    } else {
      EXPECT_LE(ulps_apart(c, host_c), 1) << theta;
    }
  }
  // What this measured: one sine in 512 differs by one unit in the last
  // place, and one cosine, that of pi/2.
  EXPECT_LE(sine_differences, 1);
  EXPECT_LE(cosine_differences, 1);
  std::printf("transform angles: %zu; sines differing %ld, cosines differing %ld\n", angles.size(),
              sine_differences, cosine_differences);
}

// Powers q from 0 to beyond the largest a frame can have (255^2), spaced
// geometrically, with the arguments bar_level_of takes the logarithm of.
std::vector<double> level_log_arguments() {
  std::vector<double> arguments;
  for (double q = 0; q < 1e6; q = q * 1.0002 + 1e-12) {
    arguments.push_back(q + 1.0);
    arguments.push_back(tvk_dos_test::host_sqrt(q) + 1.0);
  }
  return arguments;
}

TEST(Maths, TheLevelsLogarithmsAreWithinOneUnitInTheLastPlace) {
  long differences = 0;
  const std::vector<double> arguments = level_log_arguments();
  for (double a : arguments) {
    const double ours = dosrt::log(a);
    const double host = tvk_dos_test::host_log(a);
    ASSERT_LE(ulps_apart(ours, host), 1) << std::hexfloat << a;
    differences += !same(ours, host);
  }
  EXPECT_LT(differences * 100, long(arguments.size()));  // under 1 %
  std::printf("level logarithms: %zu arguments, %ld differ by one unit in the last place\n",
              arguments.size(), differences);
  EXPECT_EQ(dosrt::log(1.0), 0.0);
  EXPECT_EQ(dosrt::log(0.0), -INFINITY);
  EXPECT_TRUE(std::isnan(dosrt::log(-1.0)));
  EXPECT_EQ(dosrt::log(INFINITY), INFINITY);
}

// FSIN and FCOS leave an angle from 2^63 on as it is. Reduced by the
// coprocessor's own 2 pi it is not the C library's angle any more (the error
// of 66 bits of pi grows with the angle), but a sine and a cosine of one
// angle all the same.
TEST(Maths, AnglesFromTwoToTheSixtyThreeOnAreReducedFirst) {
  for (double x : {0x1p63, -0x1p63, 1e19, -3e200, 1e300, DBL_MAX}) {
    const double s = dosrt::sin(x);
    const double c = dosrt::cos(x);
    EXPECT_LE(std::abs(s), 1.0) << x;
    EXPECT_NEAR(s * s + c * c, 1.0, 1e-15) << x;
  }
  EXPECT_TRUE(std::isnan(dosrt::sin(INFINITY)));
  EXPECT_TRUE(std::isnan(dosrt::cos(NAN)));
}

// The level settings: Shrinked (dBV) at every scale, Expanded (dBW) at every scale.
struct LevelSetting {
  uint16_t shrinked;
  int16_t scale;
};

std::vector<LevelSetting> level_settings() {
  std::vector<LevelSetting> settings;
  for (int16_t s = scale_min; s <= scale_dbv_max; ++s) settings.push_back({1, s});
  for (int16_t s = scale_min; s <= scale_dbw_max; ++s) settings.push_back({0, s});
  return settings;
}

void apply(const LevelSetting& setting) {
  shrinked_mode = setting.shrinked;
  scale_dbv = setting.scale;
  scale_dbw = setting.scale;
}

double next_up(double x) { return std::nextafter(x, INFINITY); }

// The least power at which bar_level_of reaches the level, by bisection
// over the doubles from 0 to `top` (bar_level_of rises with q).
double least_power_for(uint8_t level, double top) {
  double lo = 0.0;  // below the level (level > 0)
  double hi = top;  // at or above it
  while (next_up(lo) < hi) {
    const double mid =
        std::bit_cast<double>((std::bit_cast<uint64_t>(lo) + std::bit_cast<uint64_t>(hi)) / 2);
    if (bar_level_of(mid) >= level) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

// Every power q a frame can have has the same bar level with either maths:
// each level is reached at the same least power, and the levels on both
// sides of it agree for a stretch of neighbours. (levels.cpp's square root
// is the host's own here, but both are the correctly rounded one.) A bin's magnitude is at most
// the sum of 1,024 samples of at most 255/1024 each, so q <= 255^2. (Above
// that, from dBV scale 3 on, the two maths do part: there the two
// logarithms can truncate to two levels.)
TEST(Maths, NoPowerAFrameCanHaveGetsAnotherBarLevel) {
  const double top = 65536.0;
  long compared = 0;
  long moved = 0;
  int64_t powers_moved = 0;  // the powers between the two least powers
  int64_t widest = 0;
  for (const LevelSetting& setting : level_settings()) {
    apply(setting);
    for (int level = 1; level <= 255; ++level) {
      if (bar_level_of(top) < level) break;
      const double host_least = least_power_for(uint8_t(level), top);
      double coprocessor_least;
      {
        MathsScope scope(Maths::coprocessor);
        coprocessor_least = least_power_for(uint8_t(level), top);
      }
      ++compared;
      const int64_t apart = ulps_apart(host_least, coprocessor_least);
      if (apart != 0) {
        ++moved;
        powers_moved += apart;
        widest = std::max(widest, apart);
      }
      // Around the step the levels agree, except between the two least powers.
      double q = host_least;
      for (int i = 0; i < 64; ++i) q = std::nextafter(q, 0.0);
      const double low = std::min(host_least, coprocessor_least);
      const double high = std::max(host_least, coprocessor_least);
      for (int i = 0; i < 128; ++i, q = next_up(q)) {
        const uint8_t host = bar_level_of(q);
        MathsScope scope(Maths::coprocessor);
        if (q < low || q >= high) {
          ASSERT_EQ(bar_level_of(q), host) << std::hexfloat << q;
        }
      }
    }
  }
  levels_reset();
  std::printf("bar level steps: %ld compared, %ld moved, by %lld powers in all\n", compared, moved,
              static_cast<long long>(powers_moved));
  // What this measured: 23 of 16,930 steps lie 1 to 3 powers apart, 31
  // powers in all, where one logarithm or the other is off by its last bit.
  EXPECT_LE(widest, 3);
  EXPECT_LE(moved, 23) << "of " << compared;
}

// ---- the transform and the bars with either maths ----------------------------------

std::vector<uint8_t> signal(const std::function<double(int)>& f) {
  std::vector<uint8_t> s(1024);
  for (int n = 0; n < 1024; ++n) s[size_t(n)] = uint8_t(std::clamp(std::lround(f(n)), 0L, 255L));
  return s;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> test_signals() {
  const double pi = 3.14159265358979323846;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> signals;
  signals.push_back({"silence", signal([](int) { return 128.0; })});
  signals.push_back({"impulse", signal([](int n) { return n == 0 ? 255.0 : 128.0; })});
  signals.push_back({"square", signal([](int n) { return (n / 16) % 2 ? 200.0 : 56.0; })});
  signals.push_back({"step", signal([](int n) { return n < 300 ? 0.0 : 255.0; })});
  for (double bin : {1.0, 8.0, 37.3, 100.0, 255.5, 256.0, 301.7, 511.0}) {
    for (double amplitude : {1.0, 3.0, 40.0, 127.0}) {
      signals.push_back(
          {"tone " + std::to_string(bin) + " at " + std::to_string(amplitude),
           signal([=](int n) { return 128 + amplitude * std::cos(2 * pi * bin * n / 1024); })});
    }
  }
  signals.push_back({"two tones", signal([=](int n) {
                       return 128 + 60 * std::sin(2 * pi * 37.3 * n / 1024) +
                              50 * std::cos(2 * pi * 301 * n / 1024);
                     })});
  signals.push_back({"sweep", signal([=](int n) {
                       return 128 + 100 * std::sin(pi * 512.0 * n * n / (1024.0 * 1024.0));
                     })});
  signals.push_back(
      {"clipped", signal([=](int n) { return 128 + 300 * std::sin(2 * pi * 5 * n / 1024); })});
  std::mt19937 rng(2026);
  for (int amplitude : {1, 2, 8, 128}) {
    for (int i = 0; i < 8; ++i) {
      std::uniform_int_distribution<int> d(128 - amplitude, std::min(255, 127 + amplitude));
      std::vector<uint8_t> s(1024);
      for (uint8_t& b : s) b = uint8_t(d(rng));
      signals.push_back({"noise " + std::to_string(amplitude), s});
    }
  }
  return signals;
}

struct Bars {
  std::vector<uint8_t> levels;
  int16_t peak_index;
  uint8_t peak_level;
  bool operator==(const Bars&) const = default;
};

// One frame through the transform and the bar pass, from heights of 0, at
// every level setting: every bar height it draws and the peak it finds.
std::vector<Bars> bars_of(const std::vector<uint8_t>& samples, Maths maths,
                          std::vector<double>& powers) {
  MathsScope scope(maths);
  for (size_t i = 0; i < samples.size(); ++i)
    pc::pokeb(pc::far_ptr{0x2000, uint16_t(i)}, samples[i]);
  capture_buffer = pc::far_ptr{0x2000, 0};
  dc_offset_measure();
  fft_frame();
  powers.clear();
  for (int p = 0; p < 1024; ++p) powers.push_back(fft_re[p] * fft_re[p] + fft_im[p] * fft_im[p]);
  std::vector<Bars> result;
  for (const LevelSetting& setting : level_settings()) {
    apply(setting);
    for (uint8_t& h : bar_levels) h = 0;
    peak_index = 0;
    bar_pass();
    result.push_back({std::vector<uint8_t>(bar_levels, bar_levels + 512), peak_index, peak_level});
  }
  return result;
}

TEST(Maths, TestSignalsDrawTheSameBarsWithEitherMaths) {
  tvk_test::MachineRig rig;
  rig.graphics();
  fft_setup();
  sample_rate = 22050;
  bar_pass_setup();
  long powers_compared = 0;
  long powers_differing = 0;
  long heights_compared = 0;
  long heights_differing = 0;
  for (const auto& [name, samples] : test_signals()) {
    SCOPED_TRACE(name);
    std::vector<double> host_powers;
    std::vector<double> coprocessor_powers;
    const std::vector<Bars> host = bars_of(samples, Maths::host, host_powers);
    const std::vector<Bars> coprocessor = bars_of(samples, Maths::coprocessor, coprocessor_powers);
    for (size_t p = 0; p < host_powers.size(); ++p) {
      ++powers_compared;
      powers_differing += !same(host_powers[p], coprocessor_powers[p]);
    }
    for (size_t s = 0; s < host.size(); ++s) {
      for (size_t k = 0; k < 512; ++k) {
        ++heights_compared;
        heights_differing += host[s].levels[k] != coprocessor[s].levels[k];
      }
      EXPECT_EQ(host[s].peak_index, coprocessor[s].peak_index);
      EXPECT_EQ(host[s].peak_level, coprocessor[s].peak_level);
    }
  }
  levels_reset();
  EXPECT_EQ(heights_differing, 0) << "of " << heights_compared;
  std::printf(
      "test signals: %ld powers, %ld differ in their last bits; %ld bar heights, %ld differ\n",
      powers_compared, powers_differing, heights_compared, heights_differing);
}

// ---- the program's arithmetic on the coprocessor -----------------------------------

// What a probe computes, line by line (see arithmetic_probe.cpp).
std::vector<std::string> probe_lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string line;
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    line += chunk;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

struct ProbeDifferences {
  long readouts = 0;
  long readouts_compared = 0;
  long transform_outputs = 0;  // lines of one bin's real and imaginary part
  long heights = 0;
  long heights_compared = 0;
  long peaks = 0;
  long other = 0;
};

ProbeDifferences probe_differences(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  ProbeDifferences d;
  EXPECT_EQ(a.size(), b.size());
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const std::string& x = a[i];
    const std::string& y = b[i];
    const char tag = x.empty() ? ' ' : x[0];
    if (tag == 'R') ++d.readouts_compared;
    if (tag == 'B') {
      // "B signal shrinked scale peak index level " then the heights.
      const size_t heights_at = x.rfind(' ') + 1;
      d.heights_compared += long(x.size() - heights_at) / 2;
      if (x == y) continue;
      if (y.size() != x.size() || y.rfind(' ') + 1 != heights_at) {
        ++d.other;
        continue;
      }
      d.peaks += x.compare(0, heights_at, y, 0, heights_at) != 0;
      for (size_t k = heights_at; k + 1 < x.size(); k += 2) {
        d.heights += x.compare(k, 2, y, k, 2) != 0;
      }
      continue;
    }
    if (x == y) continue;
    if (tag == 'R') {
      if (++d.readouts <= 5) ADD_FAILURE() << "\"" << x << "\" or \"" << y << "\"";
    } else if (tag == 'F') {
      ++d.transform_outputs;
    } else {
      ++d.other;
    }
  }
  return d;
}

// The program's analysis and readout sources, compiled as the DOS build
// computes (the coprocessor's arithmetic keeping intermediate results at its
// 64 bits, dosrt's maths and formatting) against the Linux build: over every
// readout of every rate and 120 signals' bars at every level setting.
TEST(Arithmetic, TheDosBuildsNumbersChangeNoReadoutAndNoBar) {
  const std::vector<std::string> host = probe_lines(ARITHMETIC_PROBE_HOST);
  const std::vector<std::string> dosrt_maths = probe_lines(ARITHMETIC_PROBE_DOSRT);
  ASSERT_GT(host.size(), 1000000u);

  // dosrt's maths and formatting alone: the last bits of some transform outputs.
  const ProbeDifferences maths = probe_differences(host, dosrt_maths);
  EXPECT_EQ(maths.readouts, 0) << "of " << maths.readouts_compared;
  EXPECT_EQ(maths.heights, 0) << "of " << maths.heights_compared;
  EXPECT_EQ(maths.peaks, 0);
  EXPECT_EQ(maths.other, 0);
  std::printf(
      "dosrt maths: %ld readouts, %ld differ; %ld transform outputs differ; "
      "%ld bar heights, %ld differ\n",
      maths.readouts_compared, maths.readouts, maths.transform_outputs, maths.heights_compared,
      maths.heights);
#ifdef ARITHMETIC_PROBE_X87
  // At the coprocessor's own 64 bits most transform outputs change in their
  // last bits, and still no readout or bar does.
  const ProbeDifferences wide = probe_differences(host, probe_lines(ARITHMETIC_PROBE_X87 " 64"));
  EXPECT_EQ(wide.readouts, 0) << "of " << wide.readouts_compared;
  EXPECT_EQ(wide.heights, 0) << "of " << wide.heights_compared;
  EXPECT_EQ(wide.peaks, 0);
  EXPECT_EQ(wide.other, 0);
  EXPECT_GT(wide.transform_outputs, maths.transform_outputs);
  std::printf(
      "coprocessor at 64 bits: %ld readouts, %ld differ; %ld transform outputs differ; "
      "%ld bar heights, %ld differ\n",
      wide.readouts_compared, wide.readouts, wide.transform_outputs, wide.heights_compared,
      wide.heights);
  // With its precision control at 53 bits the coprocessor's arithmetic is the
  // SSE arithmetic: only the maths functions differ.
  const ProbeDifferences at_53 =
      probe_differences(dosrt_maths, probe_lines(ARITHMETIC_PROBE_X87 " 53"));
  EXPECT_EQ(at_53.readouts + at_53.transform_outputs + at_53.heights + at_53.peaks + at_53.other,
            0);
#else
  GTEST_SKIP() << "this compiler cannot be told to use the coprocessor for doubles";
#endif
}

// ---- 64-bit helpers and byte blocks -------------------------------------------------

TEST(Int64, DivisionMatchesTheProcessorsOwn) {
  std::mt19937_64 rng(64);
  std::vector<std::pair<uint64_t, uint64_t>> cases = {{0, 1},
                                                      {1, 1},
                                                      {~0ull, 1},
                                                      {~0ull, ~0ull},
                                                      {~0ull, 3},
                                                      {1ull << 63, 1ull << 32},
                                                      {(1ull << 32) - 1, (1ull << 32) + 1},
                                                      {12345, 1ull << 40},
                                                      {~0ull, 0xFFFFFFFFull}};
  for (int i = 0; i < 200000; ++i)
    cases.push_back({rng() >> (rng() % 64), (rng() >> (rng() % 64)) | 1});
  for (const auto& [n, d] : cases) {
    uint64_t r;
    ASSERT_EQ(dosrt::udivmod64(n, d, &r), n / d) << n << " / " << d;
    ASSERT_EQ(r, n % d) << n << " % " << d;
    const int64_t sn = int64_t(n);
    const int64_t sd = (rng() & 1) ? -int64_t(d >> 1) - 1 : int64_t(d >> 1) + 1;
    if (sn == INT64_MIN && sd == -1) continue;
    int64_t sr;
    ASSERT_EQ(dosrt::sdivmod64(sn, sd, &sr), sn / sd) << sn << " / " << sd;
    ASSERT_EQ(sr, sn % sd) << sn << " % " << sd;
  }
}

TEST(Int64, ConversionsMatchTheCompilersOwn) {
  std::mt19937_64 rng(65);
  for (int i = 0; i < 200000; ++i) {
    const uint64_t u = rng() >> (rng() % 64);
    ASSERT_EQ(std::bit_cast<uint64_t>(dosrt::uint64_to_double(u)),
              std::bit_cast<uint64_t>(double(u)))
        << u;
    const int64_t s = int64_t(rng()) >> (rng() % 64);
    ASSERT_EQ(std::bit_cast<uint64_t>(dosrt::int64_to_double(s)),
              std::bit_cast<uint64_t>(double(s)))
        << s;
    // Doubles inside each integer type's range, fractions included.
    const double x = std::ldexp(double(rng() >> 11), int(rng() % 75) - 64) * ((rng() & 1) ? -1 : 1);
    if (std::abs(x) < 0x1p63) {
      ASSERT_EQ(dosrt::double_to_int64(x), int64_t(x)) << x;
    }
    if (x > -1.0 && x < 0x1p64) {
      ASSERT_EQ(dosrt::double_to_uint64(x), x <= 0 ? 0 : uint64_t(x)) << x;
    }
  }
  // Ties to even on the way to a double.
  EXPECT_EQ(dosrt::uint64_to_double((1ull << 53) + 1), 0x1p53);
  EXPECT_EQ(dosrt::uint64_to_double((1ull << 53) + 3), 0x1p53 + 4);
  EXPECT_EQ(dosrt::uint64_to_double(~0ull), 0x1p64);
  EXPECT_EQ(dosrt::int64_to_double(INT64_MIN), -0x1p63);
  // Out of range as the coprocessor's FISTP: the integer indefinite.
  EXPECT_EQ(dosrt::double_to_int64(0x1p63), INT64_MIN);
  EXPECT_EQ(dosrt::double_to_int64(NAN), INT64_MIN);
  EXPECT_EQ(dosrt::double_to_int64(-0x1p63), INT64_MIN);
  EXPECT_EQ(dosrt::double_to_uint64(-5.0), 0u);
  EXPECT_EQ(dosrt::double_to_uint64(INFINITY), ~0ull);
}

TEST(Bytes, CopyMoveFillCompareAndLength) {
  char buffer[16];
  std::memcpy(buffer, "0123456789abcdef", 16);
  dosrt::move_bytes(buffer + 2, buffer, 8);  // onto its own tail
  EXPECT_EQ(std::string(buffer, 16), "0101234567abcdef");
  dosrt::move_bytes(buffer, buffer + 3, 8);  // onto its own head
  EXPECT_EQ(std::string(buffer, 16), "1234567a67abcdef");
  char to[8] = {};
  EXPECT_EQ(dosrt::copy_bytes(to, "abcdefg", 8), to);
  EXPECT_STREQ(to, "abcdefg");
  dosrt::fill_bytes(to, 0x141, 3);
  EXPECT_EQ(std::string(to, 7), "AAAdefg");
  EXPECT_EQ(dosrt::compare_bytes("ab\x80", "ab\x7f", 3), 1);  // unsigned bytes
  EXPECT_EQ(dosrt::compare_bytes("abc", "abd", 2), 0);
  EXPECT_LT(dosrt::compare_bytes("abc", "abd", 3), 0);
  EXPECT_EQ(dosrt::string_length(""), 0u);
  EXPECT_EQ(dosrt::string_length("HLP_ENG.DAT"), 11u);
}

}  // namespace
