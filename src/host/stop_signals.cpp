#include "host/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "session/fifo.h"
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

// Any other signal that would end the process: its temporary files go first,
// then it ends as that signal would have ended it.
void on_fatal_signal(int sig) {
  remove_output_temporaries();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Every signal whose default action ends the process, but for the stop
// signals, SIGPIPE (ignored) and those that cannot be caught.
std::vector<int> fatal_signals() {
  std::vector<int> sigs = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
                           SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO};
#ifdef SIGSTKFLT
  sigs.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigs.push_back(SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

}  // namespace

void install_stop_signals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  set_fifo_stop_check(stop_signal);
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
  struct sigaction fatal {};
  fatal.sa_handler = on_fatal_signal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_RESTART;
  for (int sig : fatal_signals()) {
    // Only where nothing else has a say: an ignored signal stays ignored, and
    // a handler already there (a sanitizer's) is kept.
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO))
      continue;
    ::sigaction(sig, &fatal, nullptr);
  }
}

int stop_signal() { return received; }

void set_stop_signal(int sig) {
  set_fifo_stop_check(stop_signal);
  received = sig;
}

void end_for_broken_pipe() {
  ::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);
  std::_Exit(exit_signal_base + SIGPIPE);
}

}  // namespace host
