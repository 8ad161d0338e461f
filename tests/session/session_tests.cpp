// The session as a front end without files (the page's) drives it: the
// script's keys reach the program, its screen words and the scripted end
// are not this front end's, and failures are said through the reporter.
#include "session/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "session/sources.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Every key the program read, until Esc; 99 when it never comes.
struct KeyReader {
  std::vector<uint16_t> keys;
  void operator()() {
    // The loop is bounded so that a script that never delivers Esc ends in status 99 instead of
    // hanging the test; a poll that finds no key uses up one of the 2000 turns.
    for (int frame = 0; frame < 2000; ++frame) {
      if (!pc::kbhit()) continue;
      pc::Regs r;
      pc::int86(0x16, r);
      // INT 16h returns the scan code in the high byte of AX and the character in the low byte, so
      // 'a' is recorded as 0x1E61.
      keys.push_back(r.ax);
      // Esc is recorded before the exit, so a complete list of keys ends with key_esc.
      if (r.ax == key_esc) pc::exit(0);
    }
    pc::exit(99);
  }
};

// Gathers what a session reports and which inputs it asks for. The callbacks capture the fixture,
// so a session built on them must not outlive it.
struct SessionRun : testing::Test {
  host::Options options() {
    host::Options o;
    o.directory = dir.path().string();
    o.headless = true;
    // All three inputs start out valid, so a test that spoils one knows which input caused the
    // failure.
    o.line = o.cd = o.mic = "silence";
    return o;
  }
  // The page's front: the generator's sources, no files.
  host::Session::Front front() {
    host::Session::Front f;
    f.make_source = [this](const std::string& spec, const std::string& input,
                           host::Failure& failure) {
      // Noted before the source is made, so an input whose source fails is in the list too.
      asked.push_back(input);
      return host::make_generator_source(spec, failure.text, failure.status);
    };
    // Copied when front() is called: a test has to set the member first.
    f.usage_hint = usage_hint;
    return f;
  }

  TempDir dir;
  std::vector<std::string> said, asked;
  host::Reporter reporter{[this](const std::string& line) { said.push_back(line); }};
  bool usage_hint = false;
};

TEST_F(SessionRun, WithoutFilesScreenWordsArePassedOverAndTheRunHasNoScriptedEnd) {
  host::Options o = options();
  const fs::path shot = dir / "a.png", dump = dir / "a.bin", final = dir / "final.bin";
  o.keys =
      host::parse_key_script("shot:" + shot.string() + " a dump:" + dump.string() + " b").words;
  o.frames = 2;  // with files, Esc would come after two boundaries
  o.dump_screen = final.string();
  host::Session session(o, reporter, front());
  ASSERT_EQ(session.prepare(), 0);
  // These words are added after prepare(), so the run must take up keys appended late; their Esc
  // is what ends the program with status 0.
  session.script().append(host::parse_key_script("c Esc").words);
  KeyReader program;
  EXPECT_EQ(session.run([&program] { program(); }), 0);
  // The keys a, b, c and Esc in script order: the shot and dump words between them yield no key
  // and hold none back.
  EXPECT_EQ(program.keys, (std::vector<uint16_t>{0x1E61, 0x3062, 0x2E63, key_esc}));
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_FALSE(fs::exists(dump));
  EXPECT_FALSE(fs::exists(final));
  EXPECT_TRUE(said.empty());
}

TEST_F(SessionRun, ABadSourceIsSaidOnceAndNoLaterInputIsMade) {
  for (const bool hint : {false, true}) {
    // The fixture lives through both rounds, so what the first one gathered has to go before the
    // second is counted.
    said.clear();
    asked.clear();
    usage_hint = hint;
    host::Options o = options();
    o.cd = "tone:0";
    host::Session session(o, reporter, front());
    EXPECT_EQ(session.prepare(), host::exit_usage);
    // The line input is made, the CD fails, and the microphone is never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"line", "CD"}));
    // An ASSERT, because the lines below index into the list.
    ASSERT_EQ(said.size(), hint ? 2u : 1u);
    EXPECT_TRUE(said[0].starts_with("tarvek: bad input source 'tone:0'")) << said[0];
    if (hint) {
      EXPECT_EQ(said[1], host::usage_hint);
    }
  }
}

TEST_F(SessionRun, TheEndOfARunComesOnceAndItsFirstStatusStands) {
  host::Options o = options();
  host::Session session(o, reporter, front());
  ASSERT_EQ(session.prepare(), 0);
  EXPECT_EQ(session.end(host::exit_no_display, host::tarvek_line("the display was lost")), 69);
  // The second call is expected to return 0 and to leave its line unsaid.
  EXPECT_EQ(session.end(0, host::tarvek_line("again")), 0);
  EXPECT_EQ(said, (std::vector<std::string>{"tarvek: the display was lost"}));
}

TEST(Reporter, SaysEachLineToItsSinkThenToTheListenersStillListening) {
  std::vector<std::string> order;
  host::Reporter reporter([&order](const std::string& line) { order.push_back("sink " + line); });
  const size_t first =
      reporter.listen([&order](const std::string& l) { order.push_back("1 " + l); });
  reporter.listen([&order](const std::string& line) { order.push_back("2 " + line); });
  // The failure's status comes back as the result, while its text goes to the sink and then to
  // both listeners in the order they were added.
  EXPECT_EQ(reporter.fail({73, "x"}), 73);
  reporter.stop_listening(first);
  reporter.say("y");
  EXPECT_EQ(order, (std::vector<std::string>{"sink x", "1 x", "2 x", "sink y", "2 y"}));
}

}  // namespace
