#include "machine/clock.h"

#include <thread>

namespace machine {

Clock::Clock(Mode mode) : mode_(mode), start_(std::chrono::steady_clock::now()) {}

uint64_t Clock::now_us() const {
  ++reads_;
  if (mode_ == Mode::virtual_time) return virtual_us_;
  auto elapsed = std::chrono::steady_clock::now() - start_;
  last_us_ = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  return last_us_;
}

void Clock::advance_us(uint64_t us) {
  if (mode_ == Mode::virtual_time) virtual_us_ += us;
}

void Clock::pause_us(uint64_t us) {
  if (mode_ == Mode::virtual_time) {
    virtual_us_ += us;
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
}

}  // namespace machine
