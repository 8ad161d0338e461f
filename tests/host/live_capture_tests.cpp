// Live capture: the capture source through SDL's disk
// driver (a file played at real-time pace), and a PulseAudio server of the
// test's own with a null sink, which the test plays a tone into and later
// kills or stops; the analyser itself runs against a stopped one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_util.h"
#include "host/live_capture.h"
#include "host/sound_server.h"
#include "support/test_files.h"

extern char** environ;

// libpulse keeps a few small blocks of each connection to the end of the
// process; LeakSanitizer (in the sanitizer build) is told they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;
constexpr double card_rate = 1e6 / 45;

// ---------------------------------------------------------------- helpers

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  ~Environment() {
    for (auto& [name, old] : saved_) {
      if (old.second)
        setenv(name.c_str(), old.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = {old ? old : "", old != nullptr};
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

using test_support::TempDir;

// Collects what the capture reports instead of printing it.
class Reports {
 public:
  Reports() {
    host::set_capture_reporter([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~Reports() { host::set_capture_reporter(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::string text() {
    std::string all;
    for (const std::string& l : lines()) all += l + "\n";
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The capture's clock in these tests: the host's steady clock, run faster
// while a test waits out a silent spell or a retry. Each test installs it
// with the analyser's timings, and puts the analyser's clock back.
class FakeClock {
 public:
  steady::time_point now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return at(steady::now());
  }
  // From now on the clock runs speed times as fast as real time.
  void set_speed(double speed) {
    std::lock_guard<std::mutex> lock(mutex_);
    steady::time_point real = steady::now();
    fake_base_ = at(real);
    real_base_ = real;
    speed_ = speed;
  }

 private:
  steady::time_point at(steady::time_point real) const {
    return fake_base_ + std::chrono::duration_cast<steady::duration>((real - real_base_) * speed_);
  }
  std::mutex mutex_;
  steady::time_point real_base_ = steady::now(), fake_base_ = real_base_;
  double speed_ = 1.0;
};

FakeClock& fake_clock() {
  static FakeClock clock;
  return clock;
}

class CaptureTimes {
 public:
  explicit CaptureTimes(double wait_seconds = host::CaptureTimings{}.wait_seconds,
                        double retry_seconds = host::CaptureTimings{}.retry_seconds) {
    host::CaptureTimings timings;
    timings.wait_seconds = wait_seconds;
    timings.retry_seconds = retry_seconds;
    timings.now = [] { return fake_clock().now(); };
    host::set_capture_timings(timings);
  }
  ~CaptureTimes() {
    fake_clock().set_speed(1.0);
    host::set_capture_timings({});
  }
};

// Takes samples at the card's pace on the fake clock, as the machine does
// with its real clock, from each of sources in turn, until seconds have
// passed on it or sample() returns false. pace: how much faster than real
// time the clock runs meanwhile; above 1, only for spells in which no sound
// is expected (the card then takes samples faster than any device delivers
// them).
void pull(const std::vector<machine::AudioSource*>& sources, double rate, double seconds,
          const std::function<bool(size_t, float)>& sample, double pace = 1.0) {
  FakeClock& clock = fake_clock();
  clock.set_speed(pace);
  steady::time_point start = clock.now();
  uint64_t taken = 0;
  for (;;) {
    double elapsed = std::chrono::duration<double>(clock.now() - start).count();
    if (elapsed > seconds) break;
    auto due = static_cast<uint64_t>(elapsed * rate);
    bool more = true;
    for (; more && taken < due; ++taken)
      for (size_t i = 0; more && i < sources.size(); ++i) more = sample(i, sources[i]->next());
    if (!more) break;
    std::this_thread::sleep_for(5ms);
  }
  clock.set_speed(1.0);
}

void pull(machine::AudioSource& source, double rate, double seconds,
          const std::function<bool(float)>& sample, double pace = 1.0) {
  pull(
      {&source}, rate, seconds, [&](size_t, float x) { return sample(x); }, pace);
}

// SDL's disk driver "captures" from a raw file of native floats, delivering
// it at real-time pace. Sample k of the file holds (k + 1) / 2^24, so every
// value that arrives says which sample it is; 0 is silence.
constexpr double index_scale = 16777216.0;

class DiskCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream raw(dir_.file("in.raw"), std::ios::binary);
    for (int k = 0; k < 6 * 22222; ++k) {
      float x = static_cast<float>((k + 1) / index_scale);
      raw.write(reinterpret_cast<const char*>(&x), sizeof x);
    }
    env_.set("SDL_AUDIODRIVER", "disk");
    env_.set("SDL_DISKAUDIOFILEIN", dir_.file("in.raw"));
  }
  static int64_t index_of(float x) { return std::lround(x * index_scale) - 1; }

  TempDir dir_;
  Environment env_;
  Reports reports_;
  CaptureTimes times_;
};

TEST_F(DiskCapture, GathersACushionThenDeliversEverySampleInOrder) {
  host::CaptureSource source("");
  source.set_rate(card_rate);
  ASSERT_TRUE(source.device_open()) << reports_.text();
  std::vector<int64_t> got;
  bool first_was_silent = false;
  int samples = 0;
  pull(source, card_rate, 1.2, [&](float x) {
    if (samples++ == 0) first_was_silent = x == 0.0f;
    if (x != 0.0f) got.push_back(index_of(x));
    return true;
  });
  EXPECT_TRUE(first_was_silent) << "samples before any cushion had gathered";
  ASSERT_GT(got.size(), static_cast<size_t>(0.8 * samples)) << "too few samples arrived";
  EXPECT_EQ(got.front(), 0);
  int gaps = 0;
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_GT(got[i], got[i - 1]) << "sample " << got[i] << " after " << got[i - 1];
    if (got[i] != got[i - 1] + 1) ++gaps;
  }
  EXPECT_LE(gaps, 2) << "samples lost at real-time pace";
  EXPECT_LE(source.underruns(), 2u) << "no cushion against SDL's block delivery";
  EXPECT_TRUE(reports_.lines().empty()) << reports_.text();
}

TEST_F(DiskCapture, NamesTheDeviceItCannotOpen) {
  host::CaptureSource source("No Such Microphone", "microphone");
  source.set_rate(card_rate);
  EXPECT_FALSE(source.device_open());
  std::vector<std::string> lines = reports_.lines();
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_TRUE(lines[0].starts_with("tarvek: capture device 'No Such Microphone' unavailable: "))
      << lines[0];
  EXPECT_TRUE(
      lines[0].ends_with("; the microphone input hears silence (tarvek --list-devices "
                         "shows the devices; --mic silence quiets it)"))
      << lines[0];
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(source.next(), 0.0f);
}

// How the reports name a wait that ran out; --list-devices' own, unless
// --list-wait says otherwise, is two seconds.
TEST(CaptureReports, NameAWaitInSecondsOrMilliseconds) {
  const std::pair<int, const char*> cases[] = {
      {2000, "2 seconds"}, {1000, "1 second"}, {10000, "10 seconds"},
      {200, "200 ms"},     {1500, "1500 ms"},  {1, "1 ms"},
  };
  for (const auto& [ms, words] : cases)
    EXPECT_EQ(host::wait_words(std::chrono::milliseconds(ms)), words) << ms;
}

// ---------------------------------------------------------------- a device of the test's own

// The capture's logic against a device the test fills, on a clock the test
// moves: what SDL's disk driver and a sound server would take real seconds
// for runs here in milliseconds. Each attempt at the device numbers its
// samples from 0 as the disk driver's file does.
class FakeDriver : public host::CaptureDriver {
 public:
  std::shared_ptr<host::CaptureDevice> open(const std::string& name, int freq,
                                            std::chrono::milliseconds,
                                            std::chrono::milliseconds) override {
    auto device = std::make_shared<host::CaptureDevice>(name, freq);
    if (!failure.empty()) {
      device->reason = failure;
      device->state = host::CaptureDeviceState::failed;
    } else {
      device->delivery = block;
      device->state = host::CaptureDeviceState::open;
    }
    opened.push_back(device);
    next_index = 0;
    return device;
  }
  bool let_go(std::shared_ptr<host::CaptureDevice> device, std::chrono::milliseconds) override {
    let_go_of.push_back(std::move(device));
    return true;
  }
  // The current attempt delivers a block of its next samples.
  void deliver() {
    if (opened.empty() || opened.back()->state != host::CaptureDeviceState::open) return;
    float x[block];
    for (float& v : x) v = static_cast<float>((++next_index) / index_scale);
    opened.back()->store(x, block);
  }

  static constexpr size_t block = 256;
  std::string failure;  // not empty: attempts fail with this reason
  std::vector<std::shared_ptr<host::CaptureDevice>> opened, let_go_of;
  int64_t next_index = 0;
};

steady::time_point& held_time() {
  static steady::time_point t = steady::now();
  return t;
}

class FakeCapture : public ::testing::Test {
 protected:
  FakeCapture() {
    host::CaptureTimings timings;
    timings.now = [] { return held_time(); };
    host::set_capture_timings(timings);
    host::set_capture_driver(driver_);
  }
  ~FakeCapture() override {
    host::set_capture_driver(nullptr);
    host::set_capture_timings({});
  }
  static int64_t index_of(float x) { return std::lround(x * index_scale) - 1; }

  // The card takes seconds of samples at rate from source, the clock moving
  // with them; the device delivers a block each block's time when delivering.
  // Ends early when sample() returns false.
  void run(machine::AudioSource& source, double rate, double seconds, bool delivering,
           const std::function<bool(float)>& sample) {
    const auto samples = static_cast<uint64_t>(seconds * rate);
    const auto step =
        std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / rate));
    for (uint64_t i = 0; i < samples; ++i) {
      held_time() += step;
      if (delivering && i % FakeDriver::block == 0) driver_->deliver();
      if (!sample(source.next())) return;
    }
  }
  // The device delivers seconds of samples while nobody takes them.
  void deliver_only(double rate, double seconds) {
    const auto blocks = static_cast<uint64_t>(seconds * rate) / FakeDriver::block;
    for (uint64_t i = 0; i < blocks; ++i) driver_->deliver();
    held_time() +=
        std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
  }

  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
  Reports reports_;
};

TEST_F(FakeCapture, GivesSilenceNotOldSamplesWhenItRunsDry) {
  host::CaptureSource source("");
  source.set_rate(card_rate);
  ASSERT_TRUE(source.device_open()) << reports_.text();
  deliver_only(card_rate, 0.3);
  // Three seconds of samples in an instant, as a virtual clock takes them:
  // only what has arrived is real, the rest must be silence.
  std::vector<int64_t> got;
  for (int i = 0; i < 3 * 22222; ++i) {
    float x = source.next();
    if (x != 0.0f) got.push_back(index_of(x));
  }
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), 22222u / 2) << "more samples than can have arrived";
  for (size_t i = 1; i < got.size(); ++i) ASSERT_GT(got[i], got[i - 1]) << "a sample twice";
  EXPECT_GE(source.underruns(), 1u);
}

// A window's frames reach the capture: a backlog that the first delivery
// left (here 0.1 s) does not stay, and what follows is heard in order.
TEST_F(FakeCapture, AtFrameBoundariesABacklogTheDeliveriesDoNotNeedGoes) {
  for (const bool boundaries : {false, true}) {
    SCOPED_TRACE(boundaries ? "with frame boundaries" : "without");
    host::CaptureSource source("");
    source.set_rate(card_rate);
    ASSERT_TRUE(source.device_open()) << reports_.text();
    deliver_only(card_rate, 0.1);
    const uint64_t frame = 370;  // samples in 1/60 s
    uint64_t taken = 0;
    int64_t last = -1, jumps = 0;
    run(source, card_rate, 1.5, true, [&](float x) {
      if (++taken % frame == 0 && boundaries) host::capture_frame_boundary();
      if (x == 0.0f) return true;
      const int64_t index = index_of(x);
      EXPECT_GT(index, last) << "a sample twice";
      if (last >= 0 && index != last + 1) ++jumps;
      last = index;
      return true;
    });
    const int64_t behind = driver_->next_index - 1 - last;
    if (boundaries) {
      EXPECT_LE(behind, static_cast<int64_t>(frame + 2 * FakeDriver::block)) << "still behind";
      EXPECT_LE(jumps, 3);
    } else {
      EXPECT_GT(behind, 2000) << "the backlog went without boundaries";
    }
  }
}

TEST_F(FakeCapture, AfterALongPauseStartsFromFreshSamples) {
  host::CaptureSource source("");
  source.set_rate(card_rate);
  ASSERT_TRUE(source.device_open()) << reports_.text();
  int64_t last = -1;
  run(source, card_rate, 0.4, true, [&](float x) {
    if (x != 0.0f) last = index_of(x);
    return true;
  });
  ASSERT_GE(last, 0);
  // Nobody takes for 1.5 s: the ring (about 0.74 s) overflows.
  deliver_only(card_rate, 1.5);
  int64_t first_after = -1;
  run(source, card_rate, 0.6, true, [&](float x) {
    if (x != 0.0f) first_after = index_of(x);
    return first_after < 0;
  });
  EXPECT_GT(source.samples_dropped(), 0u);
  ASSERT_GE(first_after, 0) << "nothing arrived after the pause";
  EXPECT_GT(first_after, last + static_cast<int64_t>(1.3 * 22222))
      << "played samples from before the overflow";
}

TEST_F(FakeCapture, OpensAgainWhenTheRateChanges) {
  host::CaptureSource source("");
  source.set_rate(card_rate);
  run(source, card_rate, 0.4, true, [](float) { return true; });
  source.set_rate(8000);
  ASSERT_TRUE(source.device_open());
  ASSERT_EQ(driver_->opened.size(), 2u);
  EXPECT_EQ(driver_->opened.back()->freq, 8000);
  ASSERT_EQ(driver_->let_go_of.size(), 1u) << "the old rate's device is kept";
  EXPECT_EQ(driver_->let_go_of[0], driver_->opened[0]);
  // A fresh device delivers from its start again.
  int64_t first = -1;
  run(source, 8000, 1.0, true, [&](float x) {
    if (x != 0.0f) first = index_of(x);
    return first < 0;
  });
  EXPECT_EQ(first, 0);
}

TEST_F(FakeCapture, ReportsADeviceThatCannotOpenOnceAndComesBackLater) {
  driver_->failure = "no such audio driver.";
  // Line and microphone on the same device: one device, one report, which
  // names both inputs and what quiets them.
  host::CaptureSource line("", "line"), mic("", "microphone");
  line.set_rate(card_rate);
  mic.set_rate(card_rate);
  EXPECT_FALSE(line.device_open());
  EXPECT_EQ(driver_->opened.size(), 1u) << "one device for both inputs";
  // The window's title says so for both inputs until the device is back.
  EXPECT_TRUE(line.device_down());
  EXPECT_TRUE(mic.device_down());
  std::vector<std::string> lines = reports_.lines();
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_EQ(lines[0],
            "tarvek: capture device 'default' unavailable: no such audio driver; the line and "
            "microphone inputs hear silence (tarvek --list-devices shows the devices; --line "
            "silence, --mic silence quiet them)");
  // A retry after three seconds of samples still fails: silence, no new line.
  int sounding = 0;
  run(line, card_rate, 4.0, true, [&](float x) {
    if (x != 0.0f) ++sounding;
    return true;
  });
  EXPECT_EQ(sounding, 0);
  EXPECT_EQ(driver_->opened.size(), 2u) << "not one retry in four seconds of samples";
  EXPECT_EQ(reports_.lines().size(), 1u) << reports_.text();
  // The device appears: the next retry opens it, and once samples flow the
  // return is reported.
  driver_->failure.clear();
  run(line, card_rate, 4.0, false, [&](float) { return !line.device_open(); });
  ASSERT_TRUE(line.device_open()) << "no retry within four seconds of samples";
  bool heard = false;
  run(mic, card_rate, 1.5, true, [&](float x) {
    heard = heard || x != 0.0f;
    return !(heard && reports_.lines().size() == 2);
  });
  EXPECT_TRUE(heard);
  lines = reports_.lines();
  ASSERT_EQ(lines.size(), 2u) << reports_.text();
  EXPECT_EQ(lines[1], "tarvek: capture device 'default' is back (the line and microphone inputs)");
  EXPECT_FALSE(line.device_down());
  EXPECT_FALSE(mic.device_down());
}

TEST_F(FakeCapture, ReportsADeviceThatStopsOnceThenHearsItReturn) {
  host::CaptureSource source("", "line");
  source.set_rate(card_rate);
  run(source, card_rate, 0.5, true, [](float) { return true; });
  // The device stops (its server went away): one report within a poll, and
  // silence from then on, through a retry that fails.
  driver_->opened.back()->state = host::CaptureDeviceState::stopped;
  driver_->failure = "Connection refused";
  int after_report = 0, sounding_after_report = 0;
  run(source, card_rate, 3.0, true, [&](float x) {
    if (reports_.lines().empty()) return true;
    ++after_report;
    if (x != 0.0f) ++sounding_after_report;
    return true;
  });
  std::vector<std::string> lines = reports_.lines();
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_EQ(
      lines[0],
      "tarvek: capture device 'default' unavailable: the device stopped; the line input hears "
      "silence (tarvek --list-devices shows the devices; --line silence quiets it)");
  EXPECT_GT(after_report, 22222 * 5 / 2);
  EXPECT_EQ(sounding_after_report, 0);
  EXPECT_FALSE(source.device_open());
  EXPECT_TRUE(source.device_down());
  // The server is back: the next retry opens the device, and its first
  // samples are said.
  driver_->failure.clear();
  run(source, card_rate, 10.0, true, [&](float) { return reports_.lines().size() < 2; });
  lines = reports_.lines();
  ASSERT_EQ(lines.size(), 2u) << "no word of the server's return\n" << reports_.text();
  EXPECT_EQ(lines[1], "tarvek: capture device 'default' is back (the line input)");
  EXPECT_TRUE(source.device_open());
  EXPECT_FALSE(source.device_down());
}

// A device that stays open but delivers nothing: the stall is said once,
// after the stall time on the capture's clock, and the device kept.
TEST_F(FakeCapture, ReportsADeviceThatFallsSilentAndHearsItGoOn) {
  host::CaptureSource source("", "CD");
  source.set_rate(card_rate);
  run(source, card_rate, 0.5, true, [](float) { return true; });
  const steady::time_point silent_from = held_time();
  steady::time_point reported_at{};
  int after_report = 0, sounding_after_report = 0;
  run(source, card_rate, host::capture_timings().stall_seconds + 3.0, false, [&](float x) {
    if (reports_.lines().empty()) return true;
    if (after_report++ == 0) reported_at = held_time();
    if (x != 0.0f) ++sounding_after_report;
    return true;
  });
  std::vector<std::string> lines = reports_.lines();
  EXPECT_TRUE(source.device_down()) << "open but silent counts as no device";
  EXPECT_TRUE(source.device_open()) << "the device is kept";
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_EQ(lines[0],
            "tarvek: capture device 'default' unavailable: no sound has arrived from it for 5 "
            "seconds; the CD input hears silence (tarvek --list-devices shows the devices; --cd "
            "silence quiets it)");
  EXPECT_EQ(sounding_after_report, 0);
  const double waited = std::chrono::duration<double>(reported_at - silent_from).count();
  EXPECT_GE(waited, 5.0);
  EXPECT_LT(waited, 5.5) << "the stall was said late";
  EXPECT_EQ(driver_->opened.size(), 1u) << "a silent device was opened again";

  int sounding = 0;
  run(source, card_rate, 1.0, true, [&](float x) {
    if (x != 0.0f) ++sounding;
    return true;
  });
  lines = reports_.lines();
  ASSERT_EQ(lines.size(), 2u) << "no word of the device going on\n" << reports_.text();
  EXPECT_EQ(lines[1], "tarvek: capture device 'default' is back (the CD input)");
  EXPECT_FALSE(source.device_down());
  EXPECT_GT(sounding, 22222 / 2) << "no sound after the device went on";
}

// ---------------------------------------------------------------- PulseAudio

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a child by its PID: TERM, then KILL if it lingers.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A PulseAudio server of the test's own: a null sink "tvk" (its monitor is
// the default source) and a socket in a private folder. Works as root.
class PulseServer {
 public:
  explicit PulseServer(Environment& env) {
    env.set("HOME", dir_.file(""));
    env.set("XDG_RUNTIME_DIR", dir_.file(""));
    env.set("PULSE_RUNTIME_PATH", dir_.file("runtime"));
    env.set("PULSE_STATE_PATH", dir_.file("state"));
    env.set("PULSE_SERVER", "unix:" + dir_.file("native"));
    std::ofstream(dir_.file("client.conf")) << "autospawn = no\n";
    env.set("PULSE_CLIENTCONFIG", dir_.file("client.conf"));
    env.set("SDL_AUDIODRIVER", "pulseaudio");
  }
  ~PulseServer() {
    stop(player_);
    stop(server_);
  }

  // Starts the server and waits until it answers; false after ten seconds.
  bool start() {
    server_ =
        spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--use-pid-file=no", "--disable-shm=yes", "-L", "module-null-sink sink_name=tvk",
               "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + dir_.file("native")},
              log());
    if (server_ <= 0) return false;
    // Its socket appears once it has loaded its modules (one left by a server
    // that was killed stays until then): asked only once there is one.
    steady::time_point deadline = steady::now() + 10s;
    while (steady::now() < deadline) {
      if (!fs::exists(dir_.file("native"))) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      pid_t probe = spawn({"pactl", "info"}, dir_.file("pactl.log"));
      int status = 0;
      if (probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
          WEXITSTATUS(status) == 0)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The fault: the server dies at once, without a word to its clients.
  void kill_now() {
    stop(player_);
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
      server_ = -1;
    }
  }
  // Waits until the server has a capture stream (a client recording from
  // it); false after limit seconds.
  bool wait_for_capture_stream(double limit) {
    const steady::time_point deadline =
        steady::now() +
        std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(limit));
    while (steady::now() < deadline) {
      const std::string streams = pactl({"list", "short", "source-outputs"});
      if (streams.size() > 1) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // A server that hangs: stopped, its socket still open; then going on.
  void freeze() { kill(server_, SIGSTOP); }
  void thaw() { kill(server_, SIGCONT); }
  // Plays 20 s of a 1 kHz tone at 0.5 into the null sink (or sink).
  bool play_tone(const std::string& sink = "") {
    stop(player_);
    std::string path = dir_.file("tone.wav");
    if (!fs::exists(path) && !write_tone(path)) return false;
    std::vector<std::string> args{"paplay", "--latency-msec=20", path};
    if (!sink.empty()) args.push_back("--device=" + sink);
    player_ = spawn(args, dir_.file("paplay.log"));
    if (player_ <= 0) return false;
    // A null sink that nobody asked for less renders two seconds ahead, and
    // its monitor delivers nothing new until that has played: suspended and
    // resumed once the tone plays, it starts again at the player's latency,
    // so that a capture hears the tone at once.
    const steady::time_point deadline = steady::now() + 5s;
    while (pactl({"list", "short", "sink-inputs"}).size() <= 1) {
      if (steady::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    const std::string name = sink.empty() ? "tvk" : sink;
    return !pactl({"suspend-sink", name, "1"}).empty() &&
           !pactl({"suspend-sink", name, "0"}).empty();
  }
  // What pactl says for args, once it has ended ("" when it failed).
  std::string pactl(const std::vector<std::string>& args) {
    std::string out = dir_.file("pactl-" + std::to_string(++pactl_runs_) + ".log");
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), args.begin(), args.end());
    pid_t pid = spawn(command, out);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return "";
    std::string text = read_text(out);
    return text.empty() ? "\n" : text;
  }
  std::string log() const { return dir_.file("pulseaudio.log"); }
  std::string diagnostics() const {
    return "pulseaudio log:\n" + read_text(log()) + "paplay log:\n" +
           read_text(dir_.file("paplay.log"));
  }
  std::vector<pid_t> pids() const { return {player_, server_}; }

 private:
  // 20 s of a 1 kHz tone at 0.5, written once for the plays.
  static bool write_tone(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> frames(2 * 44100 * 20);
    for (size_t i = 0; i < frames.size(); ++i)
      frames[i] =
          static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * (i / 2) / 44100.0));
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(f);
    return true;
  }

  TempDir dir_;
  pid_t server_ = -1, player_ = -1;
  int pactl_runs_ = 0;
};

// Fails the run instead of letting a hung capture hold it for ever.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::function<void()> on_timeout)
      : thread_([this, limit, on_timeout] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "capture test hung for %lld s\n",
                         static_cast<long long>(limit.count()));
            on_timeout();
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Strongest bin of a plain 1024-point DFT.
int peak_bin(const std::vector<float>& x) {
  int best = 1;
  double best_power = 0.0;
  for (int k = 1; k < 512; ++k) {
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 1024; ++i)
      sum += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * k * i / 1024);
    if (std::norm(sum) > best_power) best_power = std::norm(sum), best = k;
  }
  return best;
}

