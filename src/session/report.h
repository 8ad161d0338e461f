// How the analyser and its tools say what went wrong: a Failure (the exit
// status and the line that says why), lines that start with the program's
// name, and one Reporter that takes them to standard error (or to a page's
// output) and to whoever else listens (a message box).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/exit_status.h"

namespace host {

constexpr const char* tarvek_name = "tarvek";

// "PROGRAM: TEXT", a line as a program says it (without the line feed).
std::string program_line(const char* program, const std::string& text);
// The analyser's own: "tarvek: TEXT".
inline std::string tarvek_line(const std::string& text) { return program_line(tarvek_name, text); }

// A failure: the exit status it ends the run with, and the whole line that
// says it (its program's name first).
struct Failure {
  int status = exit_internal;
  std::string text;
};

// A failure that comes up where it cannot be returned (inside the program's
// run, from a writer deep down). what() is the line without the program's
// name.
class Failed : public std::runtime_error {
 public:
  Failed(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int status() const { return status_; }
  Failure failure(const char* program = tarvek_name) const {
    return {status_, program_line(program, what())};
  }

 private:
  int status_;
};

// Writes a line and its line feed on standard error, at once: every line
// that a host or a tool says ends up here, unless a page takes it.
void write_stderr_line(const std::string& line);

class Reporter {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // Lines go to sink (standard error when none is given).
  explicit Reporter(Sink sink = write_stderr_line) : sink_(std::move(sink)) {}

  // Says a whole line, then hands it to every listener.
  void say(const std::string& line);
  // A line for the sink alone, not kept by the listeners: a hint, or news
  // of something that went well.
  void note(const std::string& line) {
    if (sink_) sink_(line);
  }
  // Says the failure's line; returns its status.
  int fail(const Failure& failure) {
    say(failure.text);
    return failure.status;
  }
  // Also hands every further line said to listener (a message box keeps
  // them); its index, for stop_listening.
  size_t listen(Sink listener);
  void stop_listening(size_t index);

 private:
  Sink sink_;
  std::vector<Sink> listeners_;
};

}  // namespace host
