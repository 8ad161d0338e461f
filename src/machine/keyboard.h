// The keyboard BIOS: the 15-key type-ahead buffer of key words (scan code in
// the high byte, character in the low byte), and the key words of the PC
// keyboard for the host's key mapping and the key scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

class Keyboard {
 public:
  static constexpr unsigned capacity = 15;

  bool push(uint16_t key_word);  // false (dropped) when the buffer is full
  bool available() const { return count_ > 0; }
  uint16_t peek() const;
  uint16_t pop();  // 0 when empty
  unsigned count() const { return count_; }
  void clear() { head_ = count_ = 0; }

 private:
  uint16_t buffer_[capacity] = {};
  unsigned head_ = 0, count_ = 0;
};

struct KeyModifiers {
  bool shift = false, caps_lock = false, ctrl = false, alt = false;
};

// The key word INT 16h function 0 reports for a key, identified by its key
// name as the key scripts write it ("Esc", "F1", "Up", "KP+", "a", "Space",
// ...): letters, digits and the printable main-row keys by their character.
// A shifted character ("A", "+", "{") names its key with Shift held. Names of
// more than one character match in any case. Alt wins over Ctrl and Ctrl over
// Shift; Caps Lock turns Shift round for the letters only. Nothing for keys
// and combinations function 0 does not report (F11, F12, Alt+Esc, Ctrl+1...).
std::optional<uint16_t> key_word_for(const std::string& name, KeyModifiers mods = {});

// A key-script word split at its prefixes "Alt+", "Ctrl+" and "Shift+" (in
// any case and order, each followed by at least one character): the
// modifiers named and the key name that is left.
struct ModifiedKeyName {
  KeyModifiers mods;
  std::string_view name;
};
ModifiedKeyName split_modifiers(std::string_view word);

// A key-script word: a key name as above, with any of the prefixes "Alt+",
// "Ctrl+", "Shift+": "Esc", "Alt+Z", "Ctrl+C", "Shift+F1", "z", "Z" (shifted),
// "+" (main row), "KP+". Nothing for an unknown word.
std::optional<uint16_t> key_word_from_script(const std::string& word);

}  // namespace machine
