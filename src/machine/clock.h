// The machine's one clock, in microseconds since the machine started: the host
// steady clock for a window, or virtual time that only moves when told to
// (headless runs), so that runs repeat exactly; or, for a replay, the
// readings a recorded run took, given back in their order.
#pragma once

#include <chrono>
#include <cstdint>

namespace machine {

// The clock's readings, kept as they are taken (for a replay), or given back
// one by one (in a replay).
class ClockTape {
 public:
  virtual ~ClockTape() = default;
  // A reading the clock has just given.
  virtual void taken(uint64_t us) = 0;
  // The next reading to give; false once the tape is spent.
  virtual bool next(uint64_t& us) = 0;
};

class Clock {
 public:
  // replay: every reading is the tape's next; once the tape is spent the
  // clock goes on in virtual time from its last reading.
  enum class Mode { real, virtual_time, replay };

  explicit Clock(Mode mode = Mode::virtual_time);

  Mode mode() const { return mode_; }
  uint64_t now_us() const;
  // How often now_us() has been asked (each is a read of the host's clock in
  // real time).
  uint64_t reads() const { return reads_; }
  // The time as the machine last saw it, without reading the clock again:
  // the last reading in real time, the time itself in virtual time.
  uint64_t last_us() const { return mode_ == Mode::real ? last_us_ : virtual_us_; }
  // Virtual time (and a replay past its tape): moves the clock on. Real
  // time: nothing (time moves by itself).
  void advance_us(uint64_t us);
  // A pause of us microseconds: virtual time moves on, real time sleeps, a
  // replay goes on at once.
  void pause_us(uint64_t us);

  // Every reading from now on goes to tape too (null: none). In replay
  // mode, the tape the readings come from.
  void set_tape(ClockTape* tape) { tape_ = tape; }
  // A replay whose tape has run out.
  bool tape_spent() const { return spent_; }

 private:
  bool replaying() const { return mode_ == Mode::replay && !spent_; }

  Mode mode_;
  mutable uint64_t virtual_us_ = 0;
  mutable uint64_t reads_ = 0;
  mutable uint64_t last_us_ = 0;
  mutable bool spent_ = false;
  ClockTape* tape_ = nullptr;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace machine
