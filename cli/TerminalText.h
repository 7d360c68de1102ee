#pragma once

// Text for the person at the terminal. The run log's texts are Shift-JIS (code page 932)
// bytes. On Linux and other POSIX systems a terminal shows the character set of the user's
// locale (UTF-8 on most), so every log line is converted, with the C library's iconv, on its
// way out (TerminalText.cpp). On Windows the program's text is UTF-8, as its names are: a
// console gets it through WriteConsoleW, whatever its code page, and a file or a pipe gets
// the UTF-8 bytes, the same in every locale (TerminalTextWin.cpp).

#include <cstdio>
#include <string>

namespace tolvane::cli {

// Writes `text` to `stream` (stdout or stderr) as it is; on Windows `text` is UTF-8, and a
// console is written in UTF-16. False when it could not be written.
bool writeText(std::FILE *stream, const std::string &text);

// What stands for a character or byte that cannot be shown.
constexpr char replacement = '?';

#ifdef _WIN32

// A line of the run log (Shift-JIS, code page 932) as UTF-8.
std::string logLineInUtf8(const std::string &line);

#else

// The code page of the run log's texts, as iconv names it.
constexpr char logCharset[] = "CP932";

// The character set of the terminal, as the locale names it; the program must have called
// setlocale(LC_ALL, "") first (an unusable locale leaves the C locale: ASCII).
std::string terminalCharset();

// `text`, in the character set `from`, converted to the character set `to`. Nothing is ever
// dropped and nothing raises: a character that `to` cannot represent becomes one "?", and
// so does every byte that is not valid in `from`. When iconv knows neither name, ASCII
// passes unchanged and every other byte becomes "?".
std::string convertText(const std::string &text, const std::string &from, const std::string &to);

// The fallback when no converter is known: ASCII as it is, every other byte a replacement.
inline std::string asciiOnly(std::string text)
{
    for (char &c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            c = replacement;
    }
    return text;
}

#endif

} // namespace tolvane::cli
