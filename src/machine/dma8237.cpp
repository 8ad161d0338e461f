// STUB: replaced by the DMA controller implementation.
#include "machine/dma8237.h"
namespace machine {
Dma8237::Dma8237(uint8_t* memory) : memory_(memory) {}
void Dma8237::attach_to(Bus& bus) { bus.attach(0x00, 16, this); }
bool Dma8237::write_request(int, uint8_t) { return false; }
bool Dma8237::masked(int c) const { return channels_[c & 3].masked; }
uint16_t Dma8237::current_address(int c) const { return channels_[c & 3].address; }
uint16_t Dma8237::current_count(int c) const { return channels_[c & 3].count; }
uint8_t Dma8237::page(int c) const { return channels_[c & 3].page; }
uint8_t Dma8237::mode(int c) const { return channels_[c & 3].mode; }
uint8_t Dma8237::port_read(uint16_t) { return 0xFF; }
void Dma8237::port_write(uint16_t, uint8_t) {}
}  // namespace machine
