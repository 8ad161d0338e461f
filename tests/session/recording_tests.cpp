// Recording a run and replaying it: a run on the real clock, recorded, then
// replayed on its recording, writes the same traces and screen; a stopped
// run's replay stops where it did; the samples are the input's own, before
// the mixer's volume; a recording started during the run holds the samples
// alone; a WAV without the replay's record plays as an audio file; damaged
// recordings are refused; the recorder allocates nothing while the card
// samples.
#include "session/recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "session/program_folder.h"
#include "session/session.h"
#include "session/sources.h"
#include "session/wav_file.h"
#include "support/test_files.h"

// Allocations counted while a test asks for it. The replacements take their
// memory from malloc and give it back to free, which the compiler cannot
// see pairs up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using test_support::slurp;
using test_support::TempDir;
using test_support::write_file;

// A WAV's layout and its samples.
struct Wav {
  host::WavLayout layout;
  std::vector<float> samples;
  std::string error;
};

Wav read_wav(const fs::path& path) {
  Wav wav;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    wav.error = "cannot open";
    return wav;
  }
  if (host::read_wav_layout(file, wav.layout, wav.error)) {
    wav.samples.resize(wav.layout.samples);
    std::fseek(file, long(wav.layout.data_offset), SEEK_SET);
    if (std::fread(wav.samples.data(), 4, wav.samples.size(), file) != wav.samples.size())
      wav.error = "samples cut short";
  }
  std::fclose(file);
  return wav;
}

struct RecordReplay : testing::Test {
  RecordReplay() {
    // A card at 22,222 Hz (time constant 211).
    write_file(dir / host::config_tvk, host::config_file_bytes(0x220, 5, 1, 211, 0));
  }
  host::Options options(const std::string& name) {
    host::Options o;
    o.directory = dir.path().string();
    o.headless = true;
    o.line = "noise,0.4";
    o.cd = "tone:1000";
    o.mic = "silence";
    o.trace_ports = dir.file(name + ".ports");
    o.trace_text = dir.file(name + ".text");
    o.dump_screen = dir.file(name + ".dump");
    return o;
  }
  host::Session::Front front() {
    host::Session::Front f;
    f.make_source = [this](const std::string& spec, const std::string&, host::Failure& failure) {
      asked.push_back(spec);
      if (spec.starts_with("file:")) return host::make_silence();
      return host::make_generator_source(spec, failure.text, failure.status);
    };
    f.screenshot = [](const std::string&, const machine::Vga&) {};
    return f;
  }
  // The three outputs of a run named name.
  std::string outputs(const std::string& name) {
    return slurp(dir / (name + ".ports")) + "\n--\n" + slurp(dir / (name + ".text")) + "\n--\n" +
           slurp(dir / (name + ".dump"));
  }

  TempDir dir;
  std::vector<std::string> said, asked;
  host::Reporter reporter{[this](const std::string& line) { said.push_back(line); }};
};

TEST_F(RecordReplay, ARealClockRunReplaysWithTheSameTracesAndScreen) {
  host::Options o = options("live");
  o.clock = machine::Clock::Mode::real;
  o.record = dir.file("live.wav");
  // Bars of 256, the cursor, the peak readout, the volume down, the CD
  // input, its volume down, the amplitude mode, then Esc.
  o.keys = host::parse_key_script("F2 @3 x x P KP- @5 c KP- @4 E @5 Esc").words;
  uint64_t taken = 0;
  {
    host::Session session(o, reporter, front());
    ASSERT_EQ(session.prepare(), 0);
    EXPECT_EQ(session.run(), 0);
    taken = session.machine().card().samples_taken();
  }
  const Wav wav = read_wav(dir / "live.wav");
  ASSERT_EQ(wav.error, "");
  EXPECT_TRUE(wav.layout.float_mono);
  EXPECT_EQ(wav.layout.rate_hz, 22222u);
  EXPECT_TRUE(wav.layout.has_replay_chunk);
  EXPECT_EQ(wav.samples.size(), taken);
  // The line input's noise as its generator makes it: before the volume,
  // which the run turned down.
  auto noise = host::make_noise(0.4);
  noise->set_rate(1e6 / 45);
  ASSERT_GT(wav.samples.size(), 1000u);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(wav.samples[i], noise->next()) << "sample " << i;

  host::Options r = options("replay");
  r.replay = dir.file("live.wav");
  // The replay takes its inputs, its clock and its keys from the recording;
  // a window's keys typed meanwhile do not reach the program.
  r.line = r.cd = r.mic = "silence";
  host::Session::Front typing = front();
  typing.boundary = [](machine::Machine& m) { m.keyboard().push(0x2D78); };
  host::Session replay(r, reporter, std::move(typing));
  ASSERT_EQ(replay.prepare(), 0);
  EXPECT_EQ(replay.run(), 0);
  EXPECT_EQ(replay.machine().card().samples_taken(), taken);
  EXPECT_TRUE(said.empty()) << said[0];
  EXPECT_TRUE(outputs("live") == outputs("replay")) << "the replay's outputs differ";
  EXPECT_EQ((std::vector<std::string>{"noise,0.4", "tone:1000", "silence"}), asked);
}

