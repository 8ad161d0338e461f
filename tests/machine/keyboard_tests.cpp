// The keyboard BIOS: the type-ahead buffer, the key words function 0 reports
// for each key and shift state, and the words of the key scripts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/keyboard.h"

namespace {

using machine::key_word_for;
using machine::key_word_from_script;
using machine::Keyboard;
using machine::KeyModifiers;

// Each constant names just the modifiers held down. Members left out keep their defaults, so the
// tables below can put one word in the state column.
constexpr KeyModifiers none{};
constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers caps{.caps_lock = true};
constexpr KeyModifiers shift_caps{.shift = true, .caps_lock = true};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers alt{.alt = true};
constexpr KeyModifiers ctrl_alt{.ctrl = true, .alt = true};

// Words are compared as text so that a failure shows the scan code in the high byte and the
// character in the low one. "none" can't collide with four hex digits, so an empty optional
// matches only another empty one.
std::string hex(std::optional<uint16_t> w) {
  if (!w) return "none";
  // A 16-bit word needs at most four digits and the terminator, so eight bytes are enough.
  char text[8];
  std::snprintf(text, sizeof text, "%04X", *w);
  return text;
}

// The literal 15 below pins the capacity itself, which the loops alone would not. The refused word
// lies outside 0x1001 to 0x100F, so it would show up in the drain if it had replaced a waiting
// key.
TEST(TypeAheadBuffer, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  Keyboard keyboard;
  EXPECT_FALSE(keyboard.available());
  // Zero is the answer for an empty buffer, so available() is what tells whether a key is waiting.
  EXPECT_EQ(keyboard.pop(), 0);
  for (uint16_t i = 1; i <= Keyboard::capacity; ++i)
    EXPECT_TRUE(keyboard.push(uint16_t(0x1000 + i)));
  EXPECT_FALSE(keyboard.push(0x2C00));
  EXPECT_EQ(keyboard.count(), 15u);
  // Peeking must not consume: the loop below still expects 0x1001 as its first pop.
  EXPECT_EQ(keyboard.peek(), 0x1001);
  for (uint16_t i = 1; i <= Keyboard::capacity; ++i) EXPECT_EQ(keyboard.pop(), 0x1000 + i);
  EXPECT_FALSE(keyboard.available());
  EXPECT_EQ(keyboard.pop(), 0);
}

// Seventeen words are pushed into fifteen places. The listener must get all seventeen in order,
// while the count stops at the capacity.
TEST(TypeAheadBuffer, ItsListenerHearsEveryPushTheDroppedOnesToo) {
  Keyboard keyboard;
  std::vector<uint16_t> heard;
  keyboard.set_push_listener([&heard](uint16_t word) { heard.push_back(word); });
  std::vector<uint16_t> pushed;
  for (uint16_t i = 1; i <= Keyboard::capacity + 2; ++i) {
    pushed.push_back(uint16_t(0x1000 + i));
    keyboard.push(pushed.back());
  }
  EXPECT_EQ(keyboard.count(), Keyboard::capacity);
  EXPECT_EQ(heard, pushed);
}

TEST(TypeAheadBuffer, KeepsOrderAcrossTheWrapOfItsRing) {
  Keyboard keyboard;
  uint16_t next_in = 1, next_out = 1;
  // Take out fewer than are put in, so the ring's ends pass its size often.
  for (int round = 0; round < 40; ++round) {
    // The capacity check keeps a push from being refused, which would use up a next_in value that
    // never comes out again.
    for (int i = 0; i < 3 && keyboard.count() < Keyboard::capacity; ++i) {
      EXPECT_TRUE(keyboard.push(next_in++));
    }
    for (int i = 0; i < 2 && keyboard.available(); ++i) EXPECT_EQ(keyboard.pop(), next_out++);
  }
  // Guards the test itself: the count grows by one a round up to 13, then two go in and two come
  // out. After 40 rounds 93 words have passed through and next_in is 94, well over 30.
  EXPECT_GT(next_in, 2 * Keyboard::capacity);
  while (keyboard.available()) EXPECT_EQ(keyboard.pop(), next_out++);
  // Equal counters mean that every word pushed came out once.
  EXPECT_EQ(next_out, next_in);
}

// One table row: a key name, the modifiers held and the word expected, with nullopt where the key
// reports nothing.
struct KeyCase {
  const char* name;
  KeyModifiers mods;
  std::optional<uint16_t> expected;
};

void expect_keys(const KeyCase* begin, const KeyCase* end) {
  for (const KeyCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->name) + (c->mods.shift ? " shift" : "") +
                 (c->mods.caps_lock ? " caps" : "") + (c->mods.ctrl ? " ctrl" : "") +
                 (c->mods.alt ? " alt" : ""));
    EXPECT_EQ(hex(key_word_for(c->name, c->mods)), hex(c->expected));
  }
}

