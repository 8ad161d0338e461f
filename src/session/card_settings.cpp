/*
 * Turns typed card settings into either the bytes of a configuration record or one line saying why
 * a value is refused. Text is parsed to a long first, and range checks then run on that wide value
 * before it is narrowed. settings_record chains these steps and reports the first refusal; nothing
 * is kept between calls.
 */
#include "session/card_settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "session/program_folder.h"
#include "soundcard/sample_rate.h"

namespace host {

// On false, value is left as it was. The sign comes off before the prefix, so "-0x220" in base 16
// gives -544.
bool parse_card_number(const char* text, int base, long& value) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  // strtol would itself take a sign or a leading space, so "--5" or "- 5" would otherwise pass.
  if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, base);
  if (*end != '\0') return false;
  // The text is unsigned by now, so overflow gives LONG_MAX, which can be negated without
  // overflowing.
  value = errno == ERANGE ? LONG_MAX : v;
  if (negative) value = -value;
  return true;
}

std::string card_number_refusal(const std::string& option, const std::string& text, int base) {
  return option + " wants " + (base == 16 ? "a hexadecimal number" : "a whole number") +
         ", not \"" + text + "\"";
}

std::string port_refusal(long port, const std::string& text) {
  // Must come before the cast to 16 bits below, which would cut 10220 hex to 220 and let it pass.
  if (port < 0 || port >= long(io_ports_end))
    return "port " + text + " is beyond the PC's I/O space (0..FFFF)";
  // The program finds no card anywhere else, and at some such ports the
  // card's would be the PC's own.
  if (!card_base_port_valid(uint16_t(port)))
    return "port " + text +
           " cannot be used: such cards are set to 210..280 hex in steps of 10 (the emulated "
           "card: 220)";
  return {};
}

std::string irq_refusal(long irq, const std::string& text) {
  if (irq >= 0 && irq < card_irq_lowest_offered) {
    const char* why = irq == 0 ? "the timer's line, which the analyser does not hook"
                      : irq == 1
                          ? "the keyboard's line, which the analyser does not hook"
                          : "the cascade from the second interrupt controller: an AT delivers a "
                            "card's line 2 as IRQ 9, which the analyser does not hook";
    return "IRQ " + std::to_string(irq) + " cannot be used: it is " + why +
           "; use 3..7 (the emulated card: 5)";
  }
  if (irq < 0 || irq > card_irq_highest_offered)
    return "IRQ " + text +
           " cannot be used: the analyser hooks lines 3..7 of the first interrupt controller";
  return {};
}

std::string dma_refusal(long dma, const std::string& text) {
  if (dma >= 0 && dma <= card_dma_highest) return {};
  return "DMA channel " + text + " cannot be used: the analyser needs an 8-bit channel, 0..3";
}

// 256 minus the constant is the sample period in microseconds: 131 gives 125, or 8,000 Hz, and 234
// gives 22, or 45,454 Hz.
std::string time_constant_refusal(long tc, const std::string& text) {
  if (tc >= time_constant_lowest && tc <= time_constant_highest) return {};
  return "time constant " + text + " is out of range: use 131..234 (8,000..45,454 Hz)";
}

std::string rate_refusal(long rate, const std::string& text) {
  if (rate >= sample_rate_lowest && rate <= sample_rate_highest) return {};
  return "rate " + text + " Hz is out of range: use 8000..45454 Hz";
}

std::string unstorable_port_refusal(long port) {
  char line[200];
  std::snprintf(
      line, sizeof line,
      "port %lX cannot be stored: its bytes 0D or 1A hex would not read back from CONFIG.TVK",
      port);
  return line;
}

SettingsRecord settings_record(const std::string& port_text, long irq, long dma, long rate,
                               bool italian) {
  SettingsRecord record;
  long port = 0;
  if (!parse_card_number(port_text.c_str(), 16, port)) {
    record.refusal = card_number_refusal("--port", port_text, 16);
    return record;
  }
  // All four checks run before the loop starts; their order decides which refusal is shown when
  // several values are bad.
  for (const std::string& refusal :
       {port_refusal(port, port_text), irq_refusal(irq, std::to_string(irq)),
        dma_refusal(dma, std::to_string(dma)), rate_refusal(rate, std::to_string(rate))}) {
    if (!refusal.empty()) {
      record.refusal = refusal;
      return record;
    }
  }
  // The narrowing casts rely on the checks above having passed.
  record.bytes = config_file_bytes(uint16_t(port), uint16_t(irq), uint16_t(dma),
                                   time_constant_for_rate(int32_t(rate)), italian ? 1 : 0);
  if (record.bytes.empty()) record.refusal = unstorable_port_refusal(port);
  return record;
}

}  // namespace host
