// Audio files as a card input: decoded once by libsndfile (WAV, FLAC, OGG and
// whatever else it reads), mixed down to mono, then resampled to the card's
// rate by libsamplerate while it plays, looping without end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio_source.h"

struct SRC_STATE_tag;

namespace host {

// The whole file decoded: one mono sample per frame (the mean of its
// channels), at the file's own rate.
struct DecodedAudio {
  std::vector<float> mono;
  double rate_hz = 0.0;
};

// Longest file taken: 2^25 frames (128 MiB of samples; about 12 minutes at
// 44.1 kHz). Longer files are refused rather than filling memory.
constexpr int64_t max_file_frames = int64_t{1} << 25;

// Decodes the file at path. A file that stops decoding partway (cut short,
// damaged) keeps the frames read before the damage. False, with a short
// reason ("No such file or directory", "no audio frames in it"), when the file
// cannot be opened, is not audio, holds no frames, or is longer than
// max_file_frames.
bool decode_audio_file(const std::string& path, DecodedAudio& audio, std::string& reason);

class FileSource : public machine::AudioSource {
 public:
  explicit FileSource(DecodedAudio audio);  // audio.mono must not be empty
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Starts again from the file's first frame at the new rate.
  void set_rate(double rate_hz) override;
  float next() override;

 private:
  static long feed(void* self, float** data);
  void refill();

  DecodedAudio audio_;
  SRC_STATE_tag* resampler_ = nullptr;
  double ratio_ = 0.0;   // card rate / file rate; 0 before a usable set_rate
  bool hold_ = false;    // a ratio the resampler cannot take: nearest frame
  uint64_t held_ = 0;    // samples given in hold mode
  size_t feed_pos_ = 0;  // next frame the resampler takes
  std::vector<float> out_;
  size_t out_pos_ = 0, out_len_ = 0;
};

}  // namespace host
