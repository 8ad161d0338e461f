#!/usr/bin/env python3
"""Converts an 8x8 PSF1 console font with a Unicode table into the glyph
table of src/machine/font8x8.cpp, in code-page-437 order.

Usage: psf_to_font8x8.py [FONT.psf.gz] > src/machine/font8x8.cpp

The default font is Debian's console-setup-linux Uni2-VGA8.psf.gz (install
the package for the run only; the build uses the generated table). The
console fonts are public domain. Seven characters of the PC set are missing
from it and some are mapped to the wrong shapes; those are drawn by hand below.
"""
import gzip
import sys

DEFAULT_FONT = "/usr/share/consolefonts/Uni2-VGA8.psf.gz"

# 0x01-0x1F and 0x7F show as graphic symbols on the PC; Python's cp437 codec
# treats them as control characters.
LOW_SYMBOLS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DEL_SYMBOL = "⌂"

# Glyphs of our own, eight rows top first as hex bytes (bit 7 = leftmost
# pixel). The font lacks the first group. For the others its Unicode table is
# wrong: it maps the double-line box characters onto single-line shapes, the
# solid triangles onto arrows, and most of the Greek row onto box and maths
# shapes; the real shapes are drawn here instead (the Greek ones after the
# font's own, which sit under unrelated code points).
OWN_GLYPHS = {
    # missing from the font
    "►": "80 E0 F8 FE F8 E0 80 00",
    "◄": "02 0E 3E FE 3E 0E 02 00",
    "₧": "F8 CC CC FA C6 CF C6 C7",
    "⌐": "00 00 00 FC C0 C0 00 00",
    "∞": "00 00 7E DB DB 7E 00 00",
    "∩": "00 7C C6 C6 C6 C6 C6 00",
    "≡": "00 FE 00 FE 00 FE 00 00",
    # solid triangles
    "▲": "00 18 3C 7E FF FF 00 00",
    "▼": "00 FF FF 7E 3C 18 00 00",
    # Greek row
    "α": "00 00 76 DC C8 DC 76 00",
    "Γ": "FE C6 C0 C0 C0 C0 C0 00",
    "π": "00 00 FE 6C 6C 6C 6C 00",
    "Σ": "FE C6 60 30 60 C6 FE 00",
    "σ": "00 00 7E D8 D8 D8 70 00",
    "τ": "00 76 DC 18 18 18 18 00",
    "Φ": "7E 18 3C 66 66 3C 18 7E",
    "Θ": "38 6C C6 FE C6 6C 38 00",
    "Ω": "38 6C C6 C6 6C 6C EE 00",
    "δ": "0E 18 0C 3E 66 66 3C 00",
    "φ": "06 0C 7E DB DB 7E 60 C0",
    "ε": "1E 30 60 7E 60 30 1E 00",
    # double-line box drawing: double strokes in columns 2-3 and 5-6 and in
    # rows 2 and 4; single strokes in columns 3-4 and row 4
    "╡": "18 18 F8 18 F8 18 18 18",
    "╢": "36 36 36 36 F6 36 36 36",
    "╖": "00 00 00 00 FE 36 36 36",
    "╕": "00 00 F8 18 F8 18 18 18",
    "╣": "36 36 F6 06 F6 36 36 36",
    "║": "36 36 36 36 36 36 36 36",
    "╗": "00 00 FE 06 F6 36 36 36",
    "╝": "36 36 F6 06 FE 00 00 00",
    "╜": "36 36 36 36 FE 00 00 00",
    "╛": "18 18 F8 18 F8 00 00 00",
    "╞": "18 18 1F 18 1F 18 18 18",
    "╟": "36 36 36 36 37 36 36 36",
    "╚": "36 36 37 30 3F 00 00 00",
    "╔": "00 00 3F 30 37 36 36 36",
    "╩": "36 36 F7 00 FF 00 00 00",
    "╦": "00 00 FF 00 F7 36 36 36",
    "╠": "36 36 37 30 37 36 36 36",
    "═": "00 00 FF 00 FF 00 00 00",
    "╬": "36 36 F7 00 F7 36 36 36",
    "╧": "18 18 FF 00 FF 00 00 00",
    "╨": "36 36 36 36 FF 00 00 00",
    "╤": "00 00 FF 00 FF 18 18 18",
    "╥": "00 00 00 00 FF 36 36 36",
    "╙": "36 36 36 36 3F 00 00 00",
    "╘": "18 18 1F 18 1F 00 00 00",
    "╒": "00 00 1F 18 1F 18 18 18",
    "╓": "00 00 00 00 3F 36 36 36",
    "╫": "36 36 36 36 FF 36 36 36",
    "╪": "18 18 FF 18 FF 18 18 18",
}


def cp437_char(code):
    if code == 0:
        return None
    if code < 0x20:
        return LOW_SYMBOLS[code - 1]
    if code == 0x7F:
        return DEL_SYMBOL
    return bytes([code]).decode("cp437")


def read_psf1(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[0:2] != b"\x36\x04":
        sys.exit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 8:
        sys.exit(f"{path}: glyphs are {height} rows high, not 8")
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * 8:4 + i * 8 + 8] for i in range(count)]
    if not mode & 2:
        sys.exit(f"{path}: no Unicode table")
    table = {}
    pos, index = 4 + count * 8, 0
    while index < count and pos + 1 < len(data):
        value = data[pos] | data[pos + 1] << 8
        pos += 2
        if value == 0xFFFF:
            index += 1
        elif value == 0xFFFE:
            # A sequence follows up to the end of this glyph's entry: skip it.
            while pos + 1 < len(data) and (data[pos] | data[pos + 1] << 8) != 0xFFFF:
                pos += 2
        else:
            table.setdefault(chr(value), glyphs[index])
    return table


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FONT
    table = read_psf1(path)
    out = []
    seen = {}
    for code in range(256):
        ch = cp437_char(code)
        if ch is None or ch == " ":
            glyph, name = bytes(8), "blank"
        elif ch in OWN_GLYPHS:
            glyph, name = bytes.fromhex(OWN_GLYPHS[ch]), f"U+{ord(ch):04X}, our own"
        elif ch in table:
            glyph, name = table[ch], f"U+{ord(ch):04X}"
        else:
            sys.exit(f"no glyph for 0x{code:02X} {ch!r}")
        # Every character but the blanks (0x00, 0x20, 0xFF) looks different.
        if any(glyph) and glyph in seen:
            sys.exit(f"0x{code:02X} {ch!r} has the glyph of 0x{seen[glyph]:02X}")
        seen[glyph] = code
        row = ", ".join(f"0x{b:02X}" for b in glyph)
        out.append(f"    {{{row}}},  // 0x{code:02X} {name}")
    print("// The 8x8 glyphs of the PC character set (code page 437), converted by")
    print("// tools/font/psf_to_font8x8.py from Debian's console-setup-linux font")
    print("// Uni2-VGA8.psf.gz (the console fonts are public domain); the glyphs the")
    print("// font lacks or maps wrongly are drawn by hand in the script. Generated:")
    print("// do not edit.")
    print('#include "machine/vga.h"')
    print()
    print("namespace machine {")
    print()
    print("const uint8_t font8x8[256][8] = {")
    print("\n".join(out))
    print("};")
    print()
    print("}  // namespace machine")


if __name__ == "__main__":
    main()
