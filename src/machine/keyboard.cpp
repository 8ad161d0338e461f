// STUB: replaced by the keyboard BIOS implementation.
#include "machine/keyboard.h"
namespace machine {
bool Keyboard::push(uint16_t w) {
  if (count_ >= capacity) return false;
  buffer_[(head_ + count_++) % capacity] = w;
  return true;
}
uint16_t Keyboard::peek() const { return count_ ? buffer_[head_] : 0; }
uint16_t Keyboard::pop() {
  if (!count_) return 0;
  uint16_t w = buffer_[head_];
  head_ = (head_ + 1) % capacity;
  --count_;
  return w;
}
std::optional<uint16_t> key_word_for(const std::string&, KeyModifiers) { return std::nullopt; }
std::optional<uint16_t> key_word_from_script(const std::string&) { return std::nullopt; }
}  // namespace machine
