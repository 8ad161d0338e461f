// tvk-setup: writes the analyser's configuration record CONFIG.TVK.
//
// The record is thirteen 16-bit little-endian words: free_word, check_word,
// DMA channel, base port, time constant, language (0 English, 1 Italian), IRQ,
// then twelve zero bytes. The check word is the XOR of the six other words.
// The analyser reads the file in text mode, which drops every byte 13 and cuts
// the data at the first byte 26, so free_word is chosen to keep both bytes out
// of the record, the check word included.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/exit_status.h"
#include "host/output_file.h"

namespace {

using namespace host;

constexpr unsigned record_bytes = 26;
constexpr uint8_t text_mode_dropped = 13;
constexpr uint8_t text_mode_end = 26;

constexpr long default_port = 0x220;
constexpr long default_irq = 5;
constexpr long default_dma = 1;
constexpr long default_tc = 211;  // 22,222 Hz

constexpr long tc_min = 131;  // 8,000 Hz
constexpr long tc_max = 234;  // 45,454 Hz
constexpr long rate_min = 8000;
constexpr long rate_max = 45454;
constexpr long irq_max = 7;
constexpr long dma_max = 3;
constexpr long port_max = 0xFFFF;
constexpr double dsp_clock_hz = 1000000.0;

void usage(FILE* out) {
  std::fputs(
      "Usage: tvk-setup [options]\n"
      "Writes CONFIG.TVK, the analyser's card and language settings.\n"
      "\n"
      "  --port HEX    base I/O port of the sound card (default 220)\n"
      "  --irq N       interrupt line, 0..7 (default 5)\n"
      "  --dma N       8-bit DMA channel, 0..3 (default 1)\n"
      "  --tc N        DSP time constant, 131..234 (default 211, 22,222 Hz)\n"
      "  --rate HZ     sample rate, 8000..45454; the nearest time constant is used\n"
      "  --lang en|it  language of the messages and the help page (default en)\n"
      "  --out FILE    file to write (default CONFIG.TVK in the current directory)\n"
      "  --help        show this text\n",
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

// The time constant whose rate, 1,000,000 / (256 - tc) Hz, is nearest.
long nearest_time_constant(long rate) {
  long best = tc_min;
  double best_error = 1e300;
  for (long tc = tc_min; tc <= tc_max; ++tc) {
    const double error = std::fabs(dsp_clock_hz / double(256 - tc) - double(rate));
    if (error < best_error) {
      best = tc;
      best_error = error;
    }
  }
  return best;
}

bool holds_forbidden_byte(uint16_t word) {
  const uint8_t low = uint8_t(word), high = uint8_t(word >> 8);
  return low == text_mode_dropped || low == text_mode_end || high == text_mode_dropped ||
         high == text_mode_end;
}

void put_word(uint8_t* bytes, unsigned offset, uint16_t word) {
  bytes[offset] = uint8_t(word);
  bytes[offset + 1] = uint8_t(word >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  long port = default_port, irq = default_irq, dma = default_dma, tc = default_tc;
  long rate = -1;
  bool tc_given = false;
  long italian = 0;
  std::string out = "CONFIG.TVK";

  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      usage(stdout);
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tvk-setup: cannot write standard output: %s\n",
                     std::strerror(errno ? errno : EIO));
        return exit_io_error;
      }
      return exit_ok;
    }
    if (option != "--port" && option != "--irq" && option != "--dma" && option != "--tc" &&
        option != "--rate" && option != "--lang" && option != "--out") {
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
      if (irq < 0 || irq > irq_max)
        refuse("IRQ " + std::string(value) +
               " cannot be used: the analyser hooks lines 0..7 of the first interrupt controller");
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
    } else {
      out = value;
    }
  }
  if (tc_given && rate >= 0) refuse("give either --tc or --rate, not both");
  if (rate >= 0) tc = nearest_time_constant(rate);

  // Only the port can hold a byte 13 or 26 (the other fields are small and
  // their high bytes zero); no free_word can mend that.
  if (holds_forbidden_byte(uint16_t(port))) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "port %lX cannot be stored: its bytes 0D or 1A hex would not read back from CONFIG.TVK",
        port);
    refuse(line);
  }
  const uint16_t fields[] = {uint16_t(dma), uint16_t(port), uint16_t(tc), uint16_t(italian),
                             uint16_t(irq)};
  uint16_t others = 0;
  for (uint16_t field : fields) others = uint16_t(others ^ field);

  // The first free_word for which neither it nor the check word holds a
  // forbidden byte; one always exists among the first few hundred.
  uint16_t free_word = 0;
  while (holds_forbidden_byte(free_word) || holds_forbidden_byte(uint16_t(free_word ^ others)))
    free_word = uint16_t(free_word + 1);

  uint8_t record[record_bytes] = {};
  put_word(record, 0, free_word);
  put_word(record, 2, uint16_t(free_word ^ others));
  put_word(record, 4, fields[0]);
  put_word(record, 6, fields[1]);
  put_word(record, 8, fields[2]);
  put_word(record, 10, fields[3]);
  put_word(record, 12, fields[4]);

  // The record is whole or absent: an earlier CONFIG.TVK stays as it was when
  // the new one cannot be written.
  if (const std::string problem = host::output_path_problem(out); !problem.empty()) {
    std::fprintf(stderr, "tvk-setup: cannot write %s: %s\n", out.c_str(), problem.c_str());
    return exit_cannot_write;
  }
  try {
    host::write_output_file(out, record, record_bytes);
  } catch (const host::OutputError& e) {
    std::fprintf(stderr, "tvk-setup: %s\n", e.what());
    return e.status();
  }
  return exit_ok;
}
