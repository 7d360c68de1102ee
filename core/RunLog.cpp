/*
 * Names, deletes and loads the one log file, working out its path afresh in each call.
 */
#include "RunLog.h"

#include "AppUtils.h"
#include "FileSystem.h"
#include "TextLines.h"

namespace tolvane {

// No separator is added here, so the folder text must already end in one.
std::string runLogFileName() { return GetAppDir() + "tolvane.log"; }

void deleteRunLog()
{
    std::string fileName = runLogFileName();
    if (fileExists(fileName))
        deleteFile(fileName);
}

std::optional<std::vector<std::string>> loadRunLog()
{
    std::string fileName = runLogFileName();
    if (!fileExists(fileName))
        return std::nullopt;
    return loadTextLines(fileName);
}

} // namespace tolvane
