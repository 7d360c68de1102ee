// tolvane-cli.exe writing to a console: its text goes through WriteConsoleW, so that what the
// console shows is right whatever the console's code page and the system's ANSI code page. The
// console's characters are read back as Unicode.

#include "CliCases.h"
#include "CliRunner.h"
#include "ConsoleScreen.h"
#include "ScriptNames.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tolvane;
using namespace tolvane::test;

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
