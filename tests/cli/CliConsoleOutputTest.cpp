// tolvane-cli.exe writing to a console: its text goes through WriteConsoleW, so that what the
// console shows is right whatever the console's code page and the system's ANSI code page. The
// console's characters are read back as Unicode.

#include "CliCases.h"
#include "CliRunner.h"
#include "ScriptNames.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tolvane;
using namespace tolvane::test;

// What the console shows, one line per row with the blanks at its end dropped, in UTF-8.
std::string consoleText()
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

TEST(CliConsoleOutput, ShowsTheLogAndNamesOfAnyScriptThroughTheWideConsoleCall)
{
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    CliSandbox box;
    writeFile(box.file(everyScript + ".mld"), loopMelody());
    writeFile(box.file("song.mld"), loopMelody());

    CliOptions options;
    options.stdoutConsole = true;
    const CliResult result = box.run({ everyScript + ".mld", "song.mld" }, options);
    const std::string shown = consoleText();
    FreeConsole();

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(shown.find("==> " + everyScript + ".mld <==\n" + loopOutput), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("==> song.mld <==\n" + loopOutput), std::string::npos) << shown;
}

} // namespace
