// Console events that would end tolvane-cli.exe while it saves a large melody: the save's
// temporary file goes, the old output stays. Each case gives this program a console of its
// own, on which it starts the program, so that the event reaches the two of them alone; this
// program's own handler takes the event and ends nothing here.

#include "CliRunner.h"
#include "MldBuilder.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowsApi.h"

namespace {

using namespace tolvane::test;

bool underWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

BOOL WINAPI keepRunning(DWORD) { return TRUE; }

struct EventRow {
    const char *label;
    friend void PrintTo(const EventRow &row, std::ostream *os) { *os << row.label; }
    DWORD event;
};

class CliConsoleEvent : public testing::TestWithParam<EventRow> { };

// The event is sent as soon as the save's temporary file appears: the program is then writing
// or flushing 256 MiB.
TEST_P(CliConsoleEvent, RemovesTheTemporaryFileAndEndsTheProgram)
{
    const EventRow &row = GetParam();
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    ASSERT_TRUE(SetConsoleCtrlHandler(keepRunning, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE)); // Ctrl-C reaches the program's handlers
    CliSandbox box;
    const Bytes old = { 'o', 'l', 'd' };
    writeLargeMelody(box.file("big.mld"), 4096);
    writeFile(box.file("big_lp.mld"), old);

    const CliSandbox::Started started = box.launch({ "big.mld" });
    bool seen = false;
    for (int waited = 0; !seen && waited < 60000; ++waited) {
        seen = !saveLeftovers(box.path().u8string()).empty();
        if (!seen && WaitForSingleObject(started.process, 1) == WAIT_OBJECT_0)
            break; // it ended without a save
    }
    // To all on this console: this program and tolvane-cli.exe.
    const BOOL sent = seen && GenerateConsoleCtrlEvent(row.event, 0);
    const DWORD error = GetLastError();
    if (!sent)
        TerminateProcess(started.process, 99);
    const CliResult result = box.wait(started);

    ASSERT_TRUE(seen) << "no temporary file appeared; status " << result.status;
    if (!sent && row.event == CTRL_BREAK_EVENT && underWine())
        GTEST_SKIP() << "this Wine sends no Ctrl-Break (error " << error << ")";
    ASSERT_TRUE(sent) << "error " << error;
    // Wine's default handling ends the program with status 0, Windows' with STATUS_CONTROL_C_EXIT.
    EXPECT_EQ(
        result.exitCode, underWine() ? 0ul : static_cast<unsigned long>(STATUS_CONTROL_C_EXIT))
        << result.err;
    EXPECT_EQ(saveLeftovers(box.path().u8string()), std::vector<std::string> {});
    EXPECT_EQ(readBytes(box.file("big_lp.mld")), old);
}

INSTANTIATE_TEST_SUITE_P(Events, CliConsoleEvent,
    testing::Values(EventRow { "CtrlC", CTRL_C_EVENT }, EventRow { "CtrlBreak", CTRL_BREAK_EVENT }),
    ByLabel());

} // namespace
