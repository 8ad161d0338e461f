// Any bytes as the help page: loaded at start-up, shown by H, left by Esc.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool configured = (fuzz::write_good_config(), true);
  (void)configured;
  fuzz::write_file("hlp_eng.dat", data, size);
  int status = fuzz::run_program(8, [](machine::Machine& m, uint64_t boundary) {
    if (boundary == 1) m.keyboard().push(0x2348);  // H
    if (boundary == 3) m.keyboard().push(0x1E61);  // a key the help page swallows
    if (boundary == 4) m.keyboard().push(0x011B);  // Esc: back to the analyser
  });
  if (status != fuzz::reached_frame_loop) std::abort();
  return 0;
}
