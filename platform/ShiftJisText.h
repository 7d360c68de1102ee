#pragma once

// Shift-JIS text read from a file, as UTF-8 for a person or another program: a melody's own
// texts (its title, its copyright) are Shift-JIS bytes, and so are the run log's lines. The
// conversion is from code page 932 itself on every system (iconv's "CP932" on Linux, the
// Win32 converters with 932 on Windows), never through a locale or the ANSI code page, so
// both give the same text.

#include <string>
#include <string_view>

namespace tolvane {

// `bytes` as UTF-8. Nothing is dropped: a byte that begins no character of code page 932, a
// lead byte without its trail byte, and a pair that code page 932 does not map each become
// U+FFFD, and the text goes on after it. Raises std::bad_alloc.
std::string shiftJisToUtf8(std::string_view bytes);

} // namespace tolvane
