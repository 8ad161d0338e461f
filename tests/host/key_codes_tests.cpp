/*
 * Checks the translation of browser key codes into BIOS key words in two ways. A table first pins
 * exact words for chosen keys and modifiers; then a sweep compares the browser's translation with
 * the one for SDL key symbols. The table matters because two translations that share a mistake
 * would still agree with each other. Both tests pack the modifiers into an int for mods_of, while
 * Num Lock reaches the browser side as a bool of its own.
 */
#include "session/key_codes.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/window.h"

namespace {

// Reads only the low four bits, so the sweep can pass its whole counter, in which 16 means Num
// Lock: 17 gives Shift alone, 9 gives Shift and Caps Lock.
machine::KeyModifiers mods_of(int bits) {
  machine::KeyModifiers m;
  m.shift = bits & 1;
  m.ctrl = bits & 2;
  m.alt = bits & 4;
  m.caps_lock = bits & 8;
  return m;
}

TEST(BrowserKeys, CodesGiveTheBiosKeyWords) {
  struct Case {
    const char* code;
    int mods;  // 1 Shift, 2 Ctrl, 4 Alt, 8 Caps Lock
    bool num_lock;
    // Scan code in the high byte, character in the low one: 0x2C7A is scan code 2C with 'z'. A low
    // byte of zero, as in 0x2C00, is still a key word; nullopt means that the key types nothing.
    std::optional<uint16_t> word;
  };
  // The Numpad8 rows show Shift reversing Num Lock: exactly one of the two gives '8' (0x4838),
  // both or neither give the arrow (0x4800). The last rows hold near misses, such as "KeyZZ" and
  // "F0", which must not match on their prefix.
  const Case cases[] = {
      {"KeyZ", 0, false, 0x2C7A},
      {"KeyZ", 1, false, 0x2C5A},
      {"KeyZ", 8, false, 0x2C5A},    // Caps Lock shifts letters
      {"KeyZ", 9, false, 0x2C7A},    // and Shift turns it back
      {"KeyZ", 4, false, 0x2C00},    // Alt+Z
      {"KeyX", 5, false, 0x2D00},    // Alt wins over Shift
      {"Digit1", 8, false, 0x0231},  // Caps Lock leaves the digits alone
      {"Digit1", 1, false, 0x0221},
      {"Equal", 1, false, 0x0D2B},  // main-row +: not the keypad's
      {"Minus", 0, false, 0x0C2D},
      {"NumpadAdd", 0, false, 0x4E2B},
      {"NumpadSubtract", 1, false, 0x4A2D},
      {"Escape", 0, false, 0x011B},
      {"NumpadEnter", 0, false, 0x1C0D},
      {"F1", 0, false, 0x3B00},
      {"F1", 4, false, 0x6800},
      {"F10", 0, false, 0x4400},
      {"F11", 0, false, std::nullopt},  // the BIOS reports none past F10
      {"ArrowLeft", 0, false, 0x4B00},
      {"PageDown", 0, false, 0x5100},
      {"Home", 0, true, 0x4700},  // the grey keys ignore Num Lock
      {"Numpad8", 0, false, 0x4800},
      {"Numpad8", 0, true, 0x4838},
      {"Numpad8", 1, true, 0x4800},
      {"Numpad8", 1, false, 0x4838},
      {"Numpad5", 0, false, std::nullopt},
      {"NumpadDecimal", 0, true, 0x532E},
      {"Numpad7", 4, true, std::nullopt},  // Alt composes codes on the keypad
      {"ShiftLeft", 1, false, std::nullopt},
      {"AltLeft", 4, false, std::nullopt},
      {"CapsLock", 8, false, std::nullopt},
      {"Key", 0, false, std::nullopt},
      {"KeyZZ", 0, false, std::nullopt},
      {"F0", 0, false, std::nullopt},
      {"", 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::key_word_for_code(c.code, mods_of(c.mods), c.num_lock), c.word)
        << c.code << " mods " << c.mods << " num lock " << c.num_lock;
  }
}

// The page and the window type the same key word for the same key with the
// same modifiers, whichever of them are held, for every key of the PC
// keyboard.
TEST(BrowserKeys, ThePageAndTheWindowAgreeForEveryKeyAndModifier) {
  // The code is an owned string because the letter and digit codes are built at run time.
  struct Pair {
    std::string code;
    SDL_Keycode sym;
  };
  std::vector<Pair> pairs = {
      {"Minus", SDLK_MINUS},
      {"Equal", SDLK_EQUALS},
      {"BracketLeft", SDLK_LEFTBRACKET},
      {"BracketRight", SDLK_RIGHTBRACKET},
      {"Semicolon", SDLK_SEMICOLON},
      {"Quote", SDLK_QUOTE},
      {"Backquote", SDLK_BACKQUOTE},
      {"Backslash", SDLK_BACKSLASH},
      {"Comma", SDLK_COMMA},
      {"Period", SDLK_PERIOD},
      {"Slash", SDLK_SLASH},
      {"Escape", SDLK_ESCAPE},
      {"Enter", SDLK_RETURN},
      {"Space", SDLK_SPACE},
      {"Tab", SDLK_TAB},
      {"Backspace", SDLK_BACKSPACE},
      {"F1", SDLK_F1},
      {"F2", SDLK_F2},
      {"F3", SDLK_F3},
      {"F4", SDLK_F4},
      {"F5", SDLK_F5},
      {"F6", SDLK_F6},
      {"F7", SDLK_F7},
      {"F8", SDLK_F8},
      {"F9", SDLK_F9},
      {"F10", SDLK_F10},
      {"F11", SDLK_F11},
      {"F12", SDLK_F12},
      {"ArrowUp", SDLK_UP},
      {"ArrowDown", SDLK_DOWN},
      {"ArrowLeft", SDLK_LEFT},
      {"ArrowRight", SDLK_RIGHT},
      {"PageUp", SDLK_PAGEUP},
      {"PageDown", SDLK_PAGEDOWN},
      {"Home", SDLK_HOME},
      {"End", SDLK_END},
      {"Insert", SDLK_INSERT},
      {"Delete", SDLK_DELETE},
      {"NumpadAdd", SDLK_KP_PLUS},
      {"NumpadSubtract", SDLK_KP_MINUS},
      {"NumpadMultiply", SDLK_KP_MULTIPLY},
      {"NumpadDivide", SDLK_KP_DIVIDE},
      {"NumpadDecimal", SDLK_KP_PERIOD},
      {"NumpadEnter", SDLK_KP_ENTER},
  };
  // SDL names a letter key by its lower-case character whether or not Shift is held, so "KeyC"
  // pairs with 'C' - 'A' + SDLK_a, which is 'c'.
  for (char c = 'A'; c <= 'Z'; ++c) pairs.push_back({std::string("Key") + c, c - 'A' + SDLK_a});
  // Listed one by one because SDL numbers keypad 0 after keypad 9, so SDLK_KP_0 + d would name the
  // wrong keys; the main row's digits do run on from SDLK_0.
  const SDL_Keycode keypad[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
  for (int d = 0; d < 10; ++d) {
    pairs.push_back({"Digit" + std::to_string(d), SDLK_0 + d});
    pairs.push_back({"Numpad" + std::to_string(d), keypad[d]});
  }
  // Every key is among them.
  std::set<machine::PcKey> keys;
  for (const Pair& p : pairs)
    if (auto key = host::pc_key_for_code(p.code)) keys.insert(*key);
  // The set counts a key once even if several codes reach it. The expected size takes
  // keypad_period as the highest value of an enumeration numbered from 0 without gaps, so a key
  // added to it needs a pair above.
  EXPECT_EQ(keys.size(), size_t(machine::PcKey::keypad_period) + 1);
  for (const Pair& p : pairs) {
    // Five modifier bits make 32 combinations, the lower four laid out as mods_of reads them.
    for (int bits = 0; bits < 32; ++bits) {
      uint16_t mod = 0;
      if (bits & 1) mod |= KMOD_LSHIFT;
      if (bits & 2) mod |= KMOD_LCTRL;
      if (bits & 4) mod |= KMOD_LALT;
      if (bits & 8) mod |= KMOD_CAPS;
      if (bits & 16) mod |= KMOD_NUM;
      for (bool keypad_keys : {false, true}) {
        // With bits at 17, the page gets Shift plus a true Num Lock argument, and the window gets
        // KMOD_LSHIFT | KMOD_NUM. Keys that type nothing are compared too.
        EXPECT_EQ(host::key_word_for_code(p.code, mods_of(bits), (bits & 16) != 0, keypad_keys),
                  host::pc_key_word(p.sym, mod, keypad_keys))
            << p.code << " modifiers " << bits << " keypad keys " << keypad_keys;
      }
    }
  }
}

}  // namespace
