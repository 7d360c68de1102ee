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

} // namespace tolvane::cli
