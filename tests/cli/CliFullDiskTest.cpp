// tolvane-cli on a file system that is really full: a small tmpfs mounted for the case (as
// root, which CI is) and filled up. Where mount is refused, the cases skip.

#include "CliCases.h"
#include "CliRunner.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "ParamName.h"
#include "RenderCases.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

// A tmpfs of `size` on `folder` for the life of the object.
class Tmpfs {
public:
    Tmpfs(const std::string &folder, const std::string &size)
        : m_folder(folder)
    {
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_refusal = std::strerror(errno);
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    const std::string &refusal() const { return m_refusal; }

    // Takes every free block with one file, so that the next byte written anywhere fails.
    void fill() const
    {
        const std::string name = m_folder + "/filler";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) { }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(error, ENOSPC);
    }

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_refusal;
};

#define MOUNT_OR_SKIP(disk)                                                                        \
    if (!(disk).mounted())                                                                         \
    GTEST_SKIP() << "cannot mount a tmpfs here (" << (disk).refusal()                              \
                 << "): the full-disk case needs root"

// The melodies' folder is full: the save fails, its temporary file goes, an earlier copy
// keeps every byte, and stderr names the copy and the system's reason.
TEST(CliFullDisk, AFailedSaveKeepsTheEarlierCopyAndSaysWhy)
{
    CliSandbox box;
    const std::string music = box.file("music");
    fs::create_directory(music);
    Tmpfs disk(music, "256k");
    MOUNT_OR_SKIP(disk);
    const std::string earlier(3000, 'e');
    writeFile(music + "/song.mld", loopMelody());
    writeFile(music + "/song_lp.mld", earlier);
    disk.fill();

    const CliResult result = box.run({ music + "/song.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, text(loopSteps, "\n"));
    EXPECT_EQ(result.err,
        "tolvane-cli: Cannot save \"" + music + "/song_lp.mld\": No space left on device\n");
    EXPECT_EQ(readFile(music + "/song_lp.mld"), earlier);
    EXPECT_EQ(saveLeftovers(music), std::vector<std::string> {});
    EXPECT_EQ(box.log(), text(loopSteps, "\r\n")) << "the log stops before its end line";
}

// The same for --midi: no partial MIDI file, an earlier one kept, the reason said.
TEST(CliFullDisk, AFailedMidiSaveKeepsTheEarlierFileAndSaysWhy)
{
    CliSandbox box;
    const std::string music = box.file("music");
    fs::create_directory(music);
    Tmpfs disk(music, "256k");
    MOUNT_OR_SKIP(disk);
    const std::string earlier(3000, 'e');
    writeFile(music + "/song.mld", timedLoopMelody());
    writeFile(music + "/song.mid", earlier);
    disk.fill();

    const CliResult result = box.run({ "--midi", music + "/song.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
        "tolvane-cli: " + music + "/song.mld: Cannot save \"" + music
            + "/song.mid\": No space left on device: no MIDI file written\n");
    EXPECT_EQ(readFile(music + "/song.mid"), earlier);
    EXPECT_EQ(saveLeftovers(music), std::vector<std::string> {});
}

// The program's folder is full: not even the first log line fits, so nothing is patched; the
// missing-log line shows and stderr says why.
TEST(CliFullDisk, ALogThatCannotBeWrittenSaysWhy)
{
    CliSandbox box;
    TempDir music;
    writeFile(music.file("song.mld"), loopMelody());
    // The program's folder becomes the full disk, with a copy of the program on it.
    const std::string program = box.path().string();
    // Room for the program, however large this build makes it, and a little more.
    Tmpfs disk(program, std::to_string(fs::file_size(TOLVANE_CLI_PATH) / 1024 + 1024) + "k");
    MOUNT_OR_SKIP(disk);
    fs::copy_file(TOLVANE_CLI_PATH, box.program());
    disk.fill();

    const CliResult result = box.run({ music.file("song.mld") });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, logNotFoundShown + "\n");
    EXPECT_EQ(result.err,
        "tolvane-cli: Cannot write the run log \"" + program
            + "/tolvane.log\": No space left on device\n");
    EXPECT_FALSE(fs::exists(music.file("song_lp.mld")));
}

#if TOLVANE_HAS_RENDER
// A render is refused before it starts when its file would not fit, with its size and the room
// there; nothing is written, and an earlier file of the name stays as it was. A measured gain
// holds the render beside the file until it is written, as floats: twice a WAV's frames more.
struct FullDiskRenderRow {
    const char *label;
    std::vector<std::string> options;
    std::string size; // after "song.wav would take up to "
};

class CliFullDiskRender : public testing::TestWithParam<FullDiskRenderRow> { };

TEST_P(CliFullDiskRender, IsRefusedNamingItsSize)
{
    RenderSandbox box;
    const std::string music = box.file("music");
    fs::create_directory(music);
    Tmpfs disk(music, "1m");
    MOUNT_OR_SKIP(disk);
    writeFile(music + "/song.mld", minutesOfNotes(1)); // 61.2 s: 10.8 MB of WAV
    writeFile(music + "/song.wav", std::string("earlier"));
    std::vector<std::string> arguments { "--render", "--soundfont", testSoundFont };
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.push_back(music + "/song.mld");

    const CliResult result = box.run(arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
        "tolvane-cli: " + music + "/song.mld: " + music + "/song.wav would take up to "
            + GetParam().size + ", and only 1.0 MB are free there: no audio file written\n");
    EXPECT_EQ(readFile(music + "/song.wav"), "earlier");
    EXPECT_EQ(saveLeftovers(music), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Rows, CliFullDiskRender,
    testing::Values(FullDiskRenderRow { "AFixedGain", { "--gain", "0" }, "10.8 MB" },
        FullDiskRenderRow { "AMeasuredGain", {},
            "32.4 MB (21.6 MB of them for the render held while its loudness is measured)" }),
    ByLabel());
#endif

} // namespace
