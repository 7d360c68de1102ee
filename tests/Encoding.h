/*
 * Whichever branch is compiled, callers get the same toCp932, which raises std::runtime_error when
 * the converter reports a failure, so a test does not go on to compare against a broken text.
 */
#pragma once

// UTF-8 text as code page 932 bytes, through the system's converter (iconv; on Windows the
// code-page functions), to compare the program's Shift-JIS texts with what they are meant
// to say.

#ifdef _WIN32
#include "WindowsApi.h"
#else
#include <iconv.h>
#endif

#include <stdexcept>
#include <string>

namespace tolvane::test {

#ifdef _WIN32

inline std::string toCp932(const std::string &utf8)
{
    constexpr UINT shiftJis = 932;
    // MultiByteToWideChar takes a length of 0 as an error, so an empty text is answered before it
    // is asked.
    if (utf8.empty())
        return {};
    const int inLength = static_cast<int>(utf8.size());
    // Given no buffer, the call only returns how many wide characters the text needs; 0 means it
    // failed.
    int wideLength
        = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (wideLength == 0)
        throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(), wideLength);
    // Set when a character had to be replaced by a default one, which the returned length alone
    // would not show.
    BOOL lossy = FALSE;
    int outLength
        = WideCharToMultiByte(shiftJis, 0, wide.data(), wideLength, nullptr, 0, nullptr, &lossy);
    if (outLength == 0 || lossy)
        throw std::runtime_error("cannot convert to CP932: " + utf8);
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(
        shiftJis, 0, wide.data(), wideLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

#else

inline std::string toCp932(const std::string &utf8)
{
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no UTF-8 to CP932 converter");
    std::string in = utf8;
    // No character takes more than two bytes in code page 932, so this is room enough: the 3 bytes
    // of 表 become 2 in a buffer of 10.
    std::string out(in.size() * 2 + 4, '\0');
    char *inPointer = in.data();
    char *outPointer = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    std::size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    // Closed before the result is judged, so that the throw below leaks no converter.
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        throw std::runtime_error("cannot convert to CP932: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

#endif

} // namespace tolvane::test
