// The host's own line after the program's failure texts: the folder the
// program ran in and what to do about it. The program's texts stay its own
// (they name a set-up program and nothing else); this line follows them on
// standard error.
#pragma once

#include <filesystem>
#include <string>

#include "session/options.h"

namespace host {

// Whether a program's exit status is one of its start-up failures: 1 (the
// card did not answer, or its memory could not be reserved), 2 (no
// CONFIG.TVK), 4 (a damaged one).
bool program_failure(int status);

// Who reads the line, and so what the remedy names: on the desktop
// tvk-setup, --dir and --card; in the page its Settings form and the
// options of its address.
enum class FailureReader { desktop, page };

// The line (without "\n") for a status that program_failure accepts, for a
// run in folder with these options; it reads the folder's CONFIG.TVK again
// to tell a card that CONFIG.TVK puts elsewhere than --card.
std::string program_failure_line(int status, const std::filesystem::path& folder,
                                 const Options& options,
                                 FailureReader reader = FailureReader::desktop);

}  // namespace host
