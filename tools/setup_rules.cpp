/*
 * Yes-or-no checks on setup values, resting on the limits and predicates of startup/config.h; a
 * refusal carries no reason.
 */
#include "setup_rules.h"

#include "startup/config.h"

namespace setup_rules {

bool port_in_range(int32_t port) {
  // The range is tested before the cast, or 0x10220 would be cut to 0x220 and judged as that port.
  return port >= 0 && port < int32_t(io_ports_end) && card_base_port_valid(uint16_t(port));
}
bool port_storable(int32_t port) {
  return port >= 0 && port < int32_t(io_ports_end) && config_word_reads_back(uint16_t(port));
}
bool irq_usable(int32_t irq) { return irq >= 0 && card_irq_offered(uint16_t(irq)); }
bool dma_usable(int32_t dma) { return dma >= 0 && card_dma_channel_valid(uint16_t(dma)); }
bool time_constant_usable(int32_t time_constant) {
  return time_constant >= time_constant_lowest && time_constant <= time_constant_highest;
}
bool rate_usable(int32_t rate) { return rate >= sample_rate_lowest && rate <= sample_rate_highest; }

}  // namespace setup_rules
