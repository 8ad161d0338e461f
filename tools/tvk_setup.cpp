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
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "session/card_settings.h"
#include "session/exit_status.h"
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

// A refused option: the line to say, ending the run with 64.
struct Refusal {
  std::string text;
};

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
      "  --port HEX      base I/O port of the sound card (default 220)\n"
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

[[noreturn]] void refuse(const std::string& reason) { throw Refusal{reason}; }

void refuse_if(const std::string& refusal) {
  if (!refusal.empty()) refuse(refusal);
}

long number_option(const char* option, const char* text, int base) {
  long value = 0;
  if (!host::parse_card_number(text, base, value))
    refuse(host::card_number_refusal(option, text, base));
  return value;
}

// The rate the analyser derives from a time constant (it truncates).
long rate_of(long tc) { return sample_rate_from_time_constant(uint32_t(tc)); }

// The options, then the record.
int setup(int argc, char** argv) {
  long port = default_port, irq = default_irq, dma = default_dma, tc = default_tc;
  long rate = -1;
  bool tc_given = false;
  long italian = 0;
  std::string out, dir;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return flushed(exit_ok);
    }
    if (option == "--version" || option == "-V") {
      std::puts(version_text);
      return flushed(exit_ok);
    }
    if (option != "--port" && option != "--irq" && option != "--dma" && option != "--tc" &&
        option != "--rate" && option != "--lang" && option != "--out" && option != "--dir") {
      return fail(exit_usage, "unknown option \"" + option + "\"; see tvk-setup --help");
    }
    if (i + 1 >= argc) refuse(option + " wants a value; see tvk-setup --help");
    const char* value = argv[++i];
    if (option == "--port") {
      port = number_option("--port", value, 16);
      refuse_if(host::port_refusal(port, value));
    } else if (option == "--irq") {
      irq = number_option("--irq", value, 10);
      refuse_if(host::irq_refusal(irq, value));
    } else if (option == "--dma") {
      dma = number_option("--dma", value, 10);
      refuse_if(host::dma_refusal(dma, value));
    } else if (option == "--tc") {
      tc = number_option("--tc", value, 10);
      refuse_if(host::time_constant_refusal(tc, value));
      tc_given = true;
    } else if (option == "--rate") {
      rate = number_option("--rate", value, 10);
      refuse_if(host::rate_refusal(rate, value));
    } else if (option == "--lang") {
      if (std::strcmp(value, "en") == 0) {
        italian = 0;
      } else if (std::strcmp(value, "it") == 0) {
        italian = 1;
      } else {
        refuse("language \"" + std::string(value) + "\" is not known: use en or it");
      }
    } else if (option == "--dir") {
      if (!*value) refuse("--dir wants a folder name");
      dir = value;
    } else {
      if (!*value) refuse("--out wants a file name");
      out = value;
    }
  }
  if (tc_given && rate >= 0) refuse("give either --tc or --rate, not both");
  if (!out.empty() && !dir.empty()) refuse("give either --dir or --out, not both");
  if (rate >= 0) tc = time_constant_for_rate(int32_t(rate));

  // Only the port can hold a byte 13 or 26 (the other fields are small and
  // their high bytes zero); no free_word can mend that.
  const std::string record = host::config_file_bytes(uint16_t(port), uint16_t(irq), uint16_t(dma),
                                                     uint16_t(tc), uint16_t(italian));
  if (record.empty()) refuse(host::unstorable_port_refusal(port));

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

int main(int argc, char** argv) {
  try {
    return setup(argc, argv);
  } catch (const Refusal& refusal) {
    return fail(exit_usage, refusal.text);
  }
}
