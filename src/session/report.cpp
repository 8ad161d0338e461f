/*
 * Builds the lines a program says and hands them on: to the sink first, then to the listeners in
 * the order they were added.
 */
#include "session/report.h"

#include <cstdio>

namespace host {

std::string program_line(const char* program, const std::string& text) {
  return std::string(program) + ": " + text;
}

void write_stderr_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

void Reporter::say(const std::string& line) {
  if (sink_) sink_(line);
  for (const Sink& listener : listeners_)
    if (listener) listener(line);
}

size_t Reporter::listen(Sink listener) {
  listeners_.push_back(std::move(listener));
  return listeners_.size() - 1;
}

void Reporter::stop_listening(size_t index) {
  // The slot is emptied, not erased, so the indices of later listeners stay right.
  if (index < listeners_.size()) listeners_[index] = nullptr;
}

}  // namespace host
