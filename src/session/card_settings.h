// The card's settings as CONFIG.TVK records them, checked the same way
// wherever they are typed in: tvk-setup's options and the page's settings
// form. Each check gives the line that refuses a value (without the
// program's name), or an empty one.
#pragma once

#include <string>

#include "soundcard/card_limits.h"

namespace host {

// The PC's I/O space, and the lines and channels a configuration offers,
// are the card's own (soundcard/card_limits.h says why).

// A whole number in base 10 or 16, all of the text, with an optional minus
// sign (so that a negative value is refused for its range, not its
// spelling); a leading 0x is allowed in base 16. Numbers too large for a
// long come back as the largest long.
bool parse_card_number(const char* text, int base, long& value);
// The refusal of text that parse_card_number does not take, for option.
std::string card_number_refusal(const std::string& option, const std::string& text, int base);

// Each takes the value and the text it was given as.
std::string port_refusal(long port, const std::string& text);
std::string irq_refusal(long irq, const std::string& text);
std::string dma_refusal(long dma, const std::string& text);
std::string time_constant_refusal(long tc, const std::string& text);
std::string rate_refusal(long rate, const std::string& text);
// A port whose record would hold a byte 13 or 26 (which text mode drops).
std::string unstorable_port_refusal(long port);

// The record for the settings of a form (the page's): the port in hex as
// typed, the rate in hertz (written with its nearest time constant, as
// tvk-setup --rate does). Empty bytes and the refusal when a value is
// refused as tvk-setup refuses it.
struct SettingsRecord {
  std::string bytes;
  std::string refusal;
};
SettingsRecord settings_record(const std::string& port, long irq, long dma, long rate,
                               bool italian);

}  // namespace host
