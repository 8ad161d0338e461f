#include "host/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <samplerate.h>
#include <sndfile.h>

#include "host/stop_signals.h"
#include "session/fifo.h"

namespace host {
namespace {

constexpr sf_count_t decode_chunk_frames = 4096;
constexpr long feed_chunk_frames = 4096;
constexpr size_t output_block = 512;

// libsndfile's messages may end in a full stop or a line break; the caller
// puts the reason at the end of its own line.
std::string one_line(const char* text) {
  std::string s = text ? text : "unknown error";
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s.empty() ? "unknown error" : s;
}

}  // namespace

bool decode_audio_file(const std::string& path, DecodedAudio& audio, std::string& reason) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    reason = "it is a directory";
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = nullptr;
  if (S_ISFIFO(st.st_mode)) {
    const FifoWait wait = open_fifo_for_reading(path);
    if (wait.fd < 0) {
      reason = wait.reason;
      return false;
    }
    file = sf_open_fd(wait.fd, SFM_READ, &info, SF_TRUE);
  } else {
    file = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (!file) {
    reason = one_line(sf_strerror(nullptr));
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    reason = "no audio channels in it";
    return false;
  }
  if (info.frames > max_file_frames && info.frames != SF_COUNT_MAX) {
    sf_close(file);
    reason = "longer than " + std::to_string(max_file_frames) + " frames; use a shorter excerpt";
    return false;
  }

  const int channels = info.channels;
  std::vector<float> chunk(static_cast<size_t>(decode_chunk_frames) * channels);
  std::vector<float> mono;
  if (info.frames > 0 && info.frames != SF_COUNT_MAX)
    mono.reserve(static_cast<size_t>(info.frames));
  // A file damaged or cut short partway ends the loop early; what was decoded
  // before that point plays.
  for (;;) {
    // A long file takes a while; a stop signal ends the run meanwhile.
    if (stop_signal() != 0) {
      sf_close(file);
      reason = "interrupted";
      return false;
    }
    sf_count_t got = sf_readf_float(file, chunk.data(), decode_chunk_frames);
    if (got <= 0) break;
    if (static_cast<int64_t>(mono.size()) + got > max_file_frames) {
      sf_close(file);
      reason = "longer than " + std::to_string(max_file_frames) + " frames; use a shorter excerpt";
      return false;
    }
    for (sf_count_t f = 0; f < got; ++f) {
      const float* frame = &chunk[static_cast<size_t>(f) * channels];
      double sum = 0.0;
      for (int c = 0; c < channels; ++c) sum += frame[c];
      double x = sum / channels;
      // A damaged float file can hold NaN or infinity: heard as silence.
      mono.push_back(std::isfinite(x) ? static_cast<float>(x) : 0.0f);
    }
  }
  sf_close(file);
  if (mono.empty()) {
    reason = "no audio frames in it";
    return false;
  }
  audio.mono = std::move(mono);
  audio.rate_hz = info.samplerate;
  return true;
}

FileSource::FileSource(DecodedAudio audio) : audio_(std::move(audio)), out_(output_block) {}

FileSource::~FileSource() {
  if (resampler_) src_delete(resampler_);
}

void FileSource::set_rate(double rate_hz) {
  feed_pos_ = 0;
  out_pos_ = out_len_ = 0;
  held_ = 0;
  ratio_ = 0.0;
  if (!(std::isfinite(rate_hz) && rate_hz > 0.0) || audio_.mono.empty()) return;
  ratio_ = rate_hz / audio_.rate_hz;
  hold_ = !src_is_valid_ratio(ratio_);
  if (hold_) return;
  if (!resampler_) {
    int error = 0;
    resampler_ = src_callback_new(&FileSource::feed, SRC_SINC_MEDIUM_QUALITY, 1, &error, this);
    if (!resampler_) hold_ = true;
  } else {
    src_reset(resampler_);
  }
}

// The resampler's input: the file, over and over, in chunks.
long FileSource::feed(void* self, float** data) {
  auto* s = static_cast<FileSource*>(self);
  size_t size = s->audio_.mono.size();
  size_t n = size - s->feed_pos_;
  if (n > static_cast<size_t>(feed_chunk_frames)) n = feed_chunk_frames;
  *data = s->audio_.mono.data() + s->feed_pos_;
  s->feed_pos_ += n;
  if (s->feed_pos_ == size) s->feed_pos_ = 0;
  return static_cast<long>(n);
}

void FileSource::refill() {
  out_pos_ = 0;
  out_len_ = 0;
  long got = src_callback_read(resampler_, ratio_, static_cast<long>(out_.size()), out_.data());
  if (got > 0) out_len_ = static_cast<size_t>(got);
}

float FileSource::next() {
  if (ratio_ == 0.0) return 0.0f;
  if (hold_) {
    // Ratios beyond 1/256..256: the frame that is current at this instant.
    double t = static_cast<double>(held_++) / ratio_;
    auto frame = static_cast<uint64_t>(std::fmod(t, static_cast<double>(audio_.mono.size())));
    return audio_.mono[frame < audio_.mono.size() ? frame : 0];
  }
  if (out_pos_ == out_len_) {
    refill();
    if (out_len_ == 0) return 0.0f;  // the resampler failed: silence, not stale data
  }
  return out_[out_pos_++];
}

}  // namespace host
