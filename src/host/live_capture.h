// Live input through SDL2 audio capture. SDL's audio thread writes the
// samples into a lock-free ring; the card's ADC takes them one by one on the
// machine's thread. Only SDL's audio subsystem is used, so capture works
// without a window. Every call into that subsystem runs on a capture thread
// of its own, since a sound server that stops answering holds up whoever
// opens or closes a device; the machine's thread never waits for it longer
// than the wait_seconds of its CaptureTimings (below).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/audio_source.h"
#include "session/sample_ring.h"

namespace host {

class CaptureLink;

// capture[:DEVICE]. The device opens at the first set_rate, in its own sample
// format, channels and rate where they are known (the sound server's word
// for the default device, SDL's driver's for a named one), a fragment of
// about 1/40 s at a time: the callback mixes it down to one channel and
// resamples it (libsamplerate) to the card's rate rounded to whole hertz, so
// that the sound server neither converts nor wakes for small blocks. Where
// the driver cannot tell, it opens mono 32-bit float at the card's rate. It
// opens again when the rate changes. Inputs that name the same device at the
// same rate share one open device.
//
// Until enough samples have gathered to ride out SDL's block delivery, and
// after any underrun, the input hears silence (0.0), never old samples. A
// backlog beyond a quarter second is cut back by dropping the oldest, so the
// delay stays short. When the ring overflows (nobody took from it for half a
// second) SDL's newest samples are dropped; the next take then discards the
// stale rest and gathers a fresh cushion.
//
// A device that cannot be opened or stops (polled every 4096 samples) is
// reported once on standard error and heard as silence; every three seconds
// of samples it is tried again (without waiting for the answer), and
// reported once when it delivers again. A device that stays open, or goes on
// opening, but delivers nothing for five seconds is reported the same way
// and kept until samples come again. One that opens but has not delivered
// its first sample after a second and a half is opened afresh meanwhile:
// SDL's capture of a sound server can miss its start for good.
//
// Opening a device for a new rate waits up to wait_seconds for SDL,
// and so does letting go of one; after that the machine goes on and the
// device is heard if and when it opens. A device let go of that has not
// delivered lately may be stuck with a hung server: it is not closed, since
// closing would wait for the server, but kept open until it delivers again
// or stops. One still kept at exit is left to the end of the process, and
// holds SDL's audio subsystem open, so that SDL_Quit is not called on it.
//
// Sources live on one thread (the machine's, which also drives the window),
// and are destroyed before the window shuts SDL down.
class CaptureSource : public machine::AudioSource {
 public:
  // device empty: the default device. input names the card's input that
  // hears it ("line", "CD", "microphone") in the reports; the inputs that
  // name the same device are reported together, once.
  explicit CaptureSource(std::string device, std::string input = "");
  ~CaptureSource() override;
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  void set_rate(double rate_hz) override;
  float next() override;

  // For tests and diagnostics.
  const std::string& device_label() const { return label_; }  // the name, or "default"
  bool device_open() const;
  // The device was reported unavailable and has not come back since.
  bool device_down() const;
  uint64_t samples_dropped() const;  // the ring was full
  uint64_t underruns() const;

