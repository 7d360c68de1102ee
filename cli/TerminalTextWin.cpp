#include "TerminalText.h"

#include "WideText.h"
#include "WindowsApi.h"

#include <algorithm>
#include <io.h>

namespace tolvane::cli {

namespace {

    // The console behind `stream`, or nothing when it goes to a file or a pipe.
    HANDLE consoleOf(std::FILE *stream)
    {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
    }

    bool writeConsole(HANDLE console, const std::wstring &text)
    {
        // WriteConsoleW counts in a DWORD and may take less than it is given.
        constexpr std::size_t largestWrite = 1u << 14;
        std::size_t done = 0;
        while (done < text.size()) {
            std::size_t chunk = std::min(text.size() - done, largestWrite);
            if (chunk > 1 && IS_HIGH_SURROGATE(text[done + chunk - 1]))
                --chunk; // a character outside the BMP stays in one piece
            DWORD written = 0;
            if (!::WriteConsoleW(
                    console, text.data() + done, static_cast<DWORD>(chunk), &written, nullptr)
                || written == 0)
                return false;
            done += written;
        }
        return true;
    }

} // namespace

bool writeText(std::FILE *stream, const std::string &text)
{
    if (const HANDLE console = consoleOf(stream)) {
        // Whatever the C library holds goes first, so that the order stays.
        std::fflush(stream);
        return writeConsole(console, toWide(text));
    }
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string logLineInUtf8(const std::string &line) { return toUtf8(shiftJisToWide(line)); }

} // namespace tolvane::cli
