// The signal generator's command-line forms, parsed without I/O so that
// every host (the browser's too) shares them.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/exit_status.h"
#include "session/report.h"
#include "session/sources.h"

namespace host {
namespace {

// A whole decimal number, finite ("1000", "0.5", "2e3"; no sign, no blanks).
bool parse_number(std::string_view text, double& value) {
  // Both number parsers must refuse the same texts: strtod would take a leading plus or minus,
  // from_chars a leading minus. Signs inside an exponent still pass, as in "5e-2".
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
#if !defined(__cpp_lib_to_chars)
  // A C++ library without floating-point from_chars (Emscripten's). strtod reads
  // the same numbers once hexadecimal forms, "inf", "nan" and blanks are kept
  // out, and the program never changes the C locale.
  for (char c : text) {
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
      return false;
  }
  // A string_view need not end in a zero byte, which strtod relies on to stop.
  const std::string copy(text);
  char* end = nullptr;
  // strtod sets errno only on a range error and never clears it, so an older error would otherwise
  // refuse a good number.
  errno = 0;
  value = std::strtod(copy.c_str(), &end);
  return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(value);
#else
  const char* end = text.data() + text.size();
  // Parsing stops at the first character that doesn't fit, so ptr must reach the end: "10x" is
  // refused. from_chars also accepts "inf" and "nan", which isfinite keeps out.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
#endif
}

bool frequency_ok(double hz) { return hz >= min_generator_hz && hz <= max_generator_hz; }
bool amplitude_ok(double amp) { return amp >= 0.0 && amp <= 1.0; }

// Splits "A,B" at the first comma; has_second tells whether there was one.
void split_comma(std::string_view text, std::string_view& first, std::string_view& second,
                 bool& has_second) {
  size_t comma = text.find(',');
  has_second = comma != std::string_view::npos;
  // Without a comma, substr(0, npos) is the whole text. A second comma stays in second, so
  // "440,0.2,1" gives "0.2,1", which parse_number refuses.
  first = text.substr(0, comma);
  second = has_second ? text.substr(comma + 1) : std::string_view();
}

}  // namespace

// Returns null so that a caller can record the refusal and leave in one return statement.
std::unique_ptr<machine::AudioSource> SourceRefusal::operator()(int code, const std::string& line) {
  message = line;
  status = code;
  return nullptr;
}

std::unique_ptr<machine::AudioSource> SourceRefusal::bad(const std::string& spec,
                                                         const char* expected) {
  return (*this)(exit_usage, tarvek_line("bad input source '" + spec + "': expected " + expected));
}

std::unique_ptr<machine::AudioSource> make_generator_source(const std::string& spec,
                                                            std::string& message, int& status) {
  message.clear();
  status = 0;
  SourceRefusal refuse{message, status};
  const std::string_view s = spec;
  auto bad = [&](const char* expected) { return refuse.bad(spec, expected); };

  if (s == "silence") return make_silence();
  if (s == "demo") return make_demo();

  if (s.starts_with("tone:")) {
    std::string_view hz_text, amp_text;
    bool has_amp;
    split_comma(s.substr(5), hz_text, amp_text, has_amp);
    // The default amplitude stands only when there is no comma: "tone:440," has an empty amplitude
    // and is refused.
    double hz = 0.0, amp = default_amplitude;
    if (!parse_number(hz_text, hz) || !frequency_ok(hz) ||
        (has_amp && (!parse_number(amp_text, amp) || !amplitude_ok(amp))))
      return bad("tone:HZ[,AMP] with HZ from 0.01 to 1000000, AMP from 0 to 1");
    return make_tone(hz, amp);
  }

  if (s.starts_with("sweep:")) {
    std::string_view range, seconds_text;
    bool has_seconds;
    split_comma(s.substr(6), range, seconds_text, has_seconds);
    // The search starts at 1 because a dash at 0 would leave no first number.
    size_t dash = range.find('-', 1);
    // "5e-2-2e3" has a dash inside its first number: try each dash.
    double f1 = 0.0, f2 = 0.0, seconds = default_sweep_seconds;
    bool ranged = false;
    // For "5e-2-2e3" the dash at 2 leaves "5e", which is no whole number; the dash at 4 gives 0.05
    // and 2000. The first split with two valid numbers wins, and the limits are checked only
    // afterwards.
    for (; dash != std::string_view::npos; dash = range.find('-', dash + 1)) {
      if (parse_number(range.substr(0, dash), f1) && parse_number(range.substr(dash + 1), f2)) {
        ranged = true;
        break;
      }
    }
    if (!ranged || !frequency_ok(f1) || !frequency_ok(f2) ||
        (has_seconds && (!parse_number(seconds_text, seconds) || !(seconds >= min_sweep_seconds) ||
                         seconds > max_sweep_seconds)))
      return bad(
          "sweep:F1-F2[,SECONDS] with F1, F2 from 0.01 to 1000000, SECONDS from 0.000001 to "
          "86400");
    return make_sweep(f1, f2, seconds);
  }

  if (s == "noise" || s.starts_with("noise,")) {
    double amp = default_amplitude;
    // The size test guards substr(6), which would throw on the five characters of "noise". For
    // "noise," it yields an empty text, which is refused.
    if (s.size() > 5 && (!parse_number(s.substr(6), amp) || !amplitude_ok(amp)))
      return bad("noise[,AMP] with AMP from 0 to 1");
    return make_noise(amp);
  }

  // The message is still empty here, which tells the caller that the form is not a generator's
  // rather than a bad one.
  return nullptr;
}

std::string unknown_source_message(const std::string& spec) {
  return tarvek_line("unknown input source '" + spec +
                     "' (use capture[:DEVICE], file:PATH, tone:HZ[,AMP], sweep:F1-F2[,SECONDS], "
                     "noise[,AMP], silence or demo)");
}

}  // namespace host
