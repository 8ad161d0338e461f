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
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/card_settings.h"
#include "session/exit_status.h"
#include "session/option_table.h"
#include "session/output_file.h"
#include "session/program_folder.h"
#include "session/report.h"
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

constexpr long default_port = 0x220;
constexpr long default_irq = 5;
constexpr long default_dma = 1;
constexpr long default_tc = host::default_time_constant;  // 22,222 Hz

void usage(FILE* out) {
  std::fputs(
      "Usage: tvk-setup [OPTION]...\n"
      "Writes CONFIG.TVK, the analyser's card and language settings, and says what\n"
      "it wrote. The card's settings must match the emulated card (tarvek --card,\n"
      "default 220,5,1).\n"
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

// What the options ask for.
struct Settings {
  long port = default_port, irq = default_irq, dma = default_dma, tc = default_tc;
  long rate = -1;  // none given
  bool tc_given = false;
  long italian = 0;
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
         s.tc_given = true;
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
  if (settings.tc_given && settings.rate >= 0)
    return fail(exit_usage, "give either --tc or --rate, not both");
  if (!settings.out.empty() && !settings.dir.empty())
    return fail(exit_usage, "give either --dir or --out, not both");
  const long port = settings.port, irq = settings.irq, dma = settings.dma, rate = settings.rate,
             italian = settings.italian;
  const long tc = rate >= 0 ? long(time_constant_for_rate(int32_t(rate))) : settings.tc;
  std::string out = settings.out;
  const std::string& dir = settings.dir;

  // Only the port can hold a byte 13 or 26 (the other fields are small and
  // their high bytes zero); no free_word can mend that.
  const std::string record = host::config_file_bytes(uint16_t(port), uint16_t(irq), uint16_t(dma),
                                                     uint16_t(tc), uint16_t(italian));
  if (record.empty()) return fail(exit_usage, host::unstorable_port_refusal(port));

  if (out.empty()) {
    host::fs::path folder = dir;
    if (folder.empty()) {
      const host::FolderChoice choice = host::default_program_folder();
      if (choice.path.empty()) {
        return fail(exit_cannot_write, "no home folder to write to; use --dir or --out");
      }
      folder = choice.path;
      std::error_code ec;
      if (choice.user) host::fs::create_directories(folder, ec);
      if (ec) {
        return fail(exit_cannot_write, "cannot make " + folder.string() + ": " + ec.message());
      }
    }
    out = (folder / host::config_tvk).string();
  }

  // The record is whole or absent: an earlier CONFIG.TVK stays as it was when
  // the new one cannot be written.
  if (const std::string problem = host::output_path_problem(out); !problem.empty()) {
    return fail(exit_cannot_write, "cannot write " + out + ": " + problem);
  }
  try {
    host::write_output_file(out, record.data(), record.size());
  } catch (const host::OutputError& e) {
    return fail(e.status(), e.what());
  }

  std::string rounded;
  if (rate >= 0 && rate != rate_of(tc))
    rounded = ", the nearest the card can do to " + std::to_string(rate) + " Hz";
  std::error_code ec;
  const std::string shown = host::fs::absolute(out, ec).lexically_normal().string();
  std::printf("tvk-setup: wrote %s: port %lX, IRQ %ld, DMA %ld, %ld Hz (time constant %ld%s), %s\n",
              ec ? out.c_str() : shown.c_str(), port, irq, dma, rate_of(tc), tc, rounded.c_str(),
              italian ? "Italian" : "English");
  return flushed(exit_ok);
}

}  // namespace

int main(int argc, char** argv) { return setup(argc, argv); }
