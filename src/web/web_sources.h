// The card's input sources in the browser: the generator forms shared with
// the desktop, the microphone through the page's Web Audio, and audio files
// the user picked, decoded and resampled by the browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio_source.h"
#include "session/capture_cushion.h"
#include "session/sample_ring.h"

namespace web {

// The microphone. It opens at the first set_rate: the page asks the browser
// for the microphone and an audio context at the card's rate rounded to
// whole hertz (the browser resamples), and feeds blocks of samples through
// push_capture() into a bounded ring, as the desktop's live capture
// has, through the desktop's cushion (session/capture_cushion.h) in the
// page's shape.
class CaptureSource : public machine::AudioSource {
 public:
  CaptureSource();
  ~CaptureSource() override;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  void set_rate(double rate_hz) override;
  float next() override;
  void push(const float* samples, size_t count);

 private:
  host::SampleRing ring_;
  host::CaptureCushion cushion_;
};

// Blocks of the microphone's samples go to every open capture source.
void push_capture(const float* samples, size_t count);

// A file the page decoded: mono samples at rate_hz, looped. At another rate
// the samples are stepped through with linear interpolation.
struct DecodedFile {
  std::vector<float> samples;
  double rate_hz = 0.0;
};
void register_file(const std::string& name, DecodedFile file);

// make_source's forms in the browser: the generator forms, "capture" (the
// microphone; capture:DEVICE names none here), and "file:NAME" for a file the
// page registered under NAME. Null with message and status (64, 66) as
// make_source gives them.
std::unique_ptr<machine::AudioSource> make_web_source(const std::string& spec, std::string& message,
                                                      int& status);

}  // namespace web
