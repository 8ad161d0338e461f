// --trace-spectrum against the screen: a tone on bin 100, keys that zoom,
// pan, move the cursor, show the peak and switch the input; every line read
// by jq, the heights against the lit rows of raw screen dumps of the same
// frames, the CSV form against the JSON one, and a reader that leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::TempDir;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns of the CSV form, in its order.
enum Column {
  frame,
  ms,
  rate,
  mode,
  pan,
  bars,
  bar,
  bin,
  hz,
  height,
  cursor_bin,
  cursor_hz,
  peak,
  input
};

// Every JSON line as the CSV form's rows, made by jq from the fields' names.
constexpr const char* json_as_rows =
    ". as $f | range(0; .bars) as $i | [$f.frame, $f.ms, $f.rate, $f.mode, $f.pan, $f.bars, $i, "
    "$f.bin[$i], $f.hz[$i], $f.height[$i], $f.cursor_bin, $f.cursor_hz, ($f.peak // \"\"), "
    "$f.input] | map(tostring) | join(\",\")";

bool same_value(const std::string& a, const std::string& b) {
  char* end_a = nullptr;
  char* end_b = nullptr;
  const double x = std::strtod(a.c_str(), &end_a), y = std::strtod(b.c_str(), &end_b);
  if (!a.empty() && !b.empty() && *end_a == '\0' && *end_b == '\0') return std::fabs(x - y) < 1e-9;
  return a == b;
}

// The lit rows of spectrum column x (pixel 64 + x) in plane 0 of a dump.
int lit_rows(const std::string& dump, int x) {
  int rows = 0;
  for (int y = 256; y <= 479; ++y)
    if (uint8_t(dump[size_t(y * 80 + (64 + x) / 8)]) & (0x80 >> ((64 + x) & 7))) ++rows;
  return rows;
}

// The spectrum column of the cursor line in plane 2 of a dump, -1 if none.
int cursor_line(const std::string& dump) {
  for (int x = 0; x < 512; ++x) {
    const size_t at = 2 * e2e::dump_plane_bytes + size_t(400 * 80 + (64 + x) / 8);
    if (uint8_t(dump[at]) & (0x80 >> ((64 + x) & 7))) return x;
  }
  return -1;
}

class SpectrumTrace : public ::testing::Test {
 protected:
  void SetUp() override { dir_.copy_run_folder(); }

  // The tone at bin 100 of the card's 22,222 Hz (1,000,000 / 45); F2 gives
  // 256 bars, two Rights pan by two bins (the cursor with them), x moves the
  // cursor one bin up, P shows the peak; the mic input from frame 10 hears
  // the tone more softly.
  Result run(const std::vector<std::string>& more) {
    std::vector<std::string> args = {
        "--line",        "tone:2170.14",
        "--mic",         "tone:2170.14,0.2",
        "--keys",        "F2 Right Right x P @5 dump:a.bin M @4 dump:b.bin",
        "--frames",      "20",
        "--dump-screen", "c.bin"};
    args.insert(args.end(), more.begin(), more.end());
    return e2e::tarvek(dir_.path(), args);
  }

  TempDir dir_{"spectrum"};
};

