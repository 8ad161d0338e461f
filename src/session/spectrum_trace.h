// The spectrum as numbers, read off the screen at each frame boundary: the
// bars' heights from plane 0 of the spectrum area, the bar count, the rate,
// the cursor and the peak from their readouts as the video BIOS drew them,
// the pan from where the cursor line stands, the input from the mixer's
// registers. Nothing here looks at the program's variables, so the numbers
// are those a viewer of the screen would count.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace host {

// What one frame's screen shows of the spectrum.
struct SpectrumFrame {
  static constexpr int max_bars = 512;
  static constexpr int max_height = 224;  // rows 256..479

  uint64_t frame = 0;
  uint64_t clock_us = 0;
  int rate_hz = 0;                          // the "Sampling at" readout
  int bar_mode = 0;                         // 0..3, from the Lines readout
  int pan = 0;                              // the bin bar 0 shows
  int bar_count = 0;                        // 512 >> bar_mode
  std::array<uint8_t, max_bars> heights{};  // lit rows of bar i; 0 for the hidden DC bar
  int cursor_bin = 0;
  std::optional<int> peak_hz;  // the peak readout, while it is switched on and shows one
  const char* input = "line";  // "line", "cd" or "mic"

  // Hertz of a bin, by the readouts' bin width (rate / 1024 with its fraction).
  double bin_hz(int bin) const { return bin * (rate_hz / 1024.0); }
};

// Reads what the screen shows; false when it shows no analyser screen (text
// mode, the help page, the start before the readouts are drawn).
bool read_spectrum_frame(machine::Machine& m, SpectrumFrame& frame);

// The text of a character cell of the graphics screen (column and row
// 1-based, 8x8 cells) drawn in the readouts' colour, '\0' where the cell
// holds no character of the font.
char readout_char(const machine::Vga& vga, int column, int row);

// Writes a frame's line (JSON) or rows (CSV, after a header) to a stream,
// flushed at every frame so that a reader sees each frame as it is drawn.
// The parts that change only with the rate, the mode and the pan are made
// once for each of them.
class SpectrumTrace {
 public:
  enum class Format { json, csv };

  // stream is new, nothing written to it yet: it is given a buffer that
  // holds a whole frame, so that each frame leaves in one write.
  SpectrumTrace(std::FILE* stream, Format format);
  // Only for format(): frames made into text on request, nothing written.
  explicit SpectrumTrace(Format format) : stream_(nullptr), format_(format) {}

  // At a boundary: one frame, if the screen shows the analyser.
  void boundary(machine::Machine& m);
  // The text written for frame (the tests' and the benchmark's way in).
  const std::string& format(const SpectrumFrame& frame);
  // CSV: the next frame's text starts with the header again (a new file).
  void header_again() { header_written_ = false; }

 private:
  void layout_for(const SpectrumFrame& frame);
  void format_json(const SpectrumFrame& frame);
  void format_csv(const SpectrumFrame& frame);

  static constexpr size_t buffer_bytes = 1 << 17;  // 512 rows of CSV at most ~40 KB

  std::FILE* stream_;
  Format format_;
  std::vector<char> buffer_;
  bool header_written_ = false;
  SpectrumFrame frame_;
  std::string text_;
  // For the current rate, mode and pan: the bins and their hertz as JSON
  // arrays, or each bar's "bar,bin,hz," for CSV.
  int layout_rate_ = -1, layout_mode_ = -1, layout_pan_ = -1;
  std::string json_bins_;
  std::vector<std::string> csv_bars_;
  // A CSV frame's fields before and after its bars' own, kept between frames
  // so that a frame allocates nothing once the first has sized them.
  std::string csv_head_, csv_tail_;
};

}  // namespace host
