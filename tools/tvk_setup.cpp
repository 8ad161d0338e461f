// tvk-setup: writes the analyser's configuration record CONFIG.TVK.
//
// The record is thirteen 16-bit little-endian words: free_word, check_word,
// DMA channel, base port, time constant, language (0 English, 1 Italian), IRQ,
// then twelve zero bytes. The check word is the XOR of the six other words.
// The analyser reads the file in text mode, which drops every byte 13 and cuts
// the data at the first byte 26, so free_word is chosen to keep both bytes out
// of the record, the check word included.
//
// Without --out or --dir it writes to the folder the analyser reads: the
// working folder when that holds CONFIG.TVK already, else the user's folder.
// It starts from the CONFIG.TVK it replaces, when that is a record it would
// write itself, so that its options change only the values they name.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "session/card_settings.h"
#include "session/exit_status.h"
#include "session/option_table.h"
#include "session/options.h"
#include "session/output_file.h"
#include "session/program_folder.h"
#include "session/report.h"
#include "soundcard/card_limits.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

constexpr const char* program = "tvk-setup";
constexpr const char* version_text = "tvk-setup 1.22";

// Says what failed, on standard error; the status to end with.
int fail(int status, const std::string& text) {
  host::Reporter reporter;
  return reporter.fail({status, host::program_line(program, text)});
}

using host::exit_cannot_write;
using host::exit_io_error;
using host::exit_ok;
using host::exit_usage;

// Standard output must take what was printed: a full disk or a closed pipe
// is a failure, not a success.
int flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return fail(exit_io_error,
                std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO));
  }
  return status;
}

void usage(FILE* out) {
  std::fputs(
      "Usage: tvk-setup [OPTION]...\n"
      "Writes CONFIG.TVK, the analyser's card and language settings, and says what\n"
      "it wrote. The values not given are those of the CONFIG.TVK it replaces, when\n"
      "that one is good, else the defaults. The card's settings must match the\n"
      "emulated card (tarvek --card, default 220,5,1).\n"
      "\n"
      "  --port HEX      base I/O port of the sound card, 210..280 in steps of 10\n"
      "                  (default 220)\n"
      "  --irq N         interrupt line, 3..7 (default 5)\n"
      "  --dma N         8-bit DMA channel, 0..3 (default 1)\n"
      "  --tc N          DSP time constant, 131..234 (default 211, 22222 Hz)\n"
      "  --rate HZ       sample rate, 8000..45454; the nearest the card can do is used\n"
      "  --lang en|it    language of the messages and the help page (default en)\n"
      "  --dir DIR       write DIR/CONFIG.TVK\n"
      "  --out FILE      write FILE\n"
      "  -h, --help      show this text\n"
      "  -V, --version   show the version\n"
      "\n"
      "Without --dir or --out: CONFIG.TVK in the working folder when one is there,\n"
      "else in $XDG_CONFIG_HOME/tarvek (~/.config/tarvek), where tarvek looks too.\n",
      out);
}

// What the options ask for; the values not given come from the record
// replaced, or are the defaults.
struct Settings {
  std::optional<long> port, irq, dma, tc, italian;
  long rate = -1;  // none given
  std::string out, dir;
  bool help = false, version = false;
};

// A number option's value stored in field, or the refusal of its spelling
// or of its value.
std::string number(long& field, const char* option, std::string_view value, int base,
                   std::string (*refusal)(long, const std::string&)) {
  const std::string text(value);
  if (!host::parse_card_number(text.c_str(), base, field))
    return host::card_number_refusal(option, text, base);
  return refusal(field, text);
}
std::string number(std::optional<long>& field, const char* option, std::string_view value, int base,
                   std::string (*refusal)(long, const std::string&)) {
  long given = 0;
  const std::string problem = number(given, option, value, base, refusal);
  field = given;
  return problem;
}

using Spec = host::OptionSpec<Settings>;

