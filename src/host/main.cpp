// The analyser on its emulated PC, in a window or headless: tarvek's main.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "host/live_capture.h"
#include "host/runner.h"
#include "host/sound_server.h"
#include "host/sources.h"
#include "host/stop_signals.h"
#include "host/window.h"
#include "session/exit_status.h"
#include "session/options.h"
#include "session/program_failure.h"
#include "session/settle.h"

namespace {

// What the host says to a user about a run that could not go ahead: on
// standard error through the reporter, and kept for a message box when
// --message-box asks for one.
class Telling {
 public:
  Telling() {
    reporter_.listen([this](const std::string& line) { lines_.push_back(line); });
  }
  host::Reporter& reporter() { return reporter_; }
  void say(const std::string& line) { reporter_.say(line); }
  // Shows what was said in a message box, when asked to and there is something.
  void show_if(bool asked) const {
    if (!asked || lines_.empty()) return;
    // A message box does not wrap its lines; a long one would run off the
    // screen. Each line is broken at blanks to at most 72 columns.
    constexpr size_t width = 72;
    std::string text;
    for (const std::string& line : lines_) {
      size_t column = 0;
      size_t start = 0;
      while (start < line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        const size_t length = end - start;
        if (column > 0 && column + 1 + length > width) {
          text += "\n";
          column = 0;
        } else if (column > 0) {
          text += ' ';
          ++column;
        }
        text.append(line, start, length);
        column += length;
        start = end + 1;
      }
      text += "\n";
    }
    host::show_message_box("Tarvek", text);
  }

 private:
  host::Reporter reporter_;
  std::vector<std::string> lines_;
};

// The errno of the first write to standard output that failed here.
int stdout_error = 0;

void print(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) == EOF && stdout_error == 0)
    stdout_error = errno ? errno : EIO;
}

// SDL's capture devices, one a line, with the sound server's own source name
// after a tab where it has one; capture:NAME takes either form.
int list_devices(Telling& tell, const host::Options& options) {
  // No driver, or a sound server that does not answer within --list-wait.
  std::vector<std::string> names;
  std::string reason, driver;
  if (!host::capture_device_list(names, reason, std::chrono::milliseconds(options.list_wait_ms),
                                 &driver)) {
    tell.say(host::tarvek_line("cannot list the capture devices: " + reason));
    return host::exit_no_display;
  }
  const std::vector<host::ServerSource> sources =
      driver == "pulseaudio" ? host::sound_server_sources(options.list_wait_ms)
                             : std::vector<host::ServerSource>{};
  for (const std::string& name : names) {
    std::string line = name;
    for (const host::ServerSource& source : sources) {
      if (source.description == name) {
        line += "\t" + source.name;
        break;
      }
    }
    print(line + "\n");
  }
  if (names.empty())
    tell.say(host::tarvek_line("no capture devices (audio driver " + driver + ")"));
  return host::exit_ok;
}

int tarvek(int argc, char** argv) {
  Telling tell;
  host::Options options;
  if (int status = host::settle_options(std::vector<std::string>(argv + 1, argv + argc), options,
                                        tell.reporter());
      status != 0) {
    tell.show_if(options.message_box);
    return status;
  }
  if (options.help) {
    print(host::usage_text());
    return 0;
  }
  if (options.version) {
    print(std::string(host::version_text) + "\n");
    return 0;
  }
  if (options.list_devices) return list_devices(tell, options);
  if (int status = host::settle_folder(options, tell.reporter()); status != 0) {
    tell.show_if(options.message_box);
    return status;
  }
  const int status = host::run(options, host::start_program, tell.reporter());
  host::say_program_failure(tell.reporter(), status, options);
  if (status != 0) tell.show_if(options.message_box);
  return status;
}

// Standard output (and error) that could not take every byte: a message
// where one can still go and 74; a reader that went away ends the process as
// SIGPIPE would have.
int check_streams(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || stdout_error != 0) {
    const int error = stdout_error ? stdout_error : errno ? errno : EIO;
    if (error == EPIPE) host::end_for_broken_pipe();
    host::write_stderr_line(
        host::tarvek_line(std::string("cannot write standard output: ") + std::strerror(error)));
    return host::exit_io_error;
  }
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) return host::exit_io_error;
  return status;
}

}  // namespace

// Leaks that belong to libraries, for a sanitizer build (unused otherwise):
// libvorbis keeps its decoder's info block when a malformed OGG file is
// refused, and libdbus keeps its connection data to the end of a window's
// run. Each entry names the library alone, so no leak of ours is hidden.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n"
         "leak:libdbus-1.so\n";
}
// Standard error stays the run's own: no table of the suppressions used.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

int main(int argc, char** argv) {
  // SDL's own handlers would turn these into a quit event that a headless
  // run never reads; the host's end the run at its next frame instead.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  host::install_stop_signals();
  int status = host::exit_internal;
  try {
    status = tarvek(argc, argv);
    // A stop signal that ended a message box ends the process as one.
    if (host::stop_signal() != 0 && status < host::exit_signal_base)
      status = host::exit_signal_base + host::stop_signal();
  } catch (const std::bad_alloc&) {
    host::write_stderr_line(host::tarvek_line("out of memory"));
  } catch (const std::exception& e) {
    host::write_stderr_line(host::tarvek_line(e.what()));
  } catch (...) {
    host::write_stderr_line(host::tarvek_line("internal error"));
  }
  return check_streams(status);
}
