#pragma once

// Where the run log lives and how a front end reads it after a run: the log is the only
// channel through which a run reports what it did.

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// "tolvane.log" in the program's own folder.
std::string runLogFileName();

// Removes the run log before a run; when that fails, the new run's lines follow the old.
void deleteRunLog();

// The run log's lines, or nothing when there is no log file. Raises std::system_error
// naming the file when it exists but cannot be read.
std::optional<std::vector<std::string>> loadRunLog();

} // namespace tolvane
