// Any text as a key script, as a settings file and as a command line split
// at blanks (over the settings): the parsers accept it or give a one-line
// reason; they never crash.
#include <cstdlib>
#include <string>
#include <vector>

#include "session/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  host::KeyScript script = host::parse_key_script(text);
  if (!script.ok() && script.error.find('\n') != std::string::npos) std::abort();

  std::vector<std::string> args;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) args.push_back(word);
  host::ParsedOptions settings = host::parse_settings(text, "fuzz.conf");
  if (!settings.ok() && settings.error.find('\n') != std::string::npos) std::abort();
  host::ParsedOptions parsed = host::parse_options(args, settings.options);
  if (!parsed.ok() && parsed.error.find('\n') != std::string::npos) std::abort();
  return 0;
}
