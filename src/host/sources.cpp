// STUB: replaced by the audio sources.
#include "host/sources.h"

namespace host {
namespace {
class Silence : public machine::AudioSource {
 public:
  void set_rate(double) override {}
  float next() override { return 0.0f; }
};
}  // namespace

std::unique_ptr<machine::AudioSource> make_source(const std::string&, std::string&, int&) {
  return std::make_unique<Silence>();
}
std::vector<std::string> list_capture_devices() { return {}; }
}  // namespace host
