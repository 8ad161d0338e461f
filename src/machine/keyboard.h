// The keyboard BIOS: the 15-key type-ahead buffer of key words (scan code in
// the high byte, character in the low byte), and the key words of the PC
// keyboard for the host's key mapping and the key scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
  // Told of every key word pushed, kept or dropped, before push returns (a
  // recording keeps them for its replay).
  void set_push_listener(std::function<void(uint16_t)> listener) {
    push_listener_ = std::move(listener);
  }

 private:
  uint16_t buffer_[capacity] = {};
  std::function<void(uint16_t)> push_listener_;
  unsigned head_ = 0, count_ = 0;
};

struct KeyModifiers {
  bool shift = false, caps_lock = false, ctrl = false, alt = false;
};

// The keys of the PC keyboard as hosts hand them in, by their place on a US
// keyboard. The grey keypad's / and Enter report what the main keys do, so
// they have no names of their own.
// clang-format off
enum class PcKey : uint8_t {
  // The letters, a to z.
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  // The other printable keys of the main block, named by their unshifted
  // character.
  digit_1, digit_2, digit_3, digit_4, digit_5, digit_6, digit_7, digit_8, digit_9, digit_0,
  minus, equal, bracket_left, bracket_right, semicolon, quote, backquote, backslash, comma,
  period, slash,
  // Keys with names of their own.
  esc, enter, space, backspace, tab, home, up, page_up, left, right, end, down, page_down,
  insert, del, keypad_minus, keypad_plus, keypad_multiply,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  // The keypad's digit keys: the digit with Num Lock, a cursor key without.
  keypad_7, keypad_8, keypad_9, keypad_4, keypad_5, keypad_6, keypad_1, keypad_2, keypad_3,
  keypad_0, keypad_period,
};
// clang-format on

// The key word INT 16h function 0 reports for a key with the modifiers held
// (num_lock for the keypad's digit keys; Shift turns it round). Alt wins
// over Ctrl and Ctrl over Shift; Caps Lock turns Shift round for the letters
// only. Nothing for keys and combinations function 0 does not report (F11,
// F12, Alt+Esc, Ctrl+1, keypad 5 without Num Lock, a keypad digit with Alt or
// Ctrl...).
std::optional<uint16_t> key_word(PcKey key, KeyModifiers mods, bool num_lock = false);

// The main-block key that types a character (a letter in either case, a
// digit, a printable symbol, or the space) and whether it takes Shift:
// 'A' and '+' are shifted, 'a' and '=' are not.
struct CharacterKey {
  PcKey key;
  bool shifted;
};
std::optional<CharacterKey> key_for_character(char c);

// Key names, for the key scripts only: "Esc", "F1", "Up", "KP+", "Space",
// and letters, digits and the printable main-row keys by their character. A
// shifted character ("A", "+", "{") names its key with Shift held. Names of
// more than one character match in any case.
std::optional<CharacterKey> key_named(std::string_view name);
// The key word of a named key (see key_word above).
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
