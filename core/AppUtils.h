#pragma once

#include <string>

namespace tolvane {

// The folder of the running program's file, ending with the path delimiter.
std::string GetAppDir();

} // namespace tolvane
