// A machine reset between two runs of the analyser: the run after the reset
// sees what a new machine's first run sees, whatever the run before it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "machine/keyboard.h"
#include "session/session.h"

namespace {

using tvk_test::MemoryTrace;
using tvk_test::ToneSource;

// What a run shows: its status and streams, its port and text traces, and
// the screen it ends on.
struct Outcome {
  int status = 0;
  std::string out, err;
  std::vector<std::string> ports, text;
  std::vector<uint8_t> screen;
};

// Types one key every other boundary, then stops the run after two more;
// keys_left_behind are typed at once at the last boundary and never read.
Outcome run_keys(host::ProgramRun& run, const std::vector<std::string>& keys,
                 machine::AudioSource* line,
                 const std::vector<std::string>& keys_left_behind = {}) {
  machine::Machine& m = run.machine();
  Outcome o;
  MemoryTrace ports, text;
  m.card().set_source(machine::CardInput::line, line);
  m.capture_output(&o.out, &o.err);
  m.trace_ports(ports.file());
  m.trace_text(text.file());
  const uint64_t last = 2 * keys.size() + 4;
  size_t next = 0;
  m.set_boundary_hook([&](machine::Machine& mm) {
    if (mm.boundaries() >= last) {
      for (const std::string& key : keys_left_behind)
        mm.keyboard().push(*machine::key_word_from_script(key));
      throw machine::ProgramExit{tvk_test::reached_boundary_limit};
    }
    if (mm.boundaries() % 2 == 0 && next < keys.size())
      mm.keyboard().push(*machine::key_word_from_script(keys[next++]));
  });
  o.status = run.run();
  m.trace_ports(nullptr);
  m.trace_text(nullptr);
  o.ports = ports.lines();
  o.text = text.lines();
  o.screen = m.vga().dump();
  return o;
}

// What the devices show before the program starts: the clock, the vectors,
// the controllers' masks and the card's mixer as the bus reads them, the
// queues and the far heap.
std::vector<uint64_t> power_on_state(machine::Machine& m) {
  std::vector<uint64_t> s = {m.clock().now_us(),
                             m.boundaries(),
                             m.keyboard().count(),
                             m.memory().blocks_in_use(),
                             m.dos().open_files(),
                             uint64_t(m.interrupts_enabled()),
                             uint64_t(m.card().sampling()),
                             m.card().samples_taken()};
  for (int n = 0; n < 256; ++n) s.push_back(reinterpret_cast<uint64_t>(m.vector(uint8_t(n))));
  for (uint16_t port : {0x21, 0xA1, 0x08, 0x22E}) s.push_back(m.bus().read(port));
  for (int r = 0; r < 256; ++r) s.push_back(m.card().mixer_register(uint8_t(r)));
  return s;
}

TEST(MachineReset, TheRunAfterAResetIsANewMachinesRun) {
  test_support::TempDir dir;
  test_support::write_file(dir.path() / "CONFIG.TVK",
                           tvk_test::config_bytes(tvk_test::ConfigFields{}));
  machine::MachineConfig config;
  config.directory = dir.path();
  ToneSource tone(1500.0, 0.8), other(400.0, 0.3);
  const std::vector<std::string> keys = {"Z", "F2", "Right", "Right", "T", "E", "KP+"};

  host::ProgramRun fresh(config);
  const std::vector<uint64_t> new_state = power_on_state(fresh.machine());
  const Outcome expected = run_keys(fresh, keys, &tone);
  ASSERT_EQ(expected.status, tvk_test::reached_boundary_limit) << expected.err;
  ASSERT_GT(expected.ports.size(), 100u);

  // A first run that changes the view, the card's source and the palette,
  // and leaves keys in the buffer and the run's hook, capture and traces set.
  host::ProgramRun reused(config);
  ToneSource tone_again(1500.0, 0.8);
  run_keys(reused, {"X", "x", "F5", "C", "M", "PgUp", "Left", "H", "F1"}, &other,
           {"Esc", "q", "F3"});
  machine::Machine& m = reused.machine();
  int called = 0;
  m.set_boundary_hook([&](machine::Machine&) { ++called; });
  m.bus().set_tracer([&](bool, uint16_t, uint8_t) { ++called; });
  m.keyboard().set_push_listener([&](uint16_t) { ++called; });
  m.set_unmodelled_listener([&](const std::string&) { ++called; });
  m.set_vector(0x40, [] {});
  m.set_interrupts_enabled(false);
  ASSERT_NE(m.dos().open("CONFIG.TVK", "rb"), nullptr);
  m.bus().write(0x22C, 0x42);  // a DSP command the card does not model: said once
  const int said_before_reset = called;
  ASSERT_GT(said_before_reset, 0);
  called = 0;
  m.reset();
  EXPECT_EQ(power_on_state(m), new_state);
  EXPECT_EQ(m.vga().mode(), 0x03);
  m.boundary();
  m.keyboard().push(key_esc);
  m.keyboard().clear();
  m.bus().write(0x22C, 0x42);
  EXPECT_EQ(called, 0);
  // A new machine says it again.
  m.reset();
  m.set_unmodelled_listener([&](const std::string&) { ++called; });
  m.bus().write(0x22C, 0x42);
  EXPECT_EQ(called, 1);
  m.reset();

  const Outcome after = run_keys(reused, keys, &tone_again);
  EXPECT_EQ(after.status, expected.status);
  EXPECT_EQ(after.out, expected.out);
  EXPECT_EQ(after.err, expected.err);
  EXPECT_EQ(after.text, expected.text);
  EXPECT_EQ(after.ports, expected.ports);
  EXPECT_EQ(after.screen, expected.screen);
}

}  // namespace
