/*
 * Feeds argument lists, settings text and key scripts to the host's parsers and compares the
 * outcome, either the stored options or one exact error line, with a table's expectation. The
 * command line and the settings file fill the same Options structure. The result of parse_settings
 * can be handed to parse_options as the base it writes over, which is how the command line wins. A
 * --keys value follows the word syntax that parse_key_script is also tested on alone. The tests
 * share no state, so they can run in any order.
 */
#include "session/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using host::Options;
using host::ParsedOptions;
using host::ScriptWord;
using Kind = host::ScriptWord::Kind;
using Mode = machine::Clock::Mode;

// These values are also what the template test at the end of the settings section compares against
// through a default Options, so a changed default has to agree in both places.
TEST(Options, NoArgumentsGiveTheDefaults) {
  ParsedOptions p = host::parse_options(std::vector<std::string>{});
  ASSERT_TRUE(p.ok()) << p.error;
  const Options& o = p.options;
  EXPECT_EQ(o.line, "capture");
  EXPECT_EQ(o.cd, "demo");
  EXPECT_EQ(o.mic, "capture");
  EXPECT_EQ(o.card.base_port, 0x220);
  EXPECT_EQ(o.card.irq, 5);
  EXPECT_EQ(o.card.dma_channel, 1);
  EXPECT_EQ(o.card.dsp_ready_reads, 3);
  // The default is also the largest size --memory accepts: 641 is refused below.
  EXPECT_EQ(o.memory_kb, 640u);
  EXPECT_EQ(o.capture_stall_seconds, 5);
  EXPECT_EQ(o.capture_wait_ms, 1000);
  EXPECT_EQ(o.list_wait_ms, 2000);
  EXPECT_EQ(o.directory, "");  // looked up: see ProgramFolder
  EXPECT_EQ(o.config_file, "");
  EXPECT_FALSE(o.message_box);
  EXPECT_EQ(o.scale, 0);  // from the desktop's size
  EXPECT_EQ(o.fps, 60);
  EXPECT_FALSE(o.integer_scale || o.fullscreen);
  EXPECT_TRUE(o.keypad_keys);  // keyboards without a keypad change the volume too
  EXPECT_FALSE(o.headless);
  // Kept in microseconds, so 20000 is 20 ms a frame. The finer unit is what lets --frame-ms take
  // fractions: 2.125 ms is stored as 2125.
  EXPECT_EQ(o.frame_us, 20000u);
  EXPECT_TRUE(o.keys.empty());
  // An optional rather than a zero, because "--frames 0" is a valid request that stores 0 and must
  // stay distinct from no limit being given.
  EXPECT_FALSE(o.frames.has_value());
  EXPECT_TRUE(o.screenshot.empty() && o.dump_screen.empty());
  EXPECT_TRUE(o.trace_ports.empty() && o.trace_text.empty());
  EXPECT_FALSE(o.list_devices || o.help || o.version);
  // A window runs on the host's clock, a headless run on virtual time,
  // unless --clock says otherwise.
  EXPECT_EQ(o.clock_mode(), Mode::real);
  // A copy, because o is a const reference into the parse result. Setting headless alone leaves
  // clock unset, so clock_mode() has to derive the mode from headless; once clock is set, it
  // outranks headless.
  Options headless = o;
  headless.headless = true;
  EXPECT_EQ(headless.clock_mode(), Mode::virtual_time);
  headless.clock = Mode::real;
  EXPECT_EQ(headless.clock_mode(), Mode::real);
}

// One accepted argument list and a predicate over the options it gives. A predicate lets each row
// look at just the fields it is about, whatever their types, but a failure then shows the
// arguments and not the value that was stored.
struct GoodCase {
  std::vector<std::string> args;
  std::function<bool(const Options&)> holds;
};

