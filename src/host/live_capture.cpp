#include "host/live_capture.h"

#include "host/sound_server.h"
#include "host/stop_signals.h"

#include <SDL.h>
#include <dlfcn.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "session/capture_cushion.h"
#include "session/report.h"
#include "session/sample_ring.h"

namespace host {

namespace {

using steady = std::chrono::steady_clock;

std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> r;
  return r;
}

// The inputs that name each device (the key is the device as named, empty
// for the default), in the card's order, for the reports. Machine thread.
std::map<std::string, std::vector<std::string>>& inputs_of_device() {
  static std::map<std::string, std::vector<std::string>> m;
  return m;
}

std::vector<std::string>& quiet_inputs() {
  static std::vector<std::string> inputs;
  return inputs;
}

// Whether every input that hears a device is one not worth a report.
bool all_quiet(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (std::find(quiet_inputs().begin(), quiet_inputs().end(), input) == quiet_inputs().end())
      return false;
  }
  return !inputs.empty();
}

// "the line input", "the line and microphone inputs".
std::string inputs_phrase(const std::vector<std::string>& inputs) {
  std::string words;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (i > 0) words += i + 1 == inputs.size() ? " and " : ", ";
    words += inputs[i];
  }
  return "the " + words + (inputs.size() == 1 ? " input" : " inputs");
}

// What quiets each input: --line silence and the like.
std::string silence_options(const std::vector<std::string>& inputs) {
  std::string options;
  for (const std::string& input : inputs) {
    const char* option = input == "line" ? "--line" : input == "CD" ? "--cd" : "--mic";
    options += (options.empty() ? "" : ", ") + std::string(option) + " silence";
  }
  return options;
}

// How long the end of a run that a signal stops waits for the capture thread.
constexpr std::chrono::milliseconds stop_wait{100};

void report(const std::string& line) {
  if (reporter()) {
    reporter()(line);
    return;
  }
  write_stderr_line(line);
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

// Monitor sources (what a sound server's outputs play) are listed and opened
// too: analysing what the machine itself plays is a use of its own.
// SDL_AUDIO_INCLUDE_MONITORS=0 in the environment leaves them out. SDL's
// hints are not guarded against threads, so this runs on the caller's thread
// (the one that drives the window too) and only while the hint is unset.
void include_monitors() {
  if (!SDL_GetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS))
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1", SDL_HINT_DEFAULT);
}

