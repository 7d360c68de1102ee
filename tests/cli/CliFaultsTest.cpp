// Real faults around tolvane-cli that only POSIX means make: the program run as the
// unprivileged user 65534 in folders and files whose owners and modes are set up as root, a
// signal while it saves a large melody, a standard output whose reader went away, and another
// process holding the program folder's run lock.

#include "CliCases.h"
#include "CliRunner.h"
#include "FileEvents.h"
#include "FileNames.h"
#include "Messages.h"
#include "MldBuilder.h"
#include "ParamName.h"
#include "RenderCases.h"
#include "SaveWatch.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane;
using namespace tolvane::test;
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;
constexpr char temporaryPrefix[] = ".tolvane-";

// Owner and mode, set as root; only the unprivileged user then feels them.
void own(const std::string &name, uid_t owner, mode_t mode)
{
    ASSERT_EQ(::lchown(name.c_str(), owner, owner), 0) << name;
    ASSERT_EQ(::chmod(name.c_str(), mode), 0) << name;
}

struct Owner {
    uid_t uid;
    mode_t mode;
    bool operator==(const Owner &other) const { return uid == other.uid && mode == other.mode; }
};

std::ostream &operator<<(std::ostream &os, const Owner &owner)
{
    return os << "uid " << owner.uid << " mode " << std::oct << owner.mode << std::dec;
}

Owner ownerOf(const std::string &name)
{
    struct stat info { };
    if (::lstat(name.c_str(), &info) != 0)
        return { 0, 0 };
    return { info.st_uid, static_cast<mode_t>(info.st_mode & 07777) };
}

// Runs as root (to set owners up) that drop to 65534 for the program itself.
class AsNobody : public testing::Test {
protected:
    void SetUp() override
    {
        if (::getuid() != 0)
            GTEST_SKIP() << "needs root to give files to user 65534 and to run as that user";
        if (::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs setpriv (util-linux) to run as user 65534";
        fs::create_directory(music());
    }

    // With the umask 027, which the program inherits, so that the mode of a new file shows it.
    CliResult runAsNobody(const std::vector<std::string> &arguments) const
    {
        CliOptions options;
        options.asNobody = true;
        options.workFolder = music();
        const mode_t saved = ::umask(027);
        CliResult result = m_box.run(arguments, options);
        ::umask(saved);
        return result;
    }

    std::string music() const { return m_box.file("music"); }
    std::string melody() const { return m_box.file("music/song.mld"); }
    std::string output() const { return m_box.file("music/song_lp.mld"); }

    CliSandbox m_box;
};

// A run is judged by the lines it added to the log. The program folder is root's and not
// writable, so the old log cannot be deleted; it ends as a normal run would.
struct OldLogRow {
    const char *label;
    friend void PrintTo(const OldLogRow &row, std::ostream *os) { *os << row.label; }
    std::string oldLastLine;
    bool logWritable; // the old log is the user's, so the new lines follow it
    Bytes melody;
    int status;
    std::string out;
    bool logFailed; // the run's first line could not be written, which stderr says
};

class CliOldLog : public AsNobody, public testing::WithParamInterface<OldLogRow> { };

TEST_P(CliOldLog, OnlyTheRunsOwnLinesAreShownAndJudged)
{
    const OldLogRow &row = GetParam();
    const std::string oldLog = text({ "--- HeaderChunk ---", row.oldLastLine }, "\r\n");
    own(m_box.path().string(), 0, 0755);
    writeFile(m_box.file("tolvane.log"), oldLog);
    own(m_box.file("tolvane.log"), row.logWritable ? nobody : 0, 0644);
    writeFile(melody(), row.melody);
    own(melody(), 0, 0644);
    own(music(), nobody, 0755);

    const CliResult result = runAsNobody({ "song.mld" });

    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err,
        row.logFailed ? "tolvane-cli: Cannot write the run log \"" + m_box.file("tolvane.log")
                + "\": Permission denied\n"
                      : "");
    const std::string log = m_box.log();
    EXPECT_EQ(log.substr(0, oldLog.size()), oldLog) << "the old log stays, since it cannot go";
    if (!row.logWritable) {
        EXPECT_EQ(log, oldLog);
    }
}

const Bytes garbage
    = { 0x13, 0x37, 0xC0, 0xDE, 'g', 'a', 'r', 'b', 'a', 'g', 'e', 0xFF, 0x00, 0x42 };

