// A lock-free ring that carries samples from one thread to another.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace host {

// A single-producer, single-consumer ring of samples. One thread pushes, one
// other thread pops; neither waits. A power-of-two capacity; indices run
// freely and are masked on use.
class SampleRing {
 public:
  explicit SampleRing(size_t min_capacity);  // rounded up to a power of two, at least 2
  size_t capacity() const { return buffer_.size(); }

  // Producer. Stores as many as fit and returns that count: when the ring is
  // full the newest samples are the ones dropped.
  size_t push(const float* samples, size_t count);

  // Consumer.
  size_t available() const;
  bool pop(float& sample);  // false when empty
  void skip(size_t count);  // drops up to count of the oldest samples

  // Empties the ring. Only while no producer runs.
  void clear();

 private:
  std::vector<float> buffer_;
  size_t mask_;
  alignas(64) std::atomic<size_t> write_{0};
  alignas(64) std::atomic<size_t> read_{0};
};

}  // namespace host
