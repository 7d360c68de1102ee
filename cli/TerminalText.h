#pragma once

// Text for the person at the terminal. The run log's texts are Shift-JIS (code page 932)
// bytes; a terminal shows the character set of the user's locale (UTF-8 on Linux), so every
// log line is converted, with the C library's iconv, on its way out (on Windows, which has
// no iconv, with the system's code-page functions; TerminalTextWin.cpp).

#include <string>

namespace tolvane::cli {

// The code page of the run log's texts, as iconv names it.
constexpr char logCharset[] = "CP932";

// The character set of the terminal, as the locale names it; the program must have called
// setlocale(LC_ALL, "") first (an unusable locale leaves the C locale: ASCII). On Windows:
// the console's output code page, or the ANSI code page when output goes to a file or pipe.
std::string terminalCharset();

// `text`, in the character set `from`, converted to the character set `to`. Nothing is ever
// dropped and nothing raises: a character that `to` cannot represent becomes one "?", and
// so does every byte that is not valid in `from`. When iconv knows neither name, ASCII
// passes unchanged and every other byte becomes "?" (on Windows also when `from` has
// characters longer than two bytes).
std::string convertText(const std::string &text, const std::string &from, const std::string &to);

// A file name from the command line in UTF-8, for JSON. On Windows names are in the ANSI code
// page and are converted as convertText does; elsewhere they are taken to be UTF-8 already and
// kept as they are (the JSON encoder makes each broken sequence U+FFFD).
std::string fileNameInUtf8(const std::string &fileName);

// What stands for a character or byte that cannot be shown.
constexpr char replacement = '?';

// The fallback when no converter is known: ASCII as it is, every other byte a replacement.
inline std::string asciiOnly(std::string text)
{
    for (char &c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = replacement;
    }
    return text;
}

} // namespace tolvane::cli
