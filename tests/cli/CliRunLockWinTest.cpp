// The run lock on Windows, a named mutex made from the program folder's identity, from outside
// tolvane-cli.exe: this test program takes the same lock for the program's folder, by any of
// its names, as another run of the window or of tolvane-cli would; another process holds it
// and dies; and a mutex that refuses the rights CreateMutexW asks for is opened with fewer.

#include "CliCases.h"
#include "CliRunner.h"
#include "HolderProcessWin.h"
#include "RunLock.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"
#include "WindowsError.h"
#include "WindowsHandle.h"

#include <gtest/gtest.h>

#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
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

// How long a run must go on waiting after its notice: several times the second after which
// the notice comes, so that a wait given up after a while is seen.
constexpr DWORD quietMilliseconds = 3000;

// The notice that tolvane-cli printed while `started` waited, read until it came or the run
// ended; then whether the run went ahead meanwhile. A run that went ahead, at once or after a
// while, would end soon after: that end is waited for, up to the bound, and then its copy
// looked for.
struct WhileHeld {
    std::string err;
    bool ran;
};

WhileHeld watchWhileHeld(const CliSandbox &box, const CliSandbox::Started &started)
{
    WhileHeld seen;
    for (int tenth = 0; tenth < 300 && seen.err.empty()
         && ::WaitForSingleObject(started.process, 0) == WAIT_TIMEOUT;
         ++tenth) {
        ::Sleep(100);
        seen.err = readFile(started.errFile);
    }
    if (!seen.err.empty())
        ::WaitForSingleObject(started.process, quietMilliseconds);
    seen.ran = box.exists("song_lp.mld");
    return seen;
}

const std::string waitNotice = "tolvane-cli: waiting for another run in ";

struct Spelling {
    const char *name;
    // Another name of `folder` ("name\"), empty where this system gives none; `link` keeps
    // what the name needs.
    std::string (*of)(const std::string &folder, std::optional<UnixLink> &link);
};

void PrintTo(const Spelling &spelling, std::ostream *out) { *out << spelling.name; }

class CliRunLockWinSpelling : public ::testing::TestWithParam<Spelling> { };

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
    QuietWait quiet;
    held.emplace(spelling, quiet);
    ASSERT_TRUE(held->held());

    const auto started = box.launch({ "song.mld" });
    const WhileHeld seen = watchWhileHeld(box, started);
    held.reset();
    const CliResult result = box.wait(started);

    EXPECT_FALSE(seen.ran) << "the run must wait for the folder, held as " << spelling;
    EXPECT_EQ(seen.err.substr(0, waitNotice.size()), waitNotice) << seen.err;
    EXPECT_EQ(result.err, seen.err) << "said once, and nothing more";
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

// A process that dies holding the lock leaves the mutex abandoned: the run that waits for it
// takes it over at once, as soon as the system has ended that process.
TEST(CliRunLockWin, TakesOverTheLockOfAProcessThatDiedHoldingIt)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    HolderProcess holder(TOLVANE_LOCK_HOLDER, folderOf(box));
    ASSERT_TRUE(holder.holds()) << holder.said();

    const auto started = box.launch({ "song.mld" });
    const WhileHeld seen = watchWhileHeld(box, started);
    holder.kill();
    const CliResult result = box.wait(started);

    EXPECT_FALSE(seen.ran) << "the run must wait while the holder lives";
    EXPECT_EQ(seen.err, waitNotice + folderOf(box) + "\n");
    EXPECT_EQ(result.err, seen.err) << "said once, and nothing more";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
}

