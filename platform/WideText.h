#pragma once

// Where text crosses the Win32 boundary (Windows only). Inside, names are UTF-8 std::string on
// every system; the wide ("W") functions take and give UTF-16. The program's Japanese texts
// and the run log's lines are Shift-JIS bytes, and become UTF-16 only where a person reads
// them, from code page 932 explicitly, never through the system's ANSI code page.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// UTF-8 to UTF-16. A byte sequence that is not UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

// Shift-JIS (code page 932) bytes to UTF-16, whatever the system's ANSI code page.
std::wstring shiftJisToWide(std::string_view bytes);

// The same for text that must be all characters of code page 932: nothing when a byte or pair
// is none (MB_ERR_INVALID_CHARS), where shiftJisToWide puts the code page's default character.
std::optional<std::wstring> shiftJisToWideExactly(std::string_view bytes);

} // namespace tolvane
