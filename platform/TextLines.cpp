/*
 * Cuts a block of bytes into lines, from memory or from a file read whole, and trims the end of a
 * message.
 */
#include "TextLines.h"

#include "FileSystem.h"

#include <cstring>

namespace tolvane {

std::vector<std::string> splitTextLines(const char *text, std::size_t size)
{
    const void *nul = std::memchr(text, '\0', size);
    const char *end = nul ? static_cast<const char *>(nul) : text + size;

    std::vector<std::string> lines;
    const char *p = text;
    while (p != end) {
        const char *start = p;
        while (p != end && *p != '\r' && *p != '\n')
            ++p;
        lines.emplace_back(start, p);
        // At most one CR and then one LF are skipped, so CR LF is one break, while "a\n\nb" gives
        // "a", "" and "b".
        if (p != end && *p == '\r')
            ++p;
        if (p != end && *p == '\n')
            ++p;
    }
    return lines;
}

std::vector<std::string> loadTextLines(const std::string &fileName)
{
    FileBytes bytes = readWholeFile(fileName);
    return splitTextLines(reinterpret_cast<const char *>(bytes.data.get()), bytes.size);
}

std::string withoutTrailingBreaks(std::string text)
{
    // For a text of nothing but breaks and spaces the search gives npos, and npos + 1 wraps to 0:
    // everything is erased.
    text.erase(text.find_last_not_of("\r\n ") + 1);
    return text;
}

} // namespace tolvane
