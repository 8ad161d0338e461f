// The signal generator: tone, sweep, noise, silence and the built-in demo.
// Phases come from the sample number in double precision, never from a
// running float sum, so a tone stays exact over hours of samples.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "session/sources.h"

namespace host {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

bool usable_rate(double rate_hz) { return std::isfinite(rate_hz) && rate_hz > 0.0; }

class Silence : public machine::AudioSource {
 public:
  void set_rate(double) override {}
  float next() override { return 0.0f; }
};

class Tone : public machine::AudioSource {
 public:
  Tone(double hz, double amp) : hz_(hz), amp_(amp) {}
  void set_rate(double rate_hz) override {
    running_ = usable_rate(rate_hz);
    step_ = running_ ? two_pi * hz_ / rate_hz : 0.0;
    n_ = 0;
  }
  float next() override { return static_cast<float>(value()); }
  double value() {
    if (!running_) return 0.0;
    return amp_ * std::sin(step_ * static_cast<double>(n_++));
  }

 private:
  double hz_, amp_;
  bool running_ = false;
  double step_ = 0.0;
  uint64_t n_ = 0;
};

// Logarithmic sweep: the frequency at time t into a pass is f1 * k^(t/T) with
// k = f2/f1, so the phase is 2 pi f1 T / ln k * (k^(t/T) - 1). Each pass is a
// whole number of samples; the next pass starts from the phase where the last
// one ended.
class Sweep : public machine::AudioSource {
 public:
  Sweep(double f1_hz, double f2_hz, double seconds, double amp)
      : f1_(f1_hz), f2_(f2_hz), seconds_(seconds), amp_(amp) {}
  void set_rate(double rate_hz) override {
    running_ = usable_rate(rate_hz);
    rate_ = running_ ? rate_hz : 1.0;
    // Kept within 1..2^53 so that the count and its conversion stay exact.
    double pass = std::round(seconds_ * rate_);
    pass = pass < 1.0 ? 1.0 : (pass > 9007199254740992.0 ? 9007199254740992.0 : pass);
    pass_samples_ = static_cast<uint64_t>(pass);
    log_k_ = std::log(f2_ / f1_);
    pass_end_phase_ = std::fmod(phase_at(pass_samples_), two_pi);
    phase_offset_ = 0.0;
    n_ = 0;
  }
  float next() override { return static_cast<float>(value()); }
  double value() {
    if (!running_) return 0.0;
    double x = amp_ * std::sin(phase_offset_ + phase_at(n_));
    if (++n_ == pass_samples_) {
      n_ = 0;
      phase_offset_ = std::fmod(phase_offset_ + pass_end_phase_, two_pi);
    }
    return x;
  }

 private:
  double phase_at(uint64_t n) const {
    double t = static_cast<double>(n) / rate_;
    // Equal ends: a steady tone (the general form divides by ln k = 0).
    if (std::fabs(log_k_) < 1e-12) return two_pi * f1_ * t;
    return two_pi * f1_ * seconds_ / log_k_ * std::expm1(log_k_ * t / seconds_);
  }

  double f1_, f2_, seconds_, amp_;
  bool running_ = false;
  double rate_ = 1.0;
  uint64_t pass_samples_ = 1;
  double log_k_ = 0.0;
  double pass_end_phase_ = 0.0;
  double phase_offset_ = 0.0;
  uint64_t n_ = 0;
};

// Uniform noise from splitmix64 with a fixed seed: the same samples on every
// run and every platform (the standard distributions are not specified to
// the bit).
class Noise : public machine::AudioSource {
 public:
  explicit Noise(double amp) : amp_(amp) {}
  void set_rate(double rate_hz) override {
    running_ = usable_rate(rate_hz);
    state_ = seed;
  }
  float next() override {
    if (!running_) return 0.0f;
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // 24 bits, centred: (k + 0.5) / 2^23 - 1 lies strictly inside -1..1.
    double u = (static_cast<double>(z >> 40) + 0.5) / 8388608.0 - 1.0;
    return static_cast<float>(amp_ * u);
  }

 private:
  static constexpr uint64_t seed = 0x54564B2D4E4F4953ull;
  double amp_;
  bool running_ = false;
  uint64_t state_ = seed;
};

class Demo : public machine::AudioSource {
 public:
  void set_rate(double rate_hz) override {
    double top = usable_rate(rate_hz) ? 0.45 * rate_hz : 0.0;
    for (Part& p : tones_) {
      p.on = p.hz < top;
      p.tone.set_rate(rate_hz);
    }
    double sweep_top = top < sweep_high_hz ? top : sweep_high_hz;
    sweep_on_ = sweep_top > sweep_low_hz;
    sweep_ = Sweep(sweep_low_hz, sweep_on_ ? sweep_top : sweep_low_hz, sweep_seconds, sweep_amp);
    sweep_.set_rate(rate_hz);
  }
  float next() override {
    double sum = 0.0;
    for (Part& p : tones_) {
      double x = p.tone.value();
      if (p.on) sum += x;
    }
    double s = sweep_.value();
    if (sweep_on_) sum += s;
    return static_cast<float>(sum);
  }

 private:
  static constexpr double sweep_low_hz = 60.0, sweep_high_hz = 12000.0;
  static constexpr double sweep_seconds = 16.0, sweep_amp = 0.20;
  struct Part {
    double hz;
    Tone tone;
    bool on;
  };
  Part tones_[4] = {{440.0, Tone(440.0, 0.16), false},
                    {1000.0, Tone(1000.0, 0.12), false},
                    {2600.0, Tone(2600.0, 0.09), false},
                    {6500.0, Tone(6500.0, 0.06), false}};
  Sweep sweep_{sweep_low_hz, sweep_high_hz, sweep_seconds, sweep_amp};
  bool sweep_on_ = false;
};

}  // namespace

std::unique_ptr<machine::AudioSource> make_tone(double hz, double amp) {
  return std::make_unique<Tone>(hz, amp);
}
std::unique_ptr<machine::AudioSource> make_sweep(double f1_hz, double f2_hz, double seconds) {
  return std::make_unique<Sweep>(f1_hz, f2_hz, seconds, sweep_amplitude);
}
std::unique_ptr<machine::AudioSource> make_noise(double amp) {
  return std::make_unique<Noise>(amp);
}
std::unique_ptr<machine::AudioSource> make_demo() { return std::make_unique<Demo>(); }
std::unique_ptr<machine::AudioSource> make_silence() { return std::make_unique<Silence>(); }

}  // namespace host