// Captures in real time until 1024 samples in a row carry sound, after a
// settling quarter second; empty when none come within seconds. Silence is
// a run of quiet samples: a single one is a tone passing through zero. Each
// of several sources at once, for as long as the slowest of them takes.
std::vector<std::vector<float>> capture_sounds(const std::vector<host::CaptureSource*>& sources,
                                               double seconds) {
  struct Heard {
    std::vector<float> window;
    int sounding = 0, quiet = 0;
  };
  std::vector<Heard> heard(sources.size());
  size_t full = 0;
  pull(std::vector<machine::AudioSource*>(sources.begin(), sources.end()), card_rate, seconds,
       [&](size_t i, float x) {
         Heard& h = heard[i];
         if (h.window.size() == 1024) return true;
         h.quiet = std::fabs(x) < 1e-3f ? h.quiet + 1 : 0;
         if (h.quiet >= 4) {
           h.sounding = 0;
           h.window.clear();
           return true;
         }
         if (++h.sounding > 5555) h.window.push_back(x);
         if (h.window.size() == 1024) ++full;
         return full < heard.size();
       });
  std::vector<std::vector<float>> windows;
  for (Heard& h : heard)
    windows.push_back(h.window.size() < 1024 ? std::vector<float>{} : h.window);
  return windows;
}

