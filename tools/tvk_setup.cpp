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

#include "host/exit_status.h"
#include "host/output_file.h"
#include "host/program_folder.h"
#include "setup_rules.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

constexpr const char* version_text = "tvk-setup 1.22";

using host::exit_cannot_write;
using host::exit_io_error;
using host::exit_ok;
using host::exit_usage;

// Standard output must take what was printed: a full disk or a closed pipe
// is a failure, not a success.
int flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tvk-setup: cannot write standard output: %s\n",
                 std::strerror(errno ? errno : EIO));
    return exit_io_error;
  }
  return status;
}

constexpr long default_port = setup_rules::default_port;
constexpr long default_irq = setup_rules::default_irq;
constexpr long default_dma = setup_rules::default_dma;
constexpr long default_tc = setup_rules::default_time_constant;  // 22,222 Hz
static_assert(default_tc == host::default_time_constant);
constexpr long tc_min = setup_rules::time_constant_min;  // 8,000 Hz
constexpr long tc_max = setup_rules::time_constant_max;  // 45,454 Hz
constexpr long rate_min = setup_rules::rate_min;
constexpr long rate_max = setup_rules::rate_max;
constexpr long irq_min = setup_rules::irq_min;
constexpr long irq_max = setup_rules::irq_max;
constexpr long dma_max = setup_rules::dma_max;
constexpr long port_max = setup_rules::port_max;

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

[[noreturn]] void refuse(const std::string& reason) {
  std::fprintf(stderr, "tvk-setup: %s\n", reason.c_str());
  std::exit(exit_usage);
}

// A whole number in the given base, all of the text, with an optional minus
// sign (so that a negative value is refused for its range, not its spelling).
// Numbers too large for a long come back as the largest long.
bool parse_number(const char* text, int base, long& value) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, base);
  if (*end != '\0') return false;
  value = errno == ERANGE ? LONG_MAX : v;
  if (negative) value = -value;
  return true;
}

long number_option(const char* option, const char* text, int base) {
  long value = 0;
  if (!parse_number(text, base, value))
    refuse(std::string(option) + " wants " +
           (base == 16 ? "a hexadecimal number" : "a whole number") + ", not \"" + text + "\"");
  return value;
}

long rate_of(long tc) { return setup_rules::rate_of(int32_t(tc)); }
long nearest_time_constant(long rate) { return setup_rules::nearest_time_constant(int32_t(rate)); }

std::string irq_refusal(long irq) {
  const char* owner = irq == 0   ? "the timer's line"
                      : irq == 1 ? "the keyboard's line"
                                 : "the cascade from the second interrupt controller";
  return "IRQ " + std::to_string(irq) + " cannot be used: it is " + owner +
         ", whose vector the analyser would take over and whose line it masks when it ends; "
         "use 3..7 (the emulated card: 5)";
}

}  // namespace

int main(int argc, char** argv) {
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
      std::fprintf(stderr, "tvk-setup: unknown option \"%s\"; see tvk-setup --help\n", argv[i]);
      return exit_usage;
    }
    if (i + 1 >= argc) refuse(option + " wants a value; see tvk-setup --help");
    const char* value = argv[++i];
    if (option == "--port") {
      port = number_option("--port", value, 16);
      if (port < 0 || port > port_max)
        refuse("port " + std::string(value) + " is beyond the PC's I/O space (0..FFFF)");
    } else if (option == "--irq") {
      irq = number_option("--irq", value, 10);
      if (irq >= 0 && irq < irq_min) refuse(irq_refusal(irq));
      if (irq < 0 || irq > irq_max)
        refuse("IRQ " + std::string(value) +
               " cannot be used: the analyser hooks lines 3..7 of the first interrupt controller");
    } else if (option == "--dma") {
      dma = number_option("--dma", value, 10);
      if (dma < 0 || dma > dma_max)
        refuse("DMA channel " + std::string(value) +
               " cannot be used: the analyser needs an 8-bit channel, 0..3");
    } else if (option == "--tc") {
      tc = number_option("--tc", value, 10);
      if (tc < tc_min || tc > tc_max)
        refuse("time constant " + std::string(value) +
               " is out of range: use 131..234 (8,000..45,454 Hz)");
      tc_given = true;
    } else if (option == "--rate") {
      rate = number_option("--rate", value, 10);
      if (rate < rate_min || rate > rate_max)
        refuse("rate " + std::string(value) + " Hz is out of range: use 8000..45454 Hz");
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
  if (rate >= 0) tc = nearest_time_constant(rate);

  // Only the port can hold a byte 13 or 26 (the other fields are small and
  // their high bytes zero); no free_word can mend that.
  const std::string record = host::config_file_bytes(uint16_t(port), uint16_t(irq), uint16_t(dma),
                                                     uint16_t(tc), uint16_t(italian));
  if (record.empty()) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "port %lX cannot be stored: its bytes 0D or 1A hex would not read back from CONFIG.TVK",
        port);
    refuse(line);
  }

  if (out.empty()) {
    host::fs::path folder = dir;
    if (folder.empty()) {
      const host::FolderChoice choice = host::default_program_folder();
      if (choice.path.empty()) {
        std::fputs("tvk-setup: no home folder to write to; use --dir or --out\n", stderr);
        return exit_cannot_write;
      }
      folder = choice.path;
      std::error_code ec;
      if (choice.user) host::fs::create_directories(folder, ec);
      if (ec) {
        std::fprintf(stderr, "tvk-setup: cannot make %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return exit_cannot_write;
      }
    }
    out = (folder / host::config_tvk).string();
  }

  // The record is whole or absent: an earlier CONFIG.TVK stays as it was when
  // the new one cannot be written.
  if (const std::string problem = host::output_path_problem(out); !problem.empty()) {
    std::fprintf(stderr, "tvk-setup: cannot write %s: %s\n", out.c_str(), problem.c_str());
    return exit_cannot_write;
  }
  try {
    host::write_output_file(out, record.data(), record.size());
  } catch (const host::OutputError& e) {
    std::fprintf(stderr, "tvk-setup: %s\n", e.what());
    return e.status();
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