TEST_F(RecordReplay, AStoppedRunsReplayStopsAtTheSameFrameWithItsStatus) {
  host::Options o = options("live");
  o.clock = machine::Clock::Mode::real;
  o.record = dir.file("live.wav");
  o.keys = host::parse_key_script("F3 @2 z").words;
  host::Session* running = nullptr;
  host::Session::Front stopped = front();
  stopped.stop_status = [&running] {
    return running && running->machine().boundaries() >= 9 ? 143 : 0;
  };
  {
    host::Session session(o, reporter, std::move(stopped));
    ASSERT_EQ(session.prepare(), 0);
    running = &session;
    EXPECT_EQ(session.run(), 143);
  }
  host::Options r = options("replay");
  r.replay = dir.file("live.wav");
  host::Session replay(r, reporter, front());
  ASSERT_EQ(replay.prepare(), 0);
  EXPECT_EQ(replay.run(), 143);
  EXPECT_EQ(replay.machine().boundaries(), 9u);
  EXPECT_TRUE(said.empty()) << said[0];
  EXPECT_TRUE(outputs("live") == outputs("replay")) << "the replay's outputs differ";
}

TEST_F(RecordReplay, AScriptedEndsScreenFilesComeAtTheSameFrameInItsReplay) {
  // In virtual time, the final dump at frame 12, then the script's Esc.
  host::Options o = options("live");
  o.record = dir.file("live.wav");
  o.frames = 12;
  o.keys = host::parse_key_script("F4 @2 P").words;
  {
    host::Session session(o, reporter, front());
    ASSERT_EQ(session.prepare(), 0);
    EXPECT_EQ(session.run(), 0);
  }
  host::Options r = options("replay");
  r.replay = dir.file("live.wav");
  r.keys = host::parse_key_script("@4 dump:" + dir.file("at4.dump")).words;
  host::Session replay(r, reporter, front());
  ASSERT_EQ(replay.prepare(), 0);
  EXPECT_EQ(replay.run(), 0);
  EXPECT_TRUE(said.empty()) << said[0];
  EXPECT_TRUE(outputs("live") == outputs("replay")) << "the replay's outputs differ";
  EXPECT_EQ(slurp(dir / "at4.dump").size(), 154385u);  // its own script's screen words
}

TEST_F(RecordReplay, ARecordingStartedDuringTheRunHoldsTheSamplesAlone) {
  host::Options o = options("live");
  o.keys = host::parse_key_script("@30 Esc").words;
  host::Session* running = nullptr;
  uint64_t taken_at_start = 0, taken_at_stop = 0;
  std::string saved;
  host::Session::Front f = front();
  f.boundary = [&](machine::Machine& m) {
    if (m.boundaries() == 5) {
      taken_at_start = m.card().samples_taken();
      EXPECT_TRUE(running->start_recording(std::make_unique<host::OutputFile>(dir.file("a.wav"))));
      EXPECT_FALSE(running->start_recording(std::make_unique<host::OutputFile>(dir.file("b.wav"))));
      EXPECT_TRUE(running->recording());
    } else if (m.boundaries() == 20) {
      taken_at_stop = m.card().samples_taken();
      saved = running->stop_recording();
      EXPECT_FALSE(running->recording());
    }
  };
  host::Session session(o, reporter, std::move(f));
  running = &session;
  ASSERT_EQ(session.prepare(), 0);
  EXPECT_EQ(session.run(), 0);
  EXPECT_EQ(saved, dir.file("a.wav"));
  EXPECT_FALSE(fs::exists(dir / "b.wav"));
  const Wav wav = read_wav(dir / "a.wav");
  ASSERT_EQ(wav.error, "");
  EXPECT_TRUE(wav.layout.float_mono);
  EXPECT_EQ(wav.layout.rate_hz, 22222u);
  EXPECT_FALSE(wav.layout.has_replay_chunk);
  EXPECT_GT(taken_at_stop, taken_at_start);
  EXPECT_EQ(wav.samples.size(), taken_at_stop - taken_at_start);
}

TEST_F(RecordReplay, AWavWithoutTheReplaysRecordPlaysOnEveryInputAsAFile) {
  // A recording started during a run has no replay record.
  {
    host::Recorder recorder(false, 8000);
    for (int i = 0; i < 100; ++i) recorder.sample(0.25f);
    host::OutputFile out(dir.file("plain.wav"));
    recorder.write_wav(out.stream(), {}, dir.file("plain.wav"));
    out.commit();
  }
  host::Options r = options("replay");
  r.replay = dir.file("plain.wav");
  host::Session replay(r, reporter, front());
  ASSERT_EQ(replay.prepare(), 0);
  const std::string file = "file:" + dir.file("plain.wav");
  EXPECT_EQ(asked, (std::vector<std::string>{file, file, file}));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "tarvek: --replay: " + dir.file("plain.wav") +
                         " holds no replay record: every input plays it as " + file + " would");
}

