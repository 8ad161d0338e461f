#include "session/settle.h"

#include <cstdio>
#include <system_error>

#include "session/exit_status.h"
#include "session/program_folder.h"
#include "session/settings_file.h"

namespace host {

namespace {

void usage_error(Reporter& tell, const std::string& reason) {
  tell.say(tarvek_line(reason));
  tell.note(usage_hint);
}

}  // namespace

// The settings file's options, then the command line's over them. A settings
// file named with --config must be readable; the user's own may be absent.
int settle_options(const std::vector<std::string>& args, Options& options, Reporter& tell) {
  ParsedOptions command_line = parse_options(args);
  if (!command_line.ok()) {
    usage_error(tell, command_line.error);
    return exit_usage;
  }
  options = command_line.options;
  if (options.help || options.version) return 0;
  std::string file = command_line.options.config_file;
  const bool named = !file.empty();
  if (!named) {
    const fs::path folder = user_folder();
    if (!folder.empty()) file = (folder / settings_file).string();
  }
  Options start;
  if (!file.empty()) {
    // The user's own file may be absent; one that is there must be read
    // (a folder or an unreadable file is refused, as a named one is).
    std::error_code ec;
    const bool there = fs::exists(fs::symlink_status(file, ec));
    if (named || there) {
      const SettingsRead read = read_settings_file(file);
      const std::string name = std::string(named ? "--config " : "") + file;
      switch (read.outcome) {
        case SettingsRead::Outcome::read:
          break;
        case SettingsRead::Outcome::stopped:
          return exit_signal_base + read.signal;
        case SettingsRead::Outcome::too_large:
          usage_error(tell, name + ": larger than " + std::to_string(max_settings_bytes / 1024) +
                                " KiB; a settings file holds a few lines");
          return exit_usage;
        case SettingsRead::Outcome::unreadable:
          tell.say(tarvek_line(name + ": cannot read it: " + read.reason));
          return exit_no_input;
      }
      ParsedOptions settings = parse_settings(read.text, file);
      if (!settings.ok()) {
        usage_error(tell, settings.error);
        return exit_usage;
      }
      start = settings.options;
    }
  }
  ParsedOptions both = parse_options(args, start);
  if (!both.ok()) {  // cannot be: the command line parsed on its own
    usage_error(tell, both.error);
    return exit_usage;
  }
  options = both.options;
  return 0;
}

// Without --dir: the working folder when it holds CONFIG.TVK, else the
// user's folder, filled with what it lacks (said once, when anything was made).
// A user's folder that cannot be made at all ends the run with 73.
int settle_folder(Options& options, Reporter& tell) {
  if (!options.directory.empty()) return 0;
  const FolderChoice choice = default_program_folder();
  if (choice.path.empty()) {
    options.directory = ".";
    return 0;
  }
  options.directory = choice.path.string();
  if (!choice.user) return 0;
  const std::string config =
      config_file_bytes(options.card.base_port, uint16_t(options.card.irq),
                        uint16_t(options.card.dma_channel), uint16_t(default_time_constant), 0);
  const FolderFill fill = fill_user_folder(choice.path, data_folder(), config, settings_template());
  if (!fill.made.empty()) {
    std::string made;
    for (const std::string& name : fill.made) made += (made.empty() ? "" : ", ") + name;
    char card[32];
    std::snprintf(card, sizeof card, "%X,%d,%d", unsigned(options.card.base_port), options.card.irq,
                  options.card.dma_channel);
    // Noted, not kept for a message box: nothing went wrong.
    tell.note(tarvek_line("made " + choice.path.string() + " (" + made +
                          ") for the emulated card at " + card));
  }
  std::error_code ec;
  if (!fs::is_directory(choice.path, ec)) {
    tell.say(tarvek_line(
        fill.error + "; pass --dir with a folder that holds CONFIG.TVK, or set XDG_CONFIG_HOME"));
    return exit_cannot_write;
  }
  if (!fill.error.empty()) tell.say(tarvek_line(fill.error));
  return 0;
}

}  // namespace host
