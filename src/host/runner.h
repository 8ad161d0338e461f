// The desktop's front end of a session: the whole run as the command line
// asks for it, headless or in a window, with the desktop's sources (audio
// files, live capture) and its PNG screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session/options.h"
#include "session/report.h"
#include "session/session.h"

namespace host {

// The session's script player with the desktop's PNG screenshots.
class ScriptRunner : public ScriptPlayer {
 public:
  explicit ScriptRunner(Plan plan);
};

// One input as the window's title names it: the source as given, and
// whether it is a capture device that is down.
struct TitleInput {
  const char* name;  // "line", "cd", "mic"
  std::string source;
  bool device_down = false;
};
// "Tarvek — line: capture (no device) · cd: demo · mic: capture".
std::string window_title(const std::vector<TitleInput>& inputs);

// A whole run as main does it: sources, traces, the window or none, the
// script; entry is the program. Returns the exit status (the program's, or
// the host's own 64, 66, 69, 70) after saying through reporter what failed.
int run(const Options& options, const std::function<void()>& entry, Reporter& reporter);
// The same, saying it on standard error.
int run(const Options& options, const std::function<void()>& entry);

}  // namespace host
