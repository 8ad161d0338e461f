// Recording what the card heard, and replaying it. A recording keeps the
// samples the card's converter took (from whichever input was selected,
// before the mixer's volume, at the card's rate) and, for a run recorded
// from its start, what an exact replay needs besides: every reading of the
// machine's clock, the keys pushed at each boundary, the boundary where the
// run was stopped, the rate changes and the settings of the machine. It is
// written as a WAV file (session/wav_file.h) at the end of the run.
//
// No allocation while the run goes: the samples, readings and boundaries go
// into buffers sized at the start, written out to anonymous temporary files
// at frame boundaries (and at once when one fills between two).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/audio_source.h"
#include "machine/clock.h"
#include "machine/soundcard.h"

namespace host {

// The settings of the machine a recorded run had, which its replay takes.
struct RecordedSettings {
  machine::SoundCardConfig card;
  unsigned memory_kb = 640;
  uint64_t frame_us = 20000;
  // The program folder's CONFIG.TVK as the run began (empty: none there).
  std::vector<uint8_t> config_tvk;

  std::string text() const;  // "name value" lines
  // From text(); false when a line is not one of them.
  bool read(const std::string& text);
};

// Bytes put in a buffer of a fixed size, written out to an anonymous
// temporary file when asked or when the buffer fills.
class Spool {
 public:
  // Throws OutputError when the temporary file cannot be made.
  explicit Spool(size_t buffer_bytes);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void put(const void* data, size_t bytes);
  void put_varint(uint64_t value);
  // Writes out what the buffer holds once it is at least half full.
  void drain_if_half_full() {
    if (used_ * 2 >= buffer_.size()) drain();
  }
  void drain();
  uint64_t size() const { return written_ + used_; }
  // Everything put, to out; false (errno set) when a read or write failed.
  bool copy_to(std::FILE* out);
  int error() const { return error_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  std::FILE* file_ = nullptr;
  int error_ = 0;
};

class Recorder : public machine::ClockTape {
 public:
  // replayable: the readings, keys and boundaries too (a run recorded from
  // its start). rate_hz: the card's rate as the recording starts.
  // Throws OutputError when its temporary files cannot be made.
  Recorder(bool replayable, double rate_hz);

  bool replayable() const { return replayable_; }
  // A sample the converter took.
  void sample(float x) {
    if (samples_.size() >= max_sample_bytes) return;
    samples_.put(&x, sizeof x);
  }
  // The rate of the samples from the next one on.
  void rate(double rate_hz);
  // A reading of the machine's clock.
  void taken(uint64_t us) override;
  bool next(uint64_t&) override { return false; }
  // A key word pushed to the keyboard BIOS.
  void key(uint16_t word);
  // The end of a boundary's step: its keys and readings are one record.
  void boundary();
  // The run was stopped at this boundary with status (a closed window, a
  // signal): its replay stops there too.
  void stopped(uint64_t boundary, int status);
  // The run's final screen files (--screenshot, --dump-screen) were written
  // at this boundary: its replay writes them there too.
  void final_files(uint64_t boundary) {
    has_final_files_ = true;
    final_files_boundary_ = boundary;
  }

  uint64_t samples() const { return samples_.size() / sizeof(float); }
  // The WAV, whole, to out. Throws OutputError(write_failed) naming path.
  void write_wav(std::FILE* out, const RecordedSettings& settings, const std::string& path);

 private:
  static constexpr uint64_t max_sample_bytes = 0xFFFFFFFFull - (1u << 20);
  static constexpr unsigned max_boundary_keys = 64;

  bool replayable_;
  double first_rate_hz_;  // the rate of the first sample: the WAV's
  double rate_hz_ = 0;
  Spool samples_;
  std::unique_ptr<Spool> readings_, boundaries_, rates_;
  uint64_t reading_count_ = 0, last_reading_ = 0;
  uint64_t boundary_count_ = 0, readings_at_boundary_ = 0;
  uint16_t keys_[max_boundary_keys] = {};
  unsigned key_count_ = 0;
  uint64_t rate_count_ = 0;
  bool stopped_ = false;
  uint64_t stop_boundary_ = 0;
  int stop_status_ = 0;
  bool has_final_files_ = false;
  uint64_t final_files_boundary_ = 0;
};

// A recording read back: its samples for the card and, when it has its
// chunk, the clock's readings and the keys of each boundary.
class Replay : public machine::ClockTape {
 public:
  // Opens path; null with the reason in error when it cannot be read or is
  // no WAV file.
  static std::unique_ptr<Replay> open(const std::string& path, std::string& error);
  ~Replay() override;

  // Whether it holds the replay's chunk (a WAV without one plays as an
  // audio file instead).
  bool replayable() const { return replayable_; }
  const RecordedSettings& settings() const { return settings_; }
  uint32_t rate_hz() const { return rate_hz_; }

  // The next sample, whichever input asks; silence once they are used up.
  float sample();
  // A source for one of the card's inputs: every input draws on the same
  // samples, in order, without resampling.
  std::unique_ptr<machine::AudioSource> source();

  void taken(uint64_t) override {}
  bool next(uint64_t& us) override;

  // What the run does at the boundary it has reached.
  struct Step {
    std::vector<uint16_t> keys;  // to push
    bool stop = false;           // the recorded run was stopped here
    int stop_status = 0;
    bool departed = false;  // the readings so far are not the recording's
  };
  // The recorded step of the next boundary (none past the last).
  const Step& boundary();
  // How many boundaries the recording holds records of.
  uint64_t boundaries() const { return boundaries_.size(); }
  // Where the recorded run wrote its final screen files, when it did
  // before its end.
  std::optional<uint64_t> final_files_boundary() const { return final_files_boundary_; }

 private:
  Replay() = default;
  bool parse_chunk(const std::vector<uint8_t>& chunk, std::string& error);

  bool replayable_ = false;
  uint32_t rate_hz_ = 0;
  RecordedSettings settings_;
  std::FILE* file_ = nullptr;
  uint64_t samples_left_ = 0;
  std::vector<float> block_;
  size_t block_at_ = 0;
  std::vector<uint64_t> readings_;
  size_t next_reading_ = 0;
  uint64_t readings_given_ = 0;
  struct Boundary {
    uint64_t readings;  // in all, at its end
    std::vector<uint16_t> keys;
  };
  std::vector<Boundary> boundaries_;
  size_t next_boundary_ = 0;
  bool stop_ = false;
  uint64_t stop_boundary_ = 0;
  int stop_status_ = 0;
  std::optional<uint64_t> final_files_boundary_;
  Step step_;
};

// An input's source whose samples also go to the recordings that run.
class TappedSource : public machine::AudioSource {
 public:
  // recorders: the session's slots; a slot that is null records nothing.
  TappedSource(machine::AudioSource* inner, Recorder* const* recorders, int slots)
      : inner_(inner), recorders_(recorders), slots_(slots) {}
  void set_rate(double rate_hz) override;
  float next() override {
    const float x = inner_ ? inner_->next() : 0.0f;
    for (int i = 0; i < slots_; ++i)
      if (recorders_[i]) recorders_[i]->sample(x);
    return x;
  }

 private:
  machine::AudioSource* inner_;
  Recorder* const* recorders_;
  int slots_;
};

}  // namespace host
