#include "machine/keyboard.h"

#include <cctype>
#include <iterator>
#include <string>

#include "machine/text.h"

namespace machine {

bool Keyboard::push(uint16_t key_word) {
  if (push_listener_) push_listener_(key_word);
  if (count_ >= capacity) return false;
  buffer_[(head_ + count_) % capacity] = key_word;
  ++count_;
  return true;
}

uint16_t Keyboard::peek() const { return count_ ? buffer_[head_] : 0; }

uint16_t Keyboard::pop() {
  if (!count_) return 0;
  uint16_t key_word = buffer_[head_];
  head_ = (head_ + 1) % capacity;
  --count_;
  return key_word;
}

namespace {

// What function 0 reports for one key in each shift state. 0 marks a
// combination it does not report (the enhanced codes of function 10h, or
// nothing at all); a key word is never 0, so 0 is free for that.
struct KeyCodes {
  uint16_t normal, shift, ctrl, alt;
};

uint16_t word(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// The letter keys' scan codes, a to z.
constexpr uint8_t letter_scans[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// The other printable keys of the main block (US layout), from digit_1 to
// slash: the character unshifted and shifted, and what Ctrl and Alt give
// with them.
constexpr struct {
  char normal, shifted;
  uint8_t scan;
  uint16_t ctrl, alt;
} symbol_keys[] = {
    {'1', '!', 0x02, 0, 0x7800}, {'2', '@', 0x03, 0x0300, 0x7900}, {'3', '#', 0x04, 0, 0x7A00},
    {'4', '$', 0x05, 0, 0x7B00}, {'5', '%', 0x06, 0, 0x7C00},      {'6', '^', 0x07, 0x071E, 0x7D00},
    {'7', '&', 0x08, 0, 0x7E00}, {'8', '*', 0x09, 0, 0x7F00},      {'9', '(', 0x0A, 0, 0x8000},
    {'0', ')', 0x0B, 0, 0x8100}, {'-', '_', 0x0C, 0x0C1F, 0x8200}, {'=', '+', 0x0D, 0, 0x8300},
    {'[', '{', 0x1A, 0x1A1B, 0}, {']', '}', 0x1B, 0x1B1D, 0},      {';', ':', 0x27, 0, 0},
    {'\'', '"', 0x28, 0, 0},     {'`', '~', 0x29, 0, 0},           {'\\', '|', 0x2B, 0x2B1C, 0},
    {',', '<', 0x33, 0, 0},      {'.', '>', 0x34, 0, 0},           {'/', '?', 0x35, 0, 0},
};

// The keys with names of their own, from esc to keypad_multiply; the names
// are the key scripts'.
constexpr struct {
  const char* name;
  KeyCodes codes;
} named_keys[] = {
    {"Esc", {0x011B, 0x011B, 0x011B, 0}},
    {"Enter", {0x1C0D, 0x1C0D, 0x1C0A, 0}},
    {"Space", {0x3920, 0x3920, 0x3920, 0x3920}},
    {"Backspace", {0x0E08, 0x0E08, 0x0E7F, 0}},
    {"Tab", {0x0F09, 0x0F00, 0, 0}},
    {"Home", {0x4700, 0x4700, 0x7700, 0}},
    {"Up", {0x4800, 0x4800, 0, 0}},
    {"PgUp", {0x4900, 0x4900, 0x8400, 0}},
    {"Left", {0x4B00, 0x4B00, 0x7300, 0}},
    {"Right", {0x4D00, 0x4D00, 0x7400, 0}},
    {"End", {0x4F00, 0x4F00, 0x7500, 0}},
    {"Down", {0x5000, 0x5000, 0, 0}},
    {"PgDn", {0x5100, 0x5100, 0x7600, 0}},
    {"Ins", {0x5200, 0x5200, 0, 0}},
    {"Del", {0x5300, 0x5300, 0, 0}},
    {"KP-", {0x4A2D, 0x4A2D, 0, 0}},
    {"KP+", {0x4E2B, 0x4E2B, 0, 0}},
    {"KP*", {0x372A, 0x372A, 0, 0}},
};

// The keypad's digit keys, from keypad_7 to keypad_period: the digit, its
// scan code, and the cursor key it is without Num Lock (keypad 5 is none).
constexpr struct {
  char digit;
  uint8_t scan;
  std::optional<PcKey> cursor_key;
} keypad_keys[] = {
    {'7', 0x47, PcKey::home},   {'8', 0x48, PcKey::up},    {'9', 0x49, PcKey::page_up},
    {'4', 0x4B, PcKey::left},   {'5', 0x4C, std::nullopt}, {'6', 0x4D, PcKey::right},
    {'1', 0x4F, PcKey::end},    {'2', 0x50, PcKey::down},  {'3', 0x51, PcKey::page_down},
    {'0', 0x52, PcKey::insert}, {'.', 0x53, PcKey::del},
};

// Where each group of keys starts in PcKey, and the place of a key in its
// group's table.
constexpr int first_symbol = int(PcKey::digit_1), first_named = int(PcKey::esc);
constexpr int first_function = int(PcKey::f1), first_keypad = int(PcKey::keypad_7);
static_assert(first_symbol == 26);
static_assert(first_named - first_symbol == std::size(symbol_keys));
static_assert(first_function - first_named == std::size(named_keys));
static_assert(int(PcKey::keypad_period) + 1 - first_keypad == std::size(keypad_keys));

// Alt wins over Ctrl, and Ctrl over Shift, as the BIOS decides.
std::optional<uint16_t> pick(const KeyCodes& codes, bool shift, const KeyModifiers& mods) {
  uint16_t w = mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : shift ? codes.shift : codes.normal;
  if (w == 0) return std::nullopt;
  return w;
}

std::optional<uint16_t> letter_word(int index, const KeyModifiers& mods) {
  const uint8_t scan = letter_scans[index];
  const char letter = char('a' + index), capital = char('A' + index);
  // Caps Lock turns Shift round for the letters only.
  KeyCodes codes{word(scan, uint8_t(letter)), word(scan, uint8_t(capital)),
                 word(scan, uint8_t(capital & 0x1F)), word(scan, 0)};
  return pick(codes, mods.shift != mods.caps_lock, mods);
}

std::optional<uint16_t> function_key_word(int n, const KeyModifiers& mods) {
  if (n < 1 || n > 10) return std::nullopt;  // F11 and F12 are function 10h's only
  uint8_t offset = uint8_t(n - 1);
  KeyCodes codes{word(0x3B + offset, 0), word(0x54 + offset, 0), word(0x5E + offset, 0),
                 word(0x68 + offset, 0)};
  return pick(codes, mods.shift, mods);
}

// "F1".."F12" (any case): the key's number, else 0.
int function_key_number(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || (name[0] != 'F' && name[0] != 'f')) return 0;
  int n = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return (n >= 1 && n <= 12 && name[1] != '0') ? n : 0;
}

}  // namespace

std::optional<uint16_t> key_word(PcKey key, KeyModifiers mods, bool num_lock) {
  const int k = int(key);
  if (k < first_symbol) return letter_word(k, mods);
  if (k < first_named) {
    const auto& s = symbol_keys[k - first_symbol];
    KeyCodes codes{word(s.scan, uint8_t(s.normal)), word(s.scan, uint8_t(s.shifted)), s.ctrl,
                   s.alt};
    return pick(codes, mods.shift, mods);
  }
  if (k < first_function) return pick(named_keys[k - first_named].codes, mods.shift, mods);
  if (k < first_keypad) return function_key_word(k - first_function + 1, mods);
  const auto& pad = keypad_keys[k - first_keypad];
  if (mods.alt || mods.ctrl) return std::nullopt;  // Alt composes character codes
  if (num_lock != mods.shift) return word(pad.scan, uint8_t(pad.digit));
  if (!pad.cursor_key) return std::nullopt;
  return key_word(*pad.cursor_key, {});
}

std::optional<CharacterKey> key_for_character(char c) {
  if (c >= 'a' && c <= 'z') return CharacterKey{PcKey(c - 'a'), false};
  if (c >= 'A' && c <= 'Z') return CharacterKey{PcKey(c - 'A'), true};
  if (c == ' ') return CharacterKey{PcKey::space, false};
  for (size_t i = 0; i < std::size(symbol_keys); ++i) {
    if (c == symbol_keys[i].normal) return CharacterKey{PcKey(first_symbol + int(i)), false};
    if (c == symbol_keys[i].shifted) return CharacterKey{PcKey(first_symbol + int(i)), true};
  }
  return std::nullopt;
}

std::optional<CharacterKey> key_named(std::string_view name) {
  if (name.size() == 1) return key_for_character(name[0]);
  if (int n = function_key_number(name)) return CharacterKey{PcKey(first_function + n - 1), false};
  for (size_t i = 0; i < std::size(named_keys); ++i)
    if (same_ignoring_case(name, named_keys[i].name))
      return CharacterKey{PcKey(first_named + int(i)), false};
  return std::nullopt;
}

std::optional<uint16_t> key_word_for(const std::string& name, KeyModifiers mods) {
  const std::optional<CharacterKey> key = key_named(name);
  if (!key) return std::nullopt;
  mods.shift = mods.shift || key->shifted;
  return key_word(key->key, mods);
}

ModifiedKeyName split_modifiers(std::string_view word) {
  struct Prefix {
    std::string_view text;
    bool KeyModifiers::*flag;
  };
  static constexpr Prefix prefixes[] = {{"Alt+", &KeyModifiers::alt},
                                        {"Ctrl+", &KeyModifiers::ctrl},
                                        {"Shift+", &KeyModifiers::shift}};
  ModifiedKeyName key{{}, word};
  for (bool found = true; found;) {
    found = false;
    for (const Prefix& prefix : prefixes) {
      const size_t n = prefix.text.size();
      if (key.name.size() <= n || !same_ignoring_case(key.name.substr(0, n), prefix.text)) continue;
      key.mods.*prefix.flag = true;
      key.name.remove_prefix(n);
      found = true;
    }
  }
  return key;
}

std::optional<uint16_t> key_word_from_script(const std::string& word) {
  const ModifiedKeyName key = split_modifiers(word);
  if (key.name.empty()) return std::nullopt;
  return key_word_for(std::string(key.name), key.mods);
}

}  // namespace machine
