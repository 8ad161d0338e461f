// 1 MiB of real-mode memory and the DOS far heap inside conventional memory.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/pc.h"

namespace machine {

class Memory {
 public:
  static constexpr uint32_t size = 1u << 20;
  // Where the far heap begins: below it lie the vector table, the BIOS data,
  // DOS and the program's own image.
  static constexpr uint32_t heap_start = 0x1A000;

  explicit Memory(unsigned conventional_kb = 640);
  // Back to a new memory's state (all zero, no blocks), in the same storage.
  void reset();

  uint8_t read(uint32_t linear) const { return bytes_[linear & (size - 1)]; }
  void write(uint32_t linear, uint8_t value) { bytes_[linear & (size - 1)] = value; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // First fit on paragraph boundaries; the pointer's offset is 0x0004, behind
  // the four-byte block header a DOS far heap keeps. Null when nothing fits.
  pc::far_ptr farmalloc(uint32_t bytes);
  // Frees a block farmalloc returned; anything else is ignored.
  void farfree(pc::far_ptr p);
  unsigned blocks_in_use() const { return unsigned(blocks_.size()); }
  uint32_t conventional_end() const { return conventional_end_; }

 private:
  struct Block {
    uint32_t start;  // linear, paragraph aligned (the header)
    uint32_t length;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Block> blocks_;  // sorted by start
  uint32_t conventional_end_;
};

}  // namespace machine
