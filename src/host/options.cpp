/*
 * Turns command-line arguments into an Options value, a key script into a list of words, and the
 * option table into the help text. One table drives both directions: parse_options looks each
 * argument up in it and hands the value to the entry's apply function, and usage_text prints the
 * same entries in table order. The apply functions lean on the small number parsers at the top,
 * which answer nothing for bad text, and turn that into a reason; an empty reason means the value
 * was stored. Parsing ends at the first bad argument or script word, with the reason in the
 * result's error.
 */
#include "host/options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <string_view>

#include "machine/keyboard.h"

namespace host {

namespace {

// The characters that separate words of a key script, so a file name in shot: or dump: cannot
// contain one.
constexpr const char* blanks = " \t\n\r\v\f";

// Plain ASCII digits only, whatever the locale; empty text is refused, so callers need no test of
// their own for a missing number.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal whole number in min..max; nothing for signs, blanks, junk or overflow.
std::optional<uint64_t> whole_number(std::string_view text, uint64_t min, uint64_t max) {
  // Leading zeros pass: 007 is 7.
  if (!all_digits(text)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits shows up only in ec; value then still holds 0, which would pass
  // a range that begins at 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Hex digits of either case, with or without 0x in front: 220 and 0x220 both give 0x220. A max
// below the 64-bit limit lets the caller narrow the result without losing bits.
std::optional<uint64_t> hex_number(std::string_view text, uint64_t max) {
  // from_chars does not take a 0x prefix itself, so it is cut off first. A bare 0x is too short
  // for that and fails below, where parsing stops at the x.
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
    // Both 5. and 1.2345 are refused; digits beyond a microsecond are not rounded away.
    if (fraction.empty() || fraction.size() > 3 || !all_digits(fraction)) return std::nullopt;
  }
  // The whole part must be there too, so .5 is refused and 0.5 is not. The limit keeps the
  // multiplication far from overflow; the narrower range of --frame-ms is checked by its own
  // entry, in microseconds.
  auto ms = whole_number(whole, 0, 1'000'000);
  if (!ms) return std::nullopt;
  uint64_t us = *ms * 1000;
  uint64_t scale = 100;
  // The first decimal counts 100 us, the second 10, the third 1: 1.25 gives 1000 + 200 + 50 =
  // 1250. Text without a point leaves fraction empty and skips the loop.
  for (char c : fraction) {
    us += uint64_t(c - '0') * scale;
    scale /= 10;
  }
  return us;
}

// Puts the user's text between single quotes for an error message; quotes inside it are not
// escaped.
std::string quoted(std::string_view text) {
  std::string out = "'";
  out += text;
  out += '\'';
  return out;
}

// Sound card jumpers: hex port (the card's sixteen ports must fit below
// 0x10000), IRQ line 0..15, 8-bit DMA channel 0..3.
constexpr uint64_t highest_card_port = 0xFFF0;

// Reads PORT,IRQ,DMA and returns the reason when it is bad, or an empty string. 220,5,1 gives port
// 0x220, IRQ 5 and DMA channel 1.
std::string parse_card(std::string_view text, machine::SoundCardConfig& card) {
  auto first = text.find(',');
  auto second = first == std::string_view::npos ? first : text.find(',', first + 1);
  // Exactly two commas: 220,5 and 220,5,1,0 both stop here, so the three substr calls below can
  // rely on first and second being real positions.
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
  // Stored only once all three parts have passed, so a bad value leaves the card as it was.
  card.base_port = uint16_t(*port);
  card.irq = int(*irq);
  card.dma_channel = int(*dma);
  return {};
}

// One option: how it is spelled, what the help says of it and how it is stored. value is the
// placeholder in the help and also decides whether the parser demands a value or refuses one. Each
// apply in the table checks before it stores, so a refused value changes nothing in the Options.
struct OptionSpec {
  const char* name;
  const char* value;  // nullptr: a switch
  const char* help;
  // Stores the value; returns the reason when it is bad.
  std::function<std::string(Options&, std::string_view)> apply;
};

// range completes the sentence "is not ...", so it has to be a noun phrase such as "a whole number
// from 1 to 8".
std::string not_in_range(const char* option, std::string_view value, const char* range) {
  return std::string(option) + ": " + quoted(value) + " is not " + range;
}

// Built at the first call and kept to the end of the process, so the pointer parse_options takes
// into it stays valid. The order here is the order of the help.
const std::vector<OptionSpec>& option_specs() {
  static const std::vector<OptionSpec> specs = {
      {"--line", "SRC", "source of the line input (default capture)",
       [](Options& o, std::string_view v) {
         // Any text is accepted here, even an empty one; the form of a source is not checked while
         // the options are parsed. The same goes for --cd and --mic.
         o.line = v;
         return std::string();
       }},
      {"--cd", "SRC", "source of the CD input (default demo)",
       [](Options& o, std::string_view v) {
         o.cd = v;
         return std::string();
       }},
      {"--mic", "SRC", "source of the microphone input (default capture)",
       [](Options& o, std::string_view v) {
         o.mic = v;
         return std::string();
       }},
      {"--card", "PORT,IRQ,DMA", "the card's hex port, IRQ 0-15, DMA 0-3 (default 220,5,1)",
       [](Options& o, std::string_view v) { return parse_card(v, o.card); }},
      {"--dsp-ready", "N",
       "the Nth read of the DSP's read status after a reset shows its answer; 1 = at once, "
       "-1 = never (default 3)",
       [](Options& o, std::string_view v) {
         // Tested before whole_number, which refuses every sign. The upper limit below is the
         // largest 32-bit int, so the cast keeps the number.
         if (v == "-1") {
           o.card.dsp_ready_reads = -1;
           return std::string();
         }
         auto n = whole_number(v, 1, 0x7FFFFFFF);
         if (!n) return not_in_range("--dsp-ready", v, "-1 or a whole number >= 1");
         o.card.dsp_ready_reads = int(*n);
         return std::string();
       }},
      {"--memory", "KB", "conventional memory in KiB, 1-640 (default 640)",
       [](Options& o, std::string_view v) {
         auto n = whole_number(v, 1, 640);
         // The limits stand in three places, the check, this message and the help text, and have
         // to be changed together. The other numeric options are built the same way.
         if (!n) return not_in_range("--memory", v, "a number of KiB from 1 to 640");
         o.memory_kb = unsigned(*n);
         return std::string();
       }},
      {"--clock", "real|virtual",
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
      {"--dir", "DIR",
       "the program's current directory, with CONFIG.TVK and the help pages (default the "
       "working directory)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--dir: the directory name is empty");
         o.directory = v;
         return std::string();
       }},
      {"--scale", "N", "window scale, 1-8 (default 2)",
       [](Options& o, std::string_view v) {
         auto n = whole_number(v, 1, 8);
         if (!n) return not_in_range("--scale", v, "a whole number from 1 to 8");
         o.scale = int(*n);
         return std::string();
       }},
      {"--fps", "N", "frames a second in a window, 0-1000; 0 = as fast as it goes (default 60)",
       [](Options& o, std::string_view v) {
         auto n = whole_number(v, 0, 1000);
         if (!n) return not_in_range("--fps", v, "a whole number from 0 to 1000");
         o.fps = int(*n);
         return std::string();
       }},
      {"--headless", nullptr, "run without a window",
       [](Options& o, std::string_view) {
         o.headless = true;
         return std::string();
       }},
      {"--frame-ms", "MS",
       "virtual time per frame in milliseconds, up to three decimals, 0.001-10000 (default 20)",
       [](Options& o, std::string_view v) {
         auto us = milliseconds_as_us(v);
         // Zero is refused here because the parser accepts it. The comparison is in microseconds,
         // so 10000 passes and 10000.001, which is 10000001 us, does not.
         if (!us || *us == 0 || *us > 10'000'000) {
           return not_in_range("--frame-ms", v, "a time from 0.001 to 10000 ms");
         }
         o.frame_us = *us;
         return std::string();
       }},
      {"--keys", "SCRIPT",
       "keys to type: words such as Esc F1 Up KP+ Alt+Z z, @N (let N frames pass), "
       "shot:FILE.png, dump:FILE (default none)",
       [](Options& o, std::string_view v) {
         // The whole script is checked while the options are parsed, so a misspelled key is
         // reported then. A second --keys replaces the first script and does not add to it.
         KeyScript script = parse_key_script(std::string(v));
         if (!script.ok()) return "--keys: " + script.error;
         o.keys = std::move(script.words);
         return std::string();
       }},
      {"--frames", "N",
       "frames to run, and at least until the key script is done, before the screen files are "
       "written and Esc is typed (default 100 with --headless; in a window only when given)",
       [](Options& o, std::string_view v) {
         auto n = whole_number(v, 0, 1'000'000'000'000);
         if (!n) return not_in_range("--frames", v, "a whole number of frames");
         o.frames = *n;
         return std::string();
       }},
      {"--screenshot", "FILE.png",
       "write a PNG of the screen at the end of the frames (or of the run) (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--screenshot: the file name is empty");
         o.screenshot = v;
         return std::string();
       }},
      {"--dump-screen", "FILE",
       "write the raw screen (planes, palette, overscan, DAC: 154385 bytes) at the same point "
       "(default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--dump-screen: the file name is empty");
         o.dump_screen = v;
         return std::string();
       }},
      {"--trace-ports", "FILE",
       "write a line per port access: FRAME in|out PORT VALUE (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--trace-ports: the file name is empty");
         o.trace_ports = v;
         return std::string();
       }},
      {"--trace-text", "FILE",
       "write a line per character the video BIOS draws: FRAME COL ROW ATTR CHAR (default none)",
       [](Options& o, std::string_view v) {
         if (v.empty()) return std::string("--trace-text: the file name is empty");
         o.trace_text = v;
         return std::string();
       }},
      {"--list-devices", nullptr, "list the audio capture devices and exit",
       [](Options& o, std::string_view) {
         o.list_devices = true;
         return std::string();
       }},
      {"--help", nullptr, "show this help and exit",
       [](Options& o, std::string_view) {
         o.help = true;
         return std::string();
       }},
      {"--version", nullptr, "show the version and exit",
       [](Options& o, std::string_view) {
         o.version = true;
         return std::string();
       }},
  };
  return specs;
}