const std::vector<Spec>& option_table() {
  static const std::vector<Spec> table = {
      {0, "--port", "HEX", "base I/O port of the sound card",
       [](Settings& s, std::string_view v) {
         return number(s.port, "--port", v, 16, host::port_refusal);
       }},
      {0, "--irq", "N", "interrupt line",
       [](Settings& s, std::string_view v) {
         return number(s.irq, "--irq", v, 10, host::irq_refusal);
       }},
      {0, "--dma", "N", "8-bit DMA channel",
       [](Settings& s, std::string_view v) {
         return number(s.dma, "--dma", v, 10, host::dma_refusal);
       }},
      {0, "--tc", "N", "DSP time constant",
       [](Settings& s, std::string_view v) {
         return number(s.tc, "--tc", v, 10, host::time_constant_refusal);
       }},
      {0, "--rate", "HZ", "sample rate",
       [](Settings& s, std::string_view v) {
         return number(s.rate, "--rate", v, 10, host::rate_refusal);
       }},
      {0, "--lang", "en|it", "language of the messages and the help page",
       [](Settings& s, std::string_view v) {
         if (v != "en" && v != "it")
           return "language \"" + std::string(v) + "\" is not known: use en or it";
         s.italian = v == "it";
         return std::string();
       }},
      {0, "--dir", "DIR", "write DIR/CONFIG.TVK",
       [](Settings& s, std::string_view v) {
         if (v.empty()) return std::string("--dir wants a folder name");
         s.dir = v;
         return std::string();
       }},
      {0, "--out", "FILE", "write FILE",
       [](Settings& s, std::string_view v) {
         if (v.empty()) return std::string("--out wants a file name");
         s.out = v;
         return std::string();
       }},
      {0, "--help", nullptr, "show this text",
       [](Settings& s, std::string_view) {
         s.help = true;
         return std::string();
       }},
      {0, "--version", nullptr, "show the version",
       [](Settings& s, std::string_view) {
         s.version = true;
         return std::string();
       }},
  };
  return table;
}

// tvk-setup's words for the faults of its command line: every word is an
// option, its value the next word.
const host::CommandLineWords& command_line_words() {
  static const host::CommandLineWords words = {
      .unknown =
          [](std::string_view name) {
            return "unknown option \"" + std::string(name) + "\"; see tvk-setup --help";
          },
      .needs_value =
          [](std::string_view name, const char*) {
            return std::string(name) + " wants a value; see tvk-setup --help";
          },
      .takes_no_value = {},
      .not_an_option = {},
      .after_dashes = {},
      .equals_values = false,
  };
  return words;
}

// The rate the analyser derives from a time constant (it truncates).
long rate_of(long tc) { return sample_rate_from_time_constant(uint32_t(tc)); }

// The record's values.
struct Record {
  long port = card_default_port, irq = card_default_irq, dma = card_default_dma,
       tc = card_default_time_constant;
  long italian = 0;
};

// The record at path as the analyser reads it, when it is one that tvk-setup
// would write (its check word matches and every value is in range).
struct Earlier {
  bool there = false;  // a file is there, good or not
  std::optional<Record> record;
};
Earlier earlier_record(const host::fs::path& path) {
  Earlier earlier;
  std::error_code ec;
  if (!host::fs::is_regular_file(path, ec)) return earlier;
  earlier.there = true;
  const host::fs::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const auto read = host::read_config(folder, path.filename().string());
  if (!read || config_check_word(*read) != read->check_word) return earlier;
  Record r;
  r.port = read->sb_base_port;
  r.irq = read->irq_number;
  r.dma = read->dma_channel;
  r.tc = read->time_constant;
  r.italian = read->language_italian;
  const std::string text;
  if (!host::port_refusal(r.port, text).empty() || !host::irq_refusal(r.irq, text).empty() ||
      !host::dma_refusal(r.dma, text).empty() || !host::time_constant_refusal(r.tc, text).empty() ||
      r.italian > 1)
    return earlier;
  earlier.record = r;
  return earlier;
}

