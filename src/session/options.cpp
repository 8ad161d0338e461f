/*
 * Turns command-line words and the text of a settings file into one Options value, and writes the
 * help text and a settings template. Both readers look a name up in the same table of options and
 * run that option's apply function, so a value obeys the same limits wherever it is given. Each
 * reader starts from an Options value handed in, so the result of the settings can be the start of
 * the command line, which then wins. Key scripts have a parser of their own, which the --keys
 * option calls. Faults come back as text in the result, and reading stops at the first one.
 */
#include "session/options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <string_view>

#include "machine/keyboard.h"
#include "machine/text.h"
#include "session/option_table.h"
#include "session/report.h"
#include "session/sources.h"

namespace host {

namespace {

// The newline is here so that a key script may run over several lines, and the carriage return so
// that settings lines ending in CR LF are trimmed like others.
constexpr const char* blanks = " \t\n\r\v\f";

// Empty text is not a number. Signs and blanks fail too, so callers need no test of their own for
// them.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal whole number in min..max; nothing for signs, blanks, junk or overflow.
std::optional<uint64_t> whole_number(std::string_view text, uint64_t min, uint64_t max) {
  if (!all_digits(text)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflow shows in ec: 18446744073709551616, one more than 64 bits hold, is refused and does
  // not wrap to 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Reads hex with or without 0x in front, from 0 to max: "220" and "0x220" are the same number.
// Empty text, signs, junk and overflow give nothing.
std::optional<uint64_t> hex_number(std::string_view text, uint64_t max) {
  // The prefix goes only when something follows it. "0x" alone keeps it, the reading then stops at
  // the x, and the end test below refuses it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// Milliseconds with up to three decimals, as microseconds.
std::optional<uint64_t> milliseconds_as_us(std::string_view text) {
  std::string_view whole = text, fraction;
  if (auto dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
    // A dot needs one to three digits after it, so "5." and "0.0001" are refused and no digit is
    // ever rounded away.
    if (fraction.empty() || fraction.size() > 3 || !all_digits(fraction)) return std::nullopt;
  }
  // The whole part must have a digit, so ".5" is refused. The limit also keeps the multiplication
  // by 1000 far from overflow.
  auto ms = whole_number(whole, 0, 1'000'000);
  if (!ms) return std::nullopt;
  uint64_t us = *ms * 1000;
  // The first decimal is worth 100 us, the next 10 and the third 1: "1.25" gives 1000 + 2 * 100 +
  // 5 * 10 = 1250. After a third digit scale is 0, but the length test above lets no fourth digit
  // come.
  uint64_t scale = 100;
  for (char c : fraction) {
    us += uint64_t(c - '0') * scale;
    scale /= 10;
  }
  return us;
}

// Puts text between single quotes for a message. Quotes inside the text are left as they are, so
// the result is for reading, not for parsing back.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Sound card jumpers: hex port (the card's sixteen ports must fit below
// 0x10000), IRQ line 0..15, 8-bit DMA channel 0..3.
constexpr uint64_t highest_card_port = 0xFFF0;

// Reads PORT,IRQ,DMA into card and returns the reason when a part is bad. For "220,5,1" the commas
// are at 3 and 5, which gives port 0x220, IRQ 5 and DMA 1.
std::string parse_card(std::string_view text, machine::SoundCardConfig& card) {
  auto first = text.find(',');
  // Without a first comma there is nothing to search after, so second takes the same npos and one
  // test below covers both cases.
  auto second = first == std::string_view::npos ? first : text.find(',', first + 1);
  // Exactly two commas are wanted: a third is refused here, so it cannot end up inside the DMA
  // part.
  if (second == std::string_view::npos || text.find(',', second + 1) != std::string_view::npos) {
    return "--card: " + quoted(text) + " is not PORT,IRQ,DMA (for example 220,5,1)";
  }
  auto port = hex_number(text.substr(0, first), highest_card_port);
  if (!port) return "--card: port " + quoted(text.substr(0, first)) + " is not hex 0..fff0";
  auto irq = whole_number(text.substr(first + 1, second - first - 1), 0, 15);
  if (!irq) {
    return "--card: IRQ " + quoted(text.substr(first + 1, second - first - 1)) +
           " is not a number from 0 to 15";
  }
  auto dma = whole_number(text.substr(second + 1), 0, 3);
  if (!dma)
    return "--card: DMA " + quoted(text.substr(second + 1)) + " is not a channel from 0 to 3";
  // The card is changed only after the three parts have passed, so a bad value leaves it as it
  // was. The limits above make these casts lossless.
  card.base_port = uint16_t(*port);
  card.irq = int(*irq);
  card.dma_channel = int(*dma);
  return {};
}

// The groups of --help, in its order.
enum class Group { inputs, program, window, other, testing };

using Spec = host::OptionSpec<Options, Group>;

// Words a refused value, such as "--fps: '2000' is not a whole number from 0 to 1000". The range
// text has to read well after "is not".
std::string not_in_range(const char* option, std::string_view value, const char* range) {
  return std::string(option) + ": " + quoted(value) + " is not " + range;
}

// An option whose value is a whole number from min to max, stored in field;
// range words what it must be when it is not.
template <typename Field>
std::function<std::string(Options&, std::string_view)> whole_number_into(Field Options::*field,
                                                                         const char* option,
                                                                         uint64_t min, uint64_t max,
                                                                         const char* range) {
  // The captures are copies because the function outlives this call inside the table. For option
  // and range that copies only the pointers, so they must point to text that lasts, such as string
  // literals.
  return [=](Options& o, std::string_view v) {
    auto n = whole_number(v, min, max);
    if (!n) return not_in_range(option, v, range);
    // The cast is not checked: max must be a value that Field can hold.
    o.*field = Field(*n);
    return std::string();
  };
}

// The colon is part of the test, so "capture:mic" is live but "captured" is not.
bool live_source(const std::string& spec) {
  return spec == "capture" || spec.starts_with("capture:");
}

// The table behind the command line, the settings file and the help. It is built at the first call
// and not changed afterwards, so pointers to its entries stay good for the rest of the run. Within
// a group the help keeps the order of the entries here. An apply function returns an empty string
// when it has stored the value, or the reason when it refuses it.
const std::vector<Spec>& option_specs() {
  static const std::vector<Spec> specs = {
      {Group::inputs, "--line", "SRC", "source of the line input (default capture)",
       [](Options& o, std::string_view v) {
         o.line = v;
         // Being named is kept apart from the value, because the value alone cannot tell a source
         // that was asked for from an equal default. live_input_named depends on this.
         o.line_named = true;
         return std::string();
       }},
      {Group::inputs, "--cd", "SRC", "source of the CD input (default demo)",
       [](Options& o, std::string_view v) {
         o.cd = v;
         o.cd_named = true;
         return std::string();
       }},
      {Group::inputs, "--mic", "SRC", "source of the microphone input (default capture)",
       [](Options& o, std::string_view v) {
         o.mic = v;
         o.mic_named = true;
         return std::string();
       }},
      {Group::inputs, "--record", "FILE.wav",
       "record what the card's converter takes (the selected input, before its volume, at the "
       "card's rate) as one channel of 32-bit floats, with what an exact replay needs: the "
       "machine's clock readings and the keys (default none)",
       [](Options& o, std::string_view v) {
         // An empty value can arrive from "--record=" or from a settings line "record =". The test
         // comes before the store, so the field keeps its former value.
         if (v.empty()) return std::string("--record: the file name is empty");
         o.record = v;
         return std::string();
       }},
      {Group::inputs, "--replay", "FILE.wav",
       "replay a recording: its samples to whichever input is selected, its clock readings and "
       "its keys, so that the frames are the recorded run's; a WAV without the replay's record "
       "plays on every input as file:FILE.wav would (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--replay: the file name is empty");
         o.replay = v;
         return std::string();
       }},
      {Group::program, "--dir", "DIR",
       "the program's folder, with CONFIG.TVK and the help pages (default: the working "
       "folder when it holds CONFIG.TVK, else ~/.config/tarvek)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--dir: the directory name is empty");
         o.directory = v;
         return std::string();
       }},
      {Group::program, "--card", "PORT,IRQ,DMA",
       "the card's hex port, IRQ 0-15, DMA 0-3 (default 220,5,1)",
       [](Options& o, std::string_view v) { return parse_card(v, o.card); }},
      {Group::program, "--config", "FILE",
       "read settings from FILE instead of ~/.config/tarvek/tarvek.conf (/dev/null: none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--config: the file name is empty");
         o.config_file = v;
         return std::string();
       }},
      {Group::window, "--scale", "N",
       "window scale, 1-8, or 0: the largest that fits the desktop (default 0; the window can "
       "be resized)",
       whole_number_into(&Options::scale, "--scale", 0, 8, "a whole number from 0 to 8")},
      {Group::window, "--fps", "N",
       "frames a second in a window, 0-1000; 0 = as fast as it goes (default 60)",
       whole_number_into(&Options::fps, "--fps", 0, 1000, "a whole number from 0 to 1000")},
      {Group::window, "--integer-scale", nullptr,
       "show the picture only at whole multiples of its size in the window and fullscreen",
       [](Options& o, std::string_view) {
         o.integer_scale = true;
         return std::string();
       }},
      {Group::window, "--fullscreen", nullptr, "start fullscreen (Alt+Enter or F11 toggles it)",
       [](Options& o, std::string_view) {
         o.fullscreen = true;
         return std::string();
       }},
      {Group::window, "--exact-keys", nullptr,
       "the main keyboard's + and - (and =) type themselves, which the program ignores; only "
       "the keypad's change the volume",
       [](Options& o, std::string_view) {
         // This switch and --keypad-keys set the same field in opposite ways, so the later of the
         // two wins.
         o.keypad_keys = false;
         return std::string();
       }},
      {Group::window, "--keypad-keys", nullptr,
       "the main keyboard's + and - (and =) type the keypad's + and -, for keyboards without a "
       "keypad (the default)",
       [](Options& o, std::string_view) {
         o.keypad_keys = true;
         return std::string();
       }},
      {Group::window, "--message-box", nullptr,
       "also show in a message box what the host says when the program cannot start "
       "(for a start from a desktop menu)",
       [](Options& o, std::string_view) {
         o.message_box = true;
         return std::string();
       }},
      {Group::testing, "--headless", nullptr,
       "run without a window (virtual time; with a live input named and no --frames: the real "
       "clock, frames at --fps, until a signal ends it)",
       [](Options& o, std::string_view) {
         o.headless = true;
         return std::string();
       }},
      {Group::testing, "--frame-ms", "MS",
       "virtual time per frame in milliseconds, up to three decimals, 0.001-10000 (default 20)",
       [](Options& o, std::string_view v) {
         auto us = milliseconds_as_us(v);
         // Zero passes the reader, as in "0" or "0.000", but would mean a frame that takes no
         // time, so it is refused here. The upper limit is in microseconds: 10000 ms is 10'000'000
         // us.
         if (!us || *us == 0 || *us > 10'000'000) {
           return not_in_range("--frame-ms", v, "a time from 0.001 to 10000 ms");
         }
         o.frame_us = *us;
         return std::string();
       }},
      {Group::testing, "--keys", "SCRIPT",
       "keys to type: words such as Esc F1 Up KP+ Alt+Z z, @N (let N frames pass), "
       "shot:FILE.png, dump:FILE (default none)",
       [](Options& o, std::string_view v) {
         // The script is parsed while the options are read, so a bad word is reported at once. A
         // later --keys replaces the words of an earlier one and does not add to them.
         KeyScript script = parse_key_script(std::string(v));
         if (!script.ok()) return "--keys: " + script.error;
         o.keys = std::move(script.words);
         return std::string();
       }},
      {Group::testing, "--frames", "N",
       "frames to run, and at least until the key script is done, before the screen files are "
       "written and Esc is typed (default 100 with --headless; in a window only when given)",
       [](Options& o, std::string_view v) {
         // Zero frames is accepted. The upper limit is a million million.
         auto n = whole_number(v, 0, 1'000'000'000'000);
         if (!n) return not_in_range("--frames", v, "a whole number of frames");
         o.frames = *n;
         return std::string();
       }},
      {Group::testing, "--screenshot", "FILE.png",
       "write a PNG of the screen at the end of the frames (or of the run) (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--screenshot: the file name is empty");
         o.screenshot = v;
         return std::string();
       }},
      {Group::testing, "--dump-screen", "FILE",
       "write the raw screen (planes, palette, overscan, DAC: 154385 bytes) at the same point "
       "(default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--dump-screen: the file name is empty");
         o.dump_screen = v;
         return std::string();
       }},
      {Group::testing, "--trace-ports", "FILE",
       "write a line per port access: FRAME in|out PORT VALUE (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--trace-ports: the file name is empty");
         o.trace_ports = v;
         return std::string();
       }},
      {Group::testing, "--trace-text", "FILE",
       "write a line per character the video BIOS draws: FRAME COL ROW ATTR CHAR (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--trace-text: the file name is empty");
         o.trace_text = v;
         return std::string();
       }},
      {Group::testing, "--trace-spectrum", "FILE",
       "write a line per frame of the spectrum as the screen shows it: the frame, the clock, the "
       "rate, the bar mode, the pan, each bar's bin, Hz and height, the cursor, the peak, the "
       "input; - for standard output (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--trace-spectrum: the file name is empty");
         o.trace_spectrum = v;
         return std::string();
       }},
      {Group::testing, "--trace-spectrum-format", "json|csv",
       "the spectrum trace as a JSON object a line, or as CSV with a header and a row per frame "
       "and bar (default json)",
       [](Options& o, std::string_view v) {
         if (v == "json") {
           o.trace_spectrum_csv = false;
         } else if (v == "csv") {
           o.trace_spectrum_csv = true;
         } else {
           return not_in_range("--trace-spectrum-format", v, "json or csv");
         }
         return std::string();
       }},
      {Group::testing, "--verbose", nullptr,
       "in a headless run, also report a missing capture device that only inputs not named "
       "here or in the settings file use; in any run, name once each what the machine meets "
       "and does not model (a DSP command, a mixer register, an interrupt controller mode)",
       [](Options& o, std::string_view) {
         o.verbose = true;
         return std::string();
       }},
      {Group::testing, "--dsp-ready", "N",
       "the Nth read of the DSP's read status after a reset shows its answer; 1 = at once, "
       "-1 = never (default 3)",
       [](Options& o, std::string_view v) {
         // The one negative value is tested on its own, because whole_number refuses a sign.
         if (v == "-1") {
           o.card.dsp_ready_reads = -1;
           return std::string();
         }
         // The largest value is the highest a 32-bit int holds, so the cast below loses nothing.
         // This field shares o.card with --card, but parse_card writes only port, IRQ and DMA, so
         // the two options work in either order.
         auto n = whole_number(v, 1, 0x7FFFFFFF);
         if (!n) return not_in_range("--dsp-ready", v, "-1 or a whole number >= 1");
         o.card.dsp_ready_reads = int(*n);
         return std::string();
       }},
      {Group::testing, "--memory", "KB", "conventional memory in KiB, 1-640 (default 640)",
       whole_number_into(&Options::memory_kb, "--memory", 1, 640, "a number of KiB from 1 to 640")},
      {Group::testing, "--capture-stall", "SECONDS",
       "a capture device that delivers nothing for SECONDS, 1-60, is reported as silent "
       "(default 5)",
       whole_number_into(&Options::capture_stall_seconds, "--capture-stall", 1, 60,
                         "a number of seconds from 1 to 60")},
      {Group::testing, "--capture-wait", "MS",
       "how long the run waits for the sound server to open or let go of a capture device, "
       "1-10000 ms (default 1000)",
       whole_number_into(&Options::capture_wait_ms, "--capture-wait", 1, 10000,
                         "a time from 1 to 10000 ms")},
      {Group::testing, "--list-wait", "MS",
       "how long --list-devices waits for the sound server to answer, 1-10000 ms "
       "(default 2000)",
       whole_number_into(&Options::list_wait_ms, "--list-wait", 1, 10000,
                         "a time from 1 to 10000 ms")},
      {Group::testing, "--clock", "real|virtual",
       "the machine's time: the host's clock or virtual time that moves --frame-ms per frame "
       "(default virtual with --headless, real in a window)",
       [](Options& o, std::string_view v) {
         if (v == "real") {
           o.clock = machine::Clock::Mode::real;
         } else if (v == "virtual") {
           o.clock = machine::Clock::Mode::virtual_time;
         } else {
           return not_in_range("--clock", v, "real or virtual");
         }
         return std::string();
       }},
      {Group::other, "--list-devices", nullptr, "list the audio capture devices and exit",
       [](Options& o, std::string_view) {
         // This only sets a flag, as --help and --version do: the words after it are still read
         // and can still be at fault.
         o.list_devices = true;
         return std::string();
       }},
      {Group::other, "--help", nullptr, "show this help and exit",
       [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
       }},
      {Group::other, "--version", nullptr, "show the version and exit",
       [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
       }},
  };
  return specs;
}