// SDL_InitSubSystem for audio, quietly. Capture thread only.
bool start_audio() {
  quiet_alsa();
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

std::string sdl_reason() {
  const char* e = SDL_GetError();
  std::string s = (e && *e) ? e : "unknown error";
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// SDL's delivery block at the card's rate: about 1/64 s, a power of two.
// Each sample of it is heard up to a block later than it arrived. This is
// the most a block can hold at the card's rate whatever the device's own.
int block_samples(int freq) {
  int block = 256;
  while (block < 4096 && block * 2 <= freq / 64) block *= 2;
  return block;
}

// The device's fragment at its own rate: about 1/40 s, a power of two, so
// that the capture wakes (and the sound server with it) some 40 times a
// second rather than once for every small block, at no more delay than the
// frame rate's own.
int fragment_frames(int device_rate) {
  int frames = 256;
  while (frames < 8192 && frames * 2 <= device_rate / 40) frames *= 2;
  return frames;
}

size_t ring_samples(int freq) {
  size_t half_second = static_cast<size_t>(freq) / 2;
  size_t eight_blocks = 8 * static_cast<size_t>(block_samples(freq));
  return half_second > eight_blocks ? half_second : eight_blocks;
}

using DeviceState = CaptureDeviceState;

// One attempt at one SDL capture device, shared by the capture thread (which
// opens, watches and closes it), SDL's audio thread (which fills the ring)
// and the machine's thread (which empties it).
struct Device : CaptureDevice {
  Device(std::string device_name, int rate) : CaptureDevice(std::move(device_name), rate) {}

  // The samples as the device delivers them (its own channels and rate,
  // floats) turned into the card's: mixed down to one channel and resampled
  // in the callback, into buffers made when the device opens. Set before
  // the device starts; then SDL's audio thread's own.
  int channels = 1;
  int device_rate = 0;
  SDL_AudioFormat format = AUDIO_F32SYS;
  SRC_STATE* resampler = nullptr;  // none: the device runs at the card's rate
  double ratio = 1.0;
  std::vector<float> in, mono, out;

  ~Device() override {
    if (resampler) src_delete(resampler);
  }

  // The capture thread's own.
  SDL_AudioDeviceID id = 0;
  uint64_t produced_seen = 0;
  steady::time_point heard_at{};  // when produced last moved
};

// SDL's audio thread: a fragment in the device's own format, channels and
// rate, into the ring at the card's rate. Nothing is allocated here.
void SDLCALL on_audio(void* userdata, Uint8* stream, int len) {
  auto* device = static_cast<Device*>(userdata);
  const int bytes = SDL_AUDIO_BITSIZE(device->format) / 8;
  const size_t channels = static_cast<size_t>(device->channels);
  size_t frames = static_cast<size_t>(len) / (static_cast<size_t>(bytes) * channels);
  const size_t room = device->mono.size();
  for (size_t done = 0; done < frames;) {
    const size_t n = frames - done < room ? frames - done : room;
    const Uint8* at = stream + done * channels * static_cast<size_t>(bytes);
    const int values = static_cast<int>(n * channels);
    float* in = device->in.data();
    if (device->format == AUDIO_S16SYS)
      src_short_to_float_array(reinterpret_cast<const short*>(at), in, values);
    else if (device->format == AUDIO_S32SYS)
      src_int_to_float_array(reinterpret_cast<const int*>(at), in, values);
    else
      std::memcpy(in, at, static_cast<size_t>(values) * sizeof(float));
    float* mono = in;
    if (channels > 1) {
      mono = device->mono.data();
      for (size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c) sum += in[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
      }
    }
    if (!device->resampler) {
      device->store(mono, n);
    } else {
      SRC_DATA data{};
      data.data_in = mono;
      data.input_frames = static_cast<long>(n);
      data.data_out = device->out.data();
      data.output_frames = static_cast<long>(device->out.size());
      data.src_ratio = device->ratio;
      while (data.input_frames > 0 && src_process(device->resampler, &data) == 0) {
        device->store(device->out.data(), static_cast<size_t>(data.output_frames_gen));
        if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
        data.data_in += data.input_frames_used;
        data.input_frames -= data.input_frames_used;
      }
    }
    done += n;
  }
}

CaptureTimings& timings() {
  static CaptureTimings t;
  return t;
}

// How often the capture thread looks at the devices it has open.
constexpr auto watch_period = std::chrono::milliseconds(50);
// Listing the devices starts the subsystem on its own, which a hung server
// holds up; the list is then empty.
constexpr auto list_wait = std::chrono::milliseconds(10000);
// A device that has delivered within this long is closed at once when let go
// of; any other may be stuck with a hung sound server and is kept open until
// it delivers again or stops.
constexpr auto heard_lately = std::chrono::milliseconds(500);
// How long a device let go of that never delivered waits for the sound
// server's word that it answers, before it is closed rather than kept.
constexpr auto server_answer_wait = std::chrono::milliseconds(250);

// Every call into SDL's audio subsystem runs here, one at a time, so that a
// sound server that stops answering holds up only this thread: opening a
// device (or starting the subsystem) waits up to half a minute for a hung
// PulseAudio server, and closing one waits for SDL's audio thread, which
// waits for the server for as long as it hangs. The machine's thread hands
// jobs over and waits a bounded time at most; the results come back through
// each Device's atomics. The thread is started at first use and never ends;
// a job still running when the process exits is abandoned with it.
class CaptureThread {
 public:
  static CaptureThread& get() {
    static CaptureThread* thread = new CaptureThread;  // never destroyed: see above
    return *thread;
  }

  // Queues work and waits up to limit for it to finish. False when it did
  // not; the work then finishes later on its own, and whatever it touches
  // must be owned by the work itself.
  bool run(std::function<void()> work, std::chrono::milliseconds limit) {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(job);
    wake_.notify_one();
    if (limit.count() <= 0) return false;
    if (done_.wait_for(lock, limit, [&] { return job->done; })) return true;
    job->abandoned = true;
    return false;
  }

  // For the work that runs: whether its caller has stopped waiting for it.
  bool abandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_ && current_->abandoned;
  }

  // Capture thread only: devices to watch, and letting go of one.
  void watch(std::shared_ptr<Device> device) { open_.push_back(std::move(device)); }
  void let_go(const std::shared_ptr<Device>& device) {
    for (size_t i = 0; i < open_.size(); ++i) {
      if (open_[i] != device) continue;
      open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
      // Samples since the last look came no later than that look, as far as
      // this thread can tell (it may have been busy for a while).
      see_progress(*device, std::max(device->heard_at, looked_at_));
      if (!playing(*device) || steady::now() - device->heard_at < heard_lately ||
          (device->produced_seen == 0 && server_answers()))
        close(*device);
      else
        parked_.push_back(device);
      return;
    }
  }

 private:
  struct Job {
    std::function<void()> work;
    bool done = false, abandoned = false;  // under mutex_
  };

  CaptureThread() : thread_([this] { loop(); }) {}

  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        if (open_.empty() && parked_.empty())
          wake_.wait(lock, [&] { return !jobs_.empty(); });
        else
          wake_.wait_for(lock, watch_period, [&] { return !jobs_.empty(); });
      }
      if (!jobs_.empty()) {
        std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        current_ = job;
        lock.unlock();
        job->work();
        lock.lock();
        job->done = true;
        current_.reset();
        done_.notify_all();
      }
      lock.unlock();
      look_at_devices();
      lock.lock();
    }
  }

  // A device that never delivered, of a sound server that answers, is not
  // stuck with it: SDL's thread wakes at what the server sends and sees the
  // close.
  static bool server_answers() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "pulseaudio") == 0 &&
           !sound_server_sources(static_cast<int>(server_answer_wait.count())).empty();
  }

  static bool playing(const Device& device) {
    return SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_PLAYING;
  }

  static void see_progress(Device& device, steady::time_point now) {
    uint64_t produced = device.produced.load(std::memory_order_relaxed);
    if (produced != device.produced_seen) {
      device.produced_seen = produced;
      device.heard_at = now;
    }
  }

  // A device SDL has given up on (its server went away) is marked for the
  // machine's thread to notice; a parked one that delivers again or stops is
  // closed, since nothing can be stuck in it any more.
  void look_at_devices() {
    steady::time_point now = steady::now();
    looked_at_ = now;
    for (const std::shared_ptr<Device>& device : open_) {
      see_progress(*device, now);
      if (!playing(*device)) device->state.store(DeviceState::stopped, std::memory_order_release);
    }
    for (size_t i = 0; i < parked_.size();) {
      Device& device = *parked_[i];
      uint64_t seen = device.produced_seen;
      see_progress(device, now);
      if (device.produced_seen != seen || !playing(device)) {
        close(device);
        parked_.erase(parked_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }

  void close(Device& device) {
    SDL_CloseAudioDevice(device.id);  // waits for SDL's thread: no callback after this
    device.id = 0;
    // A caller that gave up waiting may be shutting SDL down by now; the
    // subsystem then stays started rather than race it.
    if (!abandoned()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::shared_ptr<Job>> jobs_;               // under mutex_
  std::shared_ptr<Job> current_;                        // under mutex_
  std::vector<std::shared_ptr<Device>> open_, parked_;  // the thread's own
  steady::time_point looked_at_{};                      // the thread's own
  std::thread thread_;
};

// The format, channels and rate a device of SDL's (by its name) runs at, as
// far as SDL's driver can tell. SDL's own report of the default device's is
// not asked for: SDL reads it unguarded against its own hotplug thread.
bool device_spec(const std::string& name, SDL_AudioSpec& spec) {
  if (name.empty()) return false;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* n = SDL_GetAudioDeviceName(i, 1);
    if (n && name == n) return SDL_GetAudioDeviceSpec(i, 1, &spec) == 0;
  }
  return false;
}

// The same from the sound server's own word on one of its sources: false
// for a format that SDL does not take as it is (SDL then converts).
bool server_spec(const ServerSource& source, SDL_AudioSpec& spec) {
  static const std::pair<const char*, SDL_AudioFormat> formats[] = {
      {"s16le", AUDIO_S16LSB}, {"s16be", AUDIO_S16MSB},     {"s32le", AUDIO_S32LSB},
      {"s32be", AUDIO_S32MSB}, {"float32le", AUDIO_F32LSB}, {"float32be", AUDIO_F32MSB},
  };
  if (source.rate_hz <= 0 || source.channels <= 0 || source.channels > 255) return false;
  for (const auto& [name, format] : formats) {
    if (source.format != name) continue;
    spec.format = format;
    spec.channels = static_cast<Uint8>(source.channels);
    spec.freq = source.rate_hz;
    return true;
  }
  return false;
}

// Sets the device up to turn what have delivers into the card's samples:
// the buffers for one fragment and, for another rate, the resampler.
bool prepare_conversion(Device& device, const SDL_AudioSpec& have) {
  device.channels = have.channels > 0 ? have.channels : 1;
  device.format = have.format;
  device.device_rate = have.freq;
  const size_t frames = have.samples > 0 ? have.samples : 1024;
  device.in.assign(frames * static_cast<size_t>(device.channels), 0.0f);
  device.mono.assign(frames, 0.0f);
  device.delivery = frames;
  if (have.freq != device.freq) {
    int error = 0;
    // The fastest of its band-limited converters: clean to well above the
    // card's top bin, at a small part of a core.
    device.resampler = src_new(SRC_SINC_FASTEST, 1, &error);
    if (!device.resampler) {
      SDL_SetError("%s", src_strerror(error));
      return false;
    }
    device.ratio = static_cast<double>(device.freq) / have.freq;
    device.delivery = static_cast<size_t>(std::ceil(frames * device.ratio));
    device.out.assign(device.delivery + 64, 0.0f);
  }
  return true;
}

// On the capture thread: opens the device and sets its state, waiting up to
// wait for the sound server's list of its sources.
void open_device(const std::shared_ptr<Device>& device, std::chrono::milliseconds wait) {
  if (!start_audio()) {
    device->reason = sdl_reason();
    device->state.store(DeviceState::failed, std::memory_order_release);
    return;
  }
  // A sound server's own source name ("alsa_input.…", "sink.monitor") is
  // opened by the description SDL knows the device by. The server also says
  // what each source runs at, the default one's included.
  std::string name = device->name;
  SDL_AudioSpec own{};
  bool own_known = false;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && std::strcmp(driver, "pulseaudio") == 0) {
    const std::vector<ServerSource> sources = sound_server_sources(static_cast<int>(wait.count()));
    if (name.empty()) {
      const ServerSource* source = default_source(sources);
      own_known = source && server_spec(*source, own);
    } else {
      name = sdl_device_for(name, sources);
    }
  }
  if (!own_known) own_known = device_spec(name, own);
  SDL_AudioSpec want{}, have{};
  want.freq = device->freq;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(block_samples(device->freq));
  int allowed = 0;
  // The device's own format, channels and rate where they are known, so
  // that the sound server neither converts nor resamples: that is done here,
  // in the callback. A format other than 16- or 32-bit integers or floats is
  // converted by SDL, in this process too.
  if (own_known && own.freq > 0 && own.channels > 0) {
    want.freq = own.freq;
    want.channels = own.channels;
    if (own.format == AUDIO_S16SYS || own.format == AUDIO_S32SYS) want.format = own.format;
    want.samples = static_cast<Uint16>(fragment_frames(own.freq));
    allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
              SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
  }
  want.callback = &on_audio;
  want.userdata = device.get();
  SDL_ClearError();
  device->id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, allowed);
  if (device->id != 0 && !prepare_conversion(*device, have)) {
    SDL_CloseAudioDevice(device->id);
    device->id = 0;
  }
  if (device->id == 0) {
    device->reason = sdl_reason();
    device->state.store(DeviceState::failed, std::memory_order_release);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  device->heard_at = steady::now();
  SDL_PauseAudioDevice(device->id, 0);
  device->state.store(DeviceState::open, std::memory_order_release);
  CaptureThread::get().watch(device);
}

class SdlDriver : public CaptureDriver {
 public:
  std::shared_ptr<CaptureDevice> open(const std::string& name, int freq,
                                      std::chrono::milliseconds wait,
                                      std::chrono::milliseconds server_wait) override {
    include_monitors();
    auto device = std::make_shared<Device>(name, freq);
    CaptureThread::get().run([device, server_wait] { open_device(device, server_wait); }, wait);
    return device;
  }
  bool let_go(std::shared_ptr<CaptureDevice> device, std::chrono::milliseconds wait) override {
    auto own = std::static_pointer_cast<Device>(std::move(device));
    return CaptureThread::get().run([own] { CaptureThread::get().let_go(own); }, wait);
  }
};

std::shared_ptr<CaptureDriver>& driver() {
  static std::shared_ptr<CaptureDriver> d = std::make_shared<SdlDriver>();
  return d;
}

}  // namespace

CaptureDevice::CaptureDevice(std::string device_name, int rate)
    : name(std::move(device_name)), freq(rate), ring(ring_samples(rate)) {}

void CaptureDevice::store(const float* samples, size_t n) {
  size_t stored = ring.push(samples, n);
  if (stored < n) dropped.fetch_add(n - stored, std::memory_order_relaxed);
  produced.fetch_add(n, std::memory_order_relaxed);
}

// What the inputs that name the same device at the same rate share: the
// device (one attempt at a time), the cushion, the reports and the retries.
// Runs on the machine's thread; SDL is reached through the capture thread.
class CaptureLink {
 public:
  CaptureLink(std::string device, std::string label, int freq)
      : device_(std::move(device)),
        label_(std::move(label)),
        freq_(freq),
        timings_(capture_timings()),
        driver_(driver()),
        retry_samples_(static_cast<uint64_t>(timings_.retry_seconds * freq)),
        cushion_(CaptureCushion::for_blocks(static_cast<size_t>(block_samples(freq)), freq)) {}
  // A run that a signal ends gives a sound server that hangs a short while
  // only, and says once that it did not answer.
  ~CaptureLink() {
    const std::chrono::milliseconds wait =
        stop_signal() != 0 ? std::min(timings_.sdl_wait(), stop_wait) : timings_.sdl_wait();
    if (!let_go(wait) && stop_signal() != 0) {
      static bool said = false;
      if (!said)
        report(
            tarvek_line("the sound server does not answer; the run ends without waiting for it"));
      said = true;
    }
  }
  CaptureLink(const CaptureLink&) = delete;
  CaptureLink& operator=(const CaptureLink&) = delete;

  // The first attempt waits a bounded time for its answer, so that a device
  // that cannot open is reported at once; a slower one is heard when it comes.
  void start() {
    request(timings_.sdl_wait());
    if (dev_->state.load(std::memory_order_acquire) == DeviceState::failed) {
      std::string reason = dev_->reason;
      dev_.reset();
      down(reason);
    } else if (is_open()) {
      went_live();
    }
  }

  float take() {
    if (++since_poll_ >= timings_.poll_samples) {
      since_poll_ = 0;
      poll();
    }
    if (state_ != LinkState::live) return 0.0f;
    SampleRing& ring = dev_->ring;
    uint64_t dropped = dev_->dropped.load(std::memory_order_relaxed);
    if (dropped != dropped_seen_) {
      // The ring overflowed while nobody took from it: what it holds is
      // older than what arrives now and comes before a gap. Start afresh.
      dropped_seen_ = dropped;
      ring.skip(ring.available());
      cushion_.restart();
      return 0.0f;
    }
    // The device is open by now: its deliveries' size is known.
    if (cushion_.gathering() && dev_->delivery != 0)
      cushion_.reshape(CaptureCushion::for_blocks(dev_->delivery, freq_));
    return cushion_.take(ring);
  }

  // A frame begins: the card is about to take the frame's samples.
  void boundary() {
    if (state_ == LinkState::live) cushion_.boundary(dev_->ring);
  }

  int freq() const { return freq_; }
  bool is_open() const {
    return dev_ && dev_->state.load(std::memory_order_acquire) == DeviceState::open;
  }
  uint64_t dropped() const { return dropped_total_ + (dev_ ? dev_->dropped.load() : 0); }
  uint64_t underruns() const { return cushion_.underruns(); }
  bool down_reported() const { return down_reported_; }

 private:
  // A fresh attempt at the device, with a fresh ring.
  void request(std::chrono::milliseconds wait) {
    dropped_seen_ = 0;
    produced_at_poll_ = 0;
    cushion_.restart();
    state_ = LinkState::opening;
    last_progress_ = timings_.now();
    dev_ = driver_->open(device_, freq_, wait, timings_.sdl_wait());
  }

  // Hands the device back to the capture thread, which closes it (or keeps
  // it while it may be stuck), waiting at most the given time.
  // False when the capture thread did not get to it within that time.
  bool let_go(std::chrono::milliseconds wait) {
    state_ = LinkState::down;
    if (!dev_) return true;
    dropped_total_ += dev_->dropped.load();
    return driver_->let_go(std::move(dev_), wait);
  }

  void down(const std::string& reason) {
    let_go(std::chrono::milliseconds(0));
    since_try_ = 0;
    report_down(reason);
  }

  void report_down(const std::string& reason) {
    if (down_reported_) return;
    down_reported_ = true;
    const std::vector<std::string>& inputs = inputs_of_device()[device_];
    if (all_quiet(inputs)) return;
    // SDL's reasons may end in a full stop; the line goes on after them.
    std::string line =
        tarvek_line("capture device '" + label_ + "' unavailable: " +
                    (reason.ends_with('.') ? reason.substr(0, reason.size() - 1) : reason));
    if (inputs.empty()) {
      line += "; it is heard as silence";
    } else {
      line += "; " + inputs_phrase(inputs) + (inputs.size() == 1 ? " hears" : " hear") +
              " silence (tarvek --list-devices shows the devices; " + silence_options(inputs) +
              (inputs.size() == 1 ? " quiets it)" : " quiet them)");
    }
    report(line);
  }

  void poll() {
    if (state_ == LinkState::down) {
      since_try_ += timings_.poll_samples;
      if (since_try_ < retry_samples_) return;
      since_try_ = 0;
      request(std::chrono::milliseconds(0));  // heard when it opens; failures already reported
      return;
    }
    switch (dev_->state.load(std::memory_order_acquire)) {
      case DeviceState::failed: {
        std::string reason = dev_->reason;
        dev_.reset();
        down(reason);
        return;
      }
      case DeviceState::stopped:
        down("the device stopped");
        return;
      case DeviceState::open:
        if (state_ == LinkState::opening) went_live();
        break;
      case DeviceState::opening:
        break;
    }
    uint64_t produced = dev_->produced.load(std::memory_order_relaxed);
    const std::chrono::steady_clock::time_point now = timings_.now();
    if (produced != produced_at_poll_) {
      produced_at_poll_ = produced;
      last_progress_ = now;
      if (state_ == LinkState::stalled) {
        // Samples again after a silent spell: a fresh cushion, nothing old.
        dev_->ring.skip(dev_->ring.available());
        cushion_.restart();
        state_ = is_open() ? LinkState::live : LinkState::opening;
      }
      if (down_reported_) {
        down_reported_ = false;
        const std::vector<std::string>& inputs = inputs_of_device()[device_];
        if (!all_quiet(inputs))
          report(
              tarvek_line("capture device '" + label_ + "' is back" +
                          (inputs.empty() ? std::string() : " (" + inputs_phrase(inputs) + ")")));
      }
    } else if (state_ != LinkState::stalled && now - last_progress_ > timings_.stall()) {
      // Open (or still opening) but nothing arrives: a sound server that
      // hangs. The device is kept, since samples may yet come.
      state_ = LinkState::stalled;
      const int seconds = static_cast<int>(timings_.stall_seconds);
      report_down("no sound has arrived from it for " + wait_words(std::chrono::seconds(seconds)));
    } else if (produced == 0 && state_ == LinkState::live &&
               now - opened_at_ > timings_.first_sound()) {
      open_afresh();
    }
  }

  void went_live() {
    state_ = LinkState::live;
    opened_at_ = timings_.now();
  }

  // Open, but not one sample since: SDL's capture thread may have begun
  // flushing what the server sent while the device was still paused, and a
  // steady stream keeps it flushing for good. A fresh attempt starts clean;
  // the silent spell that a stall report waits for goes on from before.
  void open_afresh() {
    const std::chrono::steady_clock::time_point silent_since = last_progress_;
    let_go(std::chrono::milliseconds(0));
    request(std::chrono::milliseconds(0));
    last_progress_ = silent_since;
  }

  const std::string device_, label_;
  const int freq_;
  // Where the link stands with its device. Only a live one takes from the
  // ring (through the cushion); every other state is heard as silence.
  enum class LinkState {
    opening,  // a device is asked for and has not opened yet
    live,     // open: a cushion gathers, then samples flow
    stalled,  // open or opening, but nothing has arrived for the stall time
    down,     // no device: it failed or stopped; asked for again every retry time
  };
  LinkState state_ = LinkState::opening;
  std::shared_ptr<CaptureDevice> dev_;  // the current attempt; none while down
  uint64_t dropped_seen_ = 0, dropped_total_ = 0;
  const CaptureTimings timings_;
  const std::shared_ptr<CaptureDriver> driver_;
  const uint64_t retry_samples_;
  CaptureCushion cushion_;
  uint64_t since_poll_ = 0, since_try_ = 0;
  uint64_t produced_at_poll_ = 0;
  std::chrono::steady_clock::time_point last_progress_{};  // on timings_.now
  std::chrono::steady_clock::time_point opened_at_{};      // went live, on timings_.now
  // What the reports have said, apart from the state: the device was said
  // to be unavailable (down or stalled), and its return is said at the
  // first samples it delivers, whichever state it has reached by then.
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

CaptureSource::CaptureSource(std::string device, std::string input)
    : device_(std::move(device)),
      label_(device_.empty() ? "default" : device_),
      input_(std::move(input)) {
  if (!input_.empty()) inputs_of_device()[device_].push_back(input_);
}

CaptureSource::~CaptureSource() {
  link_.reset();
  if (input_.empty()) return;
  std::vector<std::string>& inputs = inputs_of_device()[device_];
  for (auto it = inputs.begin(); it != inputs.end(); ++it) {
    if (*it == input_) {
      inputs.erase(it);
      break;
    }
  }
  if (inputs.empty()) inputs_of_device().erase(device_);
}

void CaptureSource::set_rate(double rate_hz) {
  // SDL takes whole hertz; the card's 1e6/45 Hz becomes 22222 Hz, a drift of
  // 0.001% that the cushion absorbs for over an hour between refills.
  if (!(std::isfinite(rate_hz) && rate_hz >= 1.0 && rate_hz <= 1e6)) {
    link_.reset();
    return;
  }
  int freq = static_cast<int>(std::lround(rate_hz));
  if (link_ && link_->freq() == freq) return;
  // Let go of the old rate's device first: some devices open only once.
  link_.reset();
  link_ = acquire_link(device_, label_, freq);
}

float CaptureSource::next() { return link_ ? link_->take() : 0.0f; }

void capture_frame_boundary() {
  for (auto& [key, slot] : links())
    if (auto link = slot.lock()) link->boundary();
}

bool CaptureSource::device_open() const { return link_ && link_->is_open(); }
bool CaptureSource::device_down() const { return link_ && link_->down_reported(); }
uint64_t CaptureSource::samples_dropped() const { return link_ ? link_->dropped() : 0; }
uint64_t CaptureSource::underruns() const { return link_ ? link_->underruns() : 0; }

bool capture_device_list(std::vector<std::string>& names, std::string& reason,
                         std::chrono::milliseconds wait, std::string* driver) {
  include_monitors();
  struct Listing {
    std::vector<std::string> names;
    std::string reason;  // empty: the subsystem started
    std::string driver;
  };
  auto listing = std::make_shared<Listing>();
  bool done = CaptureThread::get().run(
      [listing] {
        if (!start_audio()) {
          listing->reason = sdl_reason();
          return;
        }
        const char* current = SDL_GetCurrentAudioDriver();
        listing->driver = current ? current : "";
        int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
          const char* name = SDL_GetAudioDeviceName(i, 1);
          if (name) listing->names.emplace_back(name);
        }
        if (!CaptureThread::get().abandoned()) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      },
      wait);
  if (!done) {
    reason = "the sound server did not answer within " + wait_words(wait);
    return false;
  }
  if (!listing->reason.empty()) {
    reason = listing->reason;
    return false;
  }
  names = listing->names;
  if (driver) *driver = listing->driver;
  return true;
}

std::string wait_words(std::chrono::milliseconds wait) {
  const int64_t ms = wait.count();
  if (ms % 1000 != 0) return std::to_string(ms) + " ms";
  return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

std::vector<std::string> capture_device_names() {
  std::vector<std::string> names;
  std::string reason;
  capture_device_list(names, reason, list_wait);
  return names;
}

void set_capture_timings(CaptureTimings t) { timings() = std::move(t); }
void set_capture_driver(std::shared_ptr<CaptureDriver> d) {
  driver() = d ? std::move(d) : std::make_shared<SdlDriver>();
}
const CaptureTimings& capture_timings() { return timings(); }

void set_capture_reporter(std::function<void(const std::string& line)> r) {
  reporter() = std::move(r);
}

void set_quiet_capture_inputs(std::vector<std::string> inputs) {
  quiet_inputs() = std::move(inputs);
}

}  // namespace host
