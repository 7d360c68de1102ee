/*
 * Adds one line to a text file by handing the line and its CR LF to appendToFile in a single call.
 */
#include "TextFile.h"

#include "FileSystem.h"

namespace tolvane {

void appendLine(const std::string &fileName, const std::string &line)
{
    std::string bytes = line + "\r\n";
    appendToFile(fileName, bytes.data(), bytes.size());
}

} // namespace tolvane
