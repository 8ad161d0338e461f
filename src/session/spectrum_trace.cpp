#include "session/spectrum_trace.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "display/readouts.h"

namespace host {

namespace {

// The spectrum area of the screen: bars from pixel x 64 (byte column 8) over
// 512 pixels, rows 256 (top) to 479 (the base line every bar stands on), so
// at most 224 rows. The cursor line is the one thing in plane 2 there.
constexpr int bytes_per_line = machine::Vga::bytes_per_line;
constexpr int spectrum_first_byte = 8;
constexpr int spectrum_bytes = 64;
constexpr int spectrum_bottom_row = 479;
constexpr int cursor_plane = 2;
constexpr int bar_plane = 0;
// The readouts' colour 10 is planes 1 and 3; nothing else on the graphics
// screen uses plane 3 in the readouts' cells.
constexpr int readout_plane = 3;
constexpr int cell_rows = 8;
constexpr int lines_cells = 5;   // " %i " of 512 at most
constexpr int switch_cells = 3;  // "ON " or "OFF"

// The 8x8 font's glyphs back to their characters: the readouts hold only
// printable ASCII, so only those (the blank for an empty cell).
const std::unordered_map<uint64_t, char>& glyphs() {
  static const std::unordered_map<uint64_t, char> table = [] {
    std::unordered_map<uint64_t, char> t;
    for (int c = 0x7E; c >= 0x20; --c) {
      uint64_t key = 0;
      std::memcpy(&key, machine::font8x8[c], sizeof key);
      t[key] = char(c);
    }
    return t;
  }();
  return table;
}

// The cells' text from column on, trailing and leading blanks kept.
std::string readout_text(const machine::Vga& vga, ReadoutPlace place, int cells) {
  std::string text;
  for (int i = 0; i < cells; ++i) {
    const char c = readout_char(vga, place.column + i, place.row);
    text += c ? c : '?';
  }
  return text;
}

// The first whole number in text (blanks before it), or none.
std::optional<int> leading_number(const std::string& text) {
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  int value = 0;
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data() + at, end, value);
  if (error != std::errc() || next == text.data() + at) return std::nullopt;
  return value;
}

const char* input_name(machine::CardInput input) {
  switch (input) {
    case machine::CardInput::line:
      return "line";
    case machine::CardInput::cd:
      return "cd";
    case machine::CardInput::microphone:
      return "mic";
  }
  return "line";
}

// For a bar mode and a byte of plane 0: bit b set when every pixel of the
// byte's bar b is lit.
const std::array<std::array<uint8_t, 256>, 4>& lit_bars() {
  static const auto table = [] {
    std::array<std::array<uint8_t, 256>, 4> t{};
    for (int mode = 0; mode < 4; ++mode) {
      const int width = 1 << mode;
      for (int pixels = 0; pixels < 256; ++pixels) {
        for (int b = 0; b < 8 / width; ++b) {
          const int mask = (0xFF << (8 - width) & 0xFF) >> (b * width);
          if ((pixels & mask) == mask) t[size_t(mode)][size_t(pixels)] |= uint8_t(1u << b);
        }
      }
    }
    return t;
  }();
  return table;
}

// Lit rows of each bar, counted from the base line up while every pixel of
// the bar is lit in plane 0: for each byte column of the spectrum, the rows
// are read from the bottom until none of its bars is still lit.
void count_heights(const machine::Vga& vga, int bar_mode, SpectrumFrame& frame) {
  const std::array<uint8_t, 256>& lit = lit_bars()[size_t(bar_mode)];
  const int bars_per_byte = 8 >> bar_mode;
  const uint8_t all = uint8_t((1u << bars_per_byte) - 1);
  for (int column = 0; column < spectrum_bytes; ++column) {
    uint8_t* heights = &frame.heights[size_t(column * bars_per_byte)];
    uint8_t alive = all;
    int rows = 0;
    unsigned at = unsigned(spectrum_bottom_row * bytes_per_line + spectrum_first_byte + column);
    for (; rows < SpectrumFrame::max_height && alive; ++rows, at -= bytes_per_line) {
      const uint8_t still = alive & lit[vga.plane(bar_plane, uint16_t(at))];
      for (uint8_t ended = alive & uint8_t(~still); ended; ended &= uint8_t(ended - 1))
        heights[std::countr_zero(ended)] = uint8_t(rows);
      alive = still;
    }
    for (; alive; alive &= uint8_t(alive - 1)) heights[std::countr_zero(alive)] = uint8_t(rows);
  }
}

// The spectrum column of the cursor line, or none when no line is drawn.
std::optional<int> cursor_column(const machine::Vga& vga) {
  const unsigned row = spectrum_bottom_row * bytes_per_line;
  for (int column = 0; column < spectrum_bytes; ++column) {
    const uint8_t pixels =
        vga.plane(cursor_plane, uint16_t(row + unsigned(spectrum_first_byte + column)));
    if (pixels == 0) continue;
    int bit = 0;
    while (!(pixels & (0x80 >> bit))) ++bit;
    return column * 8 + bit;
  }
  return std::nullopt;
}

template <typename Number>
void append_number(std::string& out, Number value) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  out.append(digits, end);
}