std::vector<float> capture_sound(host::CaptureSource& source, double seconds) {
  return capture_sounds({&source}, seconds)[0];
}

double seconds_of(const std::function<void()>& f) {
  steady::time_point start = steady::now();
  f();
  return std::chrono::duration<double>(steady::now() - start).count();
}

// The analyser itself, headless in real time, its line input as given, the
// peak readout on, until it ends or is ended. A device silent for a second
// is reported, so that a run need not last the five seconds of a real one,
// and the run waits a tenth of a second for a sound server that hangs.
constexpr int analyser_stall_seconds = 1;
constexpr int analyser_wait_ms = 100;
struct AnalyserRun {
  bool ended = false;  // on its own
  int status = -1;
  double seconds = 0.0;
  std::string output;  // standard output and error
};

// The analysers while they run, for the watchdog to end.
std::mutex analysers_mutex;
std::vector<pid_t> running_analysers;

class Analyser {
 public:
  Analyser(const std::string& line, long frames) : start_(steady::now()) {
    pid_ = spawn({TARVEK_BINARY,
                  "--headless",
                  "--clock",
                  "real",
                  "--dir",
                  TARVEK_RUN_DIR,
                  "--line",
                  line,
                  "--mic",
                  "silence",
                  "--cd",
                  "silence",
                  "--keys",
                  "P",
                  "--frames",
                  std::to_string(frames),
                  "--capture-stall",
                  std::to_string(analyser_stall_seconds),
                  "--capture-wait",
                  std::to_string(analyser_wait_ms)},
                 log());
    std::lock_guard<std::mutex> lock(analysers_mutex);
    if (pid_ > 0) running_analysers.push_back(pid_);
  }
  ~Analyser() { finish(0.0); }
  Analyser(const Analyser&) = delete;
  Analyser& operator=(const Analyser&) = delete;

