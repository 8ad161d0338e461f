/*
 * Turns a browser's key name into the key word the machine takes, in two steps: name to PcKey,
 * then PcKey with its modifiers to key word. Letters and digits are worked out from the last
 * character of the name, and other names are looked up in a table. A host that already has a PcKey
 * enters at the second step, so both routes share the same keypad rule.
 */
#include "session/key_codes.h"

namespace host {

namespace {

using machine::PcKey;

// The browser's KeyboardEvent.code for each key that is neither a letter
// (KeyA..KeyZ) nor a digit (Digit0..Digit9, Numpad0..Numpad9).
struct CodeKey {
  std::string_view code;
  PcKey key;
};
// Two names may share one PcKey: NumpadEnter types as Enter and NumpadDivide as the slash key, so
// the result no longer tells which was pressed.
constexpr CodeKey code_keys[] = {
    {"Escape", PcKey::esc},
    {"Enter", PcKey::enter},
    {"NumpadEnter", PcKey::enter},
    {"Space", PcKey::space},
    {"Tab", PcKey::tab},
    {"Backspace", PcKey::backspace},
    {"ArrowUp", PcKey::up},
    {"ArrowDown", PcKey::down},
    {"ArrowLeft", PcKey::left},
    {"ArrowRight", PcKey::right},
    {"PageUp", PcKey::page_up},
    {"PageDown", PcKey::page_down},
    {"Home", PcKey::home},
    {"End", PcKey::end},
    {"Insert", PcKey::insert},
    {"Delete", PcKey::del},
    {"NumpadAdd", PcKey::keypad_plus},
    {"NumpadSubtract", PcKey::keypad_minus},
    {"NumpadMultiply", PcKey::keypad_multiply},
    {"NumpadDivide", PcKey::slash},
    {"NumpadDecimal", PcKey::keypad_period},
    {"Minus", PcKey::minus},
    {"Equal", PcKey::equal},
    {"BracketLeft", PcKey::bracket_left},
    {"BracketRight", PcKey::bracket_right},
    {"Backslash", PcKey::backslash},
    {"Semicolon", PcKey::semicolon},
    {"Quote", PcKey::quote},
    {"Backquote", PcKey::backquote},
    {"Comma", PcKey::comma},
    {"Period", PcKey::period},
    {"Slash", PcKey::slash},
    {"F1", PcKey::f1},
    {"F2", PcKey::f2},
    {"F3", PcKey::f3},
    {"F4", PcKey::f4},
    {"F5", PcKey::f5},
    {"F6", PcKey::f6},
    {"F7", PcKey::f7},
    {"F8", PcKey::f8},
    {"F9", PcKey::f9},
    {"F10", PcKey::f10},
    {"F11", PcKey::f11},
    {"F12", PcKey::f12},
};

// The keypad's digit keys, Numpad0..Numpad9.
constexpr PcKey keypad_digits[] = {
    PcKey::keypad_0, PcKey::keypad_1, PcKey::keypad_2, PcKey::keypad_3, PcKey::keypad_4,
    PcKey::keypad_5, PcKey::keypad_6, PcKey::keypad_7, PcKey::keypad_8, PcKey::keypad_9,
};

}  // namespace

std::optional<PcKey> pc_key_for_code(std::string_view code) {
  // The first 26 values of PcKey must be the letters in order: "KeyC" gives 'C' - 'A' = 2. The
  // length is tested first, so code[3] exists.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return PcKey(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return machine::key_for_character(code[5])->key;
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return keypad_digits[code[6] - '0'];
  // Names are compared whole and with case, so "escape" finds nothing.
  for (const CodeKey& c : code_keys)
    if (c.code == code) return c.key;
  return std::nullopt;
}

std::optional<uint16_t> key_word_for_key(PcKey key, machine::KeyModifiers mods, bool num_lock,
                                         bool keypad_keys) {
  // Alt or Ctrl leaves both keys as they are. Otherwise Shift is dropped with the empty modifiers,
  // so = and Shift+= both type the keypad's +.
  if (keypad_keys && !mods.alt && !mods.ctrl) {
    if (key == PcKey::equal) return machine::key_word(PcKey::keypad_plus, {});
    if (key == PcKey::minus) return machine::key_word(PcKey::keypad_minus, {});
  }
  return machine::key_word(key, mods, num_lock);
}

std::optional<uint16_t> key_word_for_code(std::string_view code, machine::KeyModifiers mods,
                                          bool num_lock, bool keypad_keys) {
  const std::optional<PcKey> key = pc_key_for_code(code);
  if (!key) return std::nullopt;
  return key_word_for_key(*key, mods, num_lock, keypad_keys);
}

}  // namespace host
