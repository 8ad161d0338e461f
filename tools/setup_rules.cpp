#include "setup_rules.h"

namespace setup_rules {

namespace {
int32_t distance(int32_t a, int32_t b) { return a > b ? a - b : b - a; }
}  // namespace

int32_t rate_of(int32_t time_constant) {
  return sample_rate_from_time_constant(uint32_t(time_constant));
}

int32_t nearest_time_constant(int32_t rate) {
  int32_t best = time_constant_min;
  for (int32_t tc = time_constant_min; tc <= time_constant_max; ++tc) {
    if (distance(rate_of(tc), rate) < distance(rate_of(best), rate)) best = tc;
  }
  return best;
}

bool port_in_range(int32_t port) { return port >= 0 && port <= port_max; }
bool port_storable(int32_t port) {
  return port_in_range(port) && config_word_reads_back(uint16_t(port));
}
bool irq_usable(int32_t irq) { return irq >= irq_min && irq <= irq_max; }
bool dma_usable(int32_t dma) { return dma >= 0 && dma <= dma_max; }
bool time_constant_usable(int32_t time_constant) {
  return time_constant >= time_constant_min && time_constant <= time_constant_max;
}
bool rate_usable(int32_t rate) { return rate >= rate_min && rate <= rate_max; }

}  // namespace setup_rules