  double seconds() const { return std::chrono::duration<double>(steady::now() - start_).count(); }
  // False once it has ended, on its own or killed after limit seconds.
  bool running(double limit) {
    if (pid_ <= 0) return false;
    run_.seconds = seconds();
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      run_.ended = true;
      run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      forget();
      return false;
    }
    if (run_.seconds > limit) finish(0.0);
    return pid_ > 0;
  }
  // Waits for it to end, killing it after limit seconds.
  AnalyserRun finish(double limit) {
    while (running(limit)) std::this_thread::sleep_for(20ms);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      forget();
    }
    run_.output = read_text(log());
    return run_;
  }

 private:
  std::string log() const { return dir_.file("out.log"); }
  void forget() {
    std::lock_guard<std::mutex> lock(analysers_mutex);
    std::erase(running_analysers, pid_);
    pid_ = -1;
  }

  TempDir dir_;
  steady::time_point start_;
  pid_t pid_ = -1;
  AnalyserRun run_;
};

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << "cannot start a PulseAudio server\n" << server_.diagnostics();
  }
  Environment env_;
  PulseServer server_{env_};
  Reports reports_;
  CaptureTimes times_;
  Watchdog watchdog_{90s, [this] {
                       for (pid_t pid : server_.pids())
                         if (pid > 0) kill(pid, SIGCONT), kill(pid, SIGKILL);
                       std::lock_guard<std::mutex> lock(analysers_mutex);
                       for (pid_t pid : running_analysers) kill(pid, SIGKILL);
                     }};
};

