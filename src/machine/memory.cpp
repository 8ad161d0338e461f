/*
 * Carves far-heap blocks out of a zero-filled 1 MiB array, keeping the block list outside the
 * emulated bytes, so a program that overruns its block cannot corrupt the list.
 */
#include "machine/memory.h"

#include <algorithm>

namespace machine {

namespace {
constexpr uint32_t header_bytes = 4;
constexpr uint32_t paragraph = 16;
}  // namespace

Memory::Memory(unsigned conventional_kb) : bytes_(size, 0) {
  uint32_t end = std::min<uint32_t>(conventional_kb, 640) * 1024u;
  conventional_end_ = std::max(end, heap_start);
}

void Memory::reset() {
  std::fill(bytes_.begin(), bytes_.end(), uint8_t(0));
  blocks_.clear();
}

pc::far_ptr Memory::farmalloc(uint32_t bytes) {
  if (bytes == 0 || bytes > size) return {};
  // The header counts before rounding up: 12 bytes take one paragraph (16), 13 take two (32).
  uint32_t need = (bytes + header_bytes + paragraph - 1) / paragraph * paragraph;
  uint32_t at = heap_start;
  auto it = blocks_.begin();
  for (;; ++it) {
    uint32_t limit = it == blocks_.end() ? conventional_end_ : it->start;
    if (limit >= at && limit - at >= need) break;
    if (it == blocks_.end()) return {};
    at = it->start + it->length;
  }
  // Inserting before the block that ended the search keeps the list sorted, which the gap walk
  // relies on.
  blocks_.insert(it, Block{at, need});
  return pc::far_ptr{uint16_t(at / paragraph), uint16_t(header_bytes)};
}

void Memory::farfree(pc::far_ptr p) {
  uint32_t start = pc::linear(p) - header_bytes;
  auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) {
    return b.start == start && p.offset == header_bytes;
  });
  if (it != blocks_.end()) blocks_.erase(it);
}

}  // namespace machine
