// The card's input sources: the signal generator, audio files and the
// command-line forms that make them.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/sources.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
constexpr double pi = std::numbers::pi;
// Kept as the fraction 22222.22..., not truncated to whole hertz, so expected phases and
// resampling ratios use the exact rate.
constexpr double card_rate = 1e6 / 45;  // time constant 211

// An ASSERT_ macro returns void and cannot be used in a function with a result, so a refused spec
// is only recorded here and the caller gets a null pointer.
std::unique_ptr<machine::AudioSource> made(const std::string& spec) {
  std::string message;
  int status = 0;
  auto source = host::make_source(spec, message, status);
  EXPECT_TRUE(source) << spec << ": " << message;
  return source;
}

// Advances the source: a second call goes on from the sample after the last one taken, unless
// set_rate comes between.
std::vector<float> take(machine::AudioSource& source, size_t count) {
  std::vector<float> out(count);
  for (float& x : out) x = source.next();
  return out;
}

// Hann-windowed DFT power of x at frequency hz.
double power_at(const std::vector<float>& x, double hz, double rate_hz) {
  std::complex<double> sum = 0.0;
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    // The window falls to zero at both ends, which keeps a strong tone from leaking into distant
    // frequencies and hiding what is there. The price is a wider peak, about two bins of rate_hz /
    // n to each side. The sum is not normalised, so only powers from vectors of equal length can
    // be compared.
    double w = 0.5 - 0.5 * std::cos(2 * pi * i / n);
    sum += w * x[i] * std::polar(1.0, -2 * pi * hz * i / rate_hz);
  }
  return std::norm(sum);
}

// The strongest bin of a plain 1024-point DFT.
int peak_bin(const std::vector<float>& x) {
  // Bin 0 is the constant offset and is skipped; for real samples the bins above 512 mirror those
  // below. x must hold at least 1024 samples. An all-zero input returns 1.
  int best = 1;
  double best_power = 0.0;
  for (int k = 1; k < 512; ++k) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 1024; ++i)
      sum += static_cast<double>(x[i]) * std::polar(1.0, -2 * pi * k * i / 1024);
    if (std::norm(sum) > best_power) best_power = std::norm(sum), best = k;
  }
  return best;
}

// Covers from up to but not including to, and needs to > from, or it divides by zero. A sine of
// amplitude A gives A / sqrt(2).
double rms(const std::vector<float>& x, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s / static_cast<double>(to - from));
}

using test_support::TempDir;

// Writes frames of channels through libsndfile; sample(frame, channel).
void write_audio(const std::string& path, int format, int channels, int rate, int64_t frames,
                 const std::function<double(int64_t, int)>& sample) {
  // libsndfile needs the rate, channel count and format filled in before it opens a file for
  // writing.
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // This returns from the helper only; the calling test runs on and fails later on the file that
  // was not made.
  ASSERT_TRUE(f) << sf_strerror(nullptr);
  // Samples are interleaved: channel c of frame i sits at i * channels + c, and the write below
  // counts frames, not samples.
  std::vector<float> buffer(static_cast<size_t>(frames) * channels);
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) buffer[i * channels + c] = static_cast<float>(sample(i, c));
  EXPECT_EQ(sf_writef_float(f, buffer.data(), frames), frames);
  // Closing completes the file, so it has to happen before a test reads, cuts or overwrites it.
  sf_close(f);
}

// ---------------------------------------------------------------- the forms

TEST(MakeSource, TakesEveryWellFormedSpec) {
  // Includes both ends of the ranges: 0.01 and 1000000 Hz, amplitudes 0 and 1, 0.000001 and 86400
  // seconds. In "sweep:5e-2-2e3" the first minus belongs to the exponent, so the frequencies
  // cannot be split at the first '-'.
  for (const char* spec : {"silence",
                           "demo",
                           "tone:1000",
                           "tone:1000,0",
                           "tone:1000,1",
                           "tone:0.5,0.25",
                           "tone:1e3",
                           "tone:1000000",
                           "sweep:20-20000",
                           "sweep:20000-20,2.5",
                           "sweep:5e-2-2e3",
                           "tone:0.01",
                           "sweep:0.01-1000000",
                           "sweep:100-100,86400",
                           "sweep:100-200,0.000001",
                           "noise",
                           "noise,0.25",
                           "noise,0",
                           "capture",
                           "capture:Some Device"}) {
    std::string message = "untouched";
    int status = -1;
    EXPECT_TRUE(host::make_source(spec, message, status)) << spec << ": " << message;
  }
}

