// The command-line forms of the card's input sources.
#include "host/sources.h"

#include <string_view>

#include "host/audio_file.h"
#include "host/live_capture.h"
#include "session/exit_status.h"
#include "session/report.h"

namespace host {

// Tries the generator forms first, then files, then live capture; the first form that fits
// decides, and a spec that fits none is refused as a usage error.
std::unique_ptr<machine::AudioSource> make_source(const std::string& spec, std::string& message,
                                                  int& status, const std::string& input) {
  SourceRefusal refuse{message, status};
  const std::string_view s = spec;
  auto bad = [&](const char* expected) { return refuse.bad(spec, expected); };

  if (auto generator = make_generator_source(spec, message, status)) return generator;
  // Null with a message means a generator form that was refused; null without one means the spec
  // is not a generator's, and the search goes on.
  if (!message.empty()) return nullptr;

  if (s.starts_with("file:")) {
    std::string path(s.substr(5));
    if (path.empty()) return bad("file:PATH with the audio file's path");
    DecodedAudio audio;
    std::string reason;
    if (!decode_audio_file(path, audio, reason))
      return refuse(exit_no_input, tarvek_line("cannot read audio file '" + path + "': " + reason));
    return std::make_unique<FileSource>(std::move(audio));
  }

  if (s == "capture") return std::make_unique<CaptureSource>("", input);
  if (s.starts_with("capture:")) {
    // "capture:" is 8 characters, so that size means no device was named; the bare "capture" above
    // passes an empty name instead.
    if (s.size() == 8) return bad("capture:DEVICE with a device name (see --list-devices)");
    return std::make_unique<CaptureSource>(std::string(s.substr(8)), input);
  }

  return refuse(exit_usage, unknown_source_message(spec));
}

}  // namespace host
