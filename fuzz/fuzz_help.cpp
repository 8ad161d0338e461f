// Any bytes as the help page: read as the program reads it at start-up (one
// text-mode read of 8000 bytes) and shown by the help key's own code, which
// the run leaves once the page waits for its Esc; the page is then drawn as
// a window draws it, a row of pixels through each text row (every cell's
// colours and glyph row), in both blink phases. Nothing else of the program
// runs, so each input costs one page.
#include <cstdint>
#include <cstdlib>

#include "control/help_exit.h"
#include "fuzz_common.h"
#include "pc/pc.h"
#include "startup/startup.h"

namespace {

// Stops the run at the help page's wait for a key.
struct PageShown {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::write_file("hlp_eng.dat", data, size);
  // One machine for every input: the page's mode set puts the VGA back to
  // the same state each time, and nothing else of it is used.
  static machine::Machine& m = *[] {
    machine::MachineConfig config;
    config.directory = fuzz::run_dir();
    return new machine::Machine(config);
  }();
  static std::string out, err;
  out.clear();
  err.clear();
  m.capture_output(&out, &err);
  bool shown = false;
  // Which pixel row of the glyphs is drawn: chosen by the input.
  const int glyph_row = size > 0 ? data[size - 1] % 8 : 0;
  m.set_boundary_hook([&](machine::Machine& mm) {
    const machine::Vga& vga = mm.vga();
    const machine::VgaPicture::Size size = vga.picture().size(16);
    if (size.width <= 0 || size.height <= 0 || size.width > 2048) std::abort();
    uint32_t colours[16], edge = 0;
    vga.picture().colours(colours, edge);
    static uint32_t row[2048];
    for (bool blink : {false, true}) {
      for (int y = 16 + glyph_row; y < size.height - 16; y += 8)
        vga.picture().render_row(y, row, colours, edge, 16, blink);
    }
    if (vga.text_lines().size() > 50) std::abort();  // the 80 x 50 text page
    shown = true;
    throw PageShown{};
  });
  program_reset();
  try {
    m.run([] {
      pc::File* file = pc::fopen("hlp_eng.dat", "rt");
      if (!file) std::abort();
      help_missing = 0;
      pc::fread(help_image, 1, help_image_bytes, file);
      pc::fclose(file);
      help_screen(0);
    });
  } catch (const PageShown&) {
  }
  if (!shown || !err.empty()) std::abort();
  return 0;
}
