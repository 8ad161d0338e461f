// SIGINT, SIGTERM and SIGHUP end a run at its next frame boundary, with its
// files written whole; a second one ends the process at once (removing the
// temporary files of outputs not yet complete). Every other signal that
// would end the process removes those temporaries first and then ends it as
// it would have. No SDL here: every host uses
// it, and SDL's own handlers are kept off where SDL starts.
#pragma once

namespace host {

// Installs the handlers (once per process). Standard output and error that
// are closed on the reading end give EPIPE instead of SIGPIPE, so that the
// run can finish its files first (see end_for_broken_pipe).
void install_stop_signals();

// The signal received since the handlers were installed, or 0.
int stop_signal();

// For tests: as if sig had arrived (0 forgets it).
void set_stop_signal(int sig);

// A stream closed on its reading end ends the process as SIGPIPE would
// have, once nothing is left to write: for the end of a run whose standard
// output failed with EPIPE.
[[noreturn]] void end_for_broken_pipe();

}  // namespace host