// Ends the first process that this one started from `program` (its file name only) and that
// still runs, as soon as there is one; false when none came within ten seconds.
bool terminateChild(const std::wstring &program)
{
    const DWORD self = ::GetCurrentProcessId();
    for (int tenth = 0; tenth < 100; ++tenth) {
        const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W entry {};
        entry.dwSize = sizeof entry;
        for (BOOL more = snapshot.valid() && ::Process32FirstW(snapshot.get(), &entry); more;
             more = ::Process32NextW(snapshot.get(), &entry)) {
            if (entry.th32ParentProcessID != self || ::_wcsicmp(entry.szExeFile, program.c_str()))
                continue;
            const Handle child(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
            if (child.valid() && ::TerminateProcess(child.get(), 1))
                return true;
        }
        ::Sleep(100);
    }
    return false;
}

// The holder that the tests start waits, without a word, while another run holds the folder;
// one that dies meanwhile never says that it holds it. The test learns so as soon as it has
// died, and does not wait for a line that cannot come.
TEST(CliRunLockWin, AHolderThatDiesBeforeItHoldsTheFolderIsSeenToHaveEnded)
{
    CliSandbox box;
    QuietWait quiet;
    const RunLock held(folderOf(box), quiet);
    ASSERT_TRUE(held.held());
    const std::wstring program = pathOf(TOLVANE_LOCK_HOLDER).filename().wstring();
    bool terminated = false;
    std::thread killer([&] { terminated = terminateChild(program); });

    const HolderProcess holder(TOLVANE_LOCK_HOLDER, folderOf(box));
    killer.join();

    EXPECT_TRUE(terminated) << "no holder was started";
    EXPECT_FALSE(holder.holds());
    EXPECT_EQ(holder.said(), "");
}

// The lock's name as the README gives it: the folder's volume serial number and file index.
std::wstring runLockName(const std::string &folder)
{
    const Handle handle(::CreateFileW(toWide(folder).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information {};
    if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information))
        return {};
    wchar_t name[64];
    ::swprintf(name, 64, L"Local\\Tolvane.RunLock.%08lx-%08lx%08lx",
        information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow);
    return name;
}

// A mutex made first by another program with a security descriptor of its own, as an elevated
// one makes it: it refuses CreateMutexW (which asks for every right) to tolvane-cli.
struct ForeignMutexRow {
    const char *label;
    const wchar_t *sddl; // the mutex's access rules
    bool opened; // tolvane-cli can still wait for it and release it
};

void PrintTo(const ForeignMutexRow &row, std::ostream *out) { *out << row.label; }

class CliRunLockWinForeign : public ::testing::TestWithParam<ForeignMutexRow> { };

TEST_P(CliRunLockWinForeign, IsOpenedWithTheRightsARunNeedsOrSaidToBeUnlockable)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    const std::wstring name = runLockName(folderOf(box));
    ASSERT_FALSE(name.empty());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        GetParam().sddl, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    // Held by this thread from the start.
    Handle mutex(::CreateMutexW(&attributes, TRUE, name.c_str()));
    ::LocalFree(descriptor);
    ASSERT_TRUE(mutex.valid());
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    const auto started = box.launch({ "song.mld" });
    const WhileHeld seen = watchWhileHeld(box, started);
    ::ReleaseMutex(mutex.get());
    const CliResult result = box.wait(started);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
    if (GetParam().opened) {
        EXPECT_FALSE(seen.ran) << "the run must wait for the mutex it opened";
        EXPECT_EQ(seen.err, waitNotice + folderOf(box) + "\n");
        EXPECT_EQ(result.err, seen.err);
    } else {
        EXPECT_EQ(result.err,
            "tolvane-cli: cannot lock " + folderOf(box) + " against other runs ("
                + windowsCategory().message(static_cast<int>(ERROR_ACCESS_DENIED))
                + "): runs there do not take turns\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Rights, CliRunLockWinForeign,
    ::testing::Values(
        // SYNCHRONIZE (0x100000) and MUTEX_MODIFY_STATE (1) for everyone.
        ForeignMutexRow { "waiting_and_releasing", L"D:(A;;0x100001;;;WD)", true },
        // An empty list: no right for anyone.
        ForeignMutexRow { "none", L"D:", false }),
    [](const ::testing::TestParamInfo<ForeignMutexRow> &row) {
        return std::string(row.param.label);
    });

} // namespace
