/*
 * Converts text between UTF-8, Shift-JIS and UTF-16 by calling the Win32 converter twice, first
 * for the length and then to fill a string of that size. Both code pages reach UTF-16 through
 * multiByteToWide, which differs between them only in its arguments. A text too long for an int
 * raises std::bad_alloc before the converter is called.
 */
#include "WideText.h"

#include "WindowsApi.h"

#include <limits>
#include <new>

namespace tolvane {

namespace {

    constexpr UINT shiftJis = 932;

    // The Win32 converters count in int.
    int checkedLength(std::size_t size)
    {
        if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::bad_alloc();
        return static_cast<int>(size);
    }

    std::wstring multiByteToWide(UINT codePage, std::string_view bytes, DWORD flags = 0)
    {
        // The converter treats a length of 0 as an error, so empty input is answered here.
        if (bytes.empty())
            return {};
        const int inLength = checkedLength(bytes.size());
        const int length
            = ::MultiByteToWideChar(codePage, flags, bytes.data(), inLength, nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(length), L'\0');
        // When the converter refuses the bytes both calls give 0, and the result is an empty
        // string. shiftJisToWideExactly relies on that to tell a refusal from empty input.
        wide.resize(static_cast<std::size_t>(
            ::MultiByteToWideChar(codePage, flags, bytes.data(), inLength, wide.data(), length)));
        return wide;
    }

} // namespace

std::wstring toWide(std::string_view utf8) { return multiByteToWide(CP_UTF8, utf8); }

std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int inLength = checkedLength(wide.size());
    const int length
        = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    utf8.resize(static_cast<std::size_t>(::WideCharToMultiByte(
        CP_UTF8, 0, wide.data(), inLength, utf8.data(), length, nullptr, nullptr)));
    return utf8;
}

std::wstring shiftJisToWide(std::string_view bytes) { return multiByteToWide(shiftJis, bytes); }

std::optional<std::wstring> shiftJisToWideExactly(std::string_view bytes)
{
    std::wstring wide = multiByteToWide(shiftJis, bytes, MB_ERR_INVALID_CHARS);
    // A text of bytes that gives none: the converter refused a byte or a pair.
    if (wide.empty() && !bytes.empty())
        return std::nullopt;
    return wide;
}

} // namespace tolvane
