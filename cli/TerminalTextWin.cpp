#include "TerminalText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <optional>

// Windows has no iconv: the system's code-page functions convert, one character at a time, so
// that each character the target lacks, and each byte that is no character, becomes one "?".
// Character-set names are iconv's: "CP" and a code page number, "UTF-8", and the ASCII names.

namespace tolvane::cli {

namespace {

    constexpr UINT usAscii = 20127;

    std::optional<UINT> codePageOf(const std::string &charset)
    {
        if (charset == "UTF-8")
            return CP_UTF8;
        if (charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII")
            return usAscii;
        if (charset.size() > 2 && charset.compare(0, 2, "CP") == 0
            && charset.find_first_not_of("0123456789", 2) == std::string::npos) {
            unsigned long number = std::strtoul(charset.c_str() + 2, nullptr, 10);
            if (number > 0 && number < 65536 && IsValidCodePage(static_cast<UINT>(number)))
                return static_cast<UINT>(number);
        }
        return std::nullopt;
    }

    // The source is split into characters by its lead bytes, so it must be a code page of
    // one- and two-byte characters.
    bool isDoubleByteAtMost(UINT codePage)
    {
        CPINFO info {};
        return GetCPInfo(codePage, &info) && info.MaxCharSize <= 2;
    }

    // One UTF-16 character (one or two units) in the target, or nothing when it has none.
    bool appendInTarget(std::string &out, const wchar_t *wide, int units, UINT to)
    {
        char bytes[8];
        // UTF-8 holds every character; the code pages report a character they lack.
        BOOL lacking = FALSE;
        const bool unicode = to == CP_UTF8;
        int length = WideCharToMultiByte(to, unicode ? 0 : WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                         sizeof bytes, nullptr, unicode ? nullptr : &lacking);
        if (length <= 0 || lacking)
            return false;
        out.append(bytes, static_cast<std::size_t>(length));
        return true;
    }

} // namespace

std::string terminalCharset()
{
    // A console shows its own output code page; output to a file or a pipe is read as text
    // of the ANSI code page.
    DWORD mode = 0;
    HANDLE output = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    UINT codePage = GetConsoleMode(output, &mode) ? GetConsoleOutputCP() : GetACP();
    return "CP" + std::to_string(codePage == 0 ? GetACP() : codePage);
}

std::string fileNameInUtf8(const std::string &fileName)
{
    return convertText(fileName, "CP" + std::to_string(GetACP()), "UTF-8");
}

std::string convertText(const std::string &text, const std::string &from, const std::string &to)
{
    const std::optional<UINT> source = codePageOf(from);
    const std::optional<UINT> target = codePageOf(to);
    if (!source || !target || !isDoubleByteAtMost(*source))
        return asciiOnly(text);

    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char *character = text.data() + i;
        const std::size_t length = IsDBCSLeadByteEx(*source, static_cast<BYTE>(*character)) ? 2 : 1;
        if (i + length > text.size()) {
            out += replacement; // the text ends inside a character
            break;
        }
        wchar_t wide[2];
        int units = MultiByteToWideChar(*source, MB_ERR_INVALID_CHARS, character, static_cast<int>(length),
                                        wide, 2);
        if (units <= 0) {
            // No character of the source: skip one byte and resynchronise.
            out += replacement;
            ++i;
            continue;
        }
        if (!appendInTarget(out, wide, units, *target))
            out += replacement;
        i += length;
    }
    return out;
}

} // namespace tolvane::cli
