#pragma once

// What this program's console shows (Windows), read back as Unicode.

#include "WideText.h"
#include "WindowsApi.h"

#include <string>

namespace tolvane::test {

// One line per row with the blanks at its end dropped, in UTF-8.
inline std::string consoleText()
{
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info {};
    GetConsoleScreenBufferInfo(console, &info);
    std::string text;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD got = 0;
        ReadConsoleOutputCharacterW(
            console, row.data(), static_cast<DWORD>(row.size()), COORD { 0, y }, &got);
        std::wstring line = row.substr(0, got);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += toUtf8(line) + "\n";
    }
    CloseHandle(console);
    return text;
}

} // namespace tolvane::test