// Many rows sit on the edge of an accepted range, such as --scale 8 or --capture-stall 60, and
// pair with a row just past it in the table of bad values. Moving a limit means changing both rows
// and the message that quotes the range.
TEST(Options, EveryOptionStoresItsValue) {
  const GoodCase cases[] = {
      {{"--line", "tone:440,0.25"}, [](const Options& o) { return o.line == "tone:440,0.25"; }},
      {{"--cd", "file:a b.wav"}, [](const Options& o) { return o.cd == "file:a b.wav"; }},
      {{"--mic", "silence"}, [](const Options& o) { return o.mic == "silence"; }},
      {{"--card", "240,7,3"},
       [](const Options& o) {
         // The port is read as hex without needing a prefix, the other two parts as decimal: "240"
         // gives 0x240, while "7" and "3" are plain numbers.
         return o.card.base_port == 0x240 && o.card.irq == 7 && o.card.dma_channel == 3;
       }},
      {{"--card", "0x2A0,15,0"},
       [](const Options& o) {
         // The 0x prefix is optional for the port. The 15 here is decimal, the highest IRQ
         // accepted; read as hex like the port it would be 21 and out of range.
         return o.card.base_port == 0x2A0 && o.card.irq == 15 && o.card.dma_channel == 0;
       }},
      {{"--card", "fff0,0,1"}, [](const Options& o) { return o.card.base_port == 0xFFF0; }},
      {{"--dsp-ready", "-1"}, [](const Options& o) { return o.card.dsp_ready_reads == -1; }},
      {{"--dsp-ready", "1"}, [](const Options& o) { return o.card.dsp_ready_reads == 1; }},
      {{"--dsp-ready", "101"}, [](const Options& o) { return o.card.dsp_ready_reads == 101; }},
      {{"--memory", "1"}, [](const Options& o) { return o.memory_kb == 1; }},
      {{"--capture-stall", "1"}, [](const Options& o) { return o.capture_stall_seconds == 1; }},
      {{"--capture-stall", "60"}, [](const Options& o) { return o.capture_stall_seconds == 60; }},
      {{"--capture-wait", "1"}, [](const Options& o) { return o.capture_wait_ms == 1; }},
      {{"--capture-wait", "10000"}, [](const Options& o) { return o.capture_wait_ms == 10000; }},
      {{"--list-wait", "1"}, [](const Options& o) { return o.list_wait_ms == 1; }},
      {{"--list-wait", "10000"}, [](const Options& o) { return o.list_wait_ms == 10000; }},
      {{"--memory", "640"}, [](const Options& o) { return o.memory_kb == 640; }},
      {{"--clock", "real"}, [](const Options& o) { return o.clock == Mode::real; }},
      {{"--clock", "virtual"}, [](const Options& o) { return o.clock == Mode::virtual_time; }},
      {{"--dir", "/tmp/run"}, [](const Options& o) { return o.directory == "/tmp/run"; }},
      {{"--scale", "1"}, [](const Options& o) { return o.scale == 1; }},
      {{"--scale", "8"}, [](const Options& o) { return o.scale == 8; }},
      {{"--integer-scale"}, [](const Options& o) { return o.integer_scale; }},
      {{"--fullscreen"}, [](const Options& o) { return o.fullscreen; }},
      {{"--exact-keys"}, [](const Options& o) { return !o.keypad_keys; }},
      {{"--exact-keys", "--keypad-keys"}, [](const Options& o) { return o.keypad_keys; }},
      {{"--fps", "0"}, [](const Options& o) { return o.fps == 0; }},
      {{"--fps", "1000"}, [](const Options& o) { return o.fps == 1000; }},
      {{"--headless"}, [](const Options& o) { return o.headless; }},
      {{"--frame-ms", "5"}, [](const Options& o) { return o.frame_us == 5000; }},
      {{"--frame-ms", "0.5"}, [](const Options& o) { return o.frame_us == 500; }},
      {{"--frame-ms", "2.125"}, [](const Options& o) { return o.frame_us == 2125; }},
      {{"--frame-ms", "0.001"}, [](const Options& o) { return o.frame_us == 1; }},
      {{"--frame-ms", "10000"}, [](const Options& o) { return o.frame_us == 10'000'000; }},
      {{"--keys", "F1 @2"},
       [](const Options& o) {
         // A key is stored as the BIOS keyboard word, scan code in the high byte and character in
         // the low one: F1 is scan code 0x3B with no character, hence 0x3B00. The count 2 of "@2"
         // goes in the third field, which a key leaves at 0.
         return o.keys ==
                std::vector<ScriptWord>{{Kind::key, 0x3B00, 0, ""}, {Kind::wait, 0, 2, ""}};
       }},
      {{"--frames", "0"}, [](const Options& o) { return o.frames == 0u; }},
      {{"--frames", "250"}, [](const Options& o) { return o.frames == 250u; }},
      {{"--screenshot", "out.png"}, [](const Options& o) { return o.screenshot == "out.png"; }},
      {{"--dump-screen", "s.bin"}, [](const Options& o) { return o.dump_screen == "s.bin"; }},
      {{"--trace-ports", "p.txt"}, [](const Options& o) { return o.trace_ports == "p.txt"; }},
      {{"--trace-text", "t.txt"}, [](const Options& o) { return o.trace_text == "t.txt"; }},
      {{"--record", "r.wav"}, [](const Options& o) { return o.record == "r.wav"; }},
      // A replay's inputs are the recording's: a live one named beside it
      // does not make the run open-ended.
      {{"--headless", "--line", "capture", "--replay", "r.wav"},
       [](const Options& o) { return o.replay == "r.wav" && !o.open_live_run(); }},
      {{"--list-devices"}, [](const Options& o) { return o.list_devices; }},
      {{"--help"}, [](const Options& o) { return o.help; }},
      {{"-h"}, [](const Options& o) { return o.help; }},
      {{"--version"}, [](const Options& o) { return o.version; }},
      {{"-V"}, [](const Options& o) { return o.version; }},
      {{"--config", "/dev/null"}, [](const Options& o) { return o.config_file == "/dev/null"; }},
      {{"--message-box"}, [](const Options& o) { return o.message_box; }},
      // "--" ends the options.
      {{"--scale", "3", "--"}, [](const Options& o) { return o.scale == 3; }},
      // The value may follow "=", and a later option wins.
      {{"--fps=30"}, [](const Options& o) { return o.fps == 30; }},
      {{"--keys=Esc"}, [](const Options& o) { return o.keys.size() == 1; }},
      {{"--line=file:x=y.wav"}, [](const Options& o) { return o.line == "file:x=y.wav"; }},
      {{"--scale", "3", "--scale", "4"}, [](const Options& o) { return o.scale == 4; }},
      {{"--scale", "3", "--scale", "0"}, [](const Options& o) { return o.scale == 0; }},
      {{"--headless", "--frames", "7", "--dsp-ready", "-1", "--card", "220,5,1"},
       [](const Options& o) {
         // The "-1" after --dsp-ready has to be taken as its value although it starts with a dash,
         // and the options after it must still be read.
         return o.headless && o.frames == 7u && o.card.dsp_ready_reads == -1 &&
                o.card.base_port == 0x220;
       }},
  };
  for (const GoodCase& c : cases) {
    // The arguments joined by blanks identify the row in a failure message, as a row has no name
    // of its own.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    ParsedOptions p = host::parse_options(c.args);
    // A refused list ends the test here, since the predicate would be judging options from a
    // failed parse. A predicate that does not hold is reported and the remaining rows still run.
    ASSERT_TRUE(p.ok()) << shown << ": " << p.error;
    EXPECT_TRUE(c.holds(p.options)) << shown;
  }
}