 private:
  std::string device_, label_, input_;
  std::shared_ptr<CaptureLink> link_;
};

// A frame boundary: each live capture cuts its backlog so that the card takes
// the newest samples in the frame that begins (see session/capture_cushion.h).
// Machine thread only, before the card catches up with the boundary.
void capture_frame_boundary();

// Names of SDL's capture devices (empty when the audio subsystem cannot
// start or there are none).
std::vector<std::string> capture_device_names();
// The same, or false with the reason when no audio driver starts or the
// sound server does not answer within wait.
// driver, when given, receives the name of SDL's audio driver.
bool capture_device_list(std::vector<std::string>& names, std::string& reason,
                         std::chrono::milliseconds wait, std::string* driver = nullptr);
// A wait as the reports name it: "2 seconds", "1 second", "250 ms".
std::string wait_words(std::chrono::milliseconds wait);

// Where capture reports go: by default a line on standard error. Tests
// replace it; an empty function restores the default.
void set_capture_reporter(std::function<void(const std::string& line)> reporter);
// The inputs (as CaptureSource names them) whose devices are not worth a
// report: a device is reported missing, and back, only when an input not
// among them hears it. Its device_down() is kept all the same.
void set_quiet_capture_inputs(std::vector<std::string> inputs);

// How the capture keeps time. A stopped device is polled every poll_samples
// of the card's samples and tried again every retry_seconds of them; one
// that delivers nothing for stall_seconds on now's clock is reported; one
// that has opened but not delivered a sample for first_sound_seconds is
// opened afresh (as often as that passes before the stall is reported); the
// machine's thread waits up to wait_seconds of real time for SDL to open or
// close a device. The clock is the host's steady clock; tests hand in one
// they run faster while they wait for a silent spell.
struct CaptureTimings {
  using time_point = std::chrono::steady_clock::time_point;

  uint64_t poll_samples = 4096;
  double retry_seconds = 3.0;
  double stall_seconds = 5.0;
  double first_sound_seconds = 1.5;
  double wait_seconds = 1.0;
  std::function<time_point()> now = [] { return std::chrono::steady_clock::now(); };

  std::chrono::milliseconds sdl_wait() const {
    return std::chrono::milliseconds(static_cast<int64_t>(wait_seconds * 1000));
  }
  std::chrono::steady_clock::duration stall() const { return span(stall_seconds); }
  std::chrono::steady_clock::duration first_sound() const { return span(first_sound_seconds); }
  static std::chrono::steady_clock::duration span(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
  }
};

// One attempt at one capture device, as the capture's logic sees it: a ring
// that whoever delivers the device's samples fills (at the card's rate), and
// how the attempt stands. SDL's is filled by its audio thread; the tests'
// by the test itself.
enum class CaptureDeviceState { opening, open, failed, stopped };
struct CaptureDevice {
  CaptureDevice(std::string device_name, int rate);  // a ring of half a second or more
  virtual ~CaptureDevice() = default;
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // Into the ring, counted; what does not fit is dropped and counted too.
  void store(const float* samples, size_t n);

  const std::string name;  // empty: the default device
  const int freq;
  SampleRing ring;
  std::atomic<uint64_t> produced{0};
  std::atomic<uint64_t> dropped{0};
  std::atomic<CaptureDeviceState> state{CaptureDeviceState::opening};
  std::string reason;  // why it failed; written before state turns failed
  // Samples at the card's rate in one of the device's deliveries: what the
  // cushion rides out (0: not known). Written before state turns open.
  size_t delivery = 0;
};

// What opens and lets go of capture devices: SDL's audio subsystem, through
// the capture thread; tests hand in one of their own.
class CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;
  // A fresh attempt at the device (name empty: the default one) at freq,
  // waiting up to wait for it to open or fail, and up to server_wait for a
  // sound server's list of its sources. Still opening when that is not long
  // enough: it opens, or fails, later.
  virtual std::shared_ptr<CaptureDevice> open(const std::string& name, int freq,
                                              std::chrono::milliseconds wait,
                                              std::chrono::milliseconds server_wait) = 0;
  // Hands an attempt back, waiting up to wait for it to be let go of. False
  // when that did not happen within the wait (it happens later).
  virtual bool let_go(std::shared_ptr<CaptureDevice> device, std::chrono::milliseconds wait) = 0;
};

// The driver that devices opened from now on use; null: SDL's. Machine
// thread only.
void set_capture_driver(std::shared_ptr<CaptureDriver> driver);

// The timings that devices opened from now on keep (each device keeps the
// ones it opened with). Machine thread only.
void set_capture_timings(CaptureTimings timings);
const CaptureTimings& capture_timings();

}  // namespace host
