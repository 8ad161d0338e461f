#include "host/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "session/output_file.h"

namespace host {

namespace {

volatile std::sig_atomic_t received = 0;

void on_stop_signal(int sig) {
  if (received != 0) {
    // The second one: the run is not waited for.
    remove_output_temporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  received = sig;
}

}  // namespace

void install_stop_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // A write to a pipe or a terminal that the signal interrupts goes on
  // rather than fail; the waits that must notice the signal poll for it.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored by whoever started us (nohup, a background job) stays
    // ignored.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

int stop_signal() { return received; }

void set_stop_signal(int sig) { received = sig; }

void end_for_broken_pipe() {
  ::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);
  std::_Exit(exit_signal_base + SIGPIPE);
}

}  // namespace host