// One refused argument list. The message is compared in full, so rewording an error in the parser
// means rewording its rows here.
struct BadCase {
  std::vector<std::string> args;
  std::string message;  // the whole line, as it follows "tarvek: "
};

// A number must use up its whole text and fit its type: "64k", "+64" and a 23-digit frame count
// are refused, not cut short or wrapped. For --card the count of parts is judged before their
// contents: "220,5" fails as a whole, while ",5,1" has three parts and fails on its empty port.
// Single-letter options do not combine, so "-hV" is unknown, and an unknown option is quoted
// without its "=" value.
TEST(Options, BadOptionsAndValuesGiveOneLineSayingWhatIsWrong) {
  const BadCase cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-hV"}, "unknown option '-hV'"},
      {{"-help"}, "unknown option '-help' (did you mean --help?)"},
      {{"-headless=1"}, "unknown option '-headless' (did you mean --headless?)"},
      {{"-"}, "unexpected argument '-' (options start with --)"},
      {{"--", "--headless"}, "unexpected argument '--headless' (tarvek takes only options)"},
      {{"--message-box=1"}, "--message-box takes no value"},
      {{"--config", ""}, "--config: the file name is empty"},
      {{"run"}, "unexpected argument 'run' (options start with --)"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--card"}, "--card needs a value (PORT,IRQ,DMA)"},
      {{"--headless", "--frames"}, "--frames needs a value (N)"},
      {{"--card", "220,5"}, "--card: '220,5' is not PORT,IRQ,DMA (for example 220,5,1)"},
      {{"--card", "220,5,1,0"}, "--card: '220,5,1,0' is not PORT,IRQ,DMA (for example 220,5,1)"},
      {{"--card", "2g0,5,1"}, "--card: port '2g0' is not hex 0..fff0"},
      {{"--card", ",5,1"}, "--card: port '' is not hex 0..fff0"},
      {{"--card", "fff1,5,1"}, "--card: port 'fff1' is not hex 0..fff0"},
      {{"--card", "220,16,1"}, "--card: IRQ '16' is not a number from 0 to 15"},
      {{"--card", "220,-1,1"}, "--card: IRQ '-1' is not a number from 0 to 15"},
      {{"--card", "220,5,4"}, "--card: DMA '4' is not a channel from 0 to 3"},
      {{"--card", "220,5,"}, "--card: DMA '' is not a channel from 0 to 3"},
      {{"--dsp-ready", "0"}, "--dsp-ready: '0' is not -1 or a whole number >= 1"},
      {{"--dsp-ready", "-2"}, "--dsp-ready: '-2' is not -1 or a whole number >= 1"},
      {{"--dsp-ready", "3000000000"}, "--dsp-ready: '3000000000' is not -1 or a whole number >= 1"},
      {{"--memory", "0"}, "--memory: '0' is not a number of KiB from 1 to 640"},
      {{"--memory", "641"}, "--memory: '641' is not a number of KiB from 1 to 640"},
      {{"--capture-stall", "61"}, "--capture-stall: '61' is not a number of seconds from 1 to 60"},
      {{"--capture-stall", "1.5"},
       "--capture-stall: '1.5' is not a number of seconds from 1 to 60"},
      {{"--capture-wait", "0"}, "--capture-wait: '0' is not a time from 1 to 10000 ms"},
      {{"--capture-wait", "10001"}, "--capture-wait: '10001' is not a time from 1 to 10000 ms"},
      {{"--list-wait", "0"}, "--list-wait: '0' is not a time from 1 to 10000 ms"},
      {{"--list-wait", "10001"}, "--list-wait: '10001' is not a time from 1 to 10000 ms"},
      {{"--memory", "64k"}, "--memory: '64k' is not a number of KiB from 1 to 640"},
      {{"--memory", "+64"}, "--memory: '+64' is not a number of KiB from 1 to 640"},
      {{"--clock", "fast"}, "--clock: 'fast' is not real or virtual"},
      {{"--dir", ""}, "--dir: the directory name is empty"},
      {{"--scale", "9"}, "--scale: '9' is not a whole number from 0 to 8"},
      {{"--scale", "1.5"}, "--scale: '1.5' is not a whole number from 0 to 8"},
      {{"--fps", "-1"}, "--fps: '-1' is not a whole number from 0 to 1000"},
      {{"--fps", "1001"}, "--fps: '1001' is not a whole number from 0 to 1000"},
      {{"--frame-ms", "0"}, "--frame-ms: '0' is not a time from 0.001 to 10000 ms"},
      {{"--frame-ms", "0.0001"}, "--frame-ms: '0.0001' is not a time from 0.001 to 10000 ms"},
      {{"--frame-ms", "10000.001"}, "--frame-ms: '10000.001' is not a time from 0.001 to 10000 ms"},
      {{"--frame-ms", "1."}, "--frame-ms: '1.' is not a time from 0.001 to 10000 ms"},
      {{"--frame-ms", ".5"}, "--frame-ms: '.5' is not a time from 0.001 to 10000 ms"},
      {{"--frame-ms", "20ms"}, "--frame-ms: '20ms' is not a time from 0.001 to 10000 ms"},
      {{"--frames", "-5"}, "--frames: '-5' is not a whole number of frames"},
      {{"--frames", "99999999999999999999999"},
       "--frames: '99999999999999999999999' is not a whole number of frames"},
      {{"--keys", "F1 Bogus"}, "--keys: 'Bogus' is not a key name, @N, shot:FILE or dump:FILE"},
      {{"--keys", "@0"}, "--keys: '@0' is not @N with N a whole number >= 1"},
      {{"--screenshot", ""}, "--screenshot: the file name is empty"},
      {{"--dump-screen", ""}, "--dump-screen: the file name is empty"},
      {{"--trace-ports", ""}, "--trace-ports: the file name is empty"},
      {{"--trace-text", ""}, "--trace-text: the file name is empty"},
      {{"--record", ""}, "--record: the file name is empty"},
      {{"--replay", ""}, "--replay: the file name is empty"},
      // The first fault is the one reported.
      {{"--scale", "9", "--bogus"}, "--scale: '9' is not a whole number from 0 to 8"},
  };
  for (const BadCase& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    ParsedOptions p = host::parse_options(c.args);
    // Just the error is compared. What the options hold after a refusal is not tested, so nothing
    // here lets a caller rely on them.
    EXPECT_EQ(p.error, c.message) << shown;
  }
}

