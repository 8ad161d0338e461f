// Any sequence of port reads and writes against the DSP, mixer, DMA and
// interrupt controllers, with time passing and a handler hooked: no crash, no
// write outside the machine's memory, no hang.
#include <cstdint>
#include <cstdlib>

#include "machine/machine.h"
#include "pc/pc.h"

namespace {

const uint16_t ports[] = {
    0x220, 0x224, 0x225, 0x226, 0x22A, 0x22C, 0x22E, 0x22F,  // card
    0x00,  0x01,  0x02,  0x03,  0x04,  0x05,  0x06,  0x07,   // DMA address/count
    0x08,  0x09,  0x0A,  0x0B,  0x0C,  0x0D,  0x0E,  0x0F,   // DMA control
    0x81,  0x82,  0x83,  0x87,  0x20,  0x21,  0xA0,  0xA1,   // pages, PICs
};

void handler() {
  pc::inp(0x22E);
  pc::outp(0xA0, 0x20);
  pc::outp(0x20, 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  machine::Machine m;
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], value = data[i + 1];
    uint16_t port = ports[op & 31];
    switch (op >> 5) {
      case 0:
      case 1:
      case 2:
        pc::outp(port, value);
        break;
      case 3:
      case 4:
        pc::inp(port);
        break;
      case 5:
        pc::delay(value % 64);
        break;
      case 6:
        pc::setvect(uint8_t(0x08 + (value & 7)), (value & 8) ? handler : nullptr);
        break;
      default:
        if (value & 1)
          pc::enable();
        else
          pc::disable();
        break;
    }
  }
  return 0;
}
