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

namespace pc {
struct File;
}

namespace machine {

class Dos {
 public:
  explicit Dos(std::filesystem::path directory);

  pc::File* open(const char* name, const char* mode);  // null on failure
  size_t read(void* buffer, size_t size, size_t count, pc::File* file);
  int close(pc::File* file);
  unsigned open_files() const { return open_files_; }

  static bool plain_name(const std::string& name);

 private:
  std::filesystem::path directory_;
  unsigned open_files_ = 0;
};

}  // namespace machine
