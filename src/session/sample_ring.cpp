/*
 * Carries samples between one pushing and one popping thread without a lock. The pushing side
 * publishes its index with release after the copy and the popping side loads it with acquire, so a
 * sample is in place before it is seen; the read index frees space the same way.
 */
#include "session/sample_ring.h"

#include <cstring>

namespace host {

SampleRing::SampleRing(size_t min_capacity) {
  size_t size = 2;
  while (size < min_capacity) size <<= 1;
  buffer_.assign(size, 0.0f);
  mask_ = size - 1;
}

size_t SampleRing::push(const float* samples, size_t count) {
  size_t w = write_.load(std::memory_order_relaxed);
  size_t r = read_.load(std::memory_order_acquire);
  // The difference stays right when the indices wrap, as they are unsigned.
  size_t space = buffer_.size() - (w - r);
  size_t n = count < space ? count : space;
  // Nothing to copy: samples may then be null (an empty block), which
  // memcpy must not be given even for no bytes.
  if (n == 0) return 0;
  // With 8 slots, w = 14 and n = 5, two samples go to slots 6 and 7 and three to slot 0 on.
  size_t first = buffer_.size() - (w & mask_);
  if (first > n) first = n;
  std::memcpy(&buffer_[w & mask_], samples, first * sizeof(float));
  if (n > first) std::memcpy(&buffer_[0], samples + first, (n - first) * sizeof(float));
  write_.store(w + n, std::memory_order_release);
  return n;
}

size_t SampleRing::available() const {
  return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

bool SampleRing::pop(float& sample) {
  size_t r = read_.load(std::memory_order_relaxed);
  if (write_.load(std::memory_order_acquire) == r) return false;
  sample = buffer_[r & mask_];
  read_.store(r + 1, std::memory_order_release);
  return true;
}

void SampleRing::skip(size_t count) {
  size_t r = read_.load(std::memory_order_relaxed);
  size_t avail = write_.load(std::memory_order_acquire) - r;
  read_.store(r + (count < avail ? count : avail), std::memory_order_release);
}

void SampleRing::clear() {
  write_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
}

}  // namespace host
