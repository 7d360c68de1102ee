// The streamed save (POSIX): bytes written through its descriptor reach the name only at
// commit(), as replaceFile's do, and a save given up leaves the name and the folder as they were.

#include "FileSystem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

} // namespace
