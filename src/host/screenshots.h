// Screenshots taken during a session: where they go and what they are called.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "machine/vga.h"

namespace host {

// The user's pictures folder from the text of user-dirs.dirs (the
// XDG_PICTURES_DIR line, "$HOME/..." or an absolute path) when it names a
// folder other than home itself, else home/Pictures.
std::filesystem::path pictures_folder_in(const std::filesystem::path& home,
                                         const std::string& user_dirs);
// The same for this user: $HOME and $XDG_CONFIG_HOME/user-dirs.dirs (by
// default ~/.config/user-dirs.dirs).
std::filesystem::path pictures_folder();
// The user's music folder in the same way: XDG_MUSIC_DIR, else home/Music
// (where the window's recordings go).
std::filesystem::path music_folder_in(const std::filesystem::path& home,
                                      const std::string& user_dirs);
std::filesystem::path music_folder();

// "tarvek-YYYYMMDD-HHMMSS" for a local time.
std::string screenshot_stem(const std::tm& local);
// Makes folder (and its parents) when missing and returns screenshot_stem of
// the local time now; throws std::runtime_error when the folder cannot be made.
std::string stem_now_in(const std::filesystem::path& folder);

// Saves the screen (as write_screenshot draws it) in folder, made when
// missing, as screenshot_stem(now).png or with a suffix when that name is
// taken; never replaces a file. Returns the path; throws std::runtime_error.
std::filesystem::path save_screenshot_in(const std::filesystem::path& folder,
                                         const machine::Vga& vga);

}  // namespace host