INSTANTIATE_TEST_SUITE_P(Logs, CliOldLog,
    testing::Values(
        // The first line fails: the run added nothing, whatever the old log says.
        OldLogRow { "ARunThatAddedNothingIsNotNormal", messages::normalEnd, false, garbage, 1,
            logNotFoundShown + "\n", true },
        OldLogRow { "NewLinesAfterANormalOldLogAreJudgedAlone", messages::normalEnd, true, garbage,
            1, badTagOutput, false },
        OldLogRow { "ANormalRunAfterAFailedOldLogIsNormal", messages::structureError, true,
            loopMelody(), 0, loopOutput, false }),
    ByLabel());

// A program folder that cannot be written means no run at all: the first log line fails, so
// nothing is patched or saved either, although the melody's folder could be written. One the
// user may not even open (search only) cannot be locked either, which is said first: the run
// goes on without the lock, and so fails in the same way.
struct ProgramFolderRow {
    const char *label;
    mode_t mode; // of the program's folder, owned by root
    bool lockable;
};

std::string cannotLockLine(const std::string &folder, const std::string &reason)
{
    return "tolvane-cli: cannot lock " + folder + " against other runs (" + reason
        + "): runs there do not take turns\n";
}

class CliClosedProgramFolder : public AsNobody,
                               public testing::WithParamInterface<ProgramFolderRow> { };

TEST_P(CliClosedProgramFolder, MeansNoRunAndSaysWhy)
{
    own(m_box.path().string(), 0, GetParam().mode);
    writeFile(melody(), loopMelody());
    own(melody(), 0, 0644);
    own(music(), nobody, 0755);

    const CliResult result = runAsNobody({ "song.mld" });

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, logNotFoundShown + "\n");
    EXPECT_EQ(result.err,
        (GetParam().lockable ? std::string()
                             : cannotLockLine(m_box.path().string() + "/", "Permission denied"))
            + "tolvane-cli: Cannot write the run log \"" + m_box.file("tolvane.log")
            + "\": Permission denied\n");
    EXPECT_FALSE(m_box.exists("tolvane.log"));
    EXPECT_FALSE(fs::exists(output()));
    EXPECT_EQ(saveLeftovers(music()), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Folders, CliClosedProgramFolder,
    testing::Values(ProgramFolderRow { "NotWritable", 0755, true },
        ProgramFolderRow { "NotEvenOpenable", 0711, false }),
    ByLabel());

// A program folder the user may write but not read (write and search only) cannot be opened
// for its lock: the runs go on without it, and a call says so once, with the reason, however
// many FILEs it runs.
TEST_F(AsNobody, AProgramFolderThatCannotBeLockedIsSaidOncePerCallAndTheRunsGoOn)
{
    own(m_box.path().string(), 0, 0333);
    writeFile(melody(), loopMelody());
    own(melody(), 0, 0644);
    own(music(), nobody, 0755);

    const CliResult result = runAsNobody({ "song.mld", "song.mld" });

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "==> song.mld <==\n" + loopOutput + "\n==> song.mld <==\n" + loopOutput);
    EXPECT_EQ(result.err, cannotLockLine(m_box.path().string() + "/", "Permission denied"));
    EXPECT_EQ(readBytes(output()), patchedLoopMelody());
}

// The save as a plain create-or-replace behaves, through a temporary file where it can: the
// melody's folder and its existing output set up with owners and modes for user 65534.
struct SaveRow {
    const char *label;
    friend void PrintTo(const SaveRow &row, std::ostream *os) { *os << row.label; }
    bool folderWritable;
    std::function<void(const std::string &melody, const std::string &output)> makeOutput;
    int status;
    std::optional<Bytes> saved; // what song_lp.mld holds afterwards (nothing: no file)
    Owner outputOwner; // its owner and mode afterwards, when it is a file
};

class CliSave : public AsNobody, public testing::WithParamInterface<SaveRow> { };

