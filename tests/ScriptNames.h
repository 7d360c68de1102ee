#pragma once

// Names in more than one script, for the tests of names and texts on every system and, on
// Windows, at every ANSI code page: no code page holds all of these characters.

#include <string>

namespace tolvane::test {

// Japanese, Cyrillic, accented Latin and 🎵 (U+1F3B5, outside the Basic Multilingual Plane:
// two UTF-16 units), in UTF-8.
inline const std::string everyScript = "着メロ Мелодия déjà vu 🎵";

// A folder of `depth` levels named `name`, one below the other, joined with `delimiter`:
// with a long enough name and depth, a path longer than the 260 characters of a plain Windows
// name.
inline std::string nestedFolders(const std::string &name, int depth, const std::string &delimiter)
{
    std::string path;
    for (int level = 0; level < depth; ++level)
        path += (level == 0 ? "" : delimiter) + name + " " + std::to_string(level);
    return path;
}

// How many UTF-16 units the UTF-8 `text` takes, as Windows counts a name's length.
inline std::size_t utf16Length(const std::string &text)
{
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units; // a character starts here
        if (byte >= 0xF0)
            ++units; // four bytes: outside the BMP, a surrogate pair
    }
    return units;
}

} // namespace tolvane::test