// A count of zero is refused, and the only upper limit is what 64 bits hold.
std::optional<uint64_t> wait_count(std::string_view digits) {
  return whole_number(digits, 1, UINT64_MAX);
}

// F11 and F12 (with or without modifiers) are keys of the keyboard that
// INT 16h function 0 does not report: typing one lets the boundary pass.
bool unreported_key(std::string_view word) {
  // The modifiers are split off first, so "Alt+F11" is judged by "F11". Case does not matter.
  const std::string_view name = machine::split_modifiers(word).name;
  return machine::same_ignoring_case(name, "F11") || machine::same_ignoring_case(name, "F12");
}

}  // namespace

// Splits text at blanks and turns each word into a wait, a file to write or a key. "Esc @3
// shot:a.png" gives a key, a wait of 3 boundaries and a shot into a.png. The first bad word clears
// what was read and sets the error, so a half-read script is never handed on. Empty or blank text
// gives no words and no error.
KeyScript parse_key_script(const std::string& text) {
  KeyScript script;
  std::string_view rest = text;
  while (true) {
    auto start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last word has no blank after it and the search gives npos, so the smaller value, the
    // size of the rest, ends the word.
    auto length = std::min(rest.find_first_of(blanks), rest.size());
    std::string_view word = rest.substr(0, length);
    rest.remove_prefix(length);

    ScriptWord w;
    // A lone @ is not taken as a wait: it goes on to the key names below.
    if (word.size() > 1 && word[0] == '@') {
      auto n = wait_count(word.substr(1));
      if (!n) {
        script.error = quoted(word) + " is not @N with N a whole number >= 1";
        script.words.clear();
        return script;
      }
      w.kind = ScriptWord::Kind::wait;
      w.boundaries = *n;
    } else if (word.starts_with("shot:") || word.starts_with("dump:")) {
      // Both prefixes are five characters long, so the first letter tells them apart and the name
      // starts at 5. As words end at blanks, a file name here cannot hold one.
      w.kind = word[0] == 's' ? ScriptWord::Kind::shot : ScriptWord::Kind::dump;
      w.file = word.substr(5);
      if (w.file.empty()) {
        script.error = quoted(word) + " names no file";
        script.words.clear();
        return script;
      }
    } else {
      auto key = machine::key_word_from_script(std::string(word));
      // This is asked only after the ordinary key names have failed. no_key keeps the word's place
      // in the script, so F11 is not taken for a spelling mistake.
      if (!key && unreported_key(word)) key = ScriptWord::no_key;
      if (!key) {
        script.error = quoted(word) + " is not a key name, @N, shot:FILE or dump:FILE";
        script.words.clear();
        return script;
      }
      w.key_word = *key;
    }
    script.words.push_back(std::move(w));
  }
  return script;
}