// The form that main's arguments fit. Were the program name not skipped, "tarvek" would be refused
// as an unexpected argument, the way "run" is above.
TEST(Options, ArgvFormSkipsTheProgramName) {
  const char* argv[] = {"tarvek", "--headless", "--fps", "12", nullptr};
  // The count is 4 and leaves out the closing null pointer, as argc does.
  ParsedOptions p = host::parse_options(4, argv);
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.headless);
  EXPECT_EQ(p.options.fps, 12);
}

TEST(Options, UsageNamesEveryOptionAndStaysInsideEightyColumns) {
  // Each name below is looked for together with its value placeholder, so renaming a placeholder
  // in the usage text needs the same change in this list.
  const std::string usage = host::usage_text();
  for (const char* name : {"--line SRC",
                           "--cd SRC",
                           "--mic SRC",
                           "--card PORT,IRQ,DMA",
                           "--dsp-ready N",
                           "--memory KB",
                           "--capture-stall SECONDS",
                           "--capture-wait MS",
                           "--list-wait MS",
                           "--clock real|virtual",
                           "--dir DIR",
                           "--scale N",
                           "--fps N",
                           "--headless",
                           "--frame-ms MS",
                           "--keys SCRIPT",
                           "--frames N",
                           "--screenshot FILE.png",
                           "--dump-screen FILE",
                           "--trace-ports FILE",
                           "--trace-text FILE",
                           "--record FILE.wav",
                           "--replay FILE.wav",
                           "--list-devices",
                           "-h, --help",
                           "-V, --version",
                           "--config FILE",
                           "--message-box"}) {
    // The two leading blanks require the name to stand in an indented column. A mention after a
    // single blank in running text does not count.
    EXPECT_NE(usage.find(std::string("  ") + name), std::string::npos) << name;
  }
  // Walks the text line by line; start is the first character of a line and end the line feed that
  // closes it.
  size_t start = 0;
  while (start < usage.size()) {
    size_t end = usage.find('\n', start);
    // Has to stop the test and not merely report: with no line feed left, end is npos, end + 1
    // wraps to 0, and the walk would begin again from the top without end.
    ASSERT_NE(end, std::string::npos) << "the usage ends with a line feed";
    // The length leaves out the line feed and counts bytes. At most 79 keeps the last of the
    // eighty columns free.
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

// ---- The settings file ----------------------------------------------------------

TEST(Settings, LinesSetOptionsAsTheCommandLineDoesAndItWins) {
  // Nearly every line here tries a different rule of the reader. A "#" starts a comment at the
  // head of a line or after a blank or tab, so "take#2.bin" keeps its own. Blanks around the name
  // and the value are dropped, as is the carriage return of a CR LF ending, but those inside
  // "Monitor of Built-in Audio" stay. An option that takes no value stands alone on its line.
  const std::string text =
      "\xEF\xBB\xBF# comment after a byte-order mark\n"
      "\n"
      "   line = capture:Monitor of Built-in Audio  \n"
      "cd = tone:440 # a comment after a blank\n"
      "dump-screen = take#2.bin\n"
      "scale=3\t# and after a tab\n"
      "\tcard = 240,7,3\r\n"
      "headless\n"
      "  # indented comment = anything\n"
      "frame-ms = 2.5";  // no line feed at the end
  // The text is passed in directly; the second argument is the name that errors put before the
  // line number.
  ParsedOptions file = host::parse_settings(text, "t.conf");
  ASSERT_TRUE(file.ok()) << file.error;
  const Options& o = file.options;
  EXPECT_EQ(o.line, "capture:Monitor of Built-in Audio");
  EXPECT_EQ(o.cd, "tone:440");
  EXPECT_EQ(o.dump_screen, "take#2.bin");
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.card.base_port, 0x240);
  EXPECT_EQ(o.card.irq, 7);
  EXPECT_EQ(o.card.dma_channel, 3);
  EXPECT_TRUE(o.headless);
  // 2.5 ms in microseconds, which also shows that the last line is read without a line feed after
  // it.
  EXPECT_EQ(o.frame_us, 2500u);
  EXPECT_EQ(o.mic, "capture");  // untouched

  // The file's options are the base here in place of the defaults. Options named on the command
  // line replace theirs, so scale goes from 3 to 5, while the card, not named, keeps the file's
  // port 0x240.
  ParsedOptions both = host::parse_options({"--scale", "5", "--line", "silence"}, o);
  ASSERT_TRUE(both.ok()) << both.error;
  EXPECT_EQ(both.options.scale, 5);
  EXPECT_EQ(both.options.line, "silence");
  EXPECT_EQ(both.options.card.base_port, 0x240);
}

TEST(Settings, TheFirstBadLineIsReportedWithItsFileAndNumber) {
  // The NUL row gives its length, 31, because a string built from the bare literal would end at
  // the NUL: 10 characters for the first line, then 14 before the NUL, the NUL itself, 5 after it
  // and the line feed. In the row with two byte-order marks just the first is dropped, so the
  // second becomes part of the option's name. A faulty value is reported in the command line's
  // wording, with the dashes.
  const std::pair<std::string, std::string> cases[] = {
      {"scale = 3\nbogus = 1\n", "my.conf:2: unknown option 'bogus'"},
      {"\n\nscale = 9\n", "my.conf:3: --scale: '9' is not a whole number from 0 to 8"},
      {"--scale = 3\n", "my.conf:1: write the option without its dashes ('--scale')"},
      {"headless = yes\n", "my.conf:1: 'headless' takes no value"},
      {"scale\n", "my.conf:1: 'scale' needs a value ('scale' = N)"},
      {"card =\n", "my.conf:1: --card: '' is not PORT,IRQ,DMA (for example 220,5,1)"},
      {"help\n", "my.conf:1: 'help' belongs on the command line, not in a settings file"},
      {"config = x\n", "my.conf:1: 'config' belongs on the command line, not in a settings file"},
      {"list-devices\n",
       "my.conf:1: 'list-devices' belongs on the command line, not in a settings file"},
      {"keys = F1 Nope\n",
       "my.conf:1: --keys: 'Nope' is not a key name, @N, shot:FILE or dump:FILE"},
      {"fps = 30\nfps = x\nbogus\n", "my.conf:2: --fps: 'x' is not a whole number from 0 to 1000"},
      {std::string("scale = 3\nscreenshot = a\0b.png\n", 31), "my.conf:2: a NUL byte in the line"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFscale = 3\n", "my.conf:1: unknown option '\xEF\xBB\xBFscale'"},
      {"line = tone:abc\n",
       "my.conf:1: bad input source 'tone:abc': expected tone:HZ[,AMP] with HZ from 0.01 to "
       "1000000, AMP from 0 to 1"},
      {"\nmic = bogus\n",
       "my.conf:2: unknown input source 'bogus' (use capture[:DEVICE], file:PATH, "
       "tone:HZ[,AMP], sweep:F1-F2[,SECONDS], noise[,AMP], silence or demo)"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(host::parse_settings(text, "my.conf").error, message) << text;
  }
}

// The file a new user's folder gets reads as nothing at all, and with every
// line's "#" taken away it still reads, as the defaults.
TEST(Settings, TheTemplateIsValidCommentedAndUncommented) {
  // First the template as it is written, where every line has to read as a comment or as empty.
  const std::string text = host::settings_template();
  ParsedOptions commented = host::parse_settings(text, "tarvek.conf");
  ASSERT_TRUE(commented.ok()) << commented.error;
  std::string uncommented;
  size_t settings = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // A setting is told from prose by the "# " in front and the " = " inside, so an explanatory
    // sentence containing " = " would be uncommented too and most likely refused. The dir line
    // stays a comment, and the directory is not among the values compared below.
    if (line.starts_with("# ") && line.find(" = ") != std::string::npos &&
        !line.starts_with("# dir")) {
      // Takes off the "# ", so that "# fps = 60" would become "fps = 60".
      line = line.substr(2);
      ++settings;
    }
    // Lines that are not settings are copied as well, which keeps the line number in a parse error
    // the same as in the template.
    uncommented += line + "\n";
  }
  // Guards against an empty pass: if the template's layout changed and no line matched, the text
  // would still be all comments and every comparison below would hold without testing anything.
  EXPECT_GE(settings, 6u);
  ParsedOptions parsed = host::parse_settings(uncommented, "tarvek.conf");
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // The comparison is with a default-constructed Options, not with literals, so a default changed
  // in the code but not in the template fails here. A setting newly added to the template needs
  // its own comparison below.
  const Options defaults;
  EXPECT_EQ(parsed.options.line, defaults.line);
  EXPECT_EQ(parsed.options.cd, defaults.cd);
  EXPECT_EQ(parsed.options.mic, defaults.mic);
  EXPECT_EQ(parsed.options.card.base_port, defaults.card.base_port);
  EXPECT_EQ(parsed.options.card.irq, defaults.card.irq);
  EXPECT_EQ(parsed.options.card.dma_channel, defaults.card.dma_channel);
  EXPECT_EQ(parsed.options.scale, defaults.scale);
  EXPECT_EQ(parsed.options.fps, defaults.fps);
}

// A script and the words expected from it, in the order they are written.
struct ScriptCase {
  std::string text;
  std::vector<ScriptWord> words;
};

// This and the next three build expected words. The fields a kind does not use are zero or empty,
// the same filling as in the --keys row of the options table.
ScriptWord key(uint16_t w) { return {Kind::key, w, 0, ""}; }
// The count is 64 bits wide, as the row with the largest such number needs.
ScriptWord wait(uint64_t n) { return {Kind::wait, 0, n, ""}; }
// The name is taken by value and moved into the word, which then owns it.
ScriptWord shot(std::string f) { return {Kind::shot, 0, 0, std::move(f)}; }
ScriptWord dump(std::string f) { return {Kind::dump, 0, 0, std::move(f)}; }

// Key names ignore case, as "f12" shows, but a single character stands for itself: "z" and "Z"
// share scan code 0x2C and differ in the low byte, 0x7A against 0x5A, and Alt+Z has 0 there. The
// main "+" and "KP+" give the same character with different scan codes. A file name is all that
// follows the first colon, so "shot:x:y.png" names "x:y.png".
TEST(KeyScript, WordsBecomeKeysWaitsAndScreenFiles) {
  const ScriptCase cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"Esc", {key(0x011B)}},
      {"  F1\t@3\nEsc \r\n", {key(0x3B00), wait(3), key(0x011B)}},
      {"z Z + KP+ KP- Alt+Z Alt+X",
       {key(0x2C7A), key(0x2C5A), key(0x0D2B), key(0x4E2B), key(0x4A2D), key(0x2C00), key(0x2D00)}},
      {"Up Down Left Right PgUp PgDn Enter Space",
       {key(0x4800), key(0x5000), key(0x4B00), key(0x4D00), key(0x4900), key(0x5100), key(0x1C0D),
        key(0x3920)}},
      {"@1 @18446744073709551615", {wait(1), wait(UINT64_MAX)}},
      {"shot:a.png dump:dir/b.bin", {shot("a.png"), dump("dir/b.bin")}},
      {"shot:x:y.png", {shot("x:y.png")}},
      // F11 and F12 are keys, but function 0 never reports them.
      {"F11 Shift+F12 f12", {key(0), key(0), key(0)}},
      // A lone "@" is the key, not a wait.
      {"@", {key(0x0340)}},
  };
  for (const ScriptCase& c : cases) {
    host::KeyScript s = host::parse_key_script(c.text);
    ASSERT_TRUE(s.ok()) << "'" << c.text << "': " << s.error;
    EXPECT_EQ(s.words, c.words) << "'" << c.text << "'";
  }
}