// Hertz with two decimals, rounded (bins are 7.8 to 62.5 Hz wide at the
// card's rates), by whole numbers: every toolchain's to_chars has those.
void append_hz(std::string& out, double hz) {
  const long long hundredths = std::llround(hz * 100.0);
  append_number(out, hundredths / 100);
  out += '.';
  out += char('0' + hundredths % 100 / 10);
  out += char('0' + hundredths % 10);
}

void append_ms(std::string& out, uint64_t us) {
  append_number(out, us / 1000);
  out += '.';
  const unsigned rest = unsigned(us % 1000);
  out += char('0' + rest / 100);
  out += char('0' + rest / 10 % 10);
  out += char('0' + rest % 10);
}

}  // namespace

char readout_char(const machine::Vga& vga, int column, int row) {
  uint64_t key = 0;
  auto* bytes = reinterpret_cast<uint8_t*>(&key);
  const unsigned top = unsigned((row - 1) * cell_rows);
  for (int y = 0; y < cell_rows; ++y) {
    bytes[y] = vga.plane(readout_plane,
                         uint16_t((top + unsigned(y)) * bytes_per_line + unsigned(column - 1)));
  }
  const auto& table = glyphs();
  const auto found = table.find(key);
  return found == table.end() ? '\0' : found->second;
}

bool read_spectrum_frame(machine::Machine& m, SpectrumFrame& frame) {
  const machine::Vga& vga = m.vga();
  if (!vga.graphics()) return false;
  const std::optional<int> lines = leading_number(readout_text(vga, lines_place, lines_cells));
  int mode = 0;
  while (mode < 4 && lines != (SpectrumFrame::max_bars >> mode)) ++mode;
  if (mode == 4) return false;
  const std::optional<int> rate = leading_number(readout_text(vga, rate_place, rate_cells));
  const std::optional<int> cursor_hz =
      leading_number(readout_text(vga, cursor_place, cursor_cells));
  if (!rate || *rate < 1024 || !cursor_hz) return false;

  frame.frame = m.boundaries();
  frame.clock_us = m.clock().last_us();
  frame.rate_hz = *rate;
  frame.bar_mode = mode;
  frame.bar_count = SpectrumFrame::max_bars >> mode;
  // The readout is the bin's frequency rounded to whole hertz, and a bin is
  // wider than a hertz: the nearest bin is the cursor's.
  frame.cursor_bin = int(std::lround(*cursor_hz / frame.bin_hz(1)));
  // The line stands at ((bin - pan) << mode) + mode.
  frame.pan = 0;
  if (const std::optional<int> x = cursor_column(vga))
    frame.pan = frame.cursor_bin - ((*x - mode) >> mode);
  count_heights(vga, mode, frame);
  frame.peak_hz.reset();
  if (readout_text(vga, peak_switch_place, switch_cells) == "ON ")
    frame.peak_hz = leading_number(readout_text(vga, peak_frequency_place, peak_frequency_cells));
  frame.input = input_name(
      machine::selected_input(m.card().mixer_register(machine::SoundCard::mixer_input_select)));
  return true;
}

SpectrumTrace::SpectrumTrace(std::FILE* stream, Format format)
    : stream_(stream), format_(format), buffer_(buffer_bytes) {
  std::setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
}

