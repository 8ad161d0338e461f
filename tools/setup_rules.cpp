#include "setup_rules.h"

#include "startup/config.h"

namespace setup_rules {

namespace {
constexpr int32_t io_port_max = 0xFFFF;
}  // namespace

bool port_valid(int32_t port) {
  return port >= 0 && port <= io_port_max && card_base_port_valid(uint16_t(port));
}
bool port_storable(int32_t port) {
  return port_valid(port) && config_word_reads_back(uint16_t(port));
}
bool irq_usable(int32_t irq) {
  return irq >= 0 && irq <= 0xFFFF && card_irq_offered(uint16_t(irq));
}
bool dma_usable(int32_t dma) {
  return dma >= 0 && dma <= 0xFFFF && card_dma_channel_valid(uint16_t(dma));
}
bool time_constant_usable(int32_t time_constant) {
  return time_constant >= time_constant_lowest && time_constant <= time_constant_highest;
}
bool rate_usable(int32_t rate) { return rate >= sample_rate_lowest && rate <= sample_rate_highest; }

}  // namespace setup_rules
