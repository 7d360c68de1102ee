// The streamed save (POSIX): bytes written through it or its descriptor reach the name only at
// commit(), as replaceFile's do, and a save given up leaves the name and the folder as they were.
// On Linux its fresh file has no name while it is written, so a save killed outright leaves
// nothing either; on a file system without such files (made here with UnnamedFilesRefused.h) it
// is named from the start and removed by the interrupt handler.

#include "FileSystem.h"
#include "ParamName.h"
#include "TestFiles.h"
#include "UnnamedFilesRefused.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

std::size_t entries(const TempDir &folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()));
}

void writeThrough(const StreamedSave &save, const std::string &text)
{
    ASSERT_EQ(
        ::write(save.descriptor(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(StreamedSave, CommitReplacesTheFileKeepingItsModeAndLeavesNothingElse)
{
    TempDir folder;
    const std::string name = folder.file("song.wav");
    writeFile(name, std::string("old"));
    ASSERT_EQ(::chmod(name.c_str(), 0640), 0);
    {
        StreamedSave save(name);
        writeThrough(save, "new ");
        writeThrough(save, "bytes");
        EXPECT_EQ(readFile(name), "old"); // until the commit
        save.commit();
    }
    EXPECT_EQ(readFile(name), "new bytes");
    struct stat info { };
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(folder), 1u);
}

// A field known only at the end (a MIDI track's length) goes over the bytes held for it; the
// writes after it still go at the end.
TEST(StreamedSave, WriteAtReplacesBytesWrittenAndTheNextWriteGoesAtTheEnd)
{
    TempDir folder;
    const std::string name = folder.file("song.mid");
    {
        StreamedSave save(name);
        save.write("length ????, then", 17);
        save.writeAt(7, "1234", 4);
        save.write(" the rest", 9);
        save.writeAt(0, "L", 1);
        save.commit();
    }
    EXPECT_EQ(readFile(name), "Length 1234, then the rest");
    EXPECT_EQ(entries(folder), 1u);
}

TEST(StreamedSave, ASaveGivenUpLeavesTheNameUntouchedAndNoFreshFile)
{
    TempDir folder;
    const std::string name = folder.file("song.wav");
    writeFile(name, std::string("old"));
    {
        StreamedSave save(name);
        writeThrough(save, "half a file");
    }
    EXPECT_EQ(readFile(name), "old");
    EXPECT_EQ(entries(folder), 1u);
}

TEST(StreamedSave, ALinkOfTheNameIsReplacedNotWrittenThrough)
{
    TempDir folder;
    const std::string target = folder.file("melody.mld");
    const std::string name = folder.file("song.wav");
    writeFile(target, std::string("the melody"));
    fs::create_symlink(pathOf(target), pathOf(name));
    StreamedSave save(name);
    writeThrough(save, "sound");
    save.commit();
    EXPECT_EQ(readFile(target), "the melody");
    EXPECT_FALSE(fs::is_symlink(pathOf(name)));
    EXPECT_EQ(readFile(name), "sound");
}

TEST(StreamedSave, AFolderThatIsNotThereFailsNamingTheFile)
{
    TempDir folder;
    const std::string name = folder.file("missing/song.wav");
    try {
        StreamedSave save(name);
        FAIL() << "a save into a missing folder began";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code().value(), ENOENT);
        EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        // As the _lp copy's and the MIDI file's failed saves read.
        EXPECT_EQ(std::string(error.what()),
            "Cannot save \"" + name + "\": " + std::generic_category().message(ENOENT));
    }
}

// The two ways a save's fresh file is made: without a name (Linux, where the file system can),
// and named from the start, on a file system that refuses unnamed files.
struct SaveKindRow {
    const char *label;
    friend void PrintTo(const SaveKindRow &row, std::ostream *os) { *os << row.label; }
    bool unnamedRefused;
    std::size_t entriesWhileWriting; // in the folder, the earlier file of the name included
};

// A save that runs in a child process, on the row's file system, and hands the parent the
// folder's entries as it writes (one byte through a pipe); then `end` ends it.
class SaveInChild : public testing::TestWithParam<SaveKindRow> {
protected:
    // The child's wait status, and in `entries` what it saw while writing; -1: nothing.
    int run(const std::function<void(StreamedSave &)> &end, int &entriesSeen)
    {
        writeFile(m_name, std::string("old"));
        int ends[2];
        if (::pipe(ends) != 0)
            return -1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            if (GetParam().unnamedRefused && !refuseUnnamedFiles())
                ::_exit(125);
            try {
                StreamedSave save(m_name);
                const std::string bytes = "new bytes";
                save.write(bytes.data(), bytes.size());
                const char seen = static_cast<char>(entries(m_folder));
                if (::write(ends[1], &seen, 1) != 1)
                    ::_exit(124);
                end(save);
            } catch (const std::exception &) {
                ::_exit(123);
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        char seen = -1;
        entriesSeen = ::read(ends[0], &seen, 1) == 1 ? seen : -1;
        ::close(ends[0]);
        int status = -1;
        ::waitpid(child, &status, 0);
        return status;
    }

    TempDir m_folder;
    std::string m_name = m_folder.file("song.wav");
};

TEST_P(SaveInChild, CommitsItsBytesAndLeavesNothingElse)
{
    int seen = -1;
    const int status = run([](StreamedSave &save) { save.commit(); }, seen);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(seen, static_cast<int>(GetParam().entriesWhileWriting));
    EXPECT_EQ(readFile(m_name), "new bytes");
    EXPECT_EQ(entries(m_folder), 1u);
}

TEST_P(SaveInChild, InterruptedLeavesTheEarlierFileAndNoFreshOne)
{
    int seen = -1;
    const int status = run([](StreamedSave &) { ::raise(SIGTERM); }, seen);

    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(seen, static_cast<int>(GetParam().entriesWhileWriting));
    EXPECT_EQ(readFile(m_name), "old");
    EXPECT_EQ(entries(m_folder), 1u);
}

// Saves under way on several threads at once (the jobs of one call), each with a named fresh
// file: an interrupt removes every one of them, and each earlier file stays as it was.
TEST(StreamedSavesInterrupted, EveryThreadsFreshFileIsRemoved)
{
    constexpr int threads = 6;
    TempDir folder;
    for (int i = 0; i < threads; ++i)
        writeFile(folder.file("song" + std::to_string(i) + ".wav"), std::string("old"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (!refuseUnnamedFiles())
            ::_exit(125);
        std::atomic<int> writing { 0 };
        std::vector<std::thread> savers;
        for (int i = 0; i < threads; ++i) {
            savers.emplace_back([&folder, &writing, i] {
                try {
                    StreamedSave save(folder.file("song" + std::to_string(i) + ".wav"));
                    save.write("new", 3);
                    ++writing;
                    for (;;)
                        ::pause();
                } catch (const std::exception &) {
                    ::_exit(123);
                }
            });
        }
        while (writing.load() < threads)
            std::this_thread::yield();
        if (entries(folder) != 2 * threads)
            ::_exit(124); // the fresh files are not named, or not all there
        ::kill(::getpid(), SIGTERM);
        for (;;)
            ::pause();
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(entries(folder), static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(readFile(folder.file("song" + std::to_string(i) + ".wav")), "old") << i;
}

// No handler sees SIGKILL: only a file that has no name yet is gone with the program.
TEST(StreamedSaveKilled, LeavesTheEarlierFileAndNoFreshOne)
{
    TempDir folder;
    const std::string name = folder.file("song.wav");
    writeFile(name, std::string("old"));
    const pid_t child = ::fork();
    if (child == 0) {
        StreamedSave save(name);
        const std::string bytes(1 << 20, 'x');
        save.write(bytes.data(), bytes.size());
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(readFile(name), "old");
    EXPECT_EQ(entries(folder), 1u);
}

// replaceFile, used by the run's copy and the MIDI file, makes its fresh file the same way, on
// either kind of file system.
TEST_P(SaveInChild, ReplaceFileWritesItsBytesAndLeavesNothingElse)
{
    writeFile(m_name, std::string("old"));
    const pid_t child = ::fork();
    if (child == 0) {
        if (GetParam().unnamedRefused && !refuseUnnamedFiles())
            ::_exit(125);
        const std::string bytes = "new bytes";
        try {
            replaceFile(
                m_name, reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), {});
        } catch (const std::exception &) {
            ::_exit(123);
        }
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(readFile(m_name), "new bytes");
    EXPECT_EQ(entries(m_folder), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveInChild,
    testing::Values(SaveKindRow { "UnnamedFile", false, 1 }, SaveKindRow { "NamedFile", true, 2 }),
    ByLabel());

} // namespace
