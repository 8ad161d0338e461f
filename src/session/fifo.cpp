#include "session/fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

StopCheck stop_check = nullptr;
constexpr int slice_ms = 20;

std::string seconds_text() { return std::to_string(fifo_wait_ms / 1000) + " seconds"; }

void make_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

}  // namespace

void set_fifo_stop_check(StopCheck check) { stop_check = check; }

int fifo_stop_signal() { return stop_check ? stop_check() : 0; }

FifoWait open_fifo_for_reading(const std::string& path) {
  FifoWait wait;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    wait.reason = std::strerror(errno);
    return wait;
  }
  for (int waited = 0;; waited += slice_ms) {
    if ((wait.signal = fifo_stop_signal()) != 0) {
      wait.reason = "interrupted";
      break;
    }
    if (waited >= fifo_wait_ms) {
      wait.reason = "it is a named pipe that nothing wrote to within " + seconds_text();
      break;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, slice_ms);
    if (ready > 0) {
      // Reads from here on wait for the writer, as they would on a file.
      make_blocking(fd);
      wait.fd = fd;
      return wait;
    }
    if (ready < 0 && errno != EINTR) {
      wait.reason = std::strerror(errno);
      break;
    }
  }
  ::close(fd);
  return wait;
}

FifoWait open_fifo_for_writing(const std::string& path) {
  FifoWait wait;
  // A write-only open that would wait fails with ENXIO instead; it is tried
  // again until a reader is there. A signal that has already come allows one
  // try: the run is ending, and a reader that is there still gets its file.
  for (int waited = 0;; waited += slice_ms) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      make_blocking(fd);
      wait.fd = fd;
      return wait;
    }
    if (errno != ENXIO) {
      wait.reason = std::strerror(errno);
      return wait;
    }
    if ((wait.signal = fifo_stop_signal()) != 0) {
      wait.reason = "it is a named pipe that nothing read from before the run was stopped";
      return wait;
    }
    if (waited >= fifo_wait_ms) {
      wait.reason = "it is a named pipe that nothing read from within " + seconds_text();
      return wait;
    }
    ::usleep(slice_ms * 1000);
  }
}

}  // namespace host
