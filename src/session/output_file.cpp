#include "session/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "session/fifo.h"

namespace host {

namespace {

// ---- Temporaries a fatal signal removes ----------------------------------------

constexpr int max_registered = 32;
struct Registered {
  char path[PATH_MAX];
  volatile std::sig_atomic_t used;
};
Registered registered[max_registered];

int register_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < max_registered; ++i) {
    if (registered[i].used) continue;
    std::memcpy(registered[i].path, path.c_str(), path.size() + 1);
    registered[i].used = 1;
    return i;
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot >= 0) registered[slot].used = 0;
}

// ---- Names ---------------------------------------------------------------------

std::string folder_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return folder == "." ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// The file a name means with its symbolic links followed, even when the last
// link points at nothing yet (the file is then made where it points).
// A name that leads to a pipe, a terminal or a device is taken as it is:
// /dev/stdout's link reads "pipe:[N]", which is no name to follow.
std::string followed(const std::string& path) {
  struct stat there {};
  if (::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode))
    return path;
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char target[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    if (n <= 0) return current;
    target[n] = '\0';
    current = joined(folder_of(current), target);
  }
  return current;
}

std::string reason_text(int error) { return std::strerror(error ? error : EIO); }

// Failures that come from the device or the space on it are failed writes;
// the rest mean the file cannot be made there.
int status_for(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EFBIG:
      return OutputError::write_failed;
    default:
      return OutputError::cannot_create;
  }
}

}  // namespace

std::string output_path_problem(const std::string& path) {
  if (path.empty()) return "the file name is empty";
  const std::string target = followed(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (::access(target.c_str(), W_OK) != 0) return reason_text(errno);
    if (!S_ISREG(st.st_mode)) return {};
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return reason_text(errno);
  }
  const std::string folder = folder_of(target);
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return "no such directory " + folder;
    return folder + ": " + reason_text(errno);
  }
  if (!S_ISDIR(st.st_mode)) return folder + " is not a directory";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return folder + ": " + reason_text(errno);
  return {};
}

OutputFile::OutputFile(std::string path, Existing existing)
    : path_(std::move(path)), existing_(existing) {
  if (path_.empty())
    throw OutputError(OutputError::cannot_create, "cannot write a file of no name");
  // A name that is kept is never followed: whatever stands there is taken.
  target_ = existing_ == Existing::replace ? followed(path_) : path_;
  struct stat st {};
  const bool exists = existing_ != Existing::keep && ::lstat(target_.c_str(), &st) == 0 &&
                      (existing_ == Existing::replace || !S_ISLNK(st.st_mode)) &&
                      ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) fail(OutputError::cannot_create, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A pipe, a terminal, a device: written as it is, and never removed.
    to_standard_output_ = leads_to_standard_output(target_);
    if (S_ISFIFO(st.st_mode)) {
      const FifoWait wait = open_fifo_for_writing(target_);
      if (wait.fd < 0) {
        done_ = true;
        throw OutputError(wait.signal ? exit_signal_base + wait.signal : OutputError::write_failed,
                          "cannot write " + path_ + ": " + wait.reason);
      }
      stream_ = ::fdopen(wait.fd, "wb");
      if (!stream_) {
        const int error = errno;
        ::close(wait.fd);
        fail(OutputError::cannot_create, error);
      }
      return;
    }
    stream_ = std::fopen(target_.c_str(), "wb");
    if (!stream_) fail(status_for(errno), errno);
    return;
  }
  if (exists && ::access(target_.c_str(), W_OK) != 0) fail(OutputError::cannot_create, errno);

  const std::string folder = folder_of(target_);
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    static unsigned counter = 0;
    temporary_ = joined(
        folder, ".tarvek-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    fail(status_for(error), error);
  }
  registered_ = register_temporary(temporary_);
  if (exists) {
    // The new file takes the place of the old one with its permissions (and
    // its owner, where that may be given).
    const int owned = ::fchown(fd, st.st_uid, st.st_gid);
    const int moded = ::fchmod(fd, st.st_mode & 07777);
    (void)owned;
    (void)moded;
  }
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    const int error = errno;
    ::close(fd);
    fail(OutputError::cannot_create, error);
  }
}