// The N of @N: zero is refused, and so is a number beyond 64 bits.
std::optional<uint64_t> wait_count(std::string_view digits) {
  return whole_number(digits, 1, UINT64_MAX);
}

// Compares without regard to case. The casts matter: tolower is undefined for a negative char,
// which a byte above 127 can be.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// F11 and F12 (with or without modifiers) are keys of the keyboard that
// INT 16h function 0 does not report: typing one lets the boundary pass.
bool unreported_key(std::string_view word) {
  // Strips modifiers in any order. One pass tries Alt, Ctrl, Shift in turn, so Ctrl+Alt+F11 loses
  // Ctrl+ in the first pass and Alt+ in the second; the loop ends with a pass that strips nothing.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (std::string_view prefix : {"Alt+", "Ctrl+", "Shift+"}) {
      // The word must be longer than the prefix, so Alt+ alone stays as it is and is not taken for
      // F11 or F12.
      if (word.size() > prefix.size() && same_letters(word.substr(0, prefix.size()), prefix)) {
        word.remove_prefix(prefix.size());
        stripped = true;
      }
    }
  }
  return same_letters(word, "F11") || same_letters(word, "F12");
}

}  // namespace

// Splits the text at blanks and turns each word into a wait, a screen file or a key, in the order
// given. Text that is empty or all blanks gives no words and no error. On a bad word the words
// read so far are cleared, so a caller never gets half a script.
KeyScript parse_key_script(const std::string& text) {
  KeyScript script;
  std::string_view rest = text;
  while (true) {
    auto start = rest.find_first_not_of(blanks);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of returns npos, the largest size_t, and min turns it into the
    // length of what is left.
    auto length = std::min(rest.find_first_of(blanks), rest.size());
    std::string_view word = rest.substr(0, length);
    rest.remove_prefix(length);

    ScriptWord w;
    // A lone @ is not a wait; it goes on to the key names below.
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
      // Both prefixes are five characters long, so their first letter tells them apart and
      // substr(5) is the file name. They are matched in lower case only.
      w.kind = word[0] == 's' ? ScriptWord::Kind::shot : ScriptWord::Kind::dump;
      w.file = word.substr(5);
      if (w.file.empty()) {
        script.error = quoted(word) + " names no file";
        script.words.clear();
        return script;
      }
    } else {
      auto key = machine::key_word_from_script(std::string(word));
      // Asked only when the keyboard has no key word for the name, so F11 or F12 becomes no_key
      // and not an error.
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

// Takes arguments left to right as --name=value, --name value or a bare switch. An option given
// twice is applied twice, so the later value stands. After an error the options applied before it
// remain set in the result.
ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      parsed.error = "unexpected argument " + quoted(arg) + " (options start with --)";
      return parsed;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first = splits, so --line=file:a=b has the value file:a=b.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : option_specs()) {
      if (name == s.name) spec = &s;
    }
    if (!spec) {
      parsed.error = "unknown option " + quoted(name);
      return parsed;
    }
    // value is set even when nothing follows the =, so --help= is refused, while --dir= reaches
    // its entry with an empty text and is refused there.
    if (!spec->value && value) {
      parsed.error = std::string(spec->name) + " takes no value";
      return parsed;
    }
    if (spec->value && !value) {
      if (i + 1 >= args.size()) {
        parsed.error = std::string(spec->name) + " needs a value (" + spec->value + ")";
        return parsed;
      }
      // The next argument is taken whatever it looks like, which is what lets --dsp-ready -1 work;
      // it also means that --dir --help names a directory called --help.
      value = args[++i];
    }
    std::string reason = spec->apply(parsed.options, value.value_or(std::string_view()));
    if (!reason.empty()) {
      parsed.error = std::move(reason);
      return parsed;
    }
  }
  return parsed;
}