TEST_P(CliSave, SavesWhereAPlainCreateWouldAndNowhereElse)
{
    const SaveRow &row = GetParam();
    own(m_box.path().string(), nobody, 0755); // the log can be written
    writeFile(melody(), loopMelody());
    own(melody(), 0, 0644);
    row.makeOutput(melody(), output());
    own(music(), row.folderWritable ? nobody : 0, 0755);

    const CliResult result = runAsNobody({ "song.mld" });

    EXPECT_EQ(result.status, row.status) << result.out;
    EXPECT_EQ(result.out, row.status == 0 ? loopOutput : text(loopSteps, "\n"));
    EXPECT_EQ(readBytes(melody()), loopMelody()) << "the input is never written";
    if (row.saved) {
        EXPECT_EQ(readBytes(output()), *row.saved);
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(output())), row.saved.has_value());
    if (fs::is_regular_file(fs::symlink_status(output()))) {
        EXPECT_EQ(ownerOf(output()), row.outputOwner);
    }
    EXPECT_EQ(saveLeftovers(music()), std::vector<std::string> {});
}

const Bytes old = { 'o', 'l', 'd' };

void oldOutput(const std::string &output, uid_t owner, mode_t mode)
{
    writeFile(output, old);
    own(output, owner, mode);
}

INSTANTIATE_TEST_SUITE_P(Saves, CliSave,
    testing::Values(
        SaveRow { "ClosedFolderWritableOutputIsWrittenInPlace", false,
            [](const std::string &, const std::string &output) { oldOutput(output, nobody, 0640); },
            0, patchedLoopMelody(), { nobody, 0640 } },
        SaveRow { "ClosedFolderWithoutOutputSavesNothing", false,
            [](const std::string &, const std::string &) {}, 1, std::nullopt, {} },
        SaveRow { "ClosedFolderReadOnlyOutputIsKept", false,
            [](const std::string &, const std::string &output) { oldOutput(output, nobody, 0444); },
            1, old, { nobody, 0444 } },
        // The input is the user's to write here, so only the identity check keeps it whole.
        SaveRow { "ClosedFolderLinkToTheInputIsNotWrittenThrough", false,
            [](const std::string &melody, const std::string &output) {
                own(melody, nobody, 0644);
                fs::create_symlink(melody, output);
            },
            1, loopMelody(), {} },
        SaveRow { "ClosedFolderHardLinkToTheInputIsNotWritten", false,
            [](const std::string &melody, const std::string &output) {
                own(melody, nobody, 0644);
                fs::create_hard_link(melody, output);
            },
            1, loopMelody(), { nobody, 0644 } },
        SaveRow { "ReadOnlyOutputIsNotReplaced", true,
            [](const std::string &, const std::string &output) { oldOutput(output, 0, 0444); }, 1,
            old, { 0, 0444 } },
        SaveRow { "AnotherUsersOutputIsNotReplaced", true,
            [](const std::string &, const std::string &output) { oldOutput(output, 0, 0644); }, 1,
            old, { 0, 0644 } },
        SaveRow { "OwnOutputIsReplacedAndKeepsItsMode", true,
            [](const std::string &, const std::string &output) { oldOutput(output, nobody, 0604); },
            0, patchedLoopMelody(), { nobody, 0604 } },
        SaveRow { "NewOutputGetsTheUmasksMode", true,
            [](const std::string &, const std::string &) {}, 0, patchedLoopMelody(),
            { nobody, 0640 } }),
    ByLabel());

struct SignalRow {
    const char *label;
    friend void PrintTo(const SignalRow &row, std::ostream *os) { *os << row.label; }
    int signalNumber;
};

class CliInterrupted : public testing::TestWithParam<SignalRow> { };

// Starts tolvane-cli with `arguments` in `box`, and sends it `signalNumber` as soon as a save's
// temporary file appears there (SIGKILL when none does within a minute). True when one did.
// The program runs as on a file system without unnamed files: its fresh file has a name from
// the start, for the interrupt handler to remove.
bool interruptWhileSaving(const CliSandbox &box, const std::vector<std::string> &arguments,
    int signalNumber, CliResult &result)
{
    const SaveWatch watch(box.path().string());
    if (!watch.ready())
        return false;
    CliOptions options;
    options.unnamedFilesRefused = true;
    const CliSandbox::Started started = box.launch(arguments, options);
    const bool seen = watch.saveBegins();
    ::kill(started.pid, seen ? signalNumber : SIGKILL);
    result = box.wait(started);
    return seen;
}

