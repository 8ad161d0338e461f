/*
 * Time comes from the steady clock, a counter that callers advance, or a tape of readings; once
 * the tape gives no more, a replay goes on from the counter's last value.
 */
#include "machine/clock.h"

#include <thread>

namespace machine {

Clock::Clock(Mode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

uint64_t Clock::now_us() const {
  ++reads_;
  uint64_t us = virtual_us_;
  if (mode_ == Mode::real) {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    us = last_us_ =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  } else if (replaying()) {
    if (tape_ && tape_->next(us)) {
      virtual_us_ = us;
      return us;
    }
    spent_ = true;
    us = virtual_us_;
  }
  if (tape_ && mode_ != Mode::replay) tape_->taken(us);
  return us;
}

void Clock::advance_us(uint64_t us) {
  // Real time ignores this, and so does a replay until spent_ is set, so taped readings are not
  // shifted.
  if (mode_ == Mode::virtual_time || (mode_ == Mode::replay && spent_)) virtual_us_ += us;
}

void Clock::pause_us(uint64_t us) {
  if (mode_ == Mode::real) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  } else {
    advance_us(us);
  }
}

}  // namespace machine