// The monitor by either of its names: SDL's (the server's description of
// it) and the server's own, which the server lists beside its description.
TEST_F(PulseCapture, HearsAToneThroughTheNullSinksMonitorByEitherName) {
  std::string monitor;
  for (const std::string& name : host::capture_device_names())
    if (name.find("onitor") != std::string::npos) monitor = name;
  ASSERT_FALSE(monitor.empty()) << "the null sink's monitor is not among the capture devices";
  bool listed = false;
  for (const host::ServerSource& source : host::sound_server_sources())
    listed = listed || (source.name == "tvk.monitor" && source.description == monitor);
  EXPECT_TRUE(listed) << "the server does not list tvk.monitor as '" << monitor << "'";
  EXPECT_EQ(host::sdl_device_for("tvk.monitor", host::sound_server_sources()), monitor);
  EXPECT_EQ(host::sdl_device_for("no.such.source", host::sound_server_sources()), "no.such.source");
  ASSERT_TRUE(server_.play_tone());
  // Both names at once, a stream each.
  host::CaptureSource by_sdl(monitor, "line"), by_server("tvk.monitor", "line");
  const std::vector<host::CaptureSource*> sources{&by_sdl, &by_server};
  for (host::CaptureSource* source : sources) {
    source->set_rate(card_rate);
    ASSERT_TRUE(source->device_open()) << source->device_label() << "\n"
                                       << reports_.text() << server_.diagnostics();
  }
  const std::vector<std::vector<float>> windows = capture_sounds(sources, 8.0);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i]->device_label());
    ASSERT_EQ(windows[i].size(), 1024u) << "the capture heard no tone within 8 s\n"
                                        << reports_.text() << server_.diagnostics();
    int expected = static_cast<int>(std::lround(1000 / (card_rate / 1024)));
    EXPECT_NEAR(peak_bin(windows[i]), expected, 1);
  }
  EXPECT_TRUE(reports_.lines().empty()) << reports_.text();
}

