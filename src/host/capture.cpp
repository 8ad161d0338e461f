#include "host/capture.h"

#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace host {

SampleRing::SampleRing(size_t min_capacity) {
  size_t size = 2;
  while (size < min_capacity) size <<= 1;
  buffer_.assign(size, 0.0f);
  mask_ = size - 1;
}

size_t SampleRing::push(const float* samples, size_t count) {
  size_t w = write_.load(std::memory_order_relaxed);
  size_t r = read_.load(std::memory_order_acquire);
  size_t space = buffer_.size() - (w - r);
  size_t n = count < space ? count : space;
  size_t first = buffer_.size() - (w & mask_);
  if (first > n) first = n;
  std::memcpy(&buffer_[w & mask_], samples, first * sizeof(float));
  std::memcpy(&buffer_[0], samples + first, (n - first) * sizeof(float));
  write_.store(w + n, std::memory_order_release);
  return n;
}

size_t SampleRing::available() const {
  return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

bool SampleRing::pop(float& sample) {
  size_t r = read_.load(std::memory_order_relaxed);
  if (write_.load(std::memory_order_acquire) == r) return false;
  sample = buffer_[r & mask_];
  read_.store(r + 1, std::memory_order_release);
  return true;
}

void SampleRing::skip(size_t count) {
  size_t r = read_.load(std::memory_order_relaxed);
  size_t avail = write_.load(std::memory_order_acquire) - r;
  read_.store(r + (count < avail ? count : avail), std::memory_order_release);
}

void SampleRing::clear() {
  write_.store(0, std::memory_order_relaxed);
  read_.store(0, std::memory_order_relaxed);
}

namespace {

using steady = std::chrono::steady_clock;

std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> r;
  return r;
}

void report(const std::string& line) {
  if (reporter()) {
    reporter()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// alsa-lib writes its own diagnostics on standard error for every device it
// fails to open, several lines at each try on a machine without a sound card.
// Our one-line report says what matters, so its handler is set to drop them
// (the library SDL loads later is the same one).
void drop_alsa_messages(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
  if (!lib) return;
  using handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(handler)>(dlsym(lib, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(&drop_alsa_messages);
}

// SDL_InitSubSystem for audio, quietly. Monitor sources (what a sound
// server's outputs play) are listed and opened too: analysing what the
// machine itself plays is a use of its own. SDL_AUDIO_INCLUDE_MONITORS=0 in
// the environment leaves them out.
bool start_audio() {
  quiet_alsa();
  SDL_SetHintWithPriority(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1", SDL_HINT_DEFAULT);
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

std::string sdl_reason() {
  const char* e = SDL_GetError();
  std::string s = (e && *e) ? e : "unknown error";
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// SDL's delivery block: about 1/32 s, a power of two.
int block_samples(int freq) {
  int block = 256;
  while (block < 4096 && block * 2 <= freq / 32) block *= 2;
  return block;
}

size_t ring_samples(int freq) {
  size_t half_second = static_cast<size_t>(freq) / 2;
  size_t eight_blocks = 8 * static_cast<size_t>(block_samples(freq));
  return half_second > eight_blocks ? half_second : eight_blocks;
}

}  // namespace

// One open SDL capture device and its ring, shared by the inputs that name
// the same device at the same rate. Everything but the callback runs on the
// machine's thread.
class CaptureLink {
 public:
  CaptureLink(std::string device, std::string label, int freq)
      : device_(std::move(device)),
        label_(std::move(label)),
        freq_(freq),
        block_(block_samples(freq)),
        ring_(ring_samples(freq)),
        retry_samples_(static_cast<uint64_t>(capture_retry_seconds * freq)) {
    target_ = 3 * static_cast<size_t>(block_);
    size_t quarter = static_cast<size_t>(freq) / 4;
    high_ = quarter > target_ + 2 * block_ ? quarter : target_ + 2 * block_;
  }
  ~CaptureLink() { close(); }
  CaptureLink(const CaptureLink&) = delete;
  CaptureLink& operator=(const CaptureLink&) = delete;

  void start() {
    std::string reason;
    if (!open(reason)) down(reason);
  }

  float take() {
    if (++since_poll_ >= capture_poll_samples) {
      since_poll_ = 0;
      poll();
    }
    if (id_ == 0 || stalled_) return 0.0f;
    uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    if (dropped != dropped_seen_) {
      // The ring overflowed while nobody took from it: what it holds is
      // older than what arrives now and comes before a gap. Start afresh.
      dropped_seen_ = dropped;
      ring_.skip(ring_.available());
      cached_ = 0;
      priming_ = true;
      return 0.0f;
    }
    if (cached_ == 0) {
      size_t avail = ring_.available();
      if (priming_) {
        if (avail < target_) return 0.0f;
        priming_ = false;
      } else if (avail == 0) {
        // Out of samples: silence until a cushion has gathered again.
        ++underruns_;
        priming_ = true;
        return 0.0f;
      }
      if (avail > high_) {
        ring_.skip(avail - target_);
        avail = target_;
      }
      cached_ = avail;
    }
    float x = 0.0f;
    ring_.pop(x);
    --cached_;
    return x;
  }

  int freq() const { return freq_; }
  bool is_open() const { return id_ != 0; }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  uint64_t underruns() const { return underruns_; }

 private:
  static void SDLCALL on_audio(void* userdata, Uint8* stream, int len) {
    auto* link = static_cast<CaptureLink*>(userdata);
    size_t count = static_cast<size_t>(len) / sizeof(float);
    float block[1024];
    for (size_t done = 0; done < count;) {
      size_t n = count - done < 1024 ? count - done : 1024;
      std::memcpy(block, stream + done * sizeof(float), n * sizeof(float));
      size_t stored = link->ring_.push(block, n);
      if (stored < n) link->dropped_.fetch_add(n - stored, std::memory_order_relaxed);
      done += n;
    }
    link->produced_.fetch_add(count, std::memory_order_relaxed);
  }

  bool open(std::string& reason) {
    if (!start_audio()) {
      reason = sdl_reason();
      return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = freq_;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(block_);
    want.callback = &CaptureLink::on_audio;
    want.userdata = this;
    ring_.clear();
    produced_.store(0, std::memory_order_relaxed);
    dropped_seen_ = dropped_.load(std::memory_order_relaxed);
    produced_at_poll_ = 0;
    cached_ = 0;
    priming_ = true;
    stalled_ = false;
    SDL_ClearError();
    id_ = SDL_OpenAudioDevice(device_.empty() ? nullptr : device_.c_str(), 1, &want, &have, 0);
    if (id_ == 0) {
      reason = sdl_reason();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    last_progress_ = steady::now();
    SDL_PauseAudioDevice(id_, 0);
    return true;
  }

  void close() {
    if (id_ == 0) return;
    SDL_CloseAudioDevice(id_);  // waits for SDL's thread: no callback after this
    id_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ring_.clear();
    cached_ = 0;
    priming_ = true;
  }

  void down(const std::string& reason) {
    close();
    since_try_ = 0;
    report_down(reason);
  }

  void report_down(const std::string& reason) {
    if (down_reported_) return;
    down_reported_ = true;
    report("tarvek: capture device '" + label_ + "' unavailable: " + reason +
           "; that input hears silence");
  }

  void poll() {
    if (id_ == 0) {
      since_try_ += capture_poll_samples;
      if (since_try_ < retry_samples_) return;
      since_try_ = 0;
      std::string reason;
      open(reason);  // still missing: already reported
      return;
    }
    if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) {
      down("the device stopped");
      return;
    }
    uint64_t produced = produced_.load(std::memory_order_relaxed);
    steady::time_point now = steady::now();
    if (produced != produced_at_poll_) {
      produced_at_poll_ = produced;
      last_progress_ = now;
      if (stalled_) {
        // Samples again after a silent spell: a fresh cushion, nothing old.
        stalled_ = false;
        ring_.skip(ring_.available());
        cached_ = 0;
        priming_ = true;
      }
      if (down_reported_) {
        down_reported_ = false;
        report("tarvek: capture device '" + label_ + "' is back");
      }
    } else if (!stalled_ && std::chrono::duration<double>(now - last_progress_).count() >
                                capture_stall_seconds) {
      // The device says it runs but delivers nothing (a sound server that
      // hangs). It stays open: closing waits for SDL's thread, which may be
      // stuck with the server, and samples may yet come.
      stalled_ = true;
      report_down("no sound has arrived from it for " +
                  std::to_string(static_cast<int>(capture_stall_seconds)) + " seconds");
    }
  }

  const std::string device_, label_;
  const int freq_;
  const int block_;
  SDL_AudioDeviceID id_ = 0;
  SampleRing ring_;
  std::atomic<uint64_t> produced_{0};
  std::atomic<uint64_t> dropped_{0};
  uint64_t dropped_seen_ = 0;
  uint64_t underruns_ = 0;
  size_t target_ = 0, high_ = 0;  // cushion after priming; backlog limit
  size_t cached_ = 0;             // samples known to be in the ring
  bool priming_ = true;
  bool stalled_ = false;  // open, but nothing arrives
  const uint64_t retry_samples_;
  uint64_t since_poll_ = 0, since_try_ = 0;
  uint64_t produced_at_poll_ = 0;
  steady::time_point last_progress_{};
  bool down_reported_ = false;
};

namespace {

std::map<std::pair<std::string, int>, std::weak_ptr<CaptureLink>>& links() {
  static std::map<std::pair<std::string, int>, std::weak_ptr<CaptureLink>> m;
  return m;
}

std::shared_ptr<CaptureLink> acquire_link(const std::string& device, const std::string& label,
                                          int freq) {
  std::weak_ptr<CaptureLink>& slot = links()[{device, freq}];
  if (auto link = slot.lock()) return link;
  auto link = std::make_shared<CaptureLink>(device, label, freq);
  slot = link;
  link->start();
  return link;
}

}  // namespace

CaptureSource::CaptureSource(std::string device)
    : device_(std::move(device)), label_(device_.empty() ? "default" : device_) {}

CaptureSource::~CaptureSource() = default;

void CaptureSource::set_rate(double rate_hz) {
  // SDL takes whole hertz; the card's 1e6/45 Hz becomes 22222 Hz, a drift of
  // 0.001% that the cushion absorbs for over an hour between refills.
  if (!(std::isfinite(rate_hz) && rate_hz >= 1.0 && rate_hz <= 1e6)) {
    link_.reset();
    return;
  }
  int freq = static_cast<int>(std::lround(rate_hz));
  // Let go of the old rate's device first: some devices open only once.
  if (link_ && link_->freq() != freq) link_.reset();
  link_ = acquire_link(device_, label_, freq);
}

float CaptureSource::next() { return link_ ? link_->take() : 0.0f; }

bool CaptureSource::device_open() const { return link_ && link_->is_open(); }
uint64_t CaptureSource::samples_dropped() const { return link_ ? link_->dropped() : 0; }
uint64_t CaptureSource::underruns() const { return link_ ? link_->underruns() : 0; }

std::vector<std::string> capture_device_names() {
  std::vector<std::string> names;
  if (!start_audio()) return names;
  int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    if (name) names.emplace_back(name);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

void set_capture_reporter(std::function<void(const std::string& line)> r) {
  reporter() = std::move(r);
}

}  // namespace host