TEST_F(SpectrumTrace, HoldsTheScreensBarsAndReadoutsInJsonAndCsvAlike) {
  const Result json_run = run({"--trace-spectrum", "s.json"});
  ASSERT_EQ(json_run.status, 0) << json_run;
  const Result csv_run = run({"--trace-spectrum", "s.csv", "--trace-spectrum-format", "csv"});
  ASSERT_EQ(csv_run.status, 0) << csv_run;

  const std::string json = e2e::slurp(dir_.path() / "s.json");
  const Result jq = e2e::shell_in(dir_.path(), std::string("jq -r '") + json_as_rows + "' s.json");
  ASSERT_EQ(jq.status, 0) << jq;
  const std::vector<std::string> rows = lines_of(jq.out);
  std::vector<std::string> csv = lines_of(e2e::slurp(dir_.path() / "s.csv"));
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.front(),
            "frame,ms,rate,mode,pan,bars,bar,bin,hz,height,cursor_bin,cursor_hz,peak,input");
  csv.erase(csv.begin());
  ASSERT_EQ(rows.size(), csv.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> a = split(rows[i], ','), b = split(csv[i], ',');
    ASSERT_EQ(a.size(), 14u) << rows[i];
    ASSERT_EQ(b.size(), 14u) << csv[i];
    for (size_t c = 0; c < a.size(); ++c)
      ASSERT_TRUE(same_value(a[c], b[c])) << "JSON " << rows[i] << "\nCSV  " << csv[i];
  }

  // The frames, one line each, the tone's bar the highest of every one but
  // the two in which the switch of input spreads its step over the bins.
  std::map<int, std::vector<std::vector<std::string>>> frames;
  for (const std::string& row : rows) {
    std::vector<std::string> f = split(row, ',');
    frames[std::stoi(f[frame])].push_back(f);
  }
  EXPECT_EQ(e2e::count_lines(json), frames.size());
  ASSERT_EQ(frames.size(), 21u);
  for (const auto& [number, bars_of] : frames) {
    SCOPED_TRACE("frame " + std::to_string(number));
    EXPECT_EQ(bars_of.front()[rate], "22222");
    EXPECT_EQ(bars_of.front()[input], number <= 10 ? "line" : "mic");
    if (number == 11 || number == 12) continue;
    int highest = -1, tone = -1, next = -1;
    for (const auto& b : bars_of) {
      const int h = std::stoi(b[height]);
      if (b[bin] == "100") {
        tone = h;
      } else {
        next = std::max(next, h);
      }
      highest = std::max(highest, h);
    }
    EXPECT_EQ(tone, highest);
    EXPECT_GT(tone, next);
  }

  // The dumps' frames: the screen's lit rows, the cursor line where the
  // pan and the cursor's bin put it.
  struct Dumped {
    const char* file;
    int frame;
  };
  for (const Dumped& d : {Dumped{"a.bin", 10}, Dumped{"b.bin", 15}, Dumped{"c.bin", 20}}) {
    SCOPED_TRACE(d.file);
    const std::string dump = e2e::slurp(dir_.path() / d.file);
    ASSERT_EQ(dump.size(), e2e::dump_bytes);
    const auto& bars_of = frames.at(d.frame);
    const auto& first = bars_of.front();
    EXPECT_EQ(first[mode], "1");
    EXPECT_EQ(first[bars], "256");
    EXPECT_EQ(first[pan], "2");
    EXPECT_EQ(first[cursor_bin], "4");
    EXPECT_EQ(first[peak], "2170");
    const int m = std::stoi(first[mode]);
    EXPECT_EQ(cursor_line(dump), ((std::stoi(first[cursor_bin]) - std::stoi(first[pan])) << m) + m);
    ASSERT_EQ(bars_of.size(), 256u);
    for (const auto& b : bars_of) {
      const int i = std::stoi(b[bar]);
      ASSERT_EQ(std::stoi(b[bin]), i + 2);
      ASSERT_EQ(std::stoi(b[height]), lit_rows(dump, 2 * i)) << "bar " << i;
      ASSERT_EQ(std::stoi(b[height]), lit_rows(dump, 2 * i + 1)) << "bar " << i;
    }
  }
  // Before P the peak readout is not shown.
  EXPECT_EQ(frames.at(0).front()[peak], "");
}

// In every bar width, panned or not: the last frame's heights are the lit
// rows of the final dump, pixel column by pixel column of each bar, the DC
// bar's none when not panned; the bins follow the pan.
TEST_F(SpectrumTrace, HeightsAreTheLitRowsInEveryBarWidth) {
  struct Case {
    const char* keys;
    int mode, pan;
  } cases[] = {{"x", 0, 0}, {"F2", 1, 0}, {"F3 Right", 2, 1}, {"F4 Right Right Right", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const Result r =
        e2e::tarvek(dir_.path(), {"--line", "noise,0.5", "--keys", c.keys, "--frames", "12",
                                  "--dump-screen", "end.bin", "--trace-spectrum", "s.json"});
    ASSERT_EQ(r.status, 0) << r;
    const Result jq =
        e2e::shell_in(dir_.path(), std::string("jq -r '") + json_as_rows + "' s.json");
    ASSERT_EQ(jq.status, 0) << jq;
    const std::string dump = e2e::slurp(dir_.path() / "end.bin");
    ASSERT_EQ(dump.size(), e2e::dump_bytes);
    const int width = 1 << c.mode;
    int rows_seen = 0, last_bars = 0;
    for (const std::string& row : lines_of(jq.out)) {
      const std::vector<std::string> f = split(row, ',');
      if (f[frame] != "12") continue;
      ++rows_seen;
      last_bars = std::stoi(f[bars]);
      ASSERT_EQ(std::stoi(f[mode]), c.mode);
      ASSERT_EQ(std::stoi(f[pan]), c.pan);
      const int i = std::stoi(f[bar]);
      ASSERT_EQ(std::stoi(f[bin]), i + c.pan);
      const int h = std::stoi(f[height]);
      if (i == 0 && c.pan == 0) {
        ASSERT_EQ(h, 0);
      }
      for (int x = width * i; x < width * (i + 1); ++x)
        ASSERT_EQ(h, lit_rows(dump, x)) << "bar " << i << ", column " << x;
    }
    EXPECT_EQ(last_bars, 512 >> c.mode);
    EXPECT_EQ(rows_seen, last_bars);
  }
}

}  // namespace
