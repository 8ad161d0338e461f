// DOS file services for the program: files of one directory (the program's
// current directory), read in text mode "rt" (every byte 13 dropped, the
// data ending at the first byte 26) or binary "rb". Plain names only: a name
// with a path separator, a drive, or ".." is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pc {
struct File;
}

namespace machine {

class Dos {
 public:
  explicit Dos(std::filesystem::path directory);
  ~Dos();  // closes what the program left open
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  pc::File* open(const char* name, const char* mode);  // null on failure
  size_t read(void* buffer, size_t size, size_t count, pc::File* file);
  int close(pc::File* file);  // 0; -1 for a file that is not open
  unsigned open_files() const { return unsigned(files_.size()); }
  bool is_open(const pc::File* file) const;

  static bool plain_name(const std::string& name);

 private:
  std::filesystem::path directory_;
  std::vector<pc::File*> files_;  // owned; a pointer not in here is not a file
};

}  // namespace machine
