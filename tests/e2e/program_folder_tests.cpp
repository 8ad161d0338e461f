// The program's folder as a new user meets it: which folder a run uses, the
// user's folder made on first run, the host's line after each of the
// program's start-up failures, and the settings file read before the
// command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_util.h"
#include "session/options.h"
#include "startup/config.h"

namespace {

namespace fs = std::filesystem;

using e2e::EnvChange;
using e2e::Result;
using e2e::slurp;
using e2e::TempDir;
using e2e::write_file;

constexpr const char* config_missing =
    "*  Configuration file missing.  Please run SETUP.EXE and try again.\n\r"
    "*  Manca il file di configurazione. Eseguire SETUP.EXE e riprovare.\n\r";
constexpr const char* config_corrupted =
    "*  Configuration file corrupted  !!! Please run SETUP.EXE and retry. \n\r"
    "*  File di configurazione errato !!! Eseguire SETUP.EXE e riprovare. \n\r";
constexpr const char* card_failure =
    "* Unable to initialize sound card !!!\n\r* Try running again SETUP with correct values.\n\r";

// A CONFIG.TVK as tvk-setup writes it, for a card at port, IRQ 5, DMA 1.
std::string config_for_port(uint16_t port) {
  ConfigRecord record{};
  EXPECT_TRUE(config_record_for_settings(port, 5, 1, 211, 0, record));
  uint8_t bytes[config_record_bytes];
  config_record_encode(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// tarvek headless in dir with silent inputs and a short run.
Result run_tarvek(const fs::path& dir, const std::vector<std::string>& args,
                  const std::vector<EnvChange>& env = {}) {
  std::vector<std::string> argv = {TARVEK_BINARY, "--headless", "--line",   "silence",
                                   "--mic",       "silence",    "--frames", "3"};
  argv.insert(argv.end(), args.begin(), args.end());
  return e2e::run_in(dir, argv, 120, env);
}

std::string made_line(const fs::path& folder) {
  return "tarvek: made " + folder.string() +
         " (CONFIG.TVK, hlp_eng.dat, hlp_ita.dat, tarvek.conf) for the emulated card at "
         "220,5,1\n";
}

// From an empty folder with an empty configuration home: the user's folder
// is made once, with CONFIG.TVK for the emulated card, both help pages of the
// data folder and the commented settings file; the run ends with status 0,
// and the help key shows the help page from there.
TEST(ProgramFolder, IsMadeOnFirstRunAndServesTheHelpPage) {
  TempDir dir("folder");
  const fs::path user = e2e::config_home(dir.path()) / "tarvek";
  Result r = run_tarvek(dir.path(), {"--keys", "@3 H @3 shot:help.png"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(e2e::shows_banner(r)) << r;
  EXPECT_EQ(r.err, made_line(user));
  EXPECT_EQ(slurp(user / "CONFIG.TVK"), slurp(fs::path(TARVEK_DATA_DIR) / "CONFIG.TVK"));
  for (const char* page : {"hlp_eng.dat", "hlp_ita.dat"})
    EXPECT_EQ(slurp(user / page), slurp(fs::path(TARVEK_DATA_DIR) / page)) << page;
  EXPECT_EQ(slurp(user / "tarvek.conf"), host::settings_template());
  EXPECT_FALSE(fs::exists(dir / "CONFIG.TVK"));

  // The help page shown is the build's own: the same picture as a run in
  // the build's run folder.
  TempDir reference("folder-reference");
  Result ref =
      e2e::run_in(reference.path(), {TARVEK_BINARY, "--headless", "--dir", TARVEK_RUN_DIR, "--line",
                                     "silence", "--mic", "silence", "--frames", "3", "--keys",
                                     "@3 shot:main.png H @3 shot:help.png"});
  ASSERT_EQ(ref.status, 0) << ref;
  const std::string help = slurp(dir / "help.png");
  EXPECT_TRUE(!help.empty() && help == slurp(reference / "help.png"));
  EXPECT_TRUE(help != slurp(reference / "main.png"));

  // A second run makes nothing and says nothing; a missing help page is
  // made again.
  r = run_tarvek(dir.path(), {});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.err, "");
  fs::remove(user / "hlp_ita.dat");
  r = run_tarvek(dir.path(), {});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.err, "tarvek: made " + user.string() + " (hlp_ita.dat) for the emulated card at " +
                       "220,5,1\n");
}

// A user's folder that cannot be made (its parent is a file) ends the run
// with 73 and one line that names it and what to do instead.
TEST(ProgramFolder, ThatCannotBeMadeEndsTheRunWithOneLine) {
  TempDir dir("unmade");
  write_file(dir / "file", "not a folder");
  const std::string home = (dir / "file").string();
  const Result r = run_tarvek(dir.path(), {}, {{"XDG_CONFIG_HOME", home.c_str()}});
  EXPECT_EQ(r.status, 73) << r;
  EXPECT_EQ(r.out, "") << r;
  const std::string user = (dir / "file" / "tarvek").string();
  EXPECT_TRUE(r.err.starts_with("tarvek: cannot make " + user + ": ")) << r;
  EXPECT_TRUE(
      r.err.ends_with("; pass --dir with a folder that holds CONFIG.TVK, or set XDG_CONFIG_HOME\n"))
      << r;
  EXPECT_EQ(e2e::count_lines(r.err), 1u) << r;
}

// Which folder a run uses: --dir; else the working folder when it holds
// CONFIG.TVK; else $XDG_CONFIG_HOME/tarvek, or ~/.config/tarvek when that is
// unset or not absolute. Each case puts a CONFIG.TVK for port 240 where the
// run must look, so that the host's line after the card failure names that
// folder, and a good one (port 220) where it must not.
TEST(ProgramFolder, IsLookedForInItsOrder) {
  struct Case {
    const char* what;
    const char* wanted;               // holds CONFIG.TVK for port 240
    std::vector<const char*> others;  // hold a good CONFIG.TVK
    std::vector<std::string> args;
    std::vector<const char*> env;  // XDG_CONFIG_HOME (null: unset), HOME
  };
  const Case cases[] = {
      {"the working folder", ".", {".config-home/tarvek"}, {}, {}},
      {"the user's folder", ".config-home/tarvek", {}, {}, {}},
      {"--dir", "d", {".", ".config-home/tarvek"}, {"--dir", "d"}, {}},
      {"no XDG_CONFIG_HOME", "home/.config/tarvek", {}, {}, {nullptr, "home"}},
      {"a relative XDG_CONFIG_HOME", "home/.config/tarvek", {"xdg/tarvek"}, {}, {"xdg", "home"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("order");
    auto put = [&](const char* folder, uint16_t port) {
      fs::create_directories(dir / folder);
      write_file(dir / folder / "CONFIG.TVK", config_for_port(port));
    };
    put(c.wanted, 0x240);
    for (const char* other : c.others) put(other, 0x220);
    std::vector<EnvChange> env;
    const std::string home = (dir / (c.env.empty() ? "" : c.env[1])).string();
    if (!c.env.empty()) env = {{"XDG_CONFIG_HOME", c.env[0]}, {"HOME", home.c_str()}};
    const Result r = run_tarvek(dir.path(), c.args, env);
    EXPECT_EQ(r.status, 1) << r;
    std::string used = (dir / c.wanted).lexically_normal().string();
    if (used.back() == '/') used.pop_back();
    EXPECT_NE(r.err.find("the CONFIG.TVK in " + used + " puts the card at 240,5,1"),
              std::string::npos)
        << r;
  }
}

// A missing, a corrupted and a mismatched CONFIG.TVK: the program's exact
// texts and status, then the host's one line with the folder and the remedy.
TEST(ProgramFolder, EachStartUpFailureEndsWithTheHostsRemedy) {
  struct Case {
    const char* what;
    std::optional<std::string> config;
    std::vector<std::string> args;
    int status;
    const char* out;   // the program's texts on standard output
    const char* err;   // and on standard error, before the host's line
    std::string line;  // the host's line; FOLDER stands for the folder
  };
  std::string corrupted = config_for_port(0x220);
  corrupted[2] = char(corrupted[2] ^ 1);
  const Case cases[] = {
      {"missing",
       std::nullopt,
       {},
       2,
       "",
       config_missing,
       "tarvek: no readable CONFIG.TVK in FOLDER: run tvk-setup in that folder (tvk-setup --dir "
       "FOLDER), or pass --dir with the folder that holds yours"},
      {"corrupted",
       corrupted,
       {},
       4,
       "",
       config_corrupted,
       "tarvek: the CONFIG.TVK in FOLDER is damaged (its check word does not match): run "
       "tvk-setup in that folder (tvk-setup --dir FOLDER), or pass --dir with another folder"},
      {"at another port",
       config_for_port(0x240),
       {},
       1,
       card_failure,
       "",
       "tarvek: the CONFIG.TVK in FOLDER puts the card at 240,5,1 but the emulated card is at "
       "220,5,1 (--card): run tvk-setup --dir FOLDER --port 220 --irq 5 --dma 1, or pass --card "
       "240,5,1"},
      {"an emulated card elsewhere",
       config_for_port(0x220),
       {"--card", "260,7,3"},
       1,
       card_failure,
       "",
       "tarvek: the CONFIG.TVK in FOLDER puts the card at 220,5,1 but the emulated card is at "
       "260,7,3 (--card): run tvk-setup --dir FOLDER --port 260 --irq 7 --dma 3, or pass --card "
       "220,5,1"},
      {"a port where such cards are not set",
       config_for_port(0x330),
       {},
       1,
       card_failure,
       "",
       "tarvek: the CONFIG.TVK in FOLDER puts the card at port 330, where the program looks for "
       "none (such cards are set to 210..280 hex in steps of 10): run tvk-setup --dir FOLDER "
       "--port 220 --irq 5 --dma 1"},
      {"that port on both sides",
       config_for_port(0x330),
       {"--card", "330,7,3"},
       1,
       card_failure,
       "",
       "tarvek: the CONFIG.TVK in FOLDER puts the card at port 330, where the program looks for "
       "none (such cards are set to 210..280 hex in steps of 10): run tvk-setup --dir FOLDER "
       "--port 220 --irq 7 --dma 3 and pass --card 220,7,3"},
      {"an emulated card where the program looks for none",
       config_for_port(0x220),
       {"--card", "2a0,7,3"},
       1,
       card_failure,
       "",
       "tarvek: the emulated card is at 2A0,7,3 (--card), a port where the program looks for none "
       "(such cards are set to 210..280 hex in steps of 10): pass --card 220,5,1"},
      {"a card that never answers",
       config_for_port(0x220),
       {"--dsp-ready", "-1"},
       1,
       card_failure,
       "",
       "tarvek: the emulated card at 220,5,1 was told to answer its reset late or never "
       "(--dsp-ready); CONFIG.TVK in FOLDER matches it"},
      {"too little memory for the capture buffer",
       config_for_port(0x220),
       {"--memory", "100"},
       1,
       "* Memory allocation error\n",
       "",
       "tarvek: the program's capture buffer did not fit in --memory 100 KiB; CONFIG.TVK in "
       "FOLDER is not at fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("failure");
    fs::create_directory(dir / "my folder");
    if (c.config) write_file(dir / "my folder" / "CONFIG.TVK", *c.config);
    std::vector<std::string> args = {"--dir", "my folder"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run_tarvek(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_EQ(r.out, c.out) << r;
    std::string line = c.line;
    const std::string folder = "'" + (dir / "my folder").string() + "'";
    for (size_t at; (at = line.find("FOLDER")) != std::string::npos;) line.replace(at, 6, folder);
    EXPECT_EQ(r.err, c.err + line + "\n") << r;
  }
}

// --message-box adds a box for a user who started from a menu; where no box
// can be shown the run still ends at once, with the same lines and status.
TEST(ProgramFolder, AMessageBoxWithoutADisplayDoesNotHoldUpTheEnd) {
  TempDir dir("box");
  const Result r = run_tarvek(dir.path(), {"--dir", ".", "--message-box"},
                              {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_EQ(r.err, config_missing + e2e::missing_config_line(dir.path()));
}

// The settings file: the user's tarvek.conf, or --config FILE; read before
// the command line, which wins; a bad line ends the run with its file, line
// number and status 64 before anything runs.
TEST(SettingsFile, IsReadBeforeTheCommandLine) {
  struct Case {
    const char* what;
    const char* user_conf;   // the user's tarvek.conf (null: none)
    const char* other_conf;  // other.conf in the working folder (null: none)
    std::vector<std::string> args;
    int status;
    std::string err;  // CONF: the user's file; empty: none expected beyond the host's
  };
  const Case cases[] = {
      {"no file", nullptr, nullptr, {}, 0, ""},
      {"a card elsewhere", "# mine\ncard = 240,5,1\n", nullptr, {}, 1, "at 240,5,1"},
      {"the command line wins", "card = 240,5,1\n", nullptr, {"--card", "220,5,1"}, 0, ""},
      {"a bad line",
       "scale = 2\nbogus = 1\n",
       nullptr,
       {},
       64,
       "tarvek: CONF:2: unknown option 'bogus'\nTry 'tarvek --help'.\n"},
      {"--config /dev/null reads none", "bogus\n", nullptr, {"--config", "/dev/null"}, 0, ""},
      {"--config instead of the user's",
       "bogus\n",
       "dsp-ready = -1\n",
       {"--config", "other.conf"},
       1,
       "(--dsp-ready)"},
      {"--config that cannot be read",
       nullptr,
       nullptr,
       {"--config", "none.conf"},
       66,
       "tarvek: --config none.conf: cannot read it: No such file or directory\n"},
      {"--config naming a folder",
       nullptr,
       nullptr,
       {"--config", "."},
       66,
       "tarvek: --config .: cannot read it: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("settings");
    dir.copy_run_folder();
    const fs::path conf = e2e::config_home(dir.path()) / "tarvek" / "tarvek.conf";
    if (c.user_conf) {
      fs::create_directories(conf.parent_path());
      write_file(conf, c.user_conf);
    }
    if (c.other_conf) write_file(dir / "other.conf", c.other_conf);
    std::vector<std::string> args = {"--keys", "@2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run_tarvek(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r;
    std::string err = c.err;
    if (size_t at = err.find("CONF"); at != std::string::npos) err.replace(at, 4, conf.string());
    if (c.status == 0) {
      EXPECT_EQ(r.err, "") << r;
    } else if (c.status == 1) {
      EXPECT_NE(r.err.find(err), std::string::npos) << r;
    } else {
      EXPECT_EQ(r.err, err) << r;
      EXPECT_EQ(r.out, "") << r;
    }
  }
}

// The user's own file may be absent, but one that is there and cannot be
// read is not skipped in silence.
TEST(SettingsFile, ThatIsThereButCannotBeReadEndsTheRun) {
  TempDir dir("settings-unreadable");
  dir.copy_run_folder();
  const fs::path conf = e2e::config_home(dir.path()) / "tarvek" / "tarvek.conf";
  fs::create_directories(conf);  // a folder of that name
  const Result r = run_tarvek(dir.path(), {});
  EXPECT_EQ(r.status, 66) << r;
  EXPECT_EQ(r.err, "tarvek: " + conf.string() + ": cannot read it: Is a directory\n") << r;
}

}  // namespace