namespace {

// Finds an option by its full name, dashes included. The result points into the static table, or
// is null for an unknown name.
const Spec* find_option(std::string_view name) { return host::find_option(option_specs(), name); }

// tarvek's words for the faults of its command line.
const CommandLineWords& command_line_words() {
  // equals_values keeps its default of true, so --fps=30 and --fps 30 both work. As after_dashes
  // is set, a "--" with no word after it simply ends the options.
  static const CommandLineWords words = {
      .unknown = [](std::string_view name) { return "unknown option " + quoted(name); },
      .needs_value =
          [](std::string_view name, const char* value) {
            return std::string(name) + " needs a value (" + value + ")";
          },
      .takes_no_value = [](std::string_view name) { return std::string(name) + " takes no value"; },
      .not_an_option =
          [](std::string_view word) {
            // The parser calls this before it splits off a value, so the word may still hold
            // "=VALUE". A lone "-" counts as an argument, not as an option.
            if (!word.starts_with("-") || word == "-")
              return "unexpected argument " + quoted(word) + " (options start with --)";
            // A one-letter option other than -h and -V, or a long one with one dash.
            const std::string name(word.substr(0, word.find('=')));
            std::string reason = "unknown option " + quoted(name);
            // One more dash is put in front to look for a long option: "-scale=3" is cut to
            // "-scale", "--scale" is in the table, and the message suggests it.
            if (find_option("-" + name)) reason += " (did you mean -" + name + "?)";
            return reason;
          },
      .after_dashes =
          [](std::string_view word) {
            return "unexpected argument " + quoted(word) + " (tarvek takes only options)";
          },
  };
  return words;
}

}  // namespace