// "the port, IRQ and rate".
std::string listed(const std::vector<std::string>& names) {
  std::string text = "the ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The card tarvek emulates: --card's default, or the card the user's
// tarvek.conf names. A settings file that does not parse is tarvek's to
// report; here it counts as absent.
machine::SoundCardConfig emulated_card() {
  const host::fs::path folder = host::user_folder();
  if (folder.empty()) return {};
  std::ifstream in(folder / host::settings_file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  const host::ParsedOptions parsed = host::parse_settings(text.str(), host::settings_file);
  return parsed.ok() ? parsed.options.card : machine::SoundCardConfig{};
}

// The options, then the record.
int setup(int argc, char** argv) {
  Settings settings;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string refusal = host::parse_command_line(
      args, option_table(), command_line_words(), settings,
      std::function<bool(const Settings&)>([](const Settings& s) { return s.help || s.version; }));
  if (!refusal.empty()) return fail(exit_usage, refusal);
  if (settings.help) {
    usage(stdout);
    return flushed(exit_ok);
  }
  if (settings.version) {
    std::puts(version_text);
    return flushed(exit_ok);
  }
  if (settings.tc && settings.rate >= 0)
    return fail(exit_usage, "give either --tc or --rate, not both");
  if (!settings.out.empty() && !settings.dir.empty())
    return fail(exit_usage, "give either --dir or --out, not both");
  const long rate = settings.rate;
  if (rate >= 0) settings.tc = long(time_constant_for_rate(int32_t(rate)));
  std::string out = settings.out;
  const std::string& dir = settings.dir;

  // The user's folder is made only for a record that is written.
  host::fs::path user_folder;
  host::fs::path link_out;  // where a CONFIG.TVK that is a link out of its folder led
  if (out.empty()) {
    host::fs::path folder = dir;
    if (folder.empty()) {
      const host::FolderChoice choice = host::default_program_folder();
      if (choice.path.empty()) {
        return fail(exit_cannot_write, "no home folder to write to; use --dir or --out");
      }
      folder = choice.path;
      if (choice.user) user_folder = folder;
    }
    out = (folder / host::config_tvk).string();
    // The analyser does not follow a link out of its folder; writing through
    // one would leave it reading nothing still.
    link_out = host::link_out_of_folder(folder, host::config_tvk);
  }

  // What the options do not name comes from the record being replaced.
  const Earlier earlier = earlier_record(out);
  Record r = earlier.record.value_or(Record{});
  std::vector<std::string> kept;
  const auto take = [&kept](const std::optional<long>& given, long& value, const char* name) {
    if (given)
      value = *given;
    else
      kept.push_back(name);
  };
  take(settings.port, r.port, "port");
  take(settings.irq, r.irq, "IRQ");
  take(settings.dma, r.dma, "DMA channel");
  take(settings.tc, r.tc, "rate");
  take(settings.italian, r.italian, "language");

  // Only the port can hold a byte 13 or 26 (the other fields are small and
  // their high bytes zero); no free_word can mend that.
  const std::string record = host::config_file_bytes(
      uint16_t(r.port), uint16_t(r.irq), uint16_t(r.dma), uint16_t(r.tc), uint16_t(r.italian));
  if (record.empty()) return fail(exit_usage, host::unstorable_port_refusal(r.port));
  if (!user_folder.empty()) {
    std::error_code ec;
    host::fs::create_directories(user_folder, ec);
    if (ec) {
      return fail(exit_cannot_write, "cannot make " + user_folder.string() + ": " + ec.message());
    }
  }

  // The record is whole or absent: an earlier CONFIG.TVK stays as it was when
  // the new one cannot be written.
  // A link that gives way: only its folder must take a new file.
  const std::string problem = host::output_path_problem(link_out.empty() ? out : out + ".new");
  if (!problem.empty()) return fail(exit_cannot_write, "cannot write " + out + ": " + problem);
  try {
    host::write_output_file(out, record.data(), record.size(),
                            link_out.empty() ? host::OutputFile::Existing::replace
                                             : host::OutputFile::Existing::replace_entry);
  } catch (const host::OutputError& e) {
    return fail(e.status(), e.what());
  }
  if (!link_out.empty()) {
    std::printf(
        "tvk-setup: %s was a link that leads out of its folder (to %s), which tarvek does not "
        "follow; it is a file now\n",
        out.c_str(), link_out.c_str());
  }

  std::string rounded;
  if (rate >= 0 && rate != rate_of(r.tc))
    rounded = ", the nearest the card can do to " + std::to_string(rate) + " Hz";
  std::error_code ec;
  const std::string shown = host::fs::absolute(out, ec).lexically_normal().string();
  std::printf("tvk-setup: wrote %s: port %lX, IRQ %ld, DMA %ld, %ld Hz (time constant %ld%s), %s\n",
              ec ? out.c_str() : shown.c_str(), r.port, r.irq, r.dma, rate_of(r.tc), r.tc,
              rounded.c_str(), r.italian ? "Italian" : "English");
  if (earlier.record && !kept.empty()) {
    std::printf("tvk-setup: kept %s of the CONFIG.TVK it replaced\n", listed(kept).c_str());
  } else if (earlier.there && !earlier.record && !kept.empty()) {
    std::printf("tvk-setup: the file it replaced was not a good CONFIG.TVK: %s are the defaults\n",
                listed(kept).c_str());
  }

  // A card that tarvek does not emulate is not found: the program says
  // "Unable to initialize sound card". The record is written all the same,
  // for a run with that --card.
  const machine::SoundCardConfig card = emulated_card();
  if (r.port != card.base_port || r.irq != card.irq || r.dma != card.dma_channel) {
    char ours[32], theirs[32];
    std::snprintf(ours, sizeof ours, "%X,%d,%d", unsigned(card.base_port), card.irq,
                  card.dma_channel);
    std::snprintf(theirs, sizeof theirs, "%lX,%ld,%ld", r.port, r.irq, r.dma);
    host::Reporter reporter;
    reporter.say(
        host::program_line(program, std::string("the emulated card is at ") + ours + ", not at " +
                                        theirs + " as this CONFIG.TVK says: run tarvek --card " +
                                        theirs + " (or put card = " + theirs + " in tarvek.conf)"));
  }
  return flushed(exit_ok);
}

}  // namespace

int main(int argc, char** argv) { return setup(argc, argv); }
