// help-build: turns a readable help page source into the analyser's help
// image, 80 x 50 text cells of character and attribute (8000 bytes).
//
//   help-build SOURCE OUTPUT
//
// The source is UTF-8 text; its markup is described at the top of the pages in
// data/. In short: every line that is not a comment ('#' first) or a colour
// line ('@colour NAME HEX') is one row of the page, at most 80 characters;
// {k}..{/k}, {h}..{/h}, {b}..{/b} and {t}..{/t} colour keys, headings, frames
// and the title bar, and line-drawing characters outside a tag are frame
// lines; a tag still open at the end of a row colours the rest of that row;
// {{ is a literal '{'. Characters are mapped to the PC's code page 437.
//
// The analyser reads the image in text mode, which drops every byte 13 and
// cuts the data at the first byte 26, so no cell may hold either byte as its
// character or its attribute; the build refuses such a page and names the
// cell. Nothing is written unless the whole page is sound.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/help_exit.h"
#include "session/exit_status.h"

namespace {

using namespace host;

constexpr int page_columns = 80;
constexpr int page_rows = 50;
static_assert(page_columns * page_rows * 2 == help_image_bytes);

constexpr uint8_t text_mode_dropped = 13;
constexpr uint8_t text_mode_end = 26;

// Code page 437: the Unicode character shown by each of the 256 codes.
constexpr uint16_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

enum Colour { colour_text, colour_key, colour_heading, colour_frame, colour_title, colour_count };

struct ColourName {
  const char* name;  // in @colour lines
  char tag;          // in {x}..{/x}
};
constexpr ColourName colour_names[colour_count] = {
    {"text", 0}, {"key", 'k'}, {"heading", 'h'}, {"frame", 'b'}, {"title", 't'},
};

// Light grey on blue, yellow keys, white headings, light cyan frames and a
// black-on-cyan title bar.
constexpr uint8_t default_attributes[colour_count] = {0x17, 0x1E, 0x1F, 0x1B, 0x30};

struct Page {
  uint8_t image[help_image_bytes];
  uint8_t attributes[colour_count];
  // For each cell: the source line and column it came from (0 for padding),
  // so that a refused byte can be traced back to its text.
  int line_of[page_columns * page_rows];
  int column_of[page_columns * page_rows];
  uint32_t code_point_of[page_columns * page_rows];
};

struct Failure {
  std::string message;
};

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string utf8_of(uint32_t code_point) {
  std::string s;
  if (code_point < 0x80) {
    s += char(code_point);
  } else if (code_point < 0x800) {
    s += char(0xC0 | (code_point >> 6));
    s += char(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    s += char(0xE0 | (code_point >> 12));
    s += char(0x80 | ((code_point >> 6) & 0x3F));
    s += char(0x80 | (code_point & 0x3F));
  } else {
    s += char(0xF0 | (code_point >> 18));
    s += char(0x80 | ((code_point >> 12) & 0x3F));
    s += char(0x80 | ((code_point >> 6) & 0x3F));
    s += char(0x80 | (code_point & 0x3F));
  }
  return s;
}

// Decodes one UTF-8 character at text[at]; advances at. False on a malformed
// sequence.
bool next_code_point(const std::string& text, size_t& at, uint32_t& code_point) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t first = byte(at);
  int extra;
  if (first < 0x80) {
    code_point = first;
    extra = 0;
  } else if ((first & 0xE0) == 0xC0) {
    code_point = first & 0x1F;
    extra = 1;
  } else if ((first & 0xF0) == 0xE0) {
    code_point = first & 0x0F;
    extra = 2;
  } else if ((first & 0xF8) == 0xF0) {
    code_point = first & 0x07;
    extra = 3;
  } else {
    return false;
  }
  if (at + size_t(extra) >= text.size() && extra > 0) return false;
  for (int i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    code_point = (code_point << 6) | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (code_point < smallest[extra] || code_point > 0x10FFFF) return false;
  at += size_t(extra) + 1;
  return true;
}

// The code page 437 code of a character, or -1. Codes 1..31 and 127 are the
// PC's glyphs (smileys, arrows, the house), not control characters.
int cp437_code(uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return int(code_point);
  for (int code = 1; code < 256; ++code)
    if (cp437[code] == code_point) return code;
  return -1;
}

int colour_of_tag(char tag) {
  for (int c = 0; c < colour_count; ++c)
    if (colour_names[c].tag == tag && tag != 0) return c;
  return -1;
}

class Builder {
 public:
  Builder(std::string source_name, Page& page) : name_(std::move(source_name)), page_(page) {
    std::memcpy(page_.attributes, default_attributes, sizeof default_attributes);
    std::memset(page_.line_of, 0, sizeof page_.line_of);
    std::memset(page_.column_of, 0, sizeof page_.column_of);
    std::memset(page_.code_point_of, 0, sizeof page_.code_point_of);
  }

  void build(const std::string& source) {
    std::vector<std::vector<Cell>> rows;
    // A byte-order mark that some editors write first is not text.
    size_t start = source.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    int line_number = 0;
    while (start < source.size()) {
      size_t end = source.find('\n', start);
      if (end == std::string::npos) end = source.size();
      std::string line = source.substr(start, end - start);
      start = end + 1;
      ++line_number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '#') continue;
      if (line.rfind("@colour", 0) == 0) {
        colour_line(line, line_number);
        continue;
      }
      rows.push_back(row_cells(line, line_number));
      if (rows.size() > size_t(page_rows))
        fail(line_number, 1, "the page has more than " + std::to_string(page_rows) + " rows");
    }
    // Cells are laid out once every colour line has been read, so a colour
    // line anywhere in the source applies to the whole page.
    for (int r = 0; r < page_rows; ++r) {
      for (int c = 0; c < page_columns; ++c) {
        Cell cell{' ', ' ', colour_text, 0, 0};
        if (r < int(rows.size()) && c < int(rows[r].size())) cell = rows[r][c];
        const int index = r * page_columns + c;
        page_.image[2 * index] = cell.code;
        page_.image[2 * index + 1] = page_.attributes[cell.colour];
        page_.line_of[index] = cell.line;
        page_.column_of[index] = cell.column;
        page_.code_point_of[index] = cell.code_point;
      }
    }
  }

 private:
  struct Cell {
    uint8_t code;
    uint32_t code_point;
    int colour;
    int line;
    int column;
  };

  [[noreturn]] void fail(int line, int column, const std::string& what) {
    throw Failure{name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what};
  }

  void colour_line(const std::string& line, int line_number) {
    char name[32] = {};
    unsigned value = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "@colour %31s %x %c", name, &value, &rest) != 2 || value > 0xFF)
      fail(line_number, 1, "a colour line reads \"@colour NAME HEX\", with a value 00..FF");
    for (int c = 0; c < colour_count; ++c) {
      if (std::strcmp(colour_names[c].name, name) == 0) {
        page_.attributes[c] = uint8_t(value);
        colour_lines_[c] = line_number;
        return;
      }
    }
    fail(line_number, 1,
         std::string("unknown colour \"") + name +
             "\"; the colours are text, key, heading, frame and title");
  }

  std::vector<Cell> row_cells(const std::string& line, int line_number) {
    std::vector<Cell> cells;
    int colour = colour_text;
    size_t at = 0;
    int column = 0;  // source column, in characters, 1-based when reported
    while (at < line.size()) {
      ++column;
      if (line[at] == '{') {
        if (at + 1 < line.size() && line[at + 1] == '{') {
          cells.push_back({'{', '{', colour, line_number, column});
          at += 2;
          ++column;
        } else {
          const size_t close = line.find('}', at);
          if (close == std::string::npos)
            fail(line_number, column, "a '{' without its '}' (write {{ for a '{')");
          const std::string tag = line.substr(at + 1, close - at - 1);
          const bool closing = !tag.empty() && tag[0] == '/';
          const std::string letter = closing ? tag.substr(1) : tag;
          const int tagged = letter.size() == 1 ? colour_of_tag(letter[0]) : -1;
          if (tagged < 0)
            fail(line_number, column,
                 "unknown tag {" + tag + "}; the tags are {k}, {h}, {b} and {t}");
          if (closing) {
            if (tagged != colour)
              fail(line_number, column, "{" + tag + "} closes a tag that is not open");
            colour = colour_text;
          } else {
            if (colour != colour_text)
              fail(line_number, column, "{" + tag + "} inside another tag; close that one first");
            colour = tagged;
          }
          column += int(close - at);
          at = close + 1;
        }
        continue;
      }
      uint32_t code_point = 0;
      if (!next_code_point(line, at, code_point))
        fail(line_number, column, "this is not UTF-8 text");
      if (code_point < 0x20 || code_point == 0x7F)
        fail(line_number, column,
             "control character " + hex2(code_point) + " hex; use spaces and printable text");
      const int code = cp437_code(code_point);
      if (code < 0)
        fail(line_number, column,
             std::string("'")
                 .append(utf8_of(code_point))
                 .append("' has no place in the PC's character set"));
      // Line-drawing characters outside a tag are frame lines.
      const bool line_drawing = code_point >= 0x2500 && code_point <= 0x257F;
      const int cell_colour = colour == colour_text && line_drawing ? colour_frame : colour;
      cells.push_back({uint8_t(code), code_point, cell_colour, line_number, column});
    }
    if (cells.size() > size_t(page_columns))
      fail(line_number, page_columns + 1,
           "the row is longer than " + std::to_string(page_columns) + " cells");
    // A tag still open colours the rest of the row.
    while (colour != colour_text && cells.size() < size_t(page_columns))
      cells.push_back({' ', ' ', colour, line_number, 0});
    return cells;
  }

 public:
  // Every byte 13 or 26 of the image, character or attribute, refuses the page.
  void check_text_mode_bytes() const {
    for (unsigned i = 0; i < help_image_bytes; ++i) {
      const uint8_t byte = page_.image[i];
      if (byte != text_mode_dropped && byte != text_mode_end) continue;
      const unsigned cell = i / 2;
      const std::string where = "row " + std::to_string(cell / page_columns + 1) + ", column " +
                                std::to_string(cell % page_columns + 1);
      const std::string effect =
          byte == text_mode_dropped
              ? "the analyser's text-mode read would drop it and shift the rest of the page"
              : "the analyser's text-mode read would end the page there";
      std::string what;
      int line = page_.line_of[cell], column = page_.column_of[cell];
      if (i % 2 == 0) {
        what = "'" + utf8_of(page_.code_point_of[cell]) + "' is character " + std::to_string(byte) +
               " of the PC's character set; " + effect + "; choose another character";
      } else {
        int colour = 0;
        for (int c = 0; c < colour_count; ++c)
          if (page_.attributes[c] == byte) colour = c;
        what = std::string("the ") + colour_names[colour].name + " colour is attribute " +
               hex2(byte) + " hex (" + where + "); " + effect + "; choose another colour";
        if (colour_lines_[colour] != 0) {
          line = colour_lines_[colour];
          column = 1;
        }
      }
      if (line == 0) throw Failure{name_ + ": " + where + ": " + what};
      throw Failure{name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                    what};
    }
  }

 private:
  std::string name_;
  Page& page_;
  int colour_lines_[colour_count] = {};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(
        "Usage: help-build SOURCE OUTPUT\n"
        "Builds an 8000-byte help page (80 x 50 cells) from its UTF-8 source.\n",
        argc == 2 ? stdout : stderr);
    return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? exit_ok : exit_usage;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "help-build: cannot read %s\n", argv[1]);
    return exit_no_input;
  }
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  static Page page;
  try {
    Builder builder(argv[1], page);
    builder.build(source);
    builder.check_text_mode_bytes();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "help-build: %s\n", failure.message.c_str());
    return exit_bad_source;
  }

  FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "help-build: cannot write %s\n", argv[2]);
    return exit_cannot_write;
  }
  const bool written = std::fwrite(page.image, 1, help_image_bytes, out) == help_image_bytes;
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "help-build: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return exit_cannot_write;
  }
  return exit_ok;
}
