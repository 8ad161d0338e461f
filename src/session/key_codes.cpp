#include "session/key_codes.h"

#include <string>

namespace host {

namespace {

struct KeypadKey {
  char digit;
  uint8_t scan;
  const char* cursor_key;  // nullptr: keypad 5 reports nothing without Num Lock
};
constexpr KeypadKey keypad_keys[] = {
    {'7', 0x47, "Home"},  {'8', 0x48, "Up"},    {'9', 0x49, "PgUp"}, {'4', 0x4B, "Left"},
    {'5', 0x4C, nullptr}, {'6', 0x4D, "Right"}, {'1', 0x4F, "End"},  {'2', 0x50, "Down"},
    {'3', 0x51, "PgDn"},  {'0', 0x52, "Ins"},   {'.', 0x53, "Del"},
};

struct CodeName {
  std::string_view code;
  const char* name;  // a key name of machine::key_word_for
};
constexpr CodeName named_codes[] = {
    {"Escape", "Esc"},
    {"Enter", "Enter"},
    {"NumpadEnter", "Enter"},
    {"Space", "Space"},
    {"Tab", "Tab"},
    {"Backspace", "Backspace"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
    {"Home", "Home"},
    {"End", "End"},
    {"Insert", "Ins"},
    {"Delete", "Del"},
    {"NumpadAdd", "KP+"},
    {"NumpadSubtract", "KP-"},
    {"NumpadMultiply", "KP*"},
    {"NumpadDivide", "/"},
    // The main-row punctuation keys by their unshifted character.
    {"Minus", "-"},
    {"Equal", "="},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
    {"Backslash", "\\"},
    {"Semicolon", ";"},
    {"Quote", "'"},
    {"Backquote", "`"},
    {"Comma", ","},
    {"Period", "."},
    {"Slash", "/"},
};

}  // namespace

std::optional<uint16_t> keypad_key_word(char digit, machine::KeyModifiers mods, bool num_lock) {
  for (const KeypadKey& k : keypad_keys) {
    if (k.digit != digit) continue;
    if (mods.alt || mods.ctrl) return std::nullopt;
    if (num_lock != mods.shift) return uint16_t(k.scan << 8 | uint8_t(k.digit));
    if (!k.cursor_key) return std::nullopt;
    return machine::key_word_for(k.cursor_key, {});
  }
  return std::nullopt;
}

std::optional<uint16_t> key_word_for_code(std::string_view code, machine::KeyModifiers mods,
                                          bool num_lock, bool keypad_keys) {
  if (keypad_keys && !mods.alt && !mods.ctrl) {
    if (code == "Equal") return machine::key_word_for("KP+", {});
    if (code == "Minus") return machine::key_word_for("KP-", {});
  }
  // "KeyA".."KeyZ" and "Digit0".."Digit9": the unshifted character.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return machine::key_word_for(std::string(1, char(code[3] - 'A' + 'a')), mods);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return machine::key_word_for(std::string(1, code[5]), mods);
  if (code.size() == 7 && code.starts_with("Numpad") && ((code[6] >= '0' && code[6] <= '9')))
    return keypad_key_word(code[6], mods, num_lock);
  if (code == "NumpadDecimal") return keypad_key_word('.', mods, num_lock);
  // F1..F12 (the BIOS reports none beyond F10).
  if ((code.size() == 2 || code.size() == 3) && code[0] == 'F' && code[1] >= '1' && code[1] <= '9')
    return machine::key_word_for(std::string(code), mods);
  for (const CodeName& c : named_codes) {
    if (c.code == code) return machine::key_word_for(c.name, mods);
  }
  return std::nullopt;
}

}  // namespace host