// Tells whether a live source was asked for by name. An input that is live only by default does
// not count, so with no source options at all this is false, while "--mic capture" makes it true.
bool Options::live_input_named() const {
  return (line_named && live_source(line)) || (cd_named && live_source(cd)) ||
         (mic_named && live_source(mic));
}

// Lays args over a copy of start, so options that args does not name keep their values from there.
// When error is set, options still holds what the words before the fault stored, so error has to
// be looked at first.
ParsedOptions parse_options(const std::vector<std::string>& args, const Options& start) {
  ParsedOptions parsed;
  parsed.options = start;
  // No done test is passed, so reading does not stop at --help: a fault in a later word is still
  // reported.
  parsed.error = parse_command_line(args, option_specs(), command_line_words(), parsed.options);
  return parsed;
}

ParsedOptions parse_options(int argc, const char* const* argv, const Options& start) {
  std::vector<std::string> args;
  // Index 0 is the program's own name. A null entry becomes an empty word, since a std::string
  // cannot be made from a null pointer; the parser then refuses it as an unexpected argument.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return parse_options(args, start);
}

namespace {

// Why an input's source form would be refused, without the program's name;
// empty for a form that may be made (whether its file or device is there is
// the run's to find).
std::string source_problem(const std::string& spec) {
  // These forms pass on their spelling alone. Nothing is opened for them here.
  if (spec == "capture" || spec.starts_with("capture:") || spec.starts_with("file:")) return {};
  std::string message;
  int status = 0;
  // The other forms are tested by making the source and dropping it again, so the rules for tone,
  // sweep and the like need no second copy here.
  if (make_generator_source(spec, message, status)) return {};
  if (message.empty()) message = unknown_source_message(spec);
  // The caller puts the settings file's name and line in front, so the program's name is taken off
  // where the message already starts with it.
  const std::string prefix = std::string(tarvek_name) + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

// Reads a settings file's text line by line over a copy of start. Each line is an option's long
// name without dashes, with " = VALUE" where it takes one, and a later line wins over an earlier
// one. file_name is used only to word the faults, as in "tarvek.conf:3: ...". On a fault options
// keeps what was stored so far, so error has to be looked at first.
ParsedOptions parse_settings(const std::string& text, const std::string& file_name,
                             const Options& start) {
  ParsedOptions parsed;
  parsed.options = start;
  std::string_view rest = text;
  // A byte-order mark, as some editors write, is no part of the first line.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // The count goes up for blank and comment lines too, because continue still runs ++number, so a
  // message gives the line an editor shows. A newline at the very end starts no further line.
  for (unsigned number = 1; !rest.empty(); ++number) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // One more than the line is taken off, to skip its newline. The last line may have none, and
    // the smaller value then keeps the removal inside the text.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Builds the fault with the current line number and returns a copy of parsed, so each check
    // below can end the function with "return fail(...)".
    auto fail = [&](const std::string& reason) {
      parsed.error = file_name + ":" + std::to_string(number) + ": " + reason;
      return parsed;
    };
    // A NUL would cut a value short where the name is handed on.
    if (line.find('\0') != std::string_view::npos) return fail("a NUL byte in the line");
    const size_t first = line.find_first_not_of(blanks);
    // A line with only a carriage return is blank as well, since blanks holds it.
    if (first == std::string_view::npos || line[first] == '#') continue;
    // A comment may follow after a blank: "scale = 3  # a big window".
    for (size_t hash = line.find('#'); hash != std::string_view::npos;
         hash = line.find('#', hash + 1)) {
      // Without a space or tab before it, a # belongs to the value: "file:/a#1.wav # take" is cut
      // to "file:/a#1.wav " and trimmed below. There is no way to quote a blank followed by #, so
      // a value cannot hold that pair.
      if (hash > 0 && (line[hash - 1] == ' ' || line[hash - 1] == '\t')) {
        line = line.substr(0, hash);
        break;
      }
    }
    // The cut above cannot touch first: line[first] is not a #, and what stands before it is
    // blank. At least one character is therefore left, and the search for the last one always
    // finds it.
    line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
    std::string_view name = line, value;
    bool has_value = false;
    // The first = splits the line, and later ones stay in the value. has_value keeps "record ="
    // (an empty value, for apply to judge) apart from "record" (no value at all).
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      name = line.substr(0, eq);
      value = line.substr(eq + 1);
      has_value = true;
      // For a line such as "= 3" the search gives npos, and npos + 1 is 0. The name is then empty
      // and is refused below as unknown.
      name = name.substr(0, name.find_last_not_of(blanks) + 1);
      const size_t v = value.find_first_not_of(blanks);
      // Only the front needs trimming, because the end went with the line's own blanks.
      value = v == std::string_view::npos ? std::string_view() : value.substr(v);
    }
    if (name.starts_with("-")) {
      return fail("write the option without its dashes (" + quoted(name) + ")");
    }
    // The table's names carry their dashes, so they are put back for the lookup and the
    // comparisons below.
    const std::string long_name = "--" + std::string(name);
    const Spec* spec = find_option(long_name);
    if (!spec) return fail("unknown option " + quoted(name));
    // These are known options, so they get a message of their own. The test comes before the value
    // checks, so "config" is refused in this way with or without a value.
    if (long_name == "--help" || long_name == "--version" || long_name == "--list-devices" ||
        long_name == "--config") {
      return fail(quoted(name) + " belongs on the command line, not in a settings file");
    }
    // A switch is turned on by its bare name. "fullscreen = false" is therefore a fault and does
    // not turn it off.
    if (!spec->value && has_value) return fail(quoted(name) + " takes no value");
    if (spec->value && !has_value)
      return fail(quoted(name) + " needs a value (" + quoted(name) + " = " + spec->value + ")");
    std::string reason = spec->apply(parsed.options, value);
    if (!reason.empty()) return fail(reason);
    // A source's form is checked here, while the file and line are still at hand for the message.
    // parse_options makes no such check.
    if (long_name == "--line" || long_name == "--cd" || long_name == "--mic")
      if (const std::string problem = source_problem(std::string(value)); !problem.empty())
        return fail(problem);
  }
  return parsed;
}

