#pragma once

// Where the window turns the system's 8-bit texts into the Unicode text Qt shows.

#include <QString>

#include <string_view>

namespace tolvane {

enum class TextEncoding {
    // The program's own Japanese texts and the run log: Shift-JIS, code page 932.
    ShiftJis,
    // What the operating system hands back: file names and its error messages.
    Local8Bit,
};

// The one place where bytes become a QString.
QString toUnicode(std::string_view bytes, TextEncoding encoding);

} // namespace tolvane
