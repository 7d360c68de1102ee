/*
 * Makes a command-line file name absolute through absoluteFileName.
 */
#include "CommandLine.h"

#include "FileSystem.h"

#include <system_error>

namespace tolvane {

std::string commandLineFileName(const std::string &fileName)
{
    // Exceptions other than std::system_error still reach the caller.
    try {
        return absoluteFileName(fileName);
    } catch (const std::system_error &) {
        return fileName;
    }
}

} // namespace tolvane
