#pragma once

// The pieces of a file name, as the whole program uses them. Names are the system's 8-bit
// strings; a delimiter counts only as a whole character, never as the second byte of a
// two-byte character.

#include <string>

namespace tolvane {

// True for the characters that end a folder: "/" here, "\" and ":" on Windows.
bool isPathDelimiter(char c);

// Everything up to and including the last path delimiter ("" when there is none).
std::string extractFilePath(const std::string &fileName);

// What follows the directory part.
std::string extractFileName(const std::string &fileName);

// The part from the last "." after the directory part, the dot included; "" when none.
std::string extractFileExt(const std::string &fileName);

// The name with its extension, if any, removed and `extension` appended.
std::string changeFileExt(const std::string &fileName, const std::string &extension);

} // namespace tolvane