// The signal is sent as soon as the save's temporary file appears: the program is then
// writing or flushing 256 MiB.
TEST_P(CliInterrupted, RemovesItsTemporaryFileAndEndsByTheSignal)
{
    CliSandbox box;
    writeLargeMelody(box.file("big.mld"), 4096);
    writeFile(box.file("big_lp.mld"), old);

    CliResult result;
    ASSERT_TRUE(interruptWhileSaving(box, { "big.mld" }, GetParam().signalNumber, result))
        << "no temporary file appeared";
    EXPECT_EQ(result.signal, GetParam().signalNumber) << "status " << result.status;
    EXPECT_EQ(saveLeftovers(box.path().u8string()), std::vector<std::string> {});
    EXPECT_EQ(readBytes(box.file("big_lp.mld")), old);
}

#if TOLVANE_HAS_RENDER
// A render streams its audio into the temporary file for as long as it renders: ten minutes of
// notes are seconds of work, and the signal comes in the middle of them.
TEST_P(CliInterrupted, ARenderRemovesItsTemporaryFileAndLeavesAnEarlierFileAsItWas)
{
    RenderSandbox box;
    writeFile(box.file("long.mld"), minutesOfNotes(10));
    writeFile(box.file("long.wav"), old);

    CliResult result;
    ASSERT_TRUE(interruptWhileSaving(box, { "--render", "--soundfont", testSoundFont, "long.mld" },
        GetParam().signalNumber, result))
        << "no temporary file appeared";
    EXPECT_EQ(result.signal, GetParam().signalNumber) << "status " << result.status;
    EXPECT_EQ(saveLeftovers(box.path().u8string()), std::vector<std::string> {});
    EXPECT_EQ(readBytes(box.file("long.wav")), old);
}
#endif

INSTANTIATE_TEST_SUITE_P(Signals, CliInterrupted,
    testing::Values(SignalRow { "SigTerm", SIGTERM }, SignalRow { "SigInt", SIGINT },
        SignalRow { "SigHup", SIGHUP }),
    ByLabel());

// Whether process `pid` has a save's fresh file in `folder` open with bytes in it: named
// ".tolvane-" and 16 digits, or unnamed, which the system shows as "#" and its number.
bool writesFreshFile(pid_t pid, const std::string &folder)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (fs::directory_iterator at(fds, error), end; !error && at != end; at.increment(error)) {
        const fs::path target = fs::read_symlink(at->path(), error);
        if (error || target.parent_path() != fs::path(folder))
            continue;
        const std::string name = target.filename().string();
        if (name.rfind(temporaryPrefix, 0) != 0 && name.rfind('#', 0) != 0)
            continue;
        struct stat info { };
        if (::stat(at->path().c_str(), &info) == 0 && info.st_size > 0)
            return true;
    }
    return false;
}

// A save killed outright (SIGKILL, the out-of-memory killer), which no handler sees, midway
// through writing its fresh file: nothing of it is left, and an earlier file of the name is as
// it was.
struct KillRow {
    const char *label;
    friend void PrintTo(const KillRow &row, std::ostream *os) { *os << row.label; }
    std::function<void(const CliSandbox &)> setUp;
    std::vector<std::string> arguments;
    std::string output; // there before the run, holding `old`
};

class CliKilled : public testing::TestWithParam<KillRow> { };

