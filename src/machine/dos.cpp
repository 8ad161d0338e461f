#include "machine/dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "machine/text.h"

namespace pc {

// An open file: the host stream, read on demand so that a file of any size
// costs no more than one small block of memory.
struct File {
  std::FILE* stream = nullptr;
  bool text = false;
  bool at_end = false;  // text mode: the end-of-file mark has been read
};

}  // namespace pc

namespace machine {

namespace {

constexpr unsigned char carriage_return = 13;
constexpr unsigned char end_of_file_mark = 26;
constexpr size_t read_block = 4096;

// The file an entry of the directory means, its links followed, when it is
// a regular file inside the directory; empty otherwise. A link that leads
// out of the directory is as good as absent, as a directory or a pipe is.
std::filesystem::path usable_file(const std::filesystem::path& directory,
                                  const std::filesystem::path& entry) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(entry, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) return {};
  const std::filesystem::path home = std::filesystem::canonical(directory, ec);
  if (ec) return {};
  auto [home_end, real_end] = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
  if (home_end != home.end() || real_end == real.end()) return {};
  return real;
}

// The file that a DOS name means in the directory: the exact name if it is a
// usable file, else the first (in name order) usable file that matches it
// without regard to case.
std::filesystem::path find_entry(const std::filesystem::path& directory, const std::string& name) {
  std::error_code ec;
  if (auto exact = usable_file(directory, directory / name); !exact.empty()) return exact;
  std::vector<std::string> matches;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (same_ignoring_case(entry, name) && !usable_file(directory, it->path()).empty())
      matches.push_back(entry);
  }
  if (matches.empty()) return {};
  return usable_file(directory, directory / *std::min_element(matches.begin(), matches.end()));
}

}  // namespace

Dos::Dos(std::filesystem::path directory) : directory_(std::move(directory)) {}

Dos::~Dos() {
  for (pc::File* file : files_) {
    std::fclose(file->stream);
    delete file;
  }
}

bool Dos::plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

pc::File* Dos::open(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  bool text;
  if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rt") == 0) {
    text = true;
  } else if (std::strcmp(mode, "rb") == 0) {
    text = false;
  } else {
    return nullptr;  // the program's files are only ever read
  }
  if (!plain_name(name)) return nullptr;
  std::filesystem::path path = find_entry(directory_, name);
  if (path.empty()) return nullptr;
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return nullptr;
  auto* file = new pc::File{stream, text, false};
  files_.push_back(file);
  return file;
}

size_t Dos::read(void* buffer, size_t size, size_t count, pc::File* file) {
  if (!buffer || size == 0 || count == 0 || !is_open(file)) return 0;
  // Never more than the caller's size * count bytes, and no overflow on the way.
  const size_t wanted = count > std::numeric_limits<size_t>::max() / size
                            ? std::numeric_limits<size_t>::max() / size * size
                            : size * count;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t have = 0;
  if (!file->text) {
    have = std::fread(out, 1, wanted, file->stream);
    return have / size;
  }
  // Text mode: every carriage return is dropped and the data ends at the
  // first end-of-file mark. The raw block is never larger than what is still
  // wanted, so no byte is taken from the file that the caller does not get.
  unsigned char block[read_block];
  while (have < wanted && !file->at_end) {
    size_t got = std::fread(block, 1, std::min(read_block, wanted - have), file->stream);
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (block[i] == end_of_file_mark) {
        file->at_end = true;
        break;
      }
      if (block[i] != carriage_return) out[have++] = block[i];
    }
  }
  return have / size;
}

int Dos::close(pc::File* file) {
  auto it = std::find(files_.begin(), files_.end(), file);
  if (it == files_.end()) return -1;  // not open: a second close does no harm
  files_.erase(it);
  int result = std::fclose(file->stream) == 0 ? 0 : -1;
  delete file;
  return result;
}

bool Dos::is_open(const pc::File* file) const {
  return file && std::find(files_.begin(), files_.end(), file) != files_.end();
}

}  // namespace machine