// The capture stream takes each source in its own sample format, channels
// and rate, so that the server neither converts nor resamples for it; the
// tone still reaches the card's rate at its own frequency. The default
// device too: the server says which source that is and what it runs at.
TEST_F(PulseCapture, OpensEachSourceInItsOwnFormatChannelsAndRate) {
  struct Case {
    const char* sink;
    const char* format;
    int rate, channels;
    const char* spec;  // as pactl lists the stream
  };
  const Case cases[] = {
      {"own_s16", "s16le", 44100, 2, "s16le 2ch 44100Hz"},
      {"own_f32", "float32le", 48000, 1, "float32le 1ch 48000Hz"},
      {"own_s32", "s32le", 96000, 2, "s32le 2ch 96000Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sink);
    ASSERT_FALSE(server_
                     .pactl({"load-module", "module-null-sink", std::string("sink_name=") + c.sink,
                             std::string("format=") + c.format, "rate=" + std::to_string(c.rate),
                             "channels=" + std::to_string(c.channels),
                             std::string("sink_properties=device.description=") + c.sink})
                     .empty())
        << server_.diagnostics();
    const std::string monitor = std::string(c.sink) + ".monitor";
    ASSERT_FALSE(server_.pactl({"set-default-source", monitor}).empty());
    const std::vector<host::ServerSource> sources = host::sound_server_sources();
    const host::ServerSource* listed = host::default_source(sources);
    ASSERT_NE(listed, nullptr) << "the server's default source is not among its sources";
    EXPECT_EQ(listed->name, monitor);
    EXPECT_EQ(listed->format, c.format);
    EXPECT_EQ(listed->channels, c.channels);
    EXPECT_EQ(listed->rate_hz, c.rate);
    ASSERT_TRUE(server_.play_tone(c.sink));
    // The monitor by name and the default device at once, a stream each.
    host::CaptureSource named(monitor, "line"), by_default("", "line");
    const std::vector<host::CaptureSource*> captures{&named, &by_default};
    for (host::CaptureSource* source : captures) {
      source->set_rate(card_rate);
      ASSERT_TRUE(source->device_open()) << source->device_label() << "\n"
                                         << reports_.text() << server_.diagnostics();
    }
    const std::vector<std::vector<float>> windows = capture_sounds(captures, 8.0);
    for (size_t i = 0; i < captures.size(); ++i) {
      SCOPED_TRACE(i == 0 ? monitor : "the default device");
      ASSERT_EQ(windows[i].size(), 1024u) << "no tone within 8 s\n" << reports_.text();
      EXPECT_NEAR(peak_bin(windows[i]), std::lround(1000 / (card_rate / 1024)), 1);
    }
    // Each of the two streams in the source's own format.
    const std::string outputs = server_.pactl({"list", "source-outputs"});
    const std::string spec = std::string("Sample Specification: ") + c.spec;
    size_t streams = 0;
    for (size_t at = outputs.find(spec); at != std::string::npos; at = outputs.find(spec, at + 1))
      ++streams;
    EXPECT_EQ(streams, captures.size()) << outputs;
  }
}

// tarvek --list-devices prints each device as SDL names it and, after a
// tab, the server's own name for it.
TEST_F(PulseCapture, TheDeviceListGivesBothNames) {
  std::string monitor;
  for (const std::string& name : host::capture_device_names())
    if (name.find("onitor") != std::string::npos) monitor = name;
  ASSERT_FALSE(monitor.empty());
  const TempDir dir("devices");
  const e2e::Result r = e2e::run_in(dir.path(), {TARVEK_BINARY, "--list-devices"});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_NE(r.out.find(monitor + "\ttvk.monitor\n"), std::string::npos) << r;
}

// A server that hangs holds the list up for --list-wait (a fifth of a second
// here): then a line saying so, and 69.
TEST_F(PulseCapture, TheDeviceListGivesUpOnAServerThatHangs) {
  server_.freeze();
  const TempDir dir("devices");
  const steady::time_point start = steady::now();
  const e2e::Result r =
      e2e::run_in(dir.path(), {TARVEK_BINARY, "--list-devices", "--list-wait", "200"}, 20);
  const double seconds = std::chrono::duration<double>(steady::now() - start).count();
  server_.thaw();
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 69) << r;
  EXPECT_GE(seconds, 0.2) << "it did not wait for the server";
  EXPECT_LT(seconds, 0.2 + 2.0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tarvek: cannot list the capture devices: the sound server did not answer within 200 "
            "ms\n")
      << r;
}

