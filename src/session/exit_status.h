// Exit statuses of tarvek and its tools, beside the program's own (0 for a
// normal end, and those of startup/startup.h for a card, memory or
// configuration fault). The numbers follow the BSD sysexits convention.
#pragma once

namespace host {

constexpr int exit_ok = 0;
constexpr int exit_usage = 64;         // bad command line
constexpr int exit_bad_source = 65;    // an input that cannot be made sense of
constexpr int exit_no_input = 66;      // an input that cannot be read
constexpr int exit_no_display = 69;    // no display for a window
constexpr int exit_internal = 70;      // internal error, or a run that Esc did not end
constexpr int exit_cannot_write = 73;  // an output that cannot be created
constexpr int exit_io_error = 74;      // a write that failed
// A run ended by SIGINT, SIGTERM or SIGHUP: this plus the signal's number.
constexpr int exit_signal_base = 128;

}  // namespace host
