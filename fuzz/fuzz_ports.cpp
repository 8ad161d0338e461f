// Any sequence of port reads and writes against the DSP, mixer, DMA,
// interrupt controllers and the VGA, reads and writes of video memory through
// the VGA's planes and of text memory, video BIOS calls, with time passing
// and a handler hooked; then the screen is drawn and dumped. No crash, no
// write outside the machine's memory, no hang.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

const uint16_t ports[] = {
    0x220, 0x224, 0x225, 0x226, 0x22A, 0x22C, 0x22E, 0x22F,  // card
    0x00,  0x01,  0x02,  0x03,  0x04,  0x05,  0x06,  0x07,   // DMA address/count
    0x08,  0x09,  0x0A,  0x0B,  0x0C,  0x0D,  0x0E,  0x0F,   // DMA control
    0x81,  0x82,  0x83,  0x87,  0x20,  0x21,  0xA0,  0xA1,   // pages, PICs
    0x3C0, 0x3C1, 0x3C2, 0x3C3, 0x3C4, 0x3C5, 0x3C6, 0x3C7,  // VGA: attribute, misc,
    0x3C8, 0x3C9, 0x3CA, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5,  // sequencer, DAC, graphics,
    0x3DA, 0x3BA, 0x3B4, 0x3B5, 0x3C4, 0x3C5, 0x3CE, 0x3CF,  // CRTC, status (the busy
    0x3C0, 0x3C9, 0x3C5, 0x3CF, 0x3C0, 0x3C9, 0x3C5, 0x3CF,  // ones twice as often)
};

void handler() {
  pc::inp(0x22E);
  pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}

// Video BIOS functions (those the program calls and the rest of the usual
// set), with the register that selects a subfunction or a mode taken from
// the input.
void video_bios(unsigned function, uint8_t value, uint16_t where) {
  static const uint8_t functions[] = {0x00, 0x02, 0x09, 0x0C, 0x10, 0x11, 0x12, 0x0F,
                                      0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B,
                                      0x0D, 0x0E, 0x13, 0x1A, 0x1B, 0x09, 0x10, 0x00};
  pc::Regs r;
  r.ax = uint16_t(functions[function % 24] << 8 | value);
  r.bx = where;
  r.cx = uint16_t(1 + (where & 0x3F));  // a character written a few times, not thousands
  r.dx = uint16_t(where * 7);
  pc::int86(0x10, r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machine::Machine m;
  uint16_t where = 0;  // the offset the memory words use, moved by the input
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    const uint16_t port = ports[op & 63];
    switch (op >> 6) {
      case 0:
        pc::outp(port, value);
        break;
      case 1:
        pc::inp(port);
        break;
      case 2:
        switch (op & 7) {
          case 0:
            pc::video_write(where, value);
            where = uint16_t(where + 1 + (op >> 3 & 7) * 79);
            break;
          case 1:
            pc::video_read(where);
            where = uint16_t(where + 1 + (op >> 3 & 7) * 79);
            break;
          case 2:
            where = uint16_t((where & 0xFF00) | value);
            break;
          case 3:
            where = uint16_t((where & 0x00FF) | value << 8);
            break;
          case 4: {
            const uint8_t cells[4] = {value, uint8_t(op), value, uint8_t(value ^ 0x80)};
            pc::text_memory_write(cells, uint16_t(1 + (op >> 3 & 3)));
            break;
          }
          default:
            video_bios((op >> 3 & 7) + 8 * unsigned((op & 7) - 5), value, where);
            break;
        }
        break;
      default:
        switch (op & 3) {
          case 0:
            pc::delay(value % 64);
            break;
          case 1:
            pc::setvect(uint8_t(0x08 + (value & 7)), (value & 8) ? handler : nullptr);
            break;
          case 2:
            if (value & 1)
              pc::enable();
            else
              pc::disable();
            break;
          default:
            m.boundary();
            break;
        }
        break;
    }
  }
  // What the registers and memory came to, as a window and a dump show it.
  const machine::Vga& vga = m.vga();
  const machine::VgaPicture::Size picture = vga.picture().size(16);
  if (picture.width <= 0 || picture.height <= 0) std::abort();
  std::vector<uint32_t> pixels(size_t(picture.width) * size_t(picture.height));
  const bool blink = size > 0 && (data[0] & 1);
  vga.picture().render_argb(pixels.data(), picture.width, 16, blink);
  for (int y = 0; y < picture.height; y += 97) {
    const machine::VgaPicture::Span span = vga.picture().row_changed_since(y, 0, 16);
    if (!span.empty() && (span.first < 0 || span.end > picture.width)) std::abort();
  }
  vga.picture().blinking();
  if (vga.dump().size() != 154385) std::abort();
  vga.text_lines();
  return 0;
}
