/*
 * Cuts the running program's own file name down to its folder.
 */
#include "AppUtils.h"

#include "FileNames.h"
#include "FileSystem.h"

namespace tolvane {

std::string GetAppDir() { return extractFilePath(programFileName()); }

} // namespace tolvane
