// The machine's one clock, in microseconds since the machine started: the host
// steady clock for a window, or virtual time that only moves when told to
// (headless runs), so that runs repeat exactly.
#pragma once

#include <chrono>
#include <cstdint>

namespace machine {

class Clock {
 public:
  enum class Mode { real, virtual_time };

  explicit Clock(Mode mode = Mode::virtual_time);

  Mode mode() const { return mode_; }
  uint64_t now_us() const;
  // How often now_us() has been asked (each is a read of the host's clock in
  // real time).
  uint64_t reads() const { return reads_; }
  // The time as the machine last saw it, without reading the clock again:
  // the last reading in real time, the time itself in virtual time.
  uint64_t last_us() const { return mode_ == Mode::virtual_time ? virtual_us_ : last_us_; }
  // Virtual time: moves the clock on. Real time: nothing (time moves by itself).
  void advance_us(uint64_t us);
  // A pause of us microseconds: virtual time moves on, real time sleeps.
  void pause_us(uint64_t us);

 private:
  Mode mode_;
  uint64_t virtual_us_ = 0;
  mutable uint64_t reads_ = 0;
  mutable uint64_t last_us_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace machine