OutputFile::~OutputFile() {
  if (stream_) std::fclose(stream_);
  if (!done_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  unregister_temporary(registered_);
}

void OutputFile::fail(int status, int error) {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  unregister_temporary(registered_);
  registered_ = -1;
  done_ = true;
  throw OutputError(status, "cannot write " + path_ + ": " + reason_text(error));
}

namespace {

// The stream may have dropped what it could not write, so that writing again
// finds nothing to write: a pipe whose reader has gone still says so.
int pipe_error(int fd) {
  pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return EPIPE;
  return EIO;
}

}  // namespace

void OutputFile::check() {
  if (broken_ || !stream_ || !std::ferror(stream_)) return;
  // The error's errno is gone by now; the buffer's next write says it again.
  // The stream stays open for whoever still holds it; commit() closes it.
  errno = 0;
  std::clearerr(stream_);
  broken_ = std::fflush(stream_) != 0 && errno ? errno : pipe_error(::fileno(stream_));
  throw OutputError(OutputError::write_failed,
                    "cannot write " + path_ + ": " + reason_text(broken_));
}

bool leads_to_standard_output(const std::string& path) {
  struct stat out {
  }, st{};
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &st) == 0 &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string fa = followed(a), fb = followed(b);
  if (fa == fb) return true;
  struct stat sa {
  }, sb{};
  return ::stat(fa.c_str(), &sa) == 0 && ::stat(fb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_character_device(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

void OutputFile::finish_writing() {
  if (!stream_) return;
  int error = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0 && !error) error = errno ? errno : EIO;
  if (error) fail(OutputError::write_failed, error);
}

void OutputFile::commit() {
  if (done_) return;
  if (broken_) {
    // Said already, by check().
    std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    unregister_temporary(registered_);
    registered_ = -1;
    done_ = true;
    return;
  }
  if (existing_ == Existing::keep) {
    if (!commit_as_new(path_)) fail(OutputError::cannot_create, EEXIST);
    return;
  }
  finish_writing();
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
    fail(status_for(errno), errno);
  unregister_temporary(registered_);
  registered_ = -1;
  done_ = true;
}

bool OutputFile::commit_as_new(const std::string& path) {
  if (done_ || existing_ != Existing::keep) return false;
  finish_writing();
  const std::string name = joined(folder_of(temporary_), path.substr(path.find_last_of('/') + 1));
  if (::link(temporary_.c_str(), name.c_str()) != 0) {
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) fail(status_for(errno), errno);
    // A file system without hard links: an exclusive create and a copy.
    std::FILE* in = std::fopen(temporary_.c_str(), "rb");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      if (in) std::fclose(in);
      if (error == EEXIST) return false;
      fail(status_for(error), error);
    }
    bool ok = in != nullptr;
    char block[65536];
    for (size_t n; ok && (n = std::fread(block, 1, sizeof block, in)) > 0;)
      ok = ::write(fd, block, n) == ssize_t(n);
    const int error = ok ? 0 : (errno ? errno : EIO);
    if (in) std::fclose(in);
    if (::close(fd) != 0 || !ok) {
      ::unlink(name.c_str());  // made just now by this writer
      fail(OutputError::write_failed, error);
    }
  }
  ::unlink(temporary_.c_str());
  unregister_temporary(registered_);
  registered_ = -1;
  done_ = true;
  return true;
}

void write_output_file(const std::string& path, const void* data, size_t size,
                       OutputFile::Existing existing) {
  OutputFile out(path, existing);
  if (size > 0) std::fwrite(data, 1, size, out.stream());
  out.commit();
}

void remove_output_temporaries() noexcept {
  for (Registered& r : registered) {
    if (r.used) ::unlink(r.path);
  }
}

}  // namespace host
