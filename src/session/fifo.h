// Named pipes that a run opens: each waits a bounded time for the process at
// the other end, and a stop signal ends the wait. No SDL here: the desktop
// host and the tools share it.
#pragma once

#include <string>

namespace host {

// How long an open waits for the other end of a named pipe.
constexpr int fifo_wait_ms = 2000;

// The signal that ends a wait (0: none yet). The desktop host gives its stop
// signals; without one, only the time bounds a wait.
using StopCheck = int (*)();
void set_fifo_stop_check(StopCheck check);
int fifo_stop_signal();

// A wait that did not end with the other end there.
struct FifoWait {
  int fd = -1;         // the open pipe, blocking from here on; -1 when none came
  int signal = 0;      // the signal that ended the wait, or 0
  std::string reason;  // why fd is -1
};

// Opens path for reading and waits until something writes to it (or a writer
// comes and goes).
FifoWait open_fifo_for_reading(const std::string& path);
// Opens path for writing once a reader has it open.
FifoWait open_fifo_for_writing(const std::string& path);

}  // namespace host