TEST_F(RecordReplay, ReplaysThatCannotBeAreRefusedBeforeTheRun) {
  {
    host::Options o = options("live");
    o.record = dir.file("live.wav");
    o.keys = host::parse_key_script("@3 Esc").words;
    host::Session session(o, reporter, front());
    ASSERT_EQ(session.prepare(), 0);
    ASSERT_EQ(session.run(), 0);
  }
  const std::string whole = slurp(dir / "live.wav");
  ASSERT_GT(whole.size(), 200u);
  write_file(dir / "cut.wav", whole.substr(0, whole.size() - 9));
  write_file(dir / "text.wav", "not a sound");
  std::string wrong_version = whole;
  const size_t chunk = wrong_version.find(host::replay_chunk_id);
  ASSERT_NE(chunk, std::string::npos);
  wrong_version[chunk + 8] = 9;
  write_file(dir / "version.wav", wrong_version);
  // A chunk that claims 4 GiB: refused without the memory.
  std::string huge = whole;
  for (int i = 0; i < 4; ++i) huge[chunk + 4 + size_t(i)] = char(0xF0 | (i > 0 ? 0x0F : 0));
  write_file(dir / "huge.wav", huge);

  struct Case {
    const char* what;
    std::string replay;
    std::string keys;
    bool record;
    int status;
    std::string line;
  };
  const std::string live = dir.file("live.wav");
  const Case cases[] = {
      {"no such file", dir.file("none.wav"), "", false, host::exit_no_input,
       "tarvek: --replay: cannot read " + dir.file("none.wav") + ": No such file or directory"},
      {"not a WAV", dir.file("text.wav"), "", false, host::exit_no_input,
       "tarvek: --replay: cannot read " + dir.file("text.wav") + ": not a WAV file"},
      {"cut short", dir.file("cut.wav"), "", false, host::exit_no_input,
       "tarvek: --replay: cannot read " + dir.file("cut.wav") + ": its replay chunk is cut short"},
      {"a size past the end", dir.file("huge.wav"), "", false, host::exit_no_input,
       "tarvek: --replay: cannot read " + dir.file("huge.wav") + ": its replay chunk is cut short"},
      {"another version", dir.file("version.wav"), "", false, host::exit_no_input,
       "tarvek: --replay: cannot read " + dir.file("version.wav") +
           ": its replay record is of version 9, not 1"},
      {"keys of its own", live, "@2 x", false, host::exit_usage,
       "tarvek: --keys: a replay types its recording's keys; its script may only wait (@N) and "
       "save the screen (shot:, dump:)"},
      {"recorded again", live, "", true, host::exit_usage,
       "tarvek: --record and --replay: the replay gives the recording's run again; record it "
       "with --record in its own run"},
  };
  for (const Case& c : cases) {
    said.clear();
    host::Options r = options("replay");
    r.replay = c.replay;
    r.keys = host::parse_key_script(c.keys).words;
    if (c.record) r.record = dir.file("again.wav");
    host::Session replay(r, reporter, front());
    EXPECT_EQ(replay.prepare(), c.status) << c.what;
    EXPECT_EQ(said, (std::vector<std::string>{c.line})) << c.what;
  }
  // A replay in a folder whose CONFIG.TVK is not the recording's says so.
  said.clear();
  write_file(dir / host::config_tvk, host::config_file_bytes(0x220, 5, 1, 200, 0));
  host::Options r = options("replay");
  r.replay = live;
  host::Session replay(r, reporter, front());
  EXPECT_EQ(replay.prepare(), 0);
  EXPECT_EQ(said,
            (std::vector<std::string>{"tarvek: --replay: the CONFIG.TVK in " + dir.path().string() +
                                      " is not the recorded run's; the replay may "
                                      "depart from it"}));
}

TEST(Recorder, TakesSamplesReadingsAndKeysWithoutAllocating) {
  host::Recorder recorder(true, 22222);
  std::unique_ptr<machine::AudioSource> tone = host::make_tone(1000, 0.5);
  host::Recorder* slots[2] = {&recorder, nullptr};
  host::TappedSource tap(tone.get(), slots, 2);
  tap.set_rate(22222);
  allocations = 0;
  counting = true;
  // Ten minutes of frames at 60 a second: far more than the buffers hold.
  for (int frame = 0; frame < 36000; ++frame) {
    for (int i = 0; i < 370; ++i) tap.next();
    for (int i = 0; i < 20; ++i) recorder.taken(uint64_t(frame) * 16667 + uint64_t(i));
    if (frame % 100 == 0) recorder.key(0x011B);
    recorder.boundary();
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(recorder.samples(), 36000u * 370u);
}

}  // namespace
