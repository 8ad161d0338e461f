// Reading a settings file: a file of a few lines, so one larger than
// max_settings_bytes is refused rather than read (a device such as /dev/zero
// never ends), and a named pipe is given 2 seconds for its writer.
#pragma once

#include <cstddef>
#include <string>

namespace host {

constexpr size_t max_settings_bytes = 64 * 1024;

struct SettingsRead {
  enum class Outcome { read, unreadable, too_large, stopped };
  Outcome outcome = Outcome::read;
  std::string text;    // the file's bytes, when read
  std::string reason;  // why it is unreadable
  int signal = 0;      // the stop signal that ended a wait for a writer
};

SettingsRead read_settings_file(const std::string& path);

}  // namespace host