TEST_F(PulseCapture, ReportsOnceAndFallsSilentWhenTheServerDiesThenHearsItReturn) {
  // A retry every second of samples: one fails while the server is away.
  CaptureTimes quick_retries(host::CaptureTimings{}.wait_seconds, 1.0);
  ASSERT_TRUE(server_.play_tone());
  host::CaptureSource source("", "line");
  source.set_rate(card_rate);
  ASSERT_EQ(capture_sound(source, 8.0).size(), 1024u) << "the capture heard nothing within 8 s\n"
                                                      << reports_.text() << server_.diagnostics();

  server_.kill_now();
  // Within two seconds: one report; then silence, through a retry that
  // fails, for a second and a half of samples, taken ten times as fast as
  // real time (no sound can come).
  pull(
      source, card_rate, 2.0, [&](float) { return reports_.lines().empty(); }, 3.0);
  ASSERT_EQ(reports_.lines().size(), 1u) << "no report within two seconds\n" << reports_.text();
  int after_report = 0, sounding_after_report = 0;
  pull(
      source, card_rate, 1.5,
      [&](float x) {
        ++after_report;
        if (x != 0.0f) ++sounding_after_report;
        return true;
      },
      10.0);
  std::vector<std::string> lines = reports_.lines();
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_TRUE(lines[0].starts_with("tarvek: capture device 'default' unavailable: ")) << lines[0];
  EXPECT_TRUE(
      lines[0].ends_with("; the line input hears silence (tarvek --list-devices shows the "
                         "devices; --line silence quiets it)"))
      << lines[0];
  EXPECT_GT(after_report, 22222);
  EXPECT_EQ(sounding_after_report, 0);
  EXPECT_FALSE(source.device_open());

  ASSERT_TRUE(server_.start()) << server_.diagnostics();
  ASSERT_TRUE(server_.play_tone());
  pull(
      source, card_rate, 10.0, [&](float) { return reports_.lines().size() < 2; }, 4.0);
  lines = reports_.lines();
  ASSERT_EQ(lines.size(), 2u) << "no word of the server's return\n" << reports_.text();
  EXPECT_EQ(lines[1], "tarvek: capture device 'default' is back (the line input)");
  EXPECT_TRUE(source.device_open());
}

