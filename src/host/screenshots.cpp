/*
 * Chooses the folder and the time-based name for files saved during a session, and saves
 * screenshots there. The environment and the text of user-dirs.dirs are read in one place and
 * passed to a parser that touches neither, so the *_in functions depend on their arguments alone.
 * Pictures and music differ just in the key looked up and the fallback folder. Saving makes the
 * folder first, then leaves the choice of a free name to write_new_png.
 */
#include "host/screenshots.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/png.h"
#include "session/screen_painter.h"

namespace host {

namespace {

std::string environment(const char* name) {
  // An unset variable and an empty one look the same to the callers.
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The folder user-dirs.dirs names for key ("XDG_PICTURES_DIR"), else
// home/fallback.
std::filesystem::path user_folder_in(const std::filesystem::path& home,
                                     const std::string& user_dirs, const std::string& name,
                                     const char* fallback_name) {
  const std::filesystem::path fallback = home / fallback_name;
  std::istringstream lines(user_dirs);
  std::string line, value;
  bool found = false;
  const std::string key = name + "=";
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    // The key includes its "=", so a longer name that merely begins alike does not match, nor does
    // a line commented out with "#".
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string rest = line.substr(start + key.size());
    // The value stands in double quotes; the last line for the key counts.
    if (rest.size() < 2 || rest.front() != '"') continue;
    const size_t close = rest.find('"', 1);
    if (close == std::string::npos) continue;
    // For "$HOME/Pics" in its quotes, the closing quote is at 11 and substr(1, 10) takes what lies
    // between. A later line that is malformed is skipped and leaves an earlier value standing.
    value = rest.substr(1, close - 1);
    found = true;
  }
  if (!found) return fallback;
  std::filesystem::path folder;
  if (value == "$HOME") {
    folder = home;
  } else if (value.rfind("$HOME/", 0) == 0) {
    folder = home / value.substr(6);
  } else if (!value.empty() && value.front() == '/') {
    folder = value;
  } else {
    // Any other relative value has no defined base, so it counts as no setting.
    return fallback;
  }
  folder = folder.lexically_normal();
  // A trailing slash leaves an empty filename; dropping it on both sides lets "$HOME/" compare
  // equal to home and so give the fallback. The comparison is by text, without resolving links.
  if (folder.filename().empty()) folder = folder.parent_path();
  std::filesystem::path home_folder = home.lexically_normal();
  if (home_folder.filename().empty()) home_folder = home_folder.parent_path();
  return folder == home_folder ? fallback : folder;
}

// $HOME, and the text of its user-dirs.dirs.
std::pair<std::filesystem::path, std::string> user_dirs() {
  std::filesystem::path home = environment("HOME");
  if (home.empty()) home = ".";
  std::filesystem::path config = environment("XDG_CONFIG_HOME");
  if (config.empty() || config.is_relative()) config = home / ".config";
  std::ifstream file(config / "user-dirs.dirs");
  // A file that cannot be opened reads as empty text, which leads to the fallback folder.
  return {home, std::string{std::istreambuf_iterator<char>(file), {}}};
}

}  // namespace

std::filesystem::path pictures_folder_in(const std::filesystem::path& home,
                                         const std::string& user_dirs) {
  return user_folder_in(home, user_dirs, "XDG_PICTURES_DIR", "Pictures");
}

std::filesystem::path pictures_folder() {
  const auto [home, text] = user_dirs();
  return pictures_folder_in(home, text);
}

std::filesystem::path music_folder_in(const std::filesystem::path& home,
                                      const std::string& user_dirs) {
  return user_folder_in(home, user_dirs, "XDG_MUSIC_DIR", "Music");
}

std::filesystem::path music_folder() {
  const auto [home, text] = user_dirs();
  return music_folder_in(home, text);
}

std::string screenshot_stem(const std::tm& local) {
  char name[64];
  std::strftime(name, sizeof name, "tarvek-%Y%m%d-%H%M%S", &local);
  return name;
}

std::string stem_now_in(const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot make " + folder.string() + ": " + ec.message());
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return screenshot_stem(local);
}

std::filesystem::path save_screenshot_in(const std::filesystem::path& folder,
                                         const machine::Vga& vga) {
  // Both arguments are evaluated before the call, so the folder exists when the file is opened.
  // Two shots within one second share a stem and differ by the number added.
  return write_new_png(folder, stem_now_in(folder), screen_image(vga));
}

}  // namespace host
