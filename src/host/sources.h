// The audio sources the card's three inputs hear: the signal generator
// (tone, sweep, noise, silence, the built-in demo), audio files, and live
// capture through SDL2.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/audio_source.h"

namespace host {

// Builds a source from its command-line form: "tone:HZ[,AMP]",
// "sweep:F1-F2[,SECONDS]", "noise[,AMP]", "silence", "demo", "file:PATH",
// "capture[:DEVICE]". On failure returns null, sets message to one line
// naming what was wrong, and status to 64 (bad form) or 66 (a file that
// cannot be read or decoded).
std::unique_ptr<machine::AudioSource> make_source(const std::string& spec, std::string& message,
                                                  int& status);

// Names of the capture devices SDL2 reports (empty when there are none).
std::vector<std::string> list_capture_devices();

}  // namespace host
