// STUB: replaced by the VGA implementation.
#include "machine/vga.h"
namespace machine {
struct Vga::State {
  std::vector<uint8_t> planes = std::vector<uint8_t>(4 * plane_bytes);
  std::vector<uint8_t> text = std::vector<uint8_t>(text_bytes);
};
Vga::Vga() : s_(new State) {}
Vga::~Vga() { delete s_; }
void Vga::attach_to(Bus& bus) { bus.attach(0x3C0, 16, this); }
uint8_t Vga::mem_read(uint16_t) { return 0; }
void Vga::mem_write(uint16_t, uint8_t) {}
uint8_t Vga::text_read(uint16_t o) const { return s_->text[o % text_bytes]; }
void Vga::text_write(uint16_t o, uint8_t v) { s_->text[o % text_bytes] = v; }
void Vga::bios(pc::Regs&) {}
uint8_t Vga::mode() const { return 3; }
bool Vga::graphics() const { return false; }
int Vga::text_rows() const { return 25; }
int Vga::cursor_column() const { return 0; }
int Vga::cursor_row() const { return 0; }
uint8_t Vga::plane(int p, uint16_t o) const { return s_->planes[(p & 3) * plane_bytes + o]; }
uint8_t Vga::map_mask() const { return 0x0F; }
uint8_t Vga::graphics_register(uint8_t) const { return 0; }
uint8_t Vga::palette_register(int i) const { return uint8_t(i); }
uint8_t Vga::overscan() const { return 0; }
std::array<uint8_t, 3> Vga::dac(int) const { return {0, 0, 0}; }
bool Vga::refresh_on() const { return true; }
std::vector<uint8_t> Vga::dump() const { return std::vector<uint8_t>(dump_bytes); }
Vga::Image Vga::render(int, bool) const { return {}; }
std::vector<std::string> Vga::text_lines() const { return {}; }
uint8_t Vga::port_read(uint16_t) { return 0xFF; }
void Vga::port_write(uint16_t, uint8_t) {}
const uint8_t font8x8[256][8] = {};
}  // namespace machine
