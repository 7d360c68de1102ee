#pragma once

#include <string>

namespace tolvane {

// Appends `line` and CR LF to the named text file, creating it when no file of that name
// exists, and closes it again, so that after every line the file is complete. Raises
// std::system_error (the system's error code, the file's name) when the file cannot be
// opened, created, written or closed.
void appendLine(const std::string &fileName, const std::string &line);

} // namespace tolvane
