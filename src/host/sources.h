// The desktop's audio sources: the signal generator's forms, audio files
// through libsndfile and live capture through SDL2.
#pragma once

#include <memory>
#include <string>

#include "machine/audio_source.h"
#include "session/sources.h"

namespace host {

// Builds a source from its command-line form: "tone:HZ[,AMP]",
// "sweep:F1-F2[,SECONDS]", "noise[,AMP]", "silence", "demo", "file:PATH",
// "capture[:DEVICE]". On failure returns null, sets message to one line
// naming what was wrong, and status to 64 (bad form) or 66 (a file that
// cannot be read or decoded).
// The message is the whole line to print on standard error, without the
// line feed, made by tarvek_line ("cannot read audio file 'x.wav': ..."). A capture source
// never fails here: its device is opened when the card first sets the rate,
// and a device that cannot be opened is reported then and heard as silence.
// input names the card's input the source is for ("line", "CD",
// "microphone"), for what a capture source reports.
std::unique_ptr<machine::AudioSource> make_source(const std::string& spec, std::string& message,
                                                  int& status, const std::string& input = "");

}  // namespace host
