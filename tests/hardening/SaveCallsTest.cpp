// The save against the system calls it makes. This program defines fsync, fchmod and umask
// itself, and the platform layer linked into it calls these instead of the C library's: fsync
// and fchmod fail with a chosen error where a case asks, as on a file system that has no
// flush or no modes (vfat, CIFS, some FUSE mounts), and every call of umask is counted.
// Cases that need a user whose permissions count take the effective user 65534 for the call.

#include "FileSystem.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

int failingFsync = 0; // the error fsync of a file fails with; 0: the real call
int failingFolderFsync = 0; // the same for fsync of a folder
int failingWrite = 0; // the error write fails with
int failingFchmod = 0;
int umaskCalls = 0;
std::function<void()> onFolderFsync; // called before each fsync of a folder

bool isFolder(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

extern "C" int fsync(int fd)
{
    const bool folder = isFolder(fd);
    if (folder && onFolderFsync)
        onFolderFsync();
    if (const int error = folder ? failingFolderFsync : failingFsync; error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Only the save calls write itself; the test's own output goes through stdio.
extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    if (failingWrite != 0) {
        errno = failingWrite;
        return -1;
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, size));
}

extern "C" int fchmod(int fd, mode_t mode)
{
    if (failingFchmod != 0) {
        errno = failingFchmod;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

extern "C" mode_t umask(mode_t mask)
{
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// The effective user and group 65534, without supplementary groups, for one scope. The real
// and saved user stay root, so root comes back when the scope ends.
class EffectivelyNobody {
public:
    EffectivelyNobody()
    {
        m_groups.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
        ::getgroups(static_cast<int>(m_groups.size()), m_groups.data());
        if (::setgroups(0, nullptr) != 0 || ::setegid(nobody) != 0 || ::seteuid(nobody) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot become user 65534");
    }
    ~EffectivelyNobody()
    {
        if (::seteuid(0) != 0 || ::setegid(0) != 0
            || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            std::abort(); // the rest of the program would run as the wrong user
    }
    EffectivelyNobody(const EffectivelyNobody &) = delete;
    EffectivelyNobody &operator=(const EffectivelyNobody &) = delete;

private:
    std::vector<gid_t> m_groups;
};

class Save : public testing::Test {
protected:
    void TearDown() override
    {
        failingFsync = 0;
        failingFolderFsync = 0;
        failingWrite = 0;
        failingFchmod = 0;
        onFolderFsync = nullptr;
    }

    std::string input() const { return m_dir.file("song.mld"); }
    std::string output() const { return m_dir.file("song_lp.mld"); }
    // Saves `saved` under output(), with song.mld as the bytes' source.
    void save() const { replaceFile(output(), saved.data(), saved.size(), input()); }
    // The folder's names apart from the input.
    std::vector<std::string> others() const
    {
        std::vector<std::string> names = m_dir.list();
        names.erase(std::remove(names.begin(), names.end(), "song.mld"), names.end());
        return names;
    }
    static mode_t modeOf(const std::string &name)
    {
        struct stat info { };
        return ::stat(name.c_str(), &info) == 0 ? static_cast<mode_t>(info.st_mode & 07777) : 0;
    }

    const Bytes saved = { 'n', 'e', 'w', 0x00, 0xFF };
    TempDir m_dir;
};

enum class Call { Fsync, FolderFsync, Write, Fchmod };
enum class Where { Renamed, InPlace }; // InPlace: the folder is closed to user 65534

struct CallRow {
    const char *label;
    friend void PrintTo(const CallRow &row, std::ostream *os) { *os << row.label; }
    Call call;
    int error;
    Where where;
    bool saves;
};

class FailingCall : public Save, public testing::WithParamInterface<CallRow> { };

// An earlier output is there, so that the save gives the new copy its mode.
TEST_P(FailingCall, FailsTheSaveOnlyWhenItIsARealFailure)
{
    const CallRow &row = GetParam();
    writeFile(input(), std::string("input"));
    writeFile(output(), std::string("old"));
    ASSERT_EQ(::chmod(output().c_str(), 0604), 0);
    std::optional<EffectivelyNobody> user;
    if (row.where == Where::InPlace) {
        if (::getuid() != 0)
            GTEST_SKIP() << "needs root to close the folder to user 65534";
        ASSERT_EQ(::chown(output().c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        user.emplace();
    }
    switch (row.call) {
    case Call::Fsync:
        failingFsync = row.error;
        break;
    case Call::FolderFsync:
        failingFolderFsync = row.error;
        break;
    case Call::Write:
        failingWrite = row.error;
        break;
    case Call::Fchmod:
        failingFchmod = row.error;
        break;
    }

    std::string raised;
    try {
        save();
    } catch (const std::system_error &error) {
        raised = error.what();
    }
    user.reset();

    if (row.saves) {
        EXPECT_EQ(raised, "");
        EXPECT_EQ(readBytes(output()), saved);
        if (row.call == Call::Fsync) {
            EXPECT_EQ(modeOf(output()), 0604); // with no modes, the file system gives its own
        }
    } else {
        EXPECT_EQ(raised,
            "Cannot create file \"" + output()
                + "\": " + std::generic_category().message(row.error));
        // Until the rename, an earlier output stays as it was; a folder that cannot be
        // flushed fails the save after it.
        if (row.call == Call::FolderFsync) {
            EXPECT_EQ(readBytes(output()), saved);
        } else if (row.where == Where::Renamed) {
            EXPECT_EQ(readFile(output()), "old");
        }
    }
    EXPECT_EQ(others(), (std::vector<std::string> { "song_lp.mld" }));
}

// ENOTSUP and EOPNOTSUPP are one value on Linux; both are taken.
INSTANTIATE_TEST_SUITE_P(Calls, FailingCall,
    testing::Values(
        CallRow { "FsyncEinvalMeansNoFlushHere", Call::Fsync, EINVAL, Where::Renamed, true },
        CallRow { "FsyncEnotsupMeansNoFlushHere", Call::Fsync, ENOTSUP, Where::Renamed, true },
        CallRow { "FsyncEioFailsTheSave", Call::Fsync, EIO, Where::Renamed, false },
        CallRow { "WriteEioFailsTheSave", Call::Write, EIO, Where::Renamed, false },
        CallRow { "WriteEnospcFailsTheSave", Call::Write, ENOSPC, Where::Renamed, false },
        CallRow {
            "FolderFsyncEinvalMeansNoFlushHere", Call::FolderFsync, EINVAL, Where::Renamed, true },
        CallRow { "FolderFsyncEnotsupMeansNoFlushHere", Call::FolderFsync, ENOTSUP, Where::Renamed,
            true },
        CallRow { "FolderFsyncEioFailsTheSave", Call::FolderFsync, EIO, Where::Renamed, false },
        CallRow { "FchmodEpermMeansNoModesHere", Call::Fchmod, EPERM, Where::Renamed, true },
        CallRow { "FchmodEnotsupMeansNoModesHere", Call::Fchmod, ENOTSUP, Where::Renamed, true },
        CallRow { "FchmodEinvalMeansNoModesHere", Call::Fchmod, EINVAL, Where::Renamed, true },
        CallRow { "FchmodEioFailsTheSave", Call::Fchmod, EIO, Where::Renamed, false },
        CallRow { "FsyncEinvalInPlaceMeansNoFlushHere", Call::Fsync, EINVAL, Where::InPlace, true },
        CallRow { "FsyncEioInPlaceFailsTheSave", Call::Fsync, EIO, Where::InPlace, false }),
    ByLabel());

struct UmaskRow {
    const char *label;
    friend void PrintTo(const UmaskRow &row, std::ostream *os) { *os << row.label; }
    mode_t umask;
    mode_t mode;
};

class NewFile : public Save, public testing::WithParamInterface<UmaskRow> { };

// The kernel narrows the new file's mode by the umask; the save never reads or sets it, as
// other threads may be creating files meanwhile.
TEST_P(NewFile, TakesTheUmaskWithoutTheSaveTouchingIt)
{
    const mode_t savedMask = ::umask(GetParam().umask);
    umaskCalls = 0;
    save();
    const int calls = umaskCalls;
    ::umask(savedMask);

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(modeOf(output()), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFile,
    testing::Values(UmaskRow { "Umask022Gives644", 022, 0644 },
        UmaskRow { "Umask027Gives640", 027, 0640 }, UmaskRow { "Umask002Gives664", 002, 0664 },
        UmaskRow { "Umask077Gives600", 077, 0600 }),
    ByLabel());

// The folder is flushed once, after the copy has its name: that is what a power cut must not
// take back.
TEST_F(Save, TheFolderIsFlushedAfterTheRename)
{
    writeFile(output(), std::string("old"));
    std::vector<Bytes> outputAtFlush;
    onFolderFsync = [this, &outputAtFlush] { outputAtFlush.push_back(readBytes(output())); };
    save();
    onFolderFsync = nullptr;
    EXPECT_EQ(outputAtFlush, std::vector<Bytes> { saved });
}

// A replaced output keeps its permission bits, whatever the umask would give a new file.
TEST_F(Save, AReplacedOutputKeepsItsPermissionBits)
{
    for (mode_t mode : { 0600, 0664, 0755, 0444 }) {
        writeFile(output(), std::string("old"));
        ASSERT_EQ(::chmod(output().c_str(), mode), 0);
        const mode_t savedMask = ::umask(022);
        save();
        ::umask(savedMask);
        EXPECT_EQ(modeOf(output()), mode) << std::oct << mode;
        EXPECT_EQ(readBytes(output()), saved);
    }
}

// An output the user may not write is not replaced: the save fails as a plain create would.
TEST_F(Save, AnOutputTheUserMayNotWriteIsKept)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to user 65534";
    ASSERT_EQ(::chown(m_dir.path().c_str(), nobody, nobody), 0);
    for (mode_t mode : { 0444, 0644 }) {
        writeFile(output(), std::string("old"));
        ASSERT_EQ(::chmod(output().c_str(), mode), 0);
        std::string raised;
        {
            EffectivelyNobody user;
            try {
                save();
            } catch (const std::system_error &error) {
                raised = error.what();
            }
        }
        EXPECT_EQ(raised, "Cannot create file \"" + output() + "\": Permission denied")
            << std::oct << mode;
        EXPECT_EQ(readFile(output()), "old");
        EXPECT_EQ(modeOf(output()), mode);
        EXPECT_EQ(others(), (std::vector<std::string> { "song_lp.mld" }));
    }
}

} // namespace