TEST(MakeSource, RefusesBadFormsWithUsageStatus) {
  // Several of these would pass a plain strtod, which takes a leading space, a plus sign, "nan"
  // and "inf"; the forms are stricter. Others lie just outside a limit, such as 1000001 Hz or
  // 86401 seconds, or are too small for a normal double, such as 1e-320.
  for (const char* spec : {"",
                           "bogus",
                           "Silence",
                           "silence:",
                           "demo2",
                           "tone",
                           "tone:",
                           "tone:abc",
                           "tone:0",
                           "tone:-5",
                           "tone:+5",
                           "tone: 1000",
                           "tone:1000 ",
                           "tone:1000001",
                           "tone:nan",
                           "tone:inf",
                           "tone:1000,",
                           "tone:1000,1.5",
                           "tone:1000,-0.1",
                           "tone:1000,0.5,1",
                           "sweep:",
                           "sweep:100",
                           "sweep:100-",
                           "sweep:-100-200",
                           "sweep:0-200",
                           "sweep:100-2e6",
                           "tone:0.005",
                           "sweep:1e-310-1000",
                           "sweep:100-200,",
                           "sweep:100-200,0",
                           "sweep:100-200,1e-320",
                           "sweep:100-200,0.0000009",
                           "sweep:100-200,86401",
                           "sweep:100-200,x",
                           "noise,",
                           "noise,2",
                           "noise0.5",
                           "noise:0.5",
                           "noise,-0.5",
                           "file:",
                           "capture:"}) {
    std::string message;
    int status = 0;
    EXPECT_FALSE(host::make_source(spec, message, status)) << spec;
    EXPECT_EQ(status, 64) << spec;
    EXPECT_TRUE(message.starts_with("tarvek: ")) << spec << ": " << message;
    // The spec is quoted back exactly as given, so an empty one shows up as ''.
    EXPECT_NE(message.find("'" + std::string(spec) + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(MakeSource, NamesTheFormsItKnows) {
  std::string message;
  int status = 0;
  EXPECT_FALSE(host::make_source("bogus", message, status));
  // An unknown kind lists all the forms, while a known kind with bad values, as below, explains
  // only its own form and ranges.
  EXPECT_EQ(message,
            "tarvek: unknown input source 'bogus' (use capture[:DEVICE], file:PATH, "
            "tone:HZ[,AMP], sweep:F1-F2[,SECONDS], noise[,AMP], silence or demo)");
  EXPECT_FALSE(host::make_source("tone:0", message, status));
  EXPECT_EQ(message,
            "tarvek: bad input source 'tone:0': expected tone:HZ[,AMP] with HZ from 0.01 to "
            "1000000, AMP from 0 to 1");
}

TEST(MakeSource, RefusesFilesThatCannotBeReadWithStatus66) {
  TempDir dir;
  {
    std::ofstream(dir.file("empty.wav"));  // no bytes at all
    // Starts with the right four letters, so neither the name nor the first bytes are enough to
    // accept it.
    std::ofstream(dir.file("text.wav")) << "RIFF? not really, just words in a file\n";
  }
  write_audio(dir.file("no-frames.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0,
              [](int64_t, int) { return 0.0; });
  // An empty reason leaves the wording open; the size check in the loop still demands that some
  // reason follows the head.
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir.file("missing.wav"), "No such file or directory"},
      {dir.file(""), "it is a directory"},
      {dir.file("empty.wav"), ""},
      {dir.file("text.wav"), ""},
      {dir.file("no-frames.wav"), "no audio frames in it"},
  };
  for (const Case& c : cases) {
    std::string message;
    int status = 0;
    EXPECT_FALSE(host::make_source("file:" + c.path, message, status)) << c.path;
    // The form is right and only the file is at fault, so the status differs from the 64 of a
    // malformed spec.
    EXPECT_EQ(status, 66) << c.path;
    std::string head = "tarvek: cannot read audio file '" + c.path + "': ";
    EXPECT_TRUE(message.starts_with(head)) << message;
    if (!c.reason.empty()) {
      EXPECT_EQ(message, head + c.reason);
    }
    EXPECT_GT(message.size(), head.size()) << "no reason given";
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(MakeSource, RefusesAFileTooLongToHoldWithoutReadingIt) {
  TempDir dir;
  // A hand-made WAV header for 8-bit mono frames, one past the limit; the
  // data is a hole in a sparse file.
  const uint32_t frames = static_cast<uint32_t>(host::max_file_frames) + 1;
  // WAV numbers are little-endian; shifting the bytes out low end first gives that order on any
  // machine.
  auto le32 = [](std::ofstream& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.put(static_cast<char>(v >> (8 * i)));
  };
  auto le16 = [](std::ofstream& o, uint16_t v) {
    o.put(static_cast<char>(v)), o.put(static_cast<char>(v >> 8));
  };
  std::string path = dir.file("long.wav");
  {
    std::ofstream o(path, std::ios::binary);
    o << "RIFF";
    // The RIFF size counts what follows its own 8 bytes: 36 more bytes of header, then one byte
    // per frame.
    le32(o, 36 + frames);
    o << "WAVEfmt ";
    // A 16-byte format chunk: PCM (1), one channel, 8000 frames and 8000 bytes a second, 1 byte
    // per frame, 8 bits per sample.
    le32(o, 16);
    le16(o, 1), le16(o, 1);
    le32(o, 8000), le32(o, 8000);
    le16(o, 1), le16(o, 8);
    o << "data";
    le32(o, frames);
  }
  // The stream has gone out of scope, so its 44 header bytes are written before the file grows to
  // the length they promise.
  fs::resize_file(path, 44 + frames);
  std::string message;
  int status = 0;
  EXPECT_FALSE(host::make_source("file:" + path, message, status));
  EXPECT_EQ(status, 66);
  EXPECT_EQ(message, "tarvek: cannot read audio file '" + path + "': longer than 33554432 " +
                         "frames; use a shorter excerpt");
}

// ---------------------------------------------------------------- generators

TEST(Tone, FollowsTheFormulaFromItsFirstSampleWithoutDrift) {
  struct Case {
    std::string spec;
    double hz, amp, rate;
  } cases[] = {
      {"tone:1000", 1000, 0.5, card_rate},
      {"tone:440,1", 440, 1.0, 8000},
      {"tone:12345.6,0.25", 12345.6, 0.25, 1e6 / 22},
      {"tone:3,0.1", 3, 0.1, 1e6 / 125},
      {"tone:1000,0", 1000, 0.0, card_rate},
  };
  for (const Case& c : cases) {
    auto source = made(c.spec);
    source->set_rate(c.rate);
    auto expect = [&](uint64_t n) {
      // Each expected value comes from the sample number alone, in double until the final cast, so
      // the reference cannot build up an error of its own.
      return static_cast<float>(c.amp * std::sin(2 * pi * c.hz * static_cast<double>(n) / c.rate));
    };
    uint64_t n = 0;
    for (; n < 5000; ++n) ASSERT_NEAR(source->next(), expect(n), 1e-7) << c.spec << " n=" << n;
    // Minutes later: a phase summed in floats would be off by a radian by now.
    for (; n < 5'000'000; ++n) source->next();
    // At 5,000,000 samples the 1 kHz tone has run for 225 seconds and its phase is about 1.4
    // million radians, so a little more rounding is allowed than at the start.
    for (; n < 5'001'000; ++n) ASSERT_NEAR(source->next(), expect(n), 1e-6) << c.spec << " n=" << n;
  }
}

TEST(Generators, StartAgainAtEachSetRateAndRepeatExactly) {
  for (const char* spec : {"tone:997,0.7", "sweep:50-5000,0.5", "noise", "noise,0.3", "demo"}) {
    // Two separate sources must agree to the last bit, so noise has to start from the same state
    // each time instead of a random seed.
    auto a = made(spec), b = made(spec);
    a->set_rate(card_rate);
    b->set_rate(card_rate);
    std::vector<float> first = take(*a, 30000);
    EXPECT_EQ(first, take(*b, 30000)) << spec << ": two sources differ";
    // The detour through another rate must leave nothing behind: phase, noise state and sweep
    // position all start over when the first rate returns.
    a->set_rate(8000);
    a->set_rate(card_rate);
    EXPECT_EQ(first, take(*a, 30000)) << spec << ": no fresh start at set_rate";
    // Without this a source that gave nothing but zeros would pass both comparisons.
    EXPECT_GT(rms(first, 0, first.size()), 0.01) << spec << " is silent";
  }
}

TEST(Generators, GiveSilenceWithoutAUsableRate) {
  TempDir dir;
  // A real tone, so the zeros expected below cannot come from a silent file.
  write_audio(dir.file("t.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 800,
              [](int64_t i, int) { return 0.5 * std::sin(2 * pi * 1000 * i / 8000.0); });
  for (const std::string& spec : std::vector<std::string>{"tone:1000", "sweep:50-5000", "noise",
                                                          "demo", "file:" + dir.file("t.wav")}) {
    auto source = made(spec);
    EXPECT_EQ(take(*source, 100), std::vector<float>(100, 0.0f)) << spec << " before set_rate";
    // Zero, negative, NaN and infinity. They follow one another on the same source, so a bad rate
    // must not revive what an earlier one left.
    for (double rate : {0.0, -22222.0, std::nan(""), HUGE_VAL}) {
      source->set_rate(rate);
      EXPECT_EQ(take(*source, 100), std::vector<float>(100, 0.0f)) << spec << " at " << rate;
    }
  }
}

// Zero crossings around time t, as a frequency.
double frequency_near(const std::vector<float>& x, double t, double rate_hz) {
  // Counts sign changes within 5 ms on either side of t; two make one cycle. At 44100 Hz the span
  // is 440 samples, so one crossing more or less shifts the result by about 50 Hz, which is why
  // callers allow 60 or more. The span must lie inside x.
  size_t half = static_cast<size_t>(0.005 * rate_hz);
  size_t mid = static_cast<size_t>(t * rate_hz);
  int crossings = 0;
  for (size_t i = mid - half; i < mid + half; ++i)
    if ((x[i] < 0) != (x[i + 1] < 0)) ++crossings;
  return crossings / 2.0 / (2.0 * half / rate_hz);
}

TEST(Sweep, IsLogarithmicAndRunsOnWithoutAPhaseJump) {
  struct Case {
    std::string spec;
    double f1, f2, seconds;
  } cases[] = {
      {"sweep:100-10000,1", 100, 10000, 1},
      {"sweep:10000-100,1", 10000, 100, 1},
      {"sweep:1000-1000,1", 1000, 1000, 1},
  };
  const double rate = 44100;
  for (const Case& c : cases) {
    auto source = made(c.spec);
    source->set_rate(rate);
    // Two and a half passes of one second, so t = 1.5 is the middle of the second pass and shows
    // that the sweep starts again from f1.
    std::vector<float> x = take(*source, static_cast<size_t>(2.5 * rate));
    // Halfway through a pass a logarithmic sweep is at the geometric mean
    // (1000 Hz), a linear one would be at 5050 Hz.
    for (double t : {0.5, 1.5})
      EXPECT_NEAR(frequency_near(x, t, rate), std::sqrt(c.f1 * c.f2), 60) << c.spec << " t=" << t;
    // For 100 to 10000 Hz this is 100 * 100^0.9, about 6310 Hz; for the downward sweep it is about
    // 158 Hz.
    EXPECT_NEAR(frequency_near(x, 0.9, rate), c.f1 * std::pow(c.f2 / c.f1, 0.9), 300) << c.spec;
    // The phase against the closed form, in the first pass and in the
    // second, which starts from the phase where the first one ended.
    double k = c.f2 / c.f1;
    // The integral of the frequency f1 * k^(t / seconds), times 2 pi. With k = 1 the logarithm is
    // zero and the formula becomes 0 / 0, so a constant frequency needs its own branch.
    auto phase = [&](double t) {
      if (k == 1.0) return 2 * pi * c.f1 * t;
      return 2 * pi * c.f1 * c.seconds / std::log(k) * (std::pow(k, t / c.seconds) - 1);
    };
    const size_t pass = static_cast<size_t>(c.seconds * rate);
    for (size_t n : {size_t{0}, size_t{1}, size_t{12345}, pass - 1})
      EXPECT_NEAR(x[n], 0.5 * std::sin(phase(n / rate)), 1e-6) << c.spec << " n=" << n;
    // A pass from 100 to 10000 Hz covers about 2149.76 cycles, so a second pass that restarted at
    // phase zero would miss these values clearly. The constant 1000 Hz case covers exactly 1000
    // cycles and could not show it.
    for (size_t m : {size_t{0}, size_t{1}, size_t{2}, size_t{20000}})
      EXPECT_NEAR(x[pass + m], 0.5 * std::sin(phase(pass / rate) + phase(m / rate)), 1e-6)
          << c.spec << " second pass m=" << m;
  }
}

TEST(Sweep, StaysFiniteAtTheEdgesOfItsRange) {
  // The extremes of frequency and duration in both directions, plus equal and nearly equal ends,
  // where the logarithm of their ratio is zero or about a millionth and dividing by it is
  // delicate.
  for (const char* spec : {"sweep:0.01-1000000,86400", "sweep:1000000-0.01,0.001",
                           "sweep:0.01-0.01,0.5", "sweep:999999-1000000,1"}) {
    // At 1e6 / 256 Hz a pass of 0.001 s lasts under four samples, so 100000 samples wrap around
    // thousands of times; a pass of 86400 s does not get near its end.
    for (double rate : {1e6 / 256, card_rate, 1e6}) {
      auto source = made(spec);
      source->set_rate(rate);
      for (int i = 0; i < 100000; ++i) {
        float x = source->next();
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) <= 0.5f)
            << spec << " at " << rate << ": " << x;
      }
    }
  }
}

TEST(Noise, IsUniformWithinItsAmplitude) {
  for (double amp : {0.5, 0.1, 1.0}) {
    // 0.5 is the default amplitude, so the bare form is tested with it.
    auto source = made(amp == 0.5 ? std::string("noise") : "noise," + std::to_string(amp));
    source->set_rate(card_rate);
    const int n = 200000;
    std::vector<int> bins(10, 0);
    double sum = 0.0, sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
      double x = source->next();
      ASSERT_LE(std::fabs(x), amp) << amp;
      sum += x, sum2 += x * x;
      // Maps -amp to 0, zero to 5 and +amp to 10; the min puts a sample exactly at +amp into the
      // last bin instead of past the array.
      ++bins[std::min(9, static_cast<int>((x / amp + 1) * 5))];
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01 * amp);
    // A uniform spread over -amp to amp has a mean square of amp * amp / 3, about 0.083 for 0.5.
    EXPECT_NEAR(sum2 / n, amp * amp / 3, 0.01 * amp * amp);  // a Gaussian's tails would differ
    // Each bin should hold 20000 samples and may be off by 2000, far more than chance gives (a
    // standard deviation of about 134).
    for (int b : bins) EXPECT_NEAR(b, n / 10, n / 100) << amp;
  }
  auto quiet = made("noise,0");
  quiet->set_rate(card_rate);
  EXPECT_EQ(take(*quiet, 1000), std::vector<float>(1000, 0.0f));
}

TEST(Demo, StaysInRangeAndShowsOnlyWhatTheRateCanCarry) {
  // Half of these rates is 4000, about 11111 and about 22727 Hz, so only the first cannot carry
  // the 6500 Hz part.
  for (double rate : {8000.0, card_rate, 1e6 / 22}) {
    auto source = made("demo");
    source->set_rate(rate);
    std::vector<float> x = take(*source, static_cast<size_t>(40 * rate));  // past two sweeps
    auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_GE(*lo, -0.631f) << rate;
    EXPECT_LE(*hi, 0.631f) << rate;
    EXPECT_GT(*hi, 0.3f) << rate;
    // Its first twentieth of a second, while the sweep is still low.
    std::vector<float> start(x.begin(), x.begin() + static_cast<size_t>(rate / 20));
    // A twentieth of a second resolves steps of about 20 Hz, so 1000, 1500, 1800 and 6500 Hz are
    // well apart. Power at 1800 Hz stands for the background that the tone must exceed by 30 dB.
    double tone = power_at(start, 1000, rate);
    EXPECT_GT(tone, 1000 * power_at(start, 1800, rate)) << rate;
    // 6.5 kHz at 8 kHz would fold down to 1.5 kHz: it is left out instead.
    if (rate == 8000.0) {
      EXPECT_LT(power_at(start, 1500, rate), tone / 1000);
    } else {
      EXPECT_GT(power_at(start, 6500, rate), tone / 10);
    }
  }
}

TEST(Silence, IsZero) {
  auto source = made("silence");
  source->set_rate(card_rate);
  EXPECT_EQ(take(*source, 1000), std::vector<float>(1000, 0.0f));
}

// ---------------------------------------------------------------- audio files

// One second of a 1 kHz tone: left at 0.7, right at 0.3, so the mean of the
// channels is 0.5 (their sum would be 1.0, the left alone 0.7).
double stereo_tone(int64_t frame, int channel, int rate) {
  return (channel == 0 ? 0.7 : 0.3) * std::sin(2 * pi * 1000 * static_cast<double>(frame) / rate);
}

TEST(FileSource, PlaysTheMeanOfChannelsAtTheCardsRateAndLoops) {
  struct Case {
    std::string name;
    int format, channels, rate;
  } cases[] = {
      {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
      {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100},
      {"tone48.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000},
      {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    // The mono case is written at 0.5, the mean of 0.7 and 0.3, so one level check fits all the
    // formats.
    write_audio(path, c.format, c.channels, c.rate, c.rate, [&](int64_t i, int ch) {
      return c.channels == 1 ? 0.5 * std::sin(2 * pi * 1000 * i / c.rate)
                             : stereo_tone(i, ch, c.rate);
    });
    auto source = made("file:" + path);
    ASSERT_TRUE(source);
    source->set_rate(card_rate);
    std::vector<float> x = take(*source, static_cast<size_t>(2.5 * card_rate));
    // The second half of the first pass and all of the second: the loop
    // keeps the tone going at its level.
    for (double from : {0.5, 1.2}) {
      // Half-second stretches: 0.5 to 1.0 s in the first pass and 1.2 to 1.7 s in the second.
      size_t a = static_cast<size_t>(from * card_rate), b = a + static_cast<size_t>(card_rate / 2);
      // rms times sqrt(2) is the amplitude of a sine, so 0.5 reads as 0 dB. Summed channels would
      // read +6 dB and the left alone about +2.9 dB, both well over the limit.
      double level_db = 20 * std::log10(rms(x, a, b) * std::sqrt(2.0) / 0.5);
      EXPECT_LT(std::fabs(level_db), 0.5) << c.name << " from " << from << " s";
    }
    std::vector<float> window(x.begin() + 4096, x.begin() + 4096 + 1024);
    // A bin is about 21.7 Hz wide, so 1000 Hz falls in bin 46. Frames of a 44100 Hz file played
    // one per card sample would sound at 504 Hz, near bin 23.
    int expected_bin = static_cast<int>(std::lround(1000 / (card_rate / 1024)));
    EXPECT_NEAR(peak_bin(window), expected_bin, 1) << c.name;
    double at = power_at(window, 1000, card_rate);
    // 150 Hz is almost seven bins away, outside the window's peak; 1e4 asks for 40 dB between the
    // tone and anything beside it.
    for (double off : {-300.0, -150.0, 150.0, 300.0})
      EXPECT_GT(at, 1e4 * power_at(window, 1000 + off, card_rate)) << c.name << " at +" << off;
    // A new rate starts the file again from its first frame.
    source->set_rate(card_rate);
    // The rate set above is the one already in use, so the restart must not depend on a change,
    // and the exact match means no resampler state carries over.
    EXPECT_EQ(take(*source, 5000), std::vector<float>(x.begin(), x.begin() + 5000)) << c.name;
  }
}

TEST(FileSource, PlaysWhatDecodesOfADamagedFile) {
  TempDir dir;
  std::string wav = dir.file("cut.wav"), flac = dir.file("bad.flac"),
              cut_flac = dir.file("cut.flac");
  for (const std::string& p : {wav, flac, cut_flac})
    write_audio(p, (p.ends_with(".wav") ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16, 2,
                44100, 44100, [](int64_t i, int ch) { return stereo_tone(i, ch, 44100); });
  // The header still promises the full length, but half of the data is gone.
  fs::resize_file(wav, fs::file_size(wav) / 2);
  fs::resize_file(cut_flac, fs::file_size(cut_flac) / 2);
  {
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    // Opened for both reading and writing so that the rest of the file stays; 2000 bytes a third
    // of the way in are replaced with a fixed pattern, the same on each run.
    f.seekp(static_cast<std::streamoff>(fs::file_size(flac) / 3));
    for (int i = 0; i < 2000; ++i) f.put(static_cast<char>(i * 37 + 11));
  }
  for (const std::string& p : {wav, flac, cut_flac}) {
    std::string message;
    int status = 0;
    auto source = host::make_source("file:" + p, message, status);
    // A decoder may give up on such a file altogether; that is accepted as long as it is reported
    // as unreadable.
    if (!source) {
      EXPECT_EQ(status, 66) << message;
      continue;
    }
    source->set_rate(card_rate);
    std::vector<float> x = take(*source, static_cast<size_t>(2 * card_rate));
    for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 2) << p << ": " << v;
    // The intact tone has an rms of about 0.35, so some of it must have survived; silence alone
    // would not do.
    EXPECT_GT(rms(x, 0, x.size()), 0.1) << p;
  }
  // The WAV's first half is intact and plays.
  host::DecodedAudio audio;
  std::string reason;
  ASSERT_TRUE(host::decode_audio_file(wav, audio, reason)) << reason;
  // Half the bytes at 4 per frame is about 22050 frames; the header takes a few of them, hence the
  // margin.
  EXPECT_NEAR(static_cast<double>(audio.mono.size()), 44100 / 2, 100);
}

TEST(FileSource, HearsBrokenFloatSamplesAsSilence) {
  TempDir dir;
  std::string path = dir.file("nan.wav");
  // A float format is needed here, since integer samples cannot hold NaN or infinity.
  write_audio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 22050, [](int64_t i, int) {
    if (i % 100 == 7) return std::nan("");
    if (i % 100 == 8) return static_cast<double>(INFINITY);
    return 0.5 * std::sin(2 * pi * 1000 * i / 22050.0);
  });
  host::DecodedAudio audio;
  std::string reason;
  ASSERT_TRUE(host::decode_audio_file(path, audio, reason)) << reason;
  // Decoding keeps the file's own rate, so frame 7 is still the NaN and frame 8 the infinity.
  EXPECT_EQ(audio.mono[7], 0.0f);
  EXPECT_EQ(audio.mono[8], 0.0f);
  auto source = made("file:" + path);
  source->set_rate(card_rate);
  // One NaN inside a resampling filter would spread to its neighbours. 50000 samples are more than
  // two passes of the file, so the loop point is covered too.
  for (float v : take(*source, 50000)) ASSERT_TRUE(std::isfinite(v));
}

TEST(FileSource, HoldsFramesWhenTheRatioIsBeyondTheResampler) {
  // 1 kHz frames at a 1 MHz card rate: a ratio of 1000, past libsamplerate's
  // 256. Each frame is then held for 1000 samples.
  host::DecodedAudio audio;
  // Built by hand and given straight to FileSource, so no file or decoder is involved.
  audio.mono = {0.1f, -0.2f, 0.3f};
  audio.rate_hz = 1000;
  host::FileSource source(audio);
  source.set_rate(1e6);
  std::vector<float> x = take(source, 4000);
  // 999 and 1000 are the two sides of a frame change, 2500 is inside the last frame (0.3), and
  // 3000 wraps to the first (0.1). The match is exact, so there is no blending between frames.
  for (size_t i : {size_t{0}, size_t{999}, size_t{1000}, size_t{2500}, size_t{3000}, size_t{3999}})
    EXPECT_EQ(x[i], audio.mono[(i / 1000) % 3]) << i;
}

}  // namespace
