// The run lock on Windows, a named mutex made from the program folder's identity, from outside
// tolvane-cli.exe: this test program takes the same lock for the program's folder, by any of
// its names, as another run of the window or of tolvane-cli would.

#include "CliCases.h"
#include "CliRunner.h"
#include "RunLock.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::test;

std::string folderOf(const CliSandbox &box) { return box.path().string() + "\\"; }

// Under Wine: a Windows name's Unix name, empty elsewhere.
std::string unixNameOf(const std::string &name)
{
    using UnixName = char *(CDECL *)(const wchar_t *);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void *>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (!unixName)
        return {};
    char *buffer = unixName(toWide(name).c_str());
    if (!buffer)
        return {};
    std::string result = buffer;
    ::HeapFree(::GetProcessHeap(), 0, buffer);
    return result;
}

// A Unix program started as Wine starts one. Wine gives no handle of such a process, so the
// caller waits for its work to show.
bool startUnix(const std::string &program, const std::vector<std::string> &arguments)
{
    std::string commandLine = "\"" + program + "\"";
    for (const std::string &argument : arguments)
        commandLine += " \"" + argument + "\"";
    std::wstring wideCommandLine = toWide(commandLine);
    std::string windowsName = "Z:" + program;
    std::replace(windowsName.begin(), windowsName.end(), '/', '\\');
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!::CreateProcessW(toWide(windowsName).c_str(), wideCommandLine.data(), nullptr, nullptr,
            FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    for (HANDLE handle : { process.hThread, process.hProcess })
        if (handle)
            ::CloseHandle(handle);
    return true;
}

// Whether `name` comes to exist (or, with `exists` false, to be gone) within ten seconds.
bool becomes(const std::string &name, bool exists)
{
    for (int tenth = 0; tenth < 100; ++tenth) {
        std::error_code ignored;
        if (std::filesystem::exists(pathOf(name), ignored) == exists)
            return true;
        ::Sleep(100);
    }
    return false;
}

// Under Wine, a Unix symbolic link to a folder, made by the system's ln in a folder of its
// own, and its name through Z: (the Unix root): the folder as a junction or a symbolic link
// shows it on Windows.
class UnixLink {
public:
    explicit UnixLink(const std::string &folder)
    {
        const std::string target = unixNameOf(folder);
        const std::string linkFolder = unixNameOf(m_folder.path().string());
        if (target.empty() || linkFolder.empty())
            return;
        m_link = linkFolder + "/folder";
        if (!startUnix("/bin/ln", { "-s", target, m_link }) || !becomes(name(), true))
            m_link.clear();
    }
    ~UnixLink()
    {
        // Unlinked first: removing the folder through Windows' calls could follow the link.
        if (!m_link.empty() && startUnix("/bin/rm", { m_link }))
            becomes(name(), false);
    }
    UnixLink(const UnixLink &) = delete;
    UnixLink &operator=(const UnixLink &) = delete;

    // "Z:\...\folder\", or empty when no link could be made (not Wine).
    std::string name() const
    {
        if (m_link.empty())
            return {};
        std::string name = "Z:";
        for (char c : m_link)
            name += c == '/' ? '\\' : c;
        return name + "\\";
    }

private:
    TempDir m_folder;
    std::string m_link;
};

// The folder's 8.3 short name, empty where there is none (8.3 names may be turned off).
std::string shortNameOf(const std::string &folder, std::optional<UnixLink> &)
{
    const std::wstring wide = toWide(folder);
    std::wstring name(wide.size() + 1, L'\0');
    const DWORD length
        = ::GetShortPathNameW(wide.c_str(), name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size())
        return {};
    name.resize(length);
    return name == wide ? std::string() : toUtf8(name);
}

struct Spelling {
    const char *name;
    // Another name of `folder` ("name\"), empty where this system gives none; `link` keeps
    // what the name needs.
    std::string (*of)(const std::string &folder, std::optional<UnixLink> &link);
};

void PrintTo(const Spelling &spelling, std::ostream *out) { *out << spelling.name; }

class CliRunLockWinSpelling : public ::testing::TestWithParam<Spelling> {
};

// The test holds the lock on the program's folder by one of its names, tolvane-cli takes it
// by its own module's name.
TEST_P(CliRunLockWinSpelling, WaitsWhileAnotherRunHoldsTheFolderAndSaysSoOnce)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    std::optional<UnixLink> link;
    const std::string spelling = GetParam().of(folderOf(box), link);
    if (spelling.empty())
        GTEST_SKIP() << "this system gives the folder no such name";
    ASSERT_TRUE(std::filesystem::is_directory(pathOf(spelling))) << spelling;
    std::optional<RunLock> held;
    held.emplace(spelling, nullptr);
    ASSERT_TRUE(held->held());

    const auto started = box.launch({ "song.mld" });
    std::string errWhileHeld;
    // A run that did not wait has ended by then.
    for (int tenth = 0; tenth < 300 && errWhileHeld.empty()
         && ::WaitForSingleObject(started.process, 0) == WAIT_TIMEOUT;
         ++tenth) {
        ::Sleep(100);
        errWhileHeld = readFile(started.errFile);
    }
    const bool ranMeanwhile = box.exists("song_lp.mld");
    held.reset();
    const CliResult result = box.wait(started);

    EXPECT_FALSE(ranMeanwhile) << "the run must wait for the folder, held as " << spelling;
    const std::string notice = "tolvane-cli: waiting for another run in ";
    EXPECT_EQ(errWhileHeld.substr(0, notice.size()), notice) << errWhileHeld;
    EXPECT_EQ(result.err, errWhileHeld) << "said once, and nothing more";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
}

INSTANTIATE_TEST_SUITE_P(Names, CliRunLockWinSpelling,
    ::testing::Values(
        Spelling { "its_own_name",
            [](const std::string &folder, std::optional<UnixLink> &) { return folder; } },
        Spelling { "its_8_3_short_name", shortNameOf },
        Spelling { "a_unix_symbolic_link_to_it_through_z",
            [](const std::string &folder, std::optional<UnixLink> &link) {
                link.emplace(folder);
                return link->name();
            } }),
    [](const ::testing::TestParamInfo<Spelling> &row) { return std::string(row.param.name); });

// A thread that ends while it holds the lock leaves the mutex abandoned, as a process that
// dies does: the next run takes it over at once.
DWORD WINAPI holdAndEnd(void *folder)
{
    // Never released: the thread ends holding it.
    new RunLock(*static_cast<const std::string *>(folder), nullptr);
    return 0;
}

TEST(CliRunLockWin, TakesOverALockWhoseHolderEnded)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    std::string folder = folderOf(box);
    HANDLE thread = ::CreateThread(nullptr, 0, holdAndEnd, &folder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(::WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    ::CloseHandle(thread);

    const CliResult result = box.run({ "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
    EXPECT_EQ(result.err, "") << "an abandoned lock is free: no wait";
}

} // namespace
