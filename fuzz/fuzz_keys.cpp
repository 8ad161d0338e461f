// Keys typed into the running analyser, from a byte-coded list: every key
// command, the help page and its way back, a key that does nothing, and
// pauses of a few frames. Each byte is one word of the run; the program
// stays in its frame loop (or ends by Esc) and writes no error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "machine/keyboard.h"

namespace {

// Every key the analyser answers, and one it ignores.
constexpr const char* key_names[] = {
    "E",    "e",    "R",    "T",     "P",   "F",   "H",     "L",     "C",   "M",  "Z",  "z",
    "X",    "x",    "F1",   "F2",    "F3",  "F4",  "F5",    "F6",    "F7",  "F8", "Up", "Down",
    "PgUp", "PgDn", "Left", "Right", "KP-", "KP+", "Alt+Z", "Alt+X", "Esc", "q"};
constexpr size_t key_count = sizeof key_names / sizeof key_names[0];
// A byte from this one up lets (byte - first_wait + 1) frames pass instead.
constexpr uint8_t first_wait = 0xFC;
// Words taken from an input, and frames run after the last. Every input
// starts the program again on a reset machine (about 3 ms under the
// sanitizers), and each key costs a frame that draws the whole spectrum
// (about 0.2 ms): short runs let the fuzzer try many more orders of keys in
// the same time, and 16 keys still reach every bar mode, readout and the
// help page in any order.
constexpr size_t max_words = 16;
constexpr uint64_t tail_frames = 1;

uint16_t key_word(size_t index) {
  static uint16_t words[key_count] = {};
  static bool made = false;
  if (!made) {
    for (size_t i = 0; i < key_count; ++i) {
      auto word = machine::key_word_from_script(key_names[i]);
      if (!word) std::abort();
      words[i] = *word;
    }
    made = true;
  }
  return words[index];
}

// An 80 x 50 help page of its own: every cell a visible character.
void write_help_page() {
  std::string page;
  for (int cell = 0; cell < 4000; ++cell) {
    page += char('A' + cell % 26);
    page += char(0x1F);
  }
  fuzz::write_file("hlp_eng.dat", reinterpret_cast<const uint8_t*>(page.data()), page.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool prepared = (fuzz::write_good_config(), write_help_page(), true);
  (void)prepared;
  const size_t words = size < max_words ? size : max_words;
  size_t next = 0;
  uint64_t waiting = 0, ended_at = 0;
  std::string err;
  int status = fuzz::run_program_on_reset_machine(
      words * 5 + 8,
      [&](machine::Machine& m, uint64_t boundary) {
        if (waiting > 0) {
          --waiting;
          return;
        }
        if (next == words) {
          if (ended_at == 0) ended_at = boundary;
          if (boundary - ended_at >= tail_frames)
            throw machine::ProgramExit{fuzz::reached_frame_loop};
          return;
        }
        const uint8_t byte = data[next++];
        if (byte >= first_wait) {
          waiting = uint64_t(byte - first_wait);
        } else {
          m.keyboard().push(key_word(byte % key_count));
        }
      },
      &err);
  if (status != 0 && status != fuzz::reached_frame_loop) std::abort();
  if (!err.empty()) std::abort();
  return 0;
}
