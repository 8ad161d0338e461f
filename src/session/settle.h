// What a run starts from on the desktop: the options of the user's settings
// file with the command line's over them, and the program's folder (made
// and filled on first use). Each says through tell what stops the run.
#pragma once

#include <string>
#include <vector>

#include "session/options.h"
#include "session/report.h"

namespace host {

// args are the words after the program's name. 0, or the status to end with.
int settle_options(const std::vector<std::string>& args, Options& options, Reporter& tell);

// Without --dir: the working folder when it holds CONFIG.TVK, else the
// user's folder, filled with what it lacks. 0, or the status to end with.
int settle_folder(Options& options, Reporter& tell);

}  // namespace host
