// Where the program's folder is (CONFIG.TVK and the help pages), shared by
// tarvek and tvk-setup so that both pick the same one: --dir when given;
// otherwise the working folder when it holds CONFIG.TVK; otherwise the
// user's folder, $XDG_CONFIG_HOME/tarvek (~/.config/tarvek), which the
// analyser fills on first run from the data folder (share/tarvek of the
// prefix the executable runs from, or of the build tree).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "soundcard/card_limits.h"
#include "startup/config.h"
#include "startup/startup.h"

namespace host {

namespace fs = std::filesystem;

constexpr const char* config_tvk = config_file_name;
constexpr const char* help_pages[] = {help_file_english, help_file_italian};
constexpr const char* settings_file = "tarvek.conf";
// The time constant of a new CONFIG.TVK: 22,222 Hz.
constexpr uint16_t default_time_constant = card_default_time_constant;

// $XDG_CONFIG_HOME/tarvek when that is an absolute path, else
// $HOME/.config/tarvek (the password database's home without HOME); empty
// when there is no home at all.
fs::path user_folder();

// The folder that tarvek uses without --dir (and tvk-setup writes to).
struct FolderChoice {
  fs::path path;
  bool user = false;  // the user's folder rather than the working folder
};
FolderChoice default_program_folder();

// share/tarvek beside the running executable's prefix (bin/../share/tarvek)
// or in the build tree beside the executable (share/tarvek): the first that
// holds both help pages. Empty when neither does.
fs::path data_folder();

// Makes the user's folder and whatever it lacks of CONFIG.TVK (from
// config_bytes), both help pages (copied from data, when there is one) and
// the settings file (settings_text). Each file is written whole or not at
// all, and never over one that another run made meanwhile. made lists the names of the files
// written; error says, in one line, what could not be made (the rest is still tried).
struct FolderFill {
  std::vector<std::string> made;
  std::string error;
};
FolderFill fill_user_folder(const fs::path& folder, const fs::path& data,
                            const std::string& config_bytes, const std::string& settings_text);

// CONFIG.TVK (or another name) of folder as the program reads it (text
// mode: every byte 13 dropped, the data ending at the first byte 26; a short
// file reads zeros for the rest). Nothing when the file cannot be opened.
std::optional<ConfigRecord> read_config(const fs::path& folder,
                                        const std::string& name = config_tvk);

// The 26 bytes of a record for these settings (see config_record_for_settings);
// empty when the port cannot be stored.
std::string config_file_bytes(uint16_t port, uint16_t irq, uint16_t dma, uint16_t tc,
                              uint16_t italian);

// Where an entry of folder leads when it is a symbolic link whose target is
// outside folder (the program does not follow such a link: its file is as
// good as absent); empty otherwise.
fs::path link_out_of_folder(const fs::path& folder, const std::string& name);

// A path as one shell word (quoted only when it needs to be), for lines that
// tell the user a command to type.
std::string shell_word(const std::string& text);

}  // namespace host
