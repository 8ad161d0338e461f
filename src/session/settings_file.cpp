/*
 * Looks at the path's type before opening it, then reads to end of file through one loop for
 * files, pipes and devices alike, turning each failure into an outcome.
 */
#include "session/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session/fifo.h"

namespace host {

SettingsRead read_settings_file(const std::string& path) {
  SettingsRead result;
  auto unreadable = [&result](int error) {
    result.outcome = SettingsRead::Outcome::unreadable;
    result.reason = std::strerror(error ? error : EIO);
    return result;
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(errno);
  if (S_ISDIR(st.st_mode)) return unreadable(EISDIR);
  int fd = -1;
  // A plain blocking open of a pipe would hang here until a writer came.
  if (S_ISFIFO(st.st_mode)) {
    const FifoWait wait = open_fifo_for_reading(path);
    if (wait.fd < 0) {
      result.outcome =
          wait.signal ? SettingsRead::Outcome::stopped : SettingsRead::Outcome::unreadable;
      result.signal = wait.signal;
      result.reason = wait.reason;
      return result;
    }
    fd = wait.fd;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return unreadable(errno);
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return unreadable(error);
    }
    if (n == 0) break;
    result.text.append(buffer, size_t(n));
    // Counted as bytes arrive, because st_size does not tell how much a pipe or device will give:
    // 65536 bytes pass, 65537 are refused.
    if (result.text.size() > max_settings_bytes) {
      ::close(fd);
      result.outcome = SettingsRead::Outcome::too_large;
      result.text.clear();
      return result;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace host