// Makes the text of a first settings file. Each of its lines starts with #, so parse_settings
// reads it without changing a setting until someone removes a #.
std::string settings_template() {
  std::string text =
      "# Tarvek's settings, read before the command line (which wins): one long\n"
      "# option a line, without its \"--\", as in \"tarvek --help\". Remove a \"#\"\n"
      "# to use a line; a \" #\" after a value starts a comment. tarvek --config\n"
      "# FILE reads another file instead.\n"
      "#\n";
  // A fresh Options supplies the sources, scale and fps, so these lines follow its defaults. The
  // card's line is written out by hand and has to be kept in step.
  const Options defaults;
  const std::pair<const char*, std::string> lines[] = {
      {"line", defaults.line},
      {"cd", defaults.cd},
      {"mic", defaults.mic},
      {"card", "220,5,1"},
      {"scale", std::to_string(defaults.scale)},
      {"fps", std::to_string(defaults.fps)},
  };
  for (const auto& [name, value] : lines) text += std::string("# ") + name + " = " + value + "\n";
  text += "# dir = /a/folder/with/CONFIG.TVK\n";
  text +=
      "#\n"
      "# Sources for line, cd and mic: capture[:DEVICE] (tarvek --list-devices),\n"
      "# file:PATH, tone:HZ[,AMP], sweep:F1-F2[,SECONDS], noise[,AMP], silence, demo.\n";
  return text;
}

