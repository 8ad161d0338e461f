// Any bytes as a recording for --replay: it is refused with a reason, or
// opened; an opened one gives its samples, clock readings and boundaries
// to their end without a crash.
#include "fuzz_common.h"
#include "session/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("replay.wav", data, size);
  std::string error;
  std::unique_ptr<host::Replay> replay =
      host::Replay::open((fuzz::run_dir() / "replay.wav").string(), error);
  if (!replay) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!replay->replayable()) return 0;
  for (int i = 0; i < 100000; ++i) replay->sample();
  uint64_t us = 0;
  while (replay->next(us)) {
  }
  for (uint64_t b = 0; b <= replay->boundaries() + 1; ++b) replay->boundary();
  return 0;
}
