// The PC keyboard's keys as the hosts see them: the browser's
// KeyboardEvent.code names, and what every host's key presses share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/keyboard.h"

namespace host {

// The key a browser key press is: code is KeyboardEvent.code ("KeyA",
// "Digit1", "F1", "ArrowUp", "NumpadAdd", "Escape", "Minus"...), named by the
// key's place on a US keyboard. Nothing for modifier keys alone and unknown
// codes.
std::optional<machine::PcKey> pc_key_for_code(std::string_view code);

// The key word for a key the host hands in, with the modifiers applied as
// the BIOS does (see machine::key_word). With keypad_keys the main
// keyboard's - and = (the key of +) type the keypad's - and +, for keyboards
// without a keypad: the window's option and the page's.
std::optional<uint16_t> key_word_for_key(machine::PcKey key, machine::KeyModifiers mods,
                                         bool num_lock, bool keypad_keys);

// The key word for a browser key press: its key, as above. Nothing for keys
// the BIOS does not report (F11, F12, and what pc_key_for_code does not
// know).
std::optional<uint16_t> key_word_for_code(std::string_view code, machine::KeyModifiers mods,
                                          bool num_lock, bool keypad_keys = false);

}  // namespace host