namespace {

// A new group needs a title here and a place in usage_text's list. The switch has no default, so a
// compiler can warn when a group is left out.
const char* group_title(Group group) {
  switch (group) {
    case Group::inputs:
      return "Inputs (each of the card's three inputs hears one source):";
    case Group::program:
      return "The program's folder and the card:";
    case Group::window:
      return "The window:";
    case Group::other:
      return "Other:";
    case Group::testing:
      return "Headless runs, testing and tracing:";
  }
  return "";
}

// One option's lines: its name and value, then its help wrapped at word
// ends to stay inside 80 columns.
void add_option_help(std::string& text, const Spec& s) {
  // The help starts after 24 characters, and a line holds at most 79.
  constexpr size_t column = 24, width = 79;
  std::string left = "  ";
  if (const char* short_name = short_form(s.name)) left += std::string(short_name) + ", ";
  left += s.name;
  if (s.value) left += std::string(" ") + s.value;
  // At least one blank must stand between name and help, so a left part of 23 characters or more
  // gets a line of its own. "  --screenshot FILE.png" is just 23 and does; "  --integer-scale" is
  // 17 and is padded with 7 blanks.
  if (left.size() + 1 >= column) {
    text += left + "\n" + std::string(column, ' ');
  } else {
    text += left + std::string(column - left.size(), ' ');
  }
  // used is the length of the current line. When it equals column, no help word stands on the line
  // yet and none needs a blank before it.
  size_t used = column;
  std::string_view help = s.help;
  while (!help.empty()) {
    auto space = help.find(' ');
    std::string_view word = help.substr(0, space);
    // The 1 is the blank before the word: at 70, a word of 8 fits exactly (79) and one of 9 wraps.
    // A word too long for any line is still written, because an empty line does not wrap again.
    if (used > column && used + 1 + word.size() > width) {
      text += "\n" + std::string(column, ' ');
      used = column;
    } else if (used > column) {
      text += ' ';
      ++used;
    }
    text += word;
    used += word.size();
    // Takes off the word and the blank after it. The last word has none, so the rest is emptied
    // and the loop ends.
    help.remove_prefix(space == std::string_view::npos ? help.size() : space + 1);
  }
  text += "\n";
}

}  // namespace

