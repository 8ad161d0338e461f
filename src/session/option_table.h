// A program's command line as a table of its options, and the one parser
// that reads words against such a table: tarvek's options and tvk-setup's
// are both tables of this kind. Each option has its name, the name of its
// value (none for a switch), its help and what it does with the value; a
// program gives the words for the faults its own way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

template <typename Settings, typename Group = int>
struct OptionSpec {
  Group group;        // where the help lists it
  const char* name;   // "--port"
  const char* value;  // "HEX"; nullptr: a switch
  const char* help;
  // Stores the value; returns the reason when it is bad.
  std::function<std::string(Settings&, std::string_view)> apply;
};

// How a program words what is wrong with its command line, and which forms
// it takes.
struct CommandLineWords {
  std::function<std::string(std::string_view name)> unknown;
  std::function<std::string(std::string_view name, const char* value)> needs_value;
  std::function<std::string(std::string_view name)> takes_no_value;
  // A word that does not start with "--"; none: an unknown option.
  std::function<std::string(std::string_view word)> not_an_option;
  // "--" ends the options, and this refuses a word after it; none: "--" is
  // an unknown option.
  std::function<std::string(std::string_view word)> after_dashes;
  bool equals_values = true;  // --name=VALUE as well as --name VALUE
};

// The one-letter forms: -h is --help, -V is --version.
inline std::string_view long_form(std::string_view word) {
  if (word == "-h") return "--help";
  if (word == "-V") return "--version";
  return word;
}
inline const char* short_form(std::string_view name) {
  if (name == "--help") return "-h";
  if (name == "--version") return "-V";
  return nullptr;
}

template <typename Settings, typename Group>
const OptionSpec<Settings, Group>* find_option(
    const std::vector<OptionSpec<Settings, Group>>& table, std::string_view name) {
  for (const auto& spec : table)
    if (name == spec.name) return &spec;
  return nullptr;
}

// Reads args (the words after the program's name) into settings, in order,
// a later option over an earlier one, until done(settings) says the rest is
// not read (--help). The first fault's reason, or empty.
template <typename Settings, typename Group>
std::string parse_command_line(const std::vector<std::string>& args,
                               const std::vector<OptionSpec<Settings, Group>>& table,
                               const CommandLineWords& words, Settings& settings,
                               const std::function<bool(const Settings&)>& done = {}) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = long_form(args[i]);
    if (arg == "--" && words.after_dashes) {
      if (i + 1 < args.size()) return words.after_dashes(args[i + 1]);
      return {};
    }
    if (!arg.starts_with("--") && words.not_an_option) return words.not_an_option(arg);
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (words.equals_values) {
      if (auto eq = arg.find('='); eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
    }
    const auto* spec = find_option(table, name);
    if (!spec) return words.unknown(name);
    if (!spec->value && value) return words.takes_no_value(spec->name);
    if (spec->value && !value) {
      if (i + 1 >= args.size()) return words.needs_value(spec->name, spec->value);
      value = args[++i];
    }
    std::string reason = spec->apply(settings, value.value_or(std::string_view()));
    if (!reason.empty()) return reason;
    if (done && done(settings)) return {};
  }
  return {};
}

}  // namespace host