// A server that hangs, twice on one stream: the first time it is reported
// and heard when it goes on; the second time, what would wait for it waits
// only the bounded time.
TEST_F(PulseCapture, ReportsAHangingServerHearsItGoOnAndWaitsForItOnlyABoundedTime) {
  // A twentieth of a second for each wait for SDL: the bound is what is
  // checked.
  CaptureTimes short_waits(0.05);
  ASSERT_TRUE(server_.play_tone());
  auto source = std::make_unique<host::CaptureSource>("", "CD");
  source->set_rate(card_rate);
  ASSERT_EQ(capture_sound(*source, 8.0).size(), 1024u) << "the capture heard nothing within 8 s\n"
                                                       << reports_.text() << server_.diagnostics();

  server_.freeze();
  int after_report = 0, sounding_after_report = 0;
  pull(
      *source, card_rate, host::capture_timings().stall_seconds + 3.0,
      [&](float x) {
        if (reports_.lines().empty()) return true;
        ++after_report;
        if (x != 0.0f) ++sounding_after_report;
        return after_report < 22222;
      },
      25.0);
  std::vector<std::string> lines = reports_.lines();
  EXPECT_TRUE(source->device_down()) << "open but silent counts as no device";
  server_.thaw();
  ASSERT_EQ(lines.size(), 1u) << reports_.text();
  EXPECT_EQ(lines[0],
            "tarvek: capture device 'default' unavailable: no sound has arrived from it for 5 "
            "seconds; the CD input hears silence (tarvek --list-devices shows the devices; --cd "
            "silence quiets it)");
  EXPECT_EQ(sounding_after_report, 0);

  pull(*source, card_rate, 8.0, [&](float) { return reports_.lines().size() < 2; });
  lines = reports_.lines();
  ASSERT_EQ(lines.size(), 2u) << "no word of the server going on\n" << reports_.text();
  EXPECT_EQ(lines[1], "tarvek: capture device 'default' is back (the CD input)");
  EXPECT_FALSE(source->device_down());
  ASSERT_EQ(capture_sound(*source, 8.0).size(), 1024u) << "no sound after the server went on";

  server_.freeze();
  pull(
      *source, card_rate, host::capture_timings().stall_seconds + 3.0,
      [&](float) { return reports_.lines().size() < 3; }, 25.0);
  ASSERT_EQ(reports_.lines().size(), 3u) << "the second hang went unreported\n" << reports_.text();

  // Each of these would otherwise wait for the server: a new rate closes the
  // device that hangs and opens another, a new input opens one (half a
  // minute, until the server's client library gives up), letting go of an
  // input closes it.
  const double bound = host::capture_timings().wait_seconds + 1.0;
  EXPECT_LT(seconds_of([&] { source->set_rate(card_rate / 2); }), bound) << "a new rate";
  auto other = std::make_unique<host::CaptureSource>("");
  EXPECT_LT(seconds_of([&] { other->set_rate(card_rate); }), bound) << "a new input";
  EXPECT_FALSE(other->device_open());
  // A second of samples, taken five times as fast as real time: no sound
  // can come.
  int sounding = 0;
  const double pace = 5.0;
  double took = seconds_of([&] {
    pull(
        *other, card_rate, 1.0,
        [&](float x) {
          if (x != 0.0f) ++sounding;
          return true;
        },
        pace);
  });
  EXPECT_LT(took, 1.0 / pace + 0.5) << "taking samples waited for the server";
  EXPECT_EQ(sounding, 0);
  EXPECT_LT(seconds_of([&] { other.reset(); }), bound) << "letting go of an input";

  server_.thaw();
  source->set_rate(card_rate);
  EXPECT_EQ(capture_sound(*source, 8.0).size(), 1024u) << "no sound after the server went on\n"
                                                       << reports_.text();
}

// The analyser with its line input on a server that hangs, from the start or
// while it runs: it runs its frames at the pace it has without capture, and
// ends on its own at the end of them.
TEST_F(PulseCapture, TheAnalyserKeepsGoingAndEndsWhileTheServerHangs) {
  // About three seconds of frames on this machine, timed without capture
  // (two short runs, side by side while the tone starts, tell the start-up
  // from the pace): enough for a stall to be noticed within them with room
  // to spare.
  Analyser shorter_run("silence", 500), longer_run("silence", 2500);
  ASSERT_TRUE(server_.play_tone());
  AnalyserRun shorter = shorter_run.finish(30.0);
  AnalyserRun longer = longer_run.finish(30.0);
  ASSERT_TRUE(shorter.ended && shorter.status == 0) << shorter.output;
  ASSERT_TRUE(longer.ended && longer.status == 0) << longer.output;
  double per_frame = std::max(1e-6, (longer.seconds - shorter.seconds) / 2000);
  long frames = 2500 + std::max(0L, std::lround((3.0 - longer.seconds) / per_frame));

  // The three runs overlap, so that the pace without capture is timed under
  // the same load: the one whose server hangs while it runs starts first;
  // once its capture is flowing the server hangs, and the run hung from the
  // start and the one without capture start.
  struct Case {
    const char* name;
    double freeze_at;  // seconds into the run; 0: before it starts
    // For the hung server, at the start (its device opening) and at the end
    // (letting go of it); one that hung while it ran is let go of at once.
    int bounded_waits;
    AnalyserRun run;
  } cases[] = {{"hangs while it runs", 0.0, 0, {}}, {"hung from the start", 0.0, 2, {}}};
  AnalyserRun plain;
  {
    Analyser while_it_runs("capture", frames);
    // The server hangs once the analyser's stream is delivering, not at a
    // guess of when that is: a hang during the opening is another case.
    ASSERT_TRUE(server_.wait_for_capture_stream(10.0)) << server_.diagnostics();
    std::this_thread::sleep_for(100ms);
    server_.freeze();
    cases[0].freeze_at = while_it_runs.seconds();
    Analyser from_the_start("capture", frames);
    Analyser without_capture("silence", frames);
    // Each run's time is taken as it ends, not when the others have.
    for (bool any = true; any; std::this_thread::sleep_for(20ms)) {
      any = false;
      for (Analyser* a : {&while_it_runs, &from_the_start, &without_capture})
        any = a->running(60.0) || any;
    }
    cases[0].run = while_it_runs.finish(60.0);
    plain = without_capture.finish(60.0);
    cases[1].run = from_the_start.finish(60.0);
  }
  server_.thaw();
  ASSERT_TRUE(plain.ended && plain.status == 0) << plain.output;
  // Opening the device at the start and letting go of it at the end may each
  // wait the bounded time; the rest is room for a busy machine.
  const double allowed = plain.seconds * 1.5 + 2 * analyser_wait_ms / 1000.0 + 2.0;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AnalyserRun& run = c.run;
    EXPECT_TRUE(run.ended) << "still running after " << run.seconds << " s\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_LT(run.seconds, allowed) << "its frames take " << plain.seconds << " s without capture\n"
                                    << run.output;
    // The stall is said only if the frames outlast it; the run's time also
    // holds the bounded waits for the hung server before and after them.
    if (run.seconds >
        c.freeze_at + analyser_stall_seconds + c.bounded_waits * analyser_wait_ms / 1000.0 + 1.0) {
      EXPECT_NE(run.output.find("tarvek: capture device 'default' unavailable: no sound has "
                                "arrived from it for 1 second; the line input hears silence "
                                "(tarvek --list-devices shows the devices; --line silence "
                                "quiets it)"),
                std::string::npos)
          << run.output;
    }
  }
}

}  // namespace