void SpectrumTrace::boundary(machine::Machine& m) {
  if (!read_spectrum_frame(m, frame_)) return;
  const std::string& text = format(frame_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

const std::string& SpectrumTrace::format(const SpectrumFrame& frame) {
  layout_for(frame);
  text_.clear();
  if (format_ == Format::json) {
    format_json(frame);
  } else {
    format_csv(frame);
  }
  return text_;
}

void SpectrumTrace::layout_for(const SpectrumFrame& frame) {
  if (frame.rate_hz == layout_rate_ && frame.bar_mode == layout_mode_ && frame.pan == layout_pan_)
    return;
  layout_rate_ = frame.rate_hz;
  layout_mode_ = frame.bar_mode;
  layout_pan_ = frame.pan;
  json_bins_.clear();
  csv_bars_.clear();
  if (format_ == Format::json) {
    json_bins_ = ",\"bin\":[";
    for (int i = 0; i < frame.bar_count; ++i) {
      if (i) json_bins_ += ',';
      append_number(json_bins_, frame.pan + i);
    }
    json_bins_ += "],\"hz\":[";
    for (int i = 0; i < frame.bar_count; ++i) {
      if (i) json_bins_ += ',';
      append_hz(json_bins_, frame.bin_hz(frame.pan + i));
    }
    json_bins_ += ']';
  } else {
    for (int i = 0; i < frame.bar_count; ++i) {
      std::string bar;
      append_number(bar, i);
      bar += ',';
      append_number(bar, frame.pan + i);
      bar += ',';
      append_hz(bar, frame.bin_hz(frame.pan + i));
      bar += ',';
      csv_bars_.push_back(std::move(bar));
    }
  }
}

void SpectrumTrace::format_json(const SpectrumFrame& frame) {
  std::string& out = text_;
  out += "{\"frame\":";
  append_number(out, frame.frame);
  out += ",\"ms\":";
  append_ms(out, frame.clock_us);
  out += ",\"rate\":";
  append_number(out, frame.rate_hz);
  out += ",\"mode\":";
  append_number(out, frame.bar_mode);
  out += ",\"pan\":";
  append_number(out, frame.pan);
  out += ",\"bars\":";
  append_number(out, frame.bar_count);
  out += json_bins_;
  out += ",\"height\":[";
  for (int i = 0; i < frame.bar_count; ++i) {
    if (i) out += ',';
    append_number(out, unsigned(frame.heights[size_t(i)]));
  }
  out += "],\"cursor_bin\":";
  append_number(out, frame.cursor_bin);
  out += ",\"cursor_hz\":";
  append_hz(out, frame.bin_hz(frame.cursor_bin));
  out += ",\"peak\":";
  if (frame.peak_hz) {
    append_number(out, *frame.peak_hz);
  } else {
    out += "null";
  }
  out += ",\"input\":\"";
  out += frame.input;
  out += "\"}\n";
}

void SpectrumTrace::format_csv(const SpectrumFrame& frame) {
  std::string& out = text_;
  if (!header_written_) {
    header_written_ = true;
    out += "frame,ms,rate,mode,pan,bars,bar,bin,hz,height,cursor_bin,cursor_hz,peak,input\n";
  }
  std::string& head = csv_head_;
  head.clear();
  append_number(head, frame.frame);
  head += ',';
  append_ms(head, frame.clock_us);
  head += ',';
  append_number(head, frame.rate_hz);
  head += ',';
  append_number(head, frame.bar_mode);
  head += ',';
  append_number(head, frame.pan);
  head += ',';
  append_number(head, frame.bar_count);
  head += ',';
  std::string& tail = csv_tail_;
  tail.assign(1, ',');
  append_number(tail, frame.cursor_bin);
  tail += ',';
  append_hz(tail, frame.bin_hz(frame.cursor_bin));
  tail += ',';
  if (frame.peak_hz) append_number(tail, *frame.peak_hz);
  tail += ',';
  tail += frame.input;
  tail += '\n';
  for (int i = 0; i < frame.bar_count; ++i) {
    out += head;
    out += csv_bars_[size_t(i)];
    append_number(out, unsigned(frame.heights[size_t(i)]));
    out += tail;
  }
}

}  // namespace host
