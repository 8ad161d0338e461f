// The PC keyboard's key words for keys named the way hosts see them: the
// keypad's digit keys (shared by every host), and the browser's
// KeyboardEvent.code names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace host {

// A keypad key that types a digit or '.' with Num Lock and is a cursor key
// without it; Shift turns Num Lock round. Keypad 5 without Num Lock, and any
// keypad digit with Alt or Ctrl (Alt composes character codes), report
// nothing. digit is '0'..'9' or '.'; anything else reports nothing.
std::optional<uint16_t> keypad_key_word(char digit, machine::KeyModifiers mods, bool num_lock);

// The key word for a browser key press: code is KeyboardEvent.code ("KeyA",
// "Digit1", "F1", "ArrowUp", "NumpadAdd", "Escape", "Minus"...), named by the
// key's place on a US keyboard, with the modifiers applied as the BIOS does.
// Nothing for keys the BIOS does not report (modifier keys alone, F11, F12,
// unknown codes). With keypad_keys the main keyboard's - and = (the key of
// +) type the keypad's - and +, for keyboards without a keypad, as the
// window's option does.
std::optional<uint16_t> key_word_for_code(std::string_view code, machine::KeyModifiers mods,
                                          bool num_lock, bool keypad_keys = false);

}  // namespace host
