#pragma once

// The pieces of a file name, as the whole program uses them. Names are UTF-8 on every system:
// no byte of a multi-byte character is ASCII, so a delimiter or a dot is always a whole
// character, never part of another one (as the trail byte 0x5C of a Shift-JIS 表 would be).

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
