// The built tarvek binary, run as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "display/static_screen.h"
#include "e2e_util.h"

namespace {

namespace fs = std::filesystem;
using e2e::count_lines;
using e2e::EnvChange;
using e2e::Result;
using e2e::slurp;
using test_support::write_file;

class Cli : public testing::Test {
 protected:
  Result tarvek(const std::vector<std::string>& args, const std::vector<EnvChange>& env = {}) {
    std::vector<std::string> argv = {TARVEK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_in(dir_.path(), argv, 120, env);
  }

  e2e::TempDir dir_{"cli"};
};

TEST_F(Cli, HelpListsEveryOptionWithItsDefault) {
  Result r = tarvek({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tarvek({"-h"}).out, r.out);
  for (const char* name :
       {"--line",          "--cd",           "--mic",         "--card",          "--dsp-ready",
        "--memory",        "--clock",        "--dir",         "--scale",         "--fps",
        "--integer-scale", "--fullscreen",   "--keypad-keys", "--headless",      "--frame-ms",
        "--keys",          "--frames",       "--screenshot",  "--dump-screen",   "--trace-ports",
        "--trace-text",    "--list-devices", "-h, --help",    "-V, --version",   "--config",
        "--message-box",   "--verbose",      "--exact-keys",  "--capture-stall", "--capture-wait",
        "--list-wait"}) {
    EXPECT_NE(r.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
  // The defaults, wherever the help wraps its lines.
  std::string joined;
  for (size_t i = 0; i < r.out.size(); ++i) {
    if (r.out[i] == '\n' || r.out[i] == ' ') {
      if (joined.empty() || joined.back() != ' ') joined += ' ';
    } else {
      joined += r.out[i];
    }
  }
  for (const char* dflt :
       {"(default capture)", "(default demo)", "(default 220,5,1)", "(default 3)", "(default 640)",
        "or 0: the largest that fits the desktop (default 0;", "(default 60)", "(default 20)",
        "(default 100 with --headless", "(default virtual with --headless, real in a window)",
        "is reported as silent (default 5)", "1-10000 ms (default 1000)",
        "waits for the sound server to answer, 1-10000 ms (default 2000)"}) {
    EXPECT_NE(joined.find(dflt), std::string::npos) << dflt;
  }
  // A user's options first, then those for testing and tracing, then the
  // keys and where the program's folder is looked for, in that order.
  size_t at = 0;
  for (const char* part :
       {" --line SRC", " --dir DIR", " --card PORT,IRQ,DMA", " --config FILE", " --scale N",
        " --list-devices", " Headless runs, testing and tracing:", " --headless", " --trace-ports",
        " Keys: Esc quits.", " H help page.",
        " --dir DIR; else the working folder when it holds CONFIG.TVK; else ~/.config/tarvek"}) {
    at = joined.find(part, at);
    ASSERT_NE(at, std::string::npos) << part;
  }
}

TEST_F(Cli, VersionAndDeviceList) {
  for (const char* option : {"--version", "-V"}) {
    Result r = tarvek({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tarvek 1.22\n");
  }
  // SDL's dummy driver lists its one device, without a server's name; no
  // driver at all is 69.
  Result r = tarvek({"--list-devices"}, {{"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::count_lines(r.out), 1u) << r.out;
  EXPECT_EQ(r.out.find('\t'), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = tarvek({"--list-devices"}, {{"SDL_AUDIODRIVER", "no-such-driver"}});
  EXPECT_EQ(r.status, 69);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("tarvek: cannot list the capture devices: ")) << r.err;
  EXPECT_EQ(e2e::count_lines(r.err), 1u) << r.err;
}

TEST_F(Cli, UsageErrorsGiveOneLineAndWhereToLookWithStatus64) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "tarvek: unknown option '--bogus'\n"},
      {{"-x"}, "tarvek: unknown option '-x'\n"},
      {{"--headless", "--", "run"},
       "tarvek: unexpected argument 'run' (tarvek takes only options)\n"},
      {{"--headless", "--memory", "0"},
       "tarvek: --memory: '0' is not a number of KiB from 1 to 640\n"},
      {{"--headless", "--capture-stall", "0"},
       "tarvek: --capture-stall: '0' is not a number of seconds from 1 to 60\n"},
      {{"--headless", "--card", "220,5,9"},
       "tarvek: --card: DMA '9' is not a channel from 0 to 3\n"},
      {{"--headless", "--frames"}, "tarvek: --frames needs a value (N)\n"},
      // A bad key script is refused before anything runs.
      {{"--headless", "--trace-ports", "ports.txt", "--keys", "F1 Nope"},
       "tarvek: --keys: 'Nope' is not a key name, @N, shot:FILE or dump:FILE\n"},
      // So is a bad source, once its input is set up.
      {{"--headless", "--dir", ".", "--line", "tone:x"},
       "tarvek: bad input source 'tone:x': expected tone:HZ[,AMP] with HZ from 0.01 to 1000000, "
       "AMP from 0 to 1\n"},
  };
  for (const auto& [args, line] : cases) {
    Result r = tarvek(args);
    EXPECT_EQ(r.status, 64) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.err, line + "Try 'tarvek --help'.\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "ports.txt"));
}

TEST_F(Cli, AWindowWithoutADisplayIsRefusedWith69) {
  Result r =
      tarvek({"--dir", ".", "--line", "silence", "--mic", "silence"},
             {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}});
  EXPECT_EQ(r.status, 69);
  EXPECT_EQ(r.err, "tarvek: no display for a window (use --headless)\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, ProgramFailuresKeepTheProgramsStatus) {
  // No CONFIG.TVK in the directory: the program's own status 2.
  Result r = tarvek({"--headless", "--dir", ".", "--line", "silence", "--mic", "silence"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err, "");

  // A directory that does not exist, an audio file that cannot be read: 66.
  r = tarvek({"--headless", "--dir", "nowhere"});
  EXPECT_EQ(r.status, 66);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
  r = tarvek({"--headless", "--dir", TARVEK_RUN_DIR, "--line", "file:missing.wav"});
  EXPECT_EQ(r.status, 66);
  EXPECT_EQ(count_lines(r.err), 1u) << r.err;
}

TEST_F(Cli, AHeadlessRunWritesItsScreenFilesAndTraces) {
  Result r = tarvek({"--headless", "--dir", TARVEK_RUN_DIR, "--line", "tone:1000", "--mic",
                     "silence", "--frames", "5", "--keys", "@2 dump:early.bin", "--screenshot",
                     "final.png", "--dump-screen", "final.bin", "--trace-ports", "ports.txt",
                     "--trace-text", "text.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(dir_ / "early.bin"), 154385u);
  EXPECT_EQ(fs::file_size(dir_ / "final.bin"), 154385u);
  EXPECT_TRUE(slurp(dir_ / "final.png").starts_with("\x89PNG\r\n\x1a\n"));
  // The card is reset before the first frame; the traces count frames.
  const std::string ports = slurp(dir_ / "ports.txt");
  EXPECT_NE(ports.find("0 out 0226 01\n"), std::string::npos);
  EXPECT_NE(ports.find("\n5 "), std::string::npos);
  EXPECT_NE(slurp(dir_ / "text.txt").find("0 "), std::string::npos);
}

// Without a sound server a headless run reports the capture device missing
// only when an input the user named hears it: on the command line, in the
// settings file, or any input with --verbose. The line names every input on
// the device.
TEST_F(Cli, AHeadlessRunReportsAMissingDeviceOnlyForTheInputsNamed) {
  write_file(dir_ / "named.conf", "mic = capture\n");
  const std::string mic = "the microphone input hears silence";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--line", "tone:1000"}, ""},
      {{"--line", "tone:1000", "--verbose"}, mic},
      {{"--line", "tone:1000", "--mic", "capture"}, mic},
      {{"--line", "tone:1000", "--config", "named.conf"}, mic},
      {{"--line", "capture"}, "the line and microphone inputs hear silence"},
      {{"--line", "capture", "--mic", "silence"}, "the line input hears silence"},
  };
  for (const auto& [args, reported] : cases) {
    std::vector<std::string> argv = {"--headless", "--dir", TARVEK_RUN_DIR, "--frames", "5"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (std::find(args.begin(), args.end(), "--config") == args.end())
      argv.insert(argv.end(), {"--config", "/dev/null"});
    const Result r = tarvek(argv, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    SCOPED_TRACE(args.front() + " " + args.back());
    EXPECT_EQ(r.status, 0) << r;
    if (reported.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("tarvek: capture device 'default' unavailable: ")) << r.err;
  }
}

// The built binary with the run folder that the build prepares: Esc at once
// prints the banner's four lines and ends with status 0.
TEST(ProgramExit, TheProcessPrintsTheBannerAndEndsWithStatusZero) {
  const e2e::TempDir dir("exit");
  const Result r = e2e::run_in(dir.path(), {TARVEK_BINARY, "--headless", "--dir", TARVEK_RUN_DIR,
                                            "--line", "silence", "--keys", "Esc"});
  ASSERT_TRUE(r.exited) << r;
  EXPECT_EQ(r.status, 0) << r;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], title_line);
  EXPECT_NE(lines[1].find("tarvek@example.org"), std::string::npos);
  EXPECT_NE(lines[2].find("https://tarvek.example.org/"), std::string::npos);
  EXPECT_NE(lines[3].find("https://downloads.tarvek.example.org/"), std::string::npos);
}

}  // namespace
