// Any bytes as CONFIG.TVK, read through the "rt" reading: the program ends
// with 1, 2 or 4 or reaches the frame loop; it never crashes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("CONFIG.TVK", data, size);
  int status = fuzz::run_program(2);
  if (status != 1 && status != 2 && status != 4 && status != fuzz::reached_frame_loop) std::abort();
  return 0;
}
