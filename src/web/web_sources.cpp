/*
 * Turns an input spec into an audio source that the machine reads one sample at a time through
 * next(), after set_rate() has told it the rate. Two lists outlive the sources: the open captures,
 * which push_capture() feeds, and the registered files, which make_web_source() looks up by name.
 * Microphone blocks go from the page into each capture's own ring and leave it through the
 * cushion. Without Emscripten the page calls are empty, so the rest builds natively too.
 */
#include "web/web_sources.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "session/exit_status.h"
#include "session/report.h"
#include "session/sources.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// The page opens the microphone at this rate (or again at a new one) and
// lets it go when no input hears it any more.
EM_JS(void, page_capture_open, (double rate_hz), {
  if (Module.page && Module.page.captureOpen) Module.page.captureOpen(rate_hz);
});
EM_JS(void, page_capture_close, (), {
  if (Module.page && Module.page.captureClose) Module.page.captureClose();
});
#else
void page_capture_open(double) {}
void page_capture_close() {}
#endif

namespace web {

namespace {

// Half a second of samples at the highest rate.
constexpr size_t ring_capacity = 1 << 15;

std::vector<CaptureSource*>& open_captures() {
  static std::vector<CaptureSource*> sources;
  return sources;
}

std::map<std::string, std::shared_ptr<const DecodedFile>>& files() {
  static std::map<std::string, std::shared_ptr<const DecodedFile>> registered;
  return registered;
}

class FileSource : public machine::AudioSource {
 public:
  explicit FileSource(std::shared_ptr<const DecodedFile> file) : file_(std::move(file)) {}
  void set_rate(double rate_hz) override {
    // A 44100 Hz file heard at 22050 Hz steps 2.0 samples a call. A rate of zero or less on either
    // side gives step 0, which next() answers with silence.
    step_ = rate_hz > 0.0 && file_->rate_hz > 0.0 ? file_->rate_hz / rate_hz : 0.0;
    position_ = 0.0;
  }
  float next() override {
    const std::vector<float>& s = file_->samples;
    if (s.empty() || step_ <= 0.0) return 0.0f;
    const size_t i = size_t(position_);
    const double frac = position_ - double(i);
    // The last sample blends into the first, so the loop has no gap: with 4 samples at position
    // 3.25, a is s[3], b is s[0] and the result is a + (b - a) * 0.25.
    const float a = s[i], b = s[(i + 1) % s.size()];
    position_ += step_;
    // Keeps the index in range even when one step is longer than the whole file: 4 samples at 3.0
    // with step 1.5 go on from 0.5.
    if (position_ >= double(s.size())) position_ = std::fmod(position_, double(s.size()));
    return float(a + (b - a) * frac);
  }

 private:
  std::shared_ptr<const DecodedFile> file_;  // a file picked again replaces the entry, not this
  double step_ = 0.0;
  double position_ = 0.0;
};

}  // namespace

CaptureSource::CaptureSource()
    : ring_(ring_capacity), cushion_(host::CaptureCushion::for_page(0.0)) {
  open_captures().push_back(this);
}

CaptureSource::~CaptureSource() {
  auto& all = open_captures();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // The microphone is shared, so it closes only with the last capture.
  if (all.empty()) page_capture_close();
}

void CaptureSource::set_rate(double rate_hz) {
  // Samples queued at the old rate would play at the wrong pitch.
  ring_.clear();
  cushion_.reshape(host::CaptureCushion::for_page(rate_hz));
  cushion_.restart();
  if (rate_hz > 0.0 && std::isfinite(rate_hz)) page_capture_open(std::round(rate_hz));
}

void CaptureSource::push(const float* samples, size_t count) {
  if (ring_.push(samples, count) < count) {
    // Nobody took samples for half a second: start again from fresh ones.
    ring_.clear();
    cushion_.restart();
  }
}

float CaptureSource::next() { return cushion_.take(ring_); }

void push_capture(const float* samples, size_t count) {
  // With no capture open the block is dropped.
  for (CaptureSource* source : open_captures()) source->push(samples, count);
}

void register_file(const std::string& name, DecodedFile file) {
  files()[name] = std::make_shared<const DecodedFile>(std::move(file));
}

std::unique_ptr<machine::AudioSource> make_web_source(const std::string& spec, std::string& message,
                                                      int& status) {
  if (auto generator = host::make_generator_source(spec, message, status)) return generator;
  // A null with a message is a refusal and ends the search; a null without one lets the forms
  // below be tried.
  if (!message.empty()) return nullptr;
  const std::string_view s = spec;
  if (s == "capture") return std::make_unique<CaptureSource>();
  if (s.starts_with("capture:")) {
    status = host::exit_usage;
    message = host::tarvek_line("bad input source '" + spec +
                                "': the page hears the browser's microphone, use capture");
    return nullptr;
  }
  if (s.starts_with("file:")) {
    const std::string name(s.substr(5));
    auto found = files().find(name);
    if (name.empty() || found == files().end()) {
      status = host::exit_no_input;
      message =
          host::tarvek_line("no audio file '" + name + "' has been picked: pick it in the form");
      return nullptr;
    }
    return std::make_unique<FileSource>(found->second);
  }
  status = host::exit_usage;
  message = host::unknown_source_message(spec);
  return nullptr;
}

}  // namespace web
