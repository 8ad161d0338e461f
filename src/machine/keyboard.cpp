#include "machine/keyboard.h"

#include <cctype>
#include <string>

#include "machine/text.h"

namespace machine {

bool Keyboard::push(uint16_t key_word) {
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

// The letter keys by their row on the keyboard, and their scan codes.
constexpr struct {
  char letter;
  uint8_t scan;
} letter_scans[] = {
    {'q', 0x10}, {'w', 0x11}, {'e', 0x12}, {'r', 0x13}, {'t', 0x14}, {'y', 0x15}, {'u', 0x16},
    {'i', 0x17}, {'o', 0x18}, {'p', 0x19}, {'a', 0x1E}, {'s', 0x1F}, {'d', 0x20}, {'f', 0x21},
    {'g', 0x22}, {'h', 0x23}, {'j', 0x24}, {'k', 0x25}, {'l', 0x26}, {'z', 0x2C}, {'x', 0x2D},
    {'c', 0x2E}, {'v', 0x2F}, {'b', 0x30}, {'n', 0x31}, {'m', 0x32},
};

// The other printable keys of the main block (US layout): the character
// unshifted and shifted, and what Ctrl and Alt give with them.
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

constexpr KeyCodes space_codes{0x3920, 0x3920, 0x3920, 0x3920};

// Keys known by name (matched without regard to case).
constexpr struct {
  const char* name;
  KeyCodes codes;
} named_keys[] = {
    {"Esc", {0x011B, 0x011B, 0x011B, 0}},
    {"Enter", {0x1C0D, 0x1C0D, 0x1C0A, 0}},
    {"Space", space_codes},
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

// Alt wins over Ctrl, and Ctrl over Shift, as the BIOS decides.
std::optional<uint16_t> pick(const KeyCodes& codes, bool shift, const KeyModifiers& mods) {
  uint16_t w = mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : shift ? codes.shift : codes.normal;
  if (w == 0) return std::nullopt;
  return w;
}

std::optional<uint16_t> letter_word(char letter, bool shifted_name, const KeyModifiers& mods) {
  for (const auto& key : letter_scans) {
    if (key.letter != letter) continue;
    // Caps Lock turns Shift round for the letters only.
    bool capital = (mods.shift || shifted_name) != mods.caps_lock;
    KeyCodes codes{word(key.scan, uint8_t(letter)), word(key.scan, uint8_t(letter - 'a' + 'A')),
                   word(key.scan, uint8_t((letter - 'a' + 'A') & 0x1F)), word(key.scan, 0)};
    return pick(codes, capital, mods);
  }
  return std::nullopt;
}

std::optional<uint16_t> function_key_word(int n, const KeyModifiers& mods) {
  if (n < 1 || n > 10) return std::nullopt;  // F11 and F12 are function 10h's only
  uint8_t offset = uint8_t(n - 1);
  KeyCodes codes{word(0x3B + offset, 0), word(0x54 + offset, 0), word(0x5E + offset, 0),
                 word(0x68 + offset, 0)};
  return pick(codes, mods.shift, mods);
}

// "F1".."F12" (any case): the key's number, else 0.
int function_key_number(const std::string& name) {
  if (name.size() < 2 || name.size() > 3 || (name[0] != 'F' && name[0] != 'f')) return 0;
  int n = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return (n >= 1 && n <= 12 && name[1] != '0') ? n : 0;
}

}  // namespace

std::optional<uint16_t> key_word_for(const std::string& name, KeyModifiers mods) {
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return letter_word(c, false, mods);
    if (c >= 'A' && c <= 'Z') return letter_word(char(c - 'A' + 'a'), true, mods);
    if (c == ' ') return pick(space_codes, mods.shift, mods);
    for (const auto& key : symbol_keys) {
      if (c != key.normal && c != key.shifted) continue;
      bool shift = mods.shift || c == key.shifted;
      KeyCodes codes{word(key.scan, uint8_t(key.normal)), word(key.scan, uint8_t(key.shifted)),
                     key.ctrl, key.alt};
      return pick(codes, shift, mods);
    }
    return std::nullopt;
  }
  if (int n = function_key_number(name)) return function_key_word(n, mods);
  for (const auto& key : named_keys)
    if (same_ignoring_case(name, key.name)) return pick(key.codes, mods.shift, mods);
  return std::nullopt;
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
