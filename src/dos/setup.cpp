// SETUP.EXE: asks for the sound card's port, IRQ and DMA channel, the
// sampling rate and the language, and writes CONFIG.TVK in the current
// directory. Each question offers the value of the CONFIG.TVK already there
// (or the default); Enter takes it, Esc leaves without writing anything.
// What tvk-setup refuses is refused here too, by the same rules; the rate
// becomes the time constant the program's own rule gives, and the record is
// the program's own encoding.
//
// It speaks the language of the CONFIG.TVK it finds (English without one),
// and the one chosen once that question is answered.
//
// Exit status: 0 written, 1 CONFIG.TVK could not be written, 3 left with Esc.
#include <cstdarg>
#include <cstdint>

#include "dos/runtime/format.h"
#include "real_mode.h"
#include "setup_rules.h"
#include "soundcard/card_limits.h"
#include "soundcard/sample_rate.h"
#include "startup/config.h"

namespace {

constexpr char config_file_name[] = "CONFIG.TVK";
constexpr uint16_t standard_output = 1;
constexpr uint8_t exit_written = 0;
constexpr uint8_t exit_not_written = 1;
constexpr uint8_t exit_left = 3;

constexpr uint8_t key_enter = 13;
constexpr uint8_t key_escape = 27;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t carriage_return = 13;
constexpr uint8_t end_of_file_mark = 26;

// ---- Output ------------------------------------------------------------------
// Italian texts are in the PC's code page 437 (0x8A e grave, 0x97 u grave).
bool italian_texts = false;

const char* in_language(const char* english, const char* italian) {
  return italian_texts ? italian : english;
}

struct Line {
  char bytes[160];
  uint16_t used;
};

void line_put(void* context, char c) {
  auto& line = *static_cast<Line*>(context);
  if (line.used < sizeof line.bytes) line.bytes[line.used++] = c;
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  Line line{{}, 0};
  va_list args;
  va_start(args, format);
  dosrt::vformat(line_put, &line, format, args);
  va_end(args);
  dos::write_all(standard_output, line.bytes, line.used);
}

// ---- Input -------------------------------------------------------------------
// A line typed at the keyboard (through the keyboard BIOS, so that Esc can
// be seen), echoed as it is typed, Backspace taking back the last character.
// False when Esc is pressed.
bool read_line(char* text, uint16_t size) {
  uint16_t length = 0;
  for (;;) {
    dos::RealModeRegs regs = dos::regs_for(0x0000);
    dos::keyboard_bios(regs);
    const uint8_t ch = uint8_t(regs.eax);
    if (ch == key_escape) {
      say("\r\n");
      return false;
    }
    if (ch == key_enter) {
      text[length] = '\0';
      say("\r\n");
      return true;
    }
    if (ch == key_backspace) {
      if (length > 0) {
        --length;
        say("\b \b");
      }
    } else if (ch >= ' ' && ch < 127 && length + 1 < size) {
      text[length++] = char(ch);
      say("%c", ch);
    }
  }
}

int digit_value(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value < base ? value : -1;
}

const char* skip_blanks(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// A whole number in the base, blanks around it allowed; hexadecimal may be
// written 0x220 or 220h as well. Values past a million read as a million,
// which no question accepts.
bool parse_number(const char* text, int base, int32_t& value) {
  text = skip_blanks(text);
  if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  int32_t v = 0;
  int digits = 0;
  for (; digit_value(*text, base) >= 0; ++text, ++digits) {
    v = v * base + digit_value(*text, base);
    if (v > 1000000) v = 1000000;
  }
  if (base == 16 && (*text == 'h' || *text == 'H')) ++text;
  text = skip_blanks(text);
  if (digits == 0 || *text != '\0') return false;
  value = v;
  return true;
}

// Asks until the answer is acceptable; Enter alone takes the offered value.
// check returns the refusal to print, or null. False when Esc is pressed.
using Check = const char* (*)(int32_t value);

bool ask_number(const char* question, const char* offer_format, int base, int32_t offered,
                Check check, int32_t& answer) {
  for (;;) {
    say("%s [", question);
    say(offer_format, long(offered));
    say("]: ");
    char text[16];
    if (!read_line(text, sizeof text)) return false;
    int32_t value = offered;
    if (*skip_blanks(text) != '\0' && !parse_number(text, base, value)) {
      say("%s", base == 16 ? in_language("  Please type a hexadecimal number, or Enter for ",
                                         "  Scrivere un numero esadecimale, o Invio per ")
                           : in_language("  Please type a whole number, or Enter for ",
                                         "  Scrivere un numero intero, o Invio per "));
      say(offer_format, long(offered));
      say(".\r\n");
      continue;
    }
    if (const char* refusal = check(value)) {
      say("  %s\r\n", refusal);
      continue;
    }
    answer = value;
    return true;
  }
}

const char* port_refusal(int32_t port) {
  if (!setup_rules::port_in_range(port))
    return in_language("Such cards are set to 210 to 280 (hexadecimal) in steps of 10.",
                       "Queste schede si impostano da 210 a 280 (esadecimale) a passi di 10.");
  if (!setup_rules::port_storable(port))
    return in_language(
        "That port cannot be stored: its bytes 0D or 1A hex would not read back from "
        "CONFIG.TVK.",
        "Questo indirizzo non si pu\x95 memorizzare: i suoi byte 0D o 1A esadecimali non si "
        "rileggerebbero da CONFIG.TVK.");
  return nullptr;
}

const char* irq_refusal(int32_t irq) {
  if (irq >= 0 && irq < card_irq_lowest_offered)
    return in_language(
        "IRQ 0, 1 and 2 are the timer's, the keyboard's and the cascade: use 3 to 7.",
        "Gli IRQ 0, 1 e 2 sono del timer, della tastiera e della cascata: usare da 3 a 7.");
  if (!setup_rules::irq_usable(irq))
    return in_language(
        "The analyser hooks lines 3 to 7 of the first interrupt controller: use 3 to 7.",
        "L'analizzatore usa le linee da 3 a 7 del primo controller di interrupt: usare "
        "da 3 a 7.");
  return nullptr;
}

const char* dma_refusal(int32_t dma) {
  return setup_rules::dma_usable(dma)
             ? nullptr
             : in_language("The analyser needs an 8-bit DMA channel: use 0 to 3.",
                           "L'analizzatore richiede un canale DMA a 8 bit: usare da 0 a 3.");
}

const char* rate_refusal(int32_t rate) {
  return setup_rules::rate_usable(rate)
             ? nullptr
             : in_language("The rate must be 8000 to 45454 Hz.",
                           "La frequenza deve essere da 8000 a 45454 Hz.");
}

// ---- The record ----------------------------------------------------------------
struct Settings {
  int32_t port = card_default_port;
  int32_t irq = card_default_irq;
  int32_t dma = card_default_dma;
  int32_t time_constant = card_default_time_constant;
  bool italian = false;
};

// The settings of the CONFIG.TVK already here, read as the analyser reads it
// (text mode: every byte 13 dropped, the data ending at the first byte 26, a
// short file reading zeros): each one that a new record could hold again,
// the default for the others, and all defaults when there is no file or its
// check word is wrong.
Settings present_settings(bool& found) {
  Settings settings;
  found = false;
  uint16_t handle = 0;
  if (!dos::file_open_read(config_file_name, handle)) return settings;
  uint8_t bytes[config_record_bytes] = {};
  uint16_t have = 0;
  bool at_end = false;
  while (have < config_record_bytes && !at_end) {
    uint8_t block[config_record_bytes];
    uint16_t got = 0;
    if (!dos::file_read(handle, block, uint16_t(config_record_bytes - have), got) || got == 0)
      break;
    for (uint16_t i = 0; i < got && !at_end; ++i) {
      if (block[i] == end_of_file_mark)
        at_end = true;
      else if (block[i] != carriage_return)
        bytes[have++] = block[i];
    }
  }
  dos::file_close(handle);
  const ConfigRecord record = config_record_decode(bytes);
  if (config_check_word(record) != record.check_word) return settings;
  found = true;
  if (setup_rules::port_storable(record.sb_base_port)) settings.port = record.sb_base_port;
  if (setup_rules::irq_usable(record.irq_number)) settings.irq = record.irq_number;
  if (setup_rules::dma_usable(record.dma_channel)) settings.dma = record.dma_channel;
  if (setup_rules::time_constant_usable(record.time_constant))
    settings.time_constant = record.time_constant;
  settings.italian = record.language_italian != 0;
  return settings;
}

bool write_config(const Settings& settings) {
  ConfigRecord record{};
  if (!config_record_for_settings(uint16_t(settings.port), uint16_t(settings.irq),
                                  uint16_t(settings.dma), uint16_t(settings.time_constant),
                                  settings.italian ? 1 : 0, record))
    return false;
  uint8_t bytes[config_record_bytes];
  config_record_encode(record, bytes);
  uint16_t handle = 0;
  if (!dos::file_create(config_file_name, handle)) return false;
  const bool written =
      dos::write_all(handle, reinterpret_cast<const char*>(bytes), config_record_bytes);
  return dos::file_close(handle) && written;
}

[[noreturn]] void left() {
  say("%s", in_language("Nothing written.\r\n", "Nessun file scritto.\r\n"));
  dos::terminate(exit_left);
}

[[noreturn]] void setup_main() {
  bool found = false;
  Settings settings = present_settings(found);
  italian_texts = settings.italian;
  say("%s", in_language("Tarvek SETUP: the sound card's settings and the language, written to "
                        "CONFIG.TVK.\r\n",
                        "Tarvek SETUP: le impostazioni della scheda sonora e la lingua, scritte in "
                        "CONFIG.TVK.\r\n"));
  say("%s",
      found ? in_language("Enter keeps the value of the present CONFIG.TVK in brackets; Esc "
                          "leaves.\r\n\r\n",
                          "Invio conserva il valore del CONFIG.TVK presente, tra parentesi; Esc "
                          "esce.\r\n\r\n")
            : in_language("Enter takes the default in brackets; Esc leaves.\r\n\r\n",
                          "Invio accetta il valore predefinito tra parentesi; Esc esce.\r\n\r\n"));

  if (!ask_number(in_language("Base port of the sound card (hexadecimal)",
                              "Indirizzo base della scheda sonora (esadecimale)"),
                  "%lX", 16, settings.port, port_refusal, settings.port))
    left();
  if (!ask_number(in_language("IRQ, 3 to 7", "IRQ, da 3 a 7"), "%ld", 10, settings.irq, irq_refusal,
                  settings.irq))
    left();
  if (!ask_number(in_language("8-bit DMA channel, 0 to 3", "Canale DMA a 8 bit, da 0 a 3"), "%ld",
                  10, settings.dma, dma_refusal, settings.dma))
    left();
  int32_t rate = sample_rate_from_time_constant(uint32_t(settings.time_constant));
  if (!ask_number(in_language("Sampling rate in Hz, 8000 to 45454",
                              "Frequenza di campionamento in Hz, da 8000 a 45454"),
                  "%ld", 10, rate, rate_refusal, rate))
    left();
  settings.time_constant = time_constant_for_rate(rate);
  const int32_t card_rate = sample_rate_from_time_constant(uint32_t(settings.time_constant));
  if (card_rate != rate)
    say(italian_texts ? "  La scheda campiona a %ld Hz, il valore pi\x97 vicino a %ld Hz.\r\n"
                      : "  The card samples at %ld Hz, the nearest it can do to %ld Hz.\r\n",
        long(card_rate), long(rate));
  for (;;) {
    say("Language / Lingua: E English, I Italiano [%c]: ", settings.italian ? 'I' : 'E');
    char text[8];
    if (!read_line(text, sizeof text)) left();
    const char* answer = skip_blanks(text);
    if (*answer == '\0') break;
    const char letter = char(*answer | 0x20);
    if ((letter == 'e' || letter == 'i') && *skip_blanks(answer + 1) == '\0') {
      settings.italian = letter == 'i';
      break;
    }
    say("%s", in_language("  Please type E or I.\r\n", "  Scrivere E o I.\r\n"));
  }

  italian_texts = settings.italian;
  if (!write_config(settings)) {
    say("%s",
        in_language("CONFIG.TVK could not be written: is the disk full or write-protected?\r\n",
                    "Impossibile scrivere CONFIG.TVK: il disco \x8A pieno o protetto?\r\n"));
    dos::terminate(exit_not_written);
  }
  say(italian_texts ? "\r\nCONFIG.TVK scritto: indirizzo %lXh, IRQ %ld, DMA %ld, %ld Hz, %s.\r\n"
                    : "\r\nCONFIG.TVK written: port %lXh, IRQ %ld, DMA %ld, %ld Hz, %s.\r\n",
      long(settings.port), long(settings.irq), long(settings.dma), long(card_rate),
      settings.italian ? "Italiano" : "English");
  dos::terminate(exit_written);
}

}  // namespace

extern "C" [[noreturn]] void dos_start() {
  dos::runtime_start();
  setup_main();
}