// The form for main's arguments: the program name is skipped, and a null pointer becomes an empty
// string, since a std::string cannot be built from null.
ParsedOptions parse_options(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return parse_options(args);
}

std::string usage_text() {
  std::string text =
      "usage: tarvek [OPTION]...\n"
      "The Tarvek audio spectrum analyser on an emulated PC with a sound card and VGA.\n"
      "\n"
      "SRC: capture[:DEVICE], file:PATH, tone:HZ[,AMP], sweep:F1-F2[,SECONDS],\n"
      "noise[,AMP], silence or demo. A frame is every key-available test and every\n"
      "wait for a key of the program.\n"
      "\n";
  constexpr size_t column = 24, width = 79;
  for (const OptionSpec& s : option_specs()) {
    std::string left = std::string("  ") + s.name;
    if (s.value) left += std::string(" ") + s.value;
    // At least two blanks part an option from its help. "  --clock real|virtual" is 22 characters
    // and fits; "  --screenshot FILE.png" is 23 and gets a line of its own, with the help starting
    // on the next.
    if (left.size() + 1 >= column) {
      text += left + "\n" + std::string(column, ' ');
    } else {
      text += left + std::string(column - left.size(), ' ');
    }
    // The help wraps at word ends to stay inside 80 columns.
    size_t used = column;
    std::string_view help = s.help;
    while (!help.empty()) {
      auto space = help.find(' ');
      std::string_view word = help.substr(0, space);
      // The 1 is the blank before the word: at used 70 a word of 8 ends at 79 and stays, one of 9
      // wraps. The first word on a line is never wrapped, so an overlong one runs past the edge
      // and cannot loop.
      if (used > column && used + 1 + word.size() > width) {
        text += "\n" + std::string(column, ' ');
        used = column;
      } else if (used > column) {
        text += ' ';
        ++used;
      }
      text += word;
      used += word.size();
      // After the last word there is no blank to skip, so the rest is removed whole and the loop
      // ends.
      help.remove_prefix(space == std::string_view::npos ? help.size() : space + 1);
    }
    text += "\n";
  }
  text +=
      "\n"
      "Exit status: the program's own (0, 1, 2, 4); 64 usage, 66 an input file that\n"
      "cannot be read, 69 no display for a window, 70 internal error.\n";
  return text;
}

}  // namespace host