TEST_P(CliKilled, LeavesNothingOfItsSaveBehind)
{
    // The program in a folder of its own, so that its run log is not among the melody's files.
#if TOLVANE_HAS_RENDER
    RenderSandbox box;
#else
    CliSandbox box("bin");
#endif
    GetParam().setUp(box);
    writeFile(box.file(GetParam().output), old);
    const std::vector<fs::path> before { fs::directory_iterator(box.path()), {} };

    const CliSandbox::Started started = box.launch(GetParam().arguments);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool seen = false;
    while (!(seen = writesFreshFile(started.pid, box.path().string()))
        && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(started.pid, SIGKILL);
    const CliResult result = box.wait(started);

    ASSERT_TRUE(seen) << "no save was seen under way";
    EXPECT_EQ(result.signal, SIGKILL);
    const std::vector<fs::path> after { fs::directory_iterator(box.path()), {} };
    EXPECT_EQ(std::set<fs::path>(after.begin(), after.end()),
        std::set<fs::path>(before.begin(), before.end()));
    EXPECT_EQ(readBytes(box.file(GetParam().output)), old);
}

std::vector<KillRow> killRows()
{
    std::vector<KillRow> rows {
        { "RunCopy", [](const CliSandbox &box) { writeLargeMelody(box.file("big.mld"), 4096); },
            { "big.mld" }, "big_lp.mld" },
    };
#if TOLVANE_HAS_RENDER
    rows.push_back({ "AudioFile",
        [](const CliSandbox &box) { writeFile(box.file("long.mld"), minutesOfNotes(10)); },
        { "--render", "--soundfont", testSoundFont, "long.mld" }, "long.wav" });
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Saves, CliKilled, testing::ValuesIn(killRows()), ByLabel());

// 600 loops: the first file's lines overflow standard output's buffer during its run.
Bytes manyLoops()
{
    Bytes events;
    for (int loop = 0; loop < 600; ++loop)
        events = concat({ events, loopStart(), loopEnd() });
    return MldBuilder().track(events).build();
}

TEST(CliPipe, AReaderThatWentAwayStopsNoFileAndIsStatus1)
{
    CliSandbox box;
    writeFile(box.file("a.mld"), manyLoops());
    writeFile(box.file("b.mld"), loopMelody());
    CliOptions options;
    options.closedPipe = true;

    const CliResult result = box.run({ "a.mld", "b.mld" }, options);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tolvane-cli: cannot write to standard output\n");
    EXPECT_TRUE(box.exists("a_lp.mld"));
    EXPECT_EQ(readBytes(box.file("b_lp.mld")), patchedLoopMelody());
}

// A file size limit (ulimit -f) below what a FILE's output takes: the write that would pass it
// fails as on a full disk, the program is not ended by SIGXFSZ; the save says so naming its
// file, leaves nothing behind, and the next FILE, whose output fits, is still written.
struct SizeLimitRow {
    const char *label;
    friend void PrintTo(const SizeLimitRow &row, std::ostream *os) { *os << row.label; }
    std::vector<std::string> options;
    std::function<void(const std::string &)> writeBig; // its output is larger than the limit
    Bytes small;
    std::string bigOutput; // the output's name; small.mld's has the same extension
    std::string error; // stderr, with FOLDER for the sandbox's folder
};

class CliFileSizeLimit : public testing::TestWithParam<SizeLimitRow> { };

constexpr unsigned long fileSizeLimit = 32 * 1024;

TEST_P(CliFileSizeLimit, FailsTheSaveAsAFullDiskDoesAndTheNextFileRuns)
{
#if TOLVANE_HAS_RENDER
    RenderSandbox box; // the render's row needs its module
#else
    CliSandbox box;
#endif
    GetParam().writeBig(box.file("big.mld"));
    writeFile(box.file("small.mld"), GetParam().small);
    std::vector<std::string> arguments = GetParam().options;
    arguments.insert(arguments.end(), { "big.mld", "small.mld" });
    CliOptions options;
    options.fileSizeLimit = fileSizeLimit;

    const CliResult result = box.run(arguments, options);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    std::string error = GetParam().error;
    error.replace(error.find("FOLDER"), 6, box.path().string());
    EXPECT_EQ(result.err, error);
    EXPECT_FALSE(box.exists(GetParam().bigOutput));
    const std::string smallOutput = "small" + GetParam().bigOutput.substr(3);
    ASSERT_TRUE(box.exists(smallOutput)) << result.err;
    EXPECT_LT(fs::file_size(pathOf(box.file(smallOutput))), fileSizeLimit);
    EXPECT_EQ(saveLeftovers(box.path().u8string()), std::vector<std::string> {});
}

std::vector<SizeLimitRow> sizeLimitRows()
{
    std::vector<SizeLimitRow> rows {
        { "PatchedCopy", {}, [](const std::string &name) { writeLargeMelody(name, 1); },
            loopMelody(), "big_lp.mld",
            "tolvane-cli: Cannot save \"FOLDER/big_lp.mld\": File too large\n" },
        { "MidiFile", { "--midi" },
            [](const std::string &name) { writeFile(name, minutesOfNotes(4)); }, timedLoopMelody(),
            "big.mid",
            "tolvane-cli: big.mld: Cannot save \"FOLDER/big.mid\": File too large: no MIDI file "
            "written\n" },
    };
#if TOLVANE_HAS_RENDER
    rows.push_back({ "AudioFile",
        { "--render", "--soundfont", testSoundFont, "--rate", "8000", "--tail", "0", "--gain",
            "0" },
        [](const std::string &name) { writeFile(name, minutesOfNotes(1)); }, timedLoopMelody(),
        "big.wav",
        "tolvane-cli: big.mld: Cannot save \"FOLDER/big.wav\": File too large: no audio file "
        "written\n" });
    // A measured gain holds the render beside the file, as floats, until it is known: that file
    // is held to the limit too, and fails as the audio file's save.
    rows.push_back({ "AudioFileWithItsRenderHeld",
        { "--render", "--soundfont", testSoundFont, "--rate", "8000", "--tail", "0" },
        [](const std::string &name) { writeFile(name, minutesOfNotes(1)); },
        MldBuilder()
            .track(concat({ centisecondTempo(), melodyNote(0, 12, 20), shortEvent(0xDF, 0, 20) }))
            .build(), // 0.2 s: 1600 frames, 12.8 kB held
        "big.wav",
        "tolvane-cli: big.mld: Cannot save \"FOLDER/big.wav\": File too large: no audio file "
        "written\n" });
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Saves, CliFileSizeLimit, testing::ValuesIn(sizeLimitRows()), ByLabel());

// A process that holds the program folder's lock, as another run does, until it is killed.
// Killed and reaped on every way out of the test, so that no failed assertion leaves it
// behind; one that could not lock the folder ends at once.
class LockHolder {
public:
    explicit LockHolder(const fs::path &folder)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the test either
            const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (opened < 0 || ::flock(opened, LOCK_EX) != 0)
                ::_exit(1); // the pipe closes unwritten: the test learns it at once
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        m_holds = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() { kill(); }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

    bool holds() const { return m_holds; }
    // Dies by SIGKILL without a word, as a run killed while it holds the folder.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

// How long nothing must happen while the folder is held, after the notice: several times the
// second after which the notice comes, so that a wait given up after a while is seen.
constexpr std::chrono::seconds quietSeconds(3);

// Another process holds the program folder's lock, as a run does, and then dies by SIGKILL
// without a word: tolvane-cli waits, says so once after about a second, and goes on as soon
// as the system has released the dead process's lock. The lock is on the folder itself, so no
// file is left beside the program.
TEST(CliRunLock, WaitsForAnotherRunSaysSoOnceAndGoesOnWhenItsProcessDies)
{
    CliSandbox box;
    writeFile(box.file("song.mld"), loopMelody());
    LockHolder holder(box.path());
    ASSERT_TRUE(holder.holds()) << "the holder could not lock the folder";

    // A run that went ahead would touch the program's folder at once: its log, its copy.
    FileEvents events;
    const int run = events.watch(box.path().string(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
    ASSERT_GE(run, 0);
    CliOptions options;
    const auto started = box.launch({ "song.mld" }, options);
    ASSERT_GE(events.watch(extractFilePath(started.errFile), IN_MODIFY | IN_CREATE), 0);
    // The notice comes after about a second of waiting; a loaded machine may take longer.
    std::string errWhileHeld = readFile(started.errFile);
    const auto noticeBound = FileEvents::Clock::now() + std::chrono::seconds(30);
    while (errWhileHeld.empty() && events.count(run) == 0 && events.waitUntil(noticeBound))
        errWhileHeld = readFile(started.errFile);
    // Then nothing more while the folder is held: no step of the run, and no second notice
    // (the whole of stderr is compared below too). A run that gave up waiting after a while
    // would come within the bound, ending the wait at once.
    const auto quietBound = FileEvents::Clock::now() + quietSeconds;
    while (events.count(run) == 0 && readFile(started.errFile) == errWhileHeld
        && events.waitUntil(quietBound)) { }
    const bool ranMeanwhile = events.count(run) > 0;
    const std::string errAfterQuiet = readFile(started.errFile);
    holder.kill();
    const CliResult result = box.wait(started);

    EXPECT_FALSE(ranMeanwhile) << "the run must wait for the folder";
    EXPECT_EQ(errAfterQuiet, errWhileHeld) << "no second notice while it waits";
    EXPECT_EQ(
        errWhileHeld, "tolvane-cli: waiting for another run in " + box.path().string() + "/\n");
    EXPECT_EQ(result.err, errWhileHeld) << "said once, and nothing more";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, loopOutput);
    EXPECT_EQ(box.log(), text(plus(loopSteps, messages::normalEnd), "\r\n"));
    const std::vector<std::string> beside
        = { "song.mld", "song_lp.mld", "tolvane-cli", "tolvane.log" };
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(box.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, beside);
}

} // namespace