// Caps Lock inverts the case that Shift or a capital name gives, so the two together cancel out.
// Ctrl keeps the low five bits of the letter: z is 0x7A and becomes 0x1A. Alt zeroes the character
// byte and wins over Ctrl.
TEST(KeyWords, LettersWithShiftCapsLockCtrlAndAlt) {
  const KeyCase cases[] = {
      {"a", none, 0x1E61}, {"a", shift, 0x1E41}, {"a", caps, 0x1E41}, {"a", shift_caps, 0x1E61},
      {"A", none, 0x1E41}, {"A", caps, 0x1E61},  {"z", none, 0x2C7A}, {"Z", none, 0x2C5A},
      {"z", ctrl, 0x2C1A}, {"c", ctrl, 0x2E03},  {"C", ctrl, 0x2E03}, {"c", shift, 0x2E43},
      {"z", alt, 0x2C00},  {"Z", alt, 0x2C00},   {"x", alt, 0x2D00},  {"x", ctrl_alt, 0x2D00},
      {"q", none, 0x1071}, {"p", none, 0x1970},  {"l", none, 0x266C}, {"m", shift, 0x324D},
      {"m", caps, 0x324D},
  };
  expect_keys(std::begin(cases), std::end(cases));
}

// A shifted symbol shares the scan code of its key, so "_" equals "-" with Shift. Caps Lock leaves
// digits alone. Alt replaces the scan code too, running from 0x78 for 1 to 0x81 for 0 and 0x82 for
// the minus key.
TEST(KeyWords, DigitsAndMainRowSymbols) {
  const KeyCase cases[] = {
      {"1", none, 0x0231},  {"9", none, 0x0A39},  {"0", none, 0x0B30},       {"1", shift, 0x0221},
      {"!", none, 0x0221},  {"2", shift, 0x0340}, {"0", caps, 0x0B30},       {"1", alt, 0x7800},
      {"0", alt, 0x8100},   {"2", ctrl, 0x0300},  {"1", ctrl, std::nullopt}, {"-", none, 0x0C2D},
      {"-", shift, 0x0C5F}, {"_", none, 0x0C5F},  {"=", none, 0x0D3D},       {"=", shift, 0x0D2B},
      {"+", none, 0x0D2B},  {"[", none, 0x1A5B},  {"{", none, 0x1A7B},       {"]", none, 0x1B5D},
      {";", none, 0x273B},  {":", none, 0x273A},  {"'", none, 0x2827},       {"\"", none, 0x2822},
      {"`", none, 0x2960},  {"~", none, 0x297E},  {"\\", none, 0x2B5C},      {"|", none, 0x2B7C},
      {",", none, 0x332C},  {"<", none, 0x333C},  {".", none, 0x342E},       {">", none, 0x343E},
      {"/", none, 0x352F},  {"?", none, 0x353F},  {"-", alt, 0x8200},
  };
  expect_keys(std::begin(cases), std::end(cases));
}

