#pragma once

// A text file as a list of lines: a line ends at CR, LF or CR LF; a last line without a
// break still counts; a break at the very end adds no empty line; a NUL byte ends the text.

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane {

std::vector<std::string> splitTextLines(const char *text, std::size_t size);

// Raises std::system_error naming the file when it cannot be opened or read.
std::vector<std::string> loadTextLines(const std::string &fileName);

// A message for a line or a box of its own: `text` without the line breaks and spaces it ends
// in. Windows' system messages end in "\r\n", some in " \r\n"; breaks inside stay.
std::string withoutTrailingBreaks(std::string text);

} // namespace tolvane