// Builds the whole --help text: the introduction, the options by group from the table, then notes
// written by hand. The keys, files and exit statuses in those notes do not come from the table, so
// they must be changed here when the program changes.
std::string usage_text() {
  std::string text =
      "Usage: tarvek [OPTION]...\n"
      "Tarvek, a live audio spectrum analyser, on an emulated PC with a sound card\n"
      "and VGA. Settings come from ~/.config/tarvek/tarvek.conf first (one option\n"
      "a line, without its \"--\"), then from the command line.\n";
  // Only groups in this list are shown. An option in a group left out here would still work but be
  // absent from the help.
  for (Group group : {Group::inputs, Group::program, Group::window, Group::other, Group::testing}) {
    text += std::string("\n") + group_title(group) + "\n";
    // The table is gone through once per group, so its entries may stand in any order and those of
    // one group still come together.
    for (const Spec& s : option_specs()) {
      if (s.group == group) add_option_help(text, s);
    }
    // The forms of SRC follow the input options, whose value name they explain. settings_template
    // lists the same forms in its own words, so a new form belongs in both.
    if (group == Group::inputs) {
      text +=
          "  SRC: capture[:DEVICE] (live input; DEVICE as --list-devices shows it),\n"
          "  file:PATH, tone:HZ[,AMP], sweep:F1-F2[,SECONDS], noise[,AMP], silence, demo\n";
    }
    if (group == Group::testing) {
      text +=
          "  A frame is every key-available test and every wait for a key of the program.\n"
          "  FILE may be a pipe or /dev/stdout; while a file goes to standard output, the\n"
          "  run's own output (the exit banner) goes to standard error.\n";
    }
  }
  text +=
      "\n"
      "Keys: Esc quits. F1-F4 bar width; Left, Right pan, R back to 0 Hz; Z, X (Alt:\n"
      "eight bins) move the cursor; E amplitude mode; Up, Down scale; PgUp, PgDn\n"
      "decay; P peak readout; T trace; F freeze; L, C, M line, CD, microphone; keypad\n"
      "+ and - volume (the main + and - too, unless --exact-keys); F5, F6 background;\n"
      "F7, F8 grid; H help page.\n"
      "\n"
      "The program's folder (CONFIG.TVK, hlp_eng.dat, hlp_ita.dat): --dir DIR; else\n"
      "the working folder when it holds CONFIG.TVK; else ~/.config/tarvek\n"
      "($XDG_CONFIG_HOME/tarvek), made on first run for the emulated card.\n"
      "tvk-setup writes CONFIG.TVK there.\n"
      "\n"
      "Exit status: the program's own (0; 1 card, 2 no CONFIG.TVK, 4 a damaged one);\n"
      "64 usage, 66 an input file that cannot be read, 69 no display (or it was lost;\n"
      "no audio driver for --list-devices), 70 internal error, 73 an output file that\n"
      "cannot be created, 74 a write that failed, 128 + N ended by signal N (SIGINT,\n"
      "SIGTERM, SIGHUP).\n";
  return text;
}

}  // namespace host