// Longer names match in any case, unlike single letters, where case picks the character. Cursor
// keys carry a zero character byte, and the keypad signs have scan codes of their own, apart from
// the main row.
TEST(KeyWords, NamedKeysKeypadAndCursorBlock) {
  const KeyCase cases[] = {
      {"Esc", none, 0x011B},      {"Enter", none, 0x1C0D},
      {"Space", none, 0x3920},    {"Backspace", none, 0x0E08},
      {"Tab", none, 0x0F09},      {"Home", none, 0x4700},
      {"Up", none, 0x4800},       {"PgUp", none, 0x4900},
      {"Left", none, 0x4B00},     {"Right", none, 0x4D00},
      {"End", none, 0x4F00},      {"Down", none, 0x5000},
      {"PgDn", none, 0x5100},     {"Ins", none, 0x5200},
      {"Del", none, 0x5300},      {"KP-", none, 0x4A2D},
      {"KP+", none, 0x4E2B},      {"KP*", none, 0x372A},
      {"KP+", shift, 0x4E2B},     {"KP-", shift, 0x4A2D},
      {"esc", none, 0x011B},      {"PGDN", none, 0x5100},
      {"kp+", none, 0x4E2B},      {"Up", shift, 0x4800},
      {"Esc", alt, std::nullopt}, {"Nonsense", none, std::nullopt},
      {"", none, std::nullopt},   {"\x01", none, std::nullopt},
      {"ab", none, std::nullopt},
  };
  expect_keys(std::begin(cases), std::end(cases));
}

// Each state has its own run of ten codes, starting at 0x3B, 0x54, 0x5E and 0x68. F8 with Shift is
// 0x54 + 7 = 0x5B. A number outside 1 to 10, or one with a leading zero, gives no word.
TEST(KeyWords, FunctionKeysInEveryShiftStateAndF11F12NotReported) {
  const KeyCase cases[] = {
      {"F1", none, 0x3B00},         {"F10", none, 0x4400},       {"F1", shift, 0x5400},
      {"F10", shift, 0x5D00},       {"F1", ctrl, 0x5E00},        {"F10", ctrl, 0x6700},
      {"F1", alt, 0x6800},          {"F10", alt, 0x7100},        {"F5", none, 0x3F00},
      {"F8", shift, 0x5B00},        {"f2", none, 0x3C00},        {"F11", none, std::nullopt},
      {"F12", shift, std::nullopt}, {"F12", alt, std::nullopt},  {"F0", none, std::nullopt},
      {"F13", none, std::nullopt},  {"F01", none, std::nullopt},
  };
  expect_keys(std::begin(cases), std::end(cases));
}

// A plus sign can be a separator or the key itself: "+" and "KP+" are whole names, and "Alt++" is
// Alt with the plus key. Likewise "@" alone types a character, while "@5" gives no word. A
// modifier without a valid key after it gives none either.
TEST(KeyScripts, WordsTypeTheirKeys) {
  const struct {
    const char* word;
    std::optional<uint16_t> expected;
  } cases[] = {
      {"Esc", 0x011B},
      {"z", 0x2C7A},
      {"Z", 0x2C5A},
      {"+", 0x0D2B},
      {"-", 0x0C2D},
      {"KP+", 0x4E2B},
      {"KP-", 0x4A2D},
      {"Alt+Z", 0x2C00},
      {"Alt+X", 0x2D00},
      {"Alt+z", 0x2C00},
      {"Ctrl+C", 0x2E03},
      {"Ctrl+c", 0x2E03},
      {"Shift+F1", 0x5400},
      {"Alt+F10", 0x7100},
      {"Ctrl+F5", 0x6200},
      {"Shift+a", 0x1E41},
      {"Alt++", 0x8300},
      {"F12", std::nullopt},
      {"Alt+", std::nullopt},
      {"Alt+Bogus", std::nullopt},
      {"@5", std::nullopt},
      {"shot:a.png", std::nullopt},
      {"Meta+Z", std::nullopt},
      {"@", 0x0340},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(hex(key_word_from_script(c.word)), hex(c.expected));
  }
}

}  // namespace
