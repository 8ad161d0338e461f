/*
 * Chooses the folder the program works in, fills a new one with the files it needs, and reads and
 * makes the configuration record kept there. Most lookups take an error_code and answer with an
 * empty path instead of throwing, so callers must test for empty. Existence is mostly tested on
 * the directory entry itself, so a dangling link counts as present and is never written over.
 */
#include "session/program_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/dos.h"
#include "session/output_file.h"

namespace host {

fs::path user_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  if (xdg && *xdg == '/') return fs::path(xdg) / "tarvek";
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. The password entry may be missing too, which leaves home null
  // and ends in the empty path below.
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return {};
  return fs::path(home) / ".config" / "tarvek";
}

FolderChoice default_program_folder() {
  // Any entry of that name counts, a link to nothing or an unreadable file
  // too: the program then says what is wrong with it, in this folder.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(config_tvk, ec))) return {fs::path("."), false};
  return {user_folder(), true};
}

fs::path data_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path bin = exe.parent_path();
  // For /usr/bin/tarvek this tries /usr/share/tarvek, then /usr/bin/share/tarvek. A candidate
  // lacking one page is passed over whole, so pages from two places are not mixed.
  for (const fs::path& candidate :
       {bin.parent_path() / "share" / "tarvek", bin / "share" / "tarvek"}) {
    bool complete = true;
    for (const char* page : help_pages)
      complete = complete && fs::is_regular_file(candidate / page, ec);
    if (complete) return candidate.lexically_normal();
  }
  return {};
}

FolderFill fill_user_folder(const fs::path& folder, const fs::path& data,
                            const std::string& config_bytes, const std::string& settings_text) {
  FolderFill fill;
  // Keeps the first failure only; later ones are dropped so that the error stays a single line.
  auto fail = [&](const std::string& what, const std::string& reason) {
    if (fill.error.empty()) fill.error = "cannot make " + what + ": " + reason;
  };
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    fail(folder.string(), ec.message());
    return fill;
  }
  auto make = [&](const char* name, const std::string& bytes) {
    const fs::path path = folder / name;
    std::error_code exists_ec;
    // This test alone cannot rule out another run making the file before the write below.
    // Existing::keep covers that gap, and the catch then finds the entry and stays silent.
    if (fs::exists(fs::symlink_status(path, exists_ec))) return;
    try {
      write_output_file(path.string(), bytes.data(), bytes.size(), OutputFile::Existing::keep);
      fill.made.push_back(name);
    } catch (const OutputError& e) {
      // Another run that made the same file first is no failure.
      if (!fs::exists(fs::symlink_status(path, exists_ec)) && fill.error.empty())
        fill.error = e.what();
    }
  };
  make(config_tvk, config_bytes);
  for (const char* page : help_pages) {
    if (data.empty()) {
      // Without a data folder, a page that is already in place is still no error.
      if (!fs::exists(folder / page, ec)) fail(page, "no data folder (share/tarvek) was found");
      continue;
    }
    // Tested before the source is opened, so an unreadable source page is no failure when the
    // folder already has its own.
    if (fs::exists(fs::symlink_status(folder / page, ec))) continue;  // kept as it is
    std::ifstream in(data / page, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      fail(page, "cannot read " + (data / page).string());
      continue;
    }
    make(page, bytes);
  }
  make(settings_file, settings_text);
  return fill;
}

std::optional<ConfigRecord> read_config(const fs::path& folder, const std::string& name) {
  machine::Dos dos(folder);
  pc::File* file = dos.open(name.c_str(), "rt");
  if (!file) return std::nullopt;
  // Zeroed first, because a short read leaves the tail of the array untouched and all of it is
  // decoded.
  uint8_t bytes[config_record_bytes] = {};
  dos.read(bytes, 1, sizeof bytes, file);
  dos.close(file);
  return config_record_decode(bytes);
}

std::string config_file_bytes(uint16_t port, uint16_t irq, uint16_t dma, uint16_t tc,
                              uint16_t italian) {
  ConfigRecord record{};
  if (!config_record_for_settings(port, irq, dma, tc, italian, record)) return {};
  uint8_t bytes[config_record_bytes];
  config_record_encode(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string shell_word(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("/._-+,:=@%", c) != nullptr;
    plain = plain && safe;
  }
  if (plain) return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

fs::path link_out_of_folder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  const fs::path entry = folder / name;
  if (!fs::is_symlink(fs::symlink_status(entry, ec))) return {};
  const fs::path home = fs::weakly_canonical(folder, ec);
  if (ec) return {};
  const fs::path real = fs::weakly_canonical(entry, ec);
  if (ec) return {};
  // Compares whole path components, so /a/bc is not taken to be inside /a/b. The target is inside
  // only if all of home matches and something follows; a link to the folder itself counts as
  // outside.
  auto [home_end, real_end] = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
  if (home_end == home.end() && real_end != real.end()) return {};
  return real;
}

}  // namespace host
