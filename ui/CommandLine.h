#pragma once

// The windows' start-up: the melodies named on the command line, as a file manager's "Open
// with" or Explorer names them. Both windows run them once they are shown, as a drop of them.

#include <string>

namespace tolvane {

// A file named on a window's command line, as a run takes it: its full name, as the open
// dialog gives one, so that a report names the whole path and a later change of the working
// folder cannot move it; the name as given when the working folder cannot be found (its run
// then reports the file).
std::string commandLineFileName(const std::string &fileName);

} // namespace tolvane