// The number 18446744073709551616 is one more than the largest wait accepted above and has to be
// refused; wrapped to 64 bits it would be 0. These messages carry no option name: the --keys tests
// above expect the same text after "--keys: ".
TEST(KeyScript, ABadWordMakesTheWholeScriptBad) {
  const std::pair<std::string, std::string> cases[] = {
      {"F1 Bogus Esc", "'Bogus' is not a key name, @N, shot:FILE or dump:FILE"},
      {"F13", "'F13' is not a key name, @N, shot:FILE or dump:FILE"},
      {"Alt+", "'Alt+' is not a key name, @N, shot:FILE or dump:FILE"},
      {"@0", "'@0' is not @N with N a whole number >= 1"},
      {"@-1", "'@-1' is not @N with N a whole number >= 1"},
      {"@+1", "'@+1' is not @N with N a whole number >= 1"},
      {"@1x", "'@1x' is not @N with N a whole number >= 1"},
      {"@18446744073709551616", "'@18446744073709551616' is not @N with N a whole number >= 1"},
      {"Esc shot:", "'shot:' names no file"},
      {"dump:", "'dump:' names no file"},
  };
  for (const auto& [text, message] : cases) {
    host::KeyScript s = host::parse_key_script(text);
    EXPECT_EQ(s.error, message) << text;
    // In the first row F1 is a good word that comes before the bad one, yet it must not be handed
    // back, so a caller cannot play the first part of a faulty script.
    EXPECT_TRUE(s.words.empty()) << text;
  }
}

}  // namespace
