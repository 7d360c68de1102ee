// The real tolvane.exe, driven through its controls as a person uses it: the tool button is
// clicked with the mouse (or ctrl+o pressed), the name is typed into the open dialog and Enter
// pressed, or the program is started with names on its command line as Explorer starts it,
// and the text area, the files and the message box are read back, as Unicode: the window shows
// the same at every ANSI code page.

#include "Encoding.h"
#include "FileSystem.h"
#include "HolderProcessWin.h"
#include "Messages.h"
#include "ParamName.h"
#include "ScreenPicture.h"
#include "ScriptNames.h"
#include "TestFiles.h"
#include "WideText.h"
#include "WinEventLog.h"
#include "WindowDriver.h"
#include "WindowFixture.h"
#include "WindowsFiles.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <dlgs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// UI Automation's event for a live region's change (WinUser.h of the Windows SDK; MinGW-w64's
// headers do not have it).
constexpr DWORD eventObjectLiveRegionChanged = 0x8019;

// In Shift-JIS these end in the byte of "\\": ソ is 83 5C, 表 is 95 5C.
const std::string software = "ソフト";
const std::string table = "表";

// The log of loopMelody() with the loop-count line 3 (table entry 2), as the text area
// shows it (in UTF-8 here; the run log holds it in Shift-JIS, fileText() below).
const std::vector<std::string> loopLog = { "--- HeaderChunk ---", "Tracks = 1",
    "--- HeaderChunk(Sub) ---", "--- TrackChunk(1) ---", "Found CH1:BendRange(22)", "LOOP:START",
    "LOOP-ID:0", "Found CH1:BendRange(23)", "LOOP:END", "LOOP-ID:0", "LOOP-CNT:2", "==正常終了==" };
const std::vector<std::string> structureLog
    = { "--- HeaderChunk ---", "MLDファイルの構造が不正です。" };
const std::string logNotFoundShown = "LOGファイルが見つかりません。";
// The log of loopMelody() with no loop-count file: the count is 1.
const std::vector<std::string> plainLoopLog = [] {
    std::vector<std::string> log = loopLog;
    log[10] = "LOOP-CNT:1";
    return log;
}();

std::string shown(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

// The run log's bytes for those lines: Shift-JIS, CR LF.
std::string fileText(const std::vector<std::string> &lines)
{
    return toCp932(shown(lines) + "\r\n");
}

std::string then(const std::string &first, const std::string &second)
{
    return first + "\r\n" + second;
}

TEST_F(Window, GoodRunShowsTheLogAndSavesThePatchedCopy)
{
    const std::string song = loopSong("song");
    RunningProgram &program = start();
    EXPECT_EQ(program.memoText(), "");

    program.run(song);

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_EQ(readBytes(songs("song_lp.mld")), patchedLoopMelody(0x09));
    EXPECT_EQ(readBytes(song), loopMelody());
    // The log the text area shows is the file beside the program.
    EXPECT_EQ(readFile(beside("tolvane.log")), fileText(loopLog));
}

TEST_F(Window, CancelKeepsTheTextOfTheLastRun)
{
    RunningProgram &program = start();
    program.run(loopSong("song"));
    ASSERT_TRUE(program.waitForRunEnd());
    std::remove(songs("song_lp.mld").c_str());

    program.cancel(program.clickToolButton());

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_FALSE(fileExists(songs("song_lp.mld")));
}

TEST_F(Window, SecondRunShowsOnlyItsOwnLinesAndTheDialogOffersTheLastName)
{
    writeFile(songs("bad.mld"), std::string("MELO and more bytes"));
    RunningProgram &program = start();
    program.run(loopSong("first"));
    ASSERT_TRUE(program.waitForRunEnd());

    const OpenDialogShown dialog = program.clickToolButton();
    // The last chosen name is there again, and typing replaces it.
    EXPECT_NE(windowText(dialog.nameField()).find("first.mld"), std::string::npos);
    program.typeName(dialog, songs("bad.mld"));

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(structureLog));
    EXPECT_EQ(readFile(beside("tolvane.log")), fileText(structureLog));
}

struct StructureRow {
    const char *label;
    std::string bytes;
};

class WindowStructure : public Window, public testing::WithParamInterface<StructureRow> { };

TEST_P(WindowStructure, ShowsTheHeaderLineAndTheStructureError)
{
    writeFile(songs("bad.mld"), GetParam().bytes);
    RunningProgram &program = start();

    program.run(songs("bad.mld"));

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(structureLog));
    EXPECT_FALSE(fileExists(songs("bad_lp.mld")));
}

INSTANTIATE_TEST_SUITE_P(Melodies, WindowStructure,
    testing::Values(StructureRow { "shorter_than_13_bytes", std::string("melo\0\0\0\x1d", 8) },
        StructureRow { "tag_is_not_melo", std::string("MELO\0\0\0\x1d\0\x03\x01\x02\x00", 13) }),
    ByLabel());

struct MissingRow {
    const char *label;
    std::string programName;
    std::string title; // of the message box
};

class WindowMissingName : public Window, public testing::WithParamInterface<MissingRow> { };

TEST_P(WindowMissingName, ShowsTheSystemsMessageAndCarriesOn)
{
    RunningProgram &program = start(GetParam().programName);
    program.run(loopSong("song"));
    ASSERT_TRUE(program.waitForRunEnd());

    program.run(songs("gone.mld"));

    const MessageBoxShown box = program.waitForMessageBox();
    EXPECT_EQ(box.title(), GetParam().title);
    EXPECT_TRUE(box.hasStopIconAndOkOnly());
    EXPECT_NE(box.text().find("Cannot open file \"" + songs("gone.mld") + "\""), std::string::npos)
        << box.text();
    EXPECT_EQ(program.memoText(), "");
    program.closeMessageBox(box);

    // Still running, and the next click starts afresh.
    ASSERT_TRUE(program.isRunning());
    std::remove(beside("tolvane.log").c_str());
    program.run(songs("song.mld"));
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowMissingName,
    testing::Values(MissingRow { "titled_tolvane", "tolvane.exe", "tolvane" },
        // the title is the program file's own name, not a fixed text
        MissingRow { "titled_with_a_renamed_program_file", "melo.tool.exe", "melo.tool" }),
    ByLabel());

// A folder in the log's place: no log can be written beside the program. The missing-log
// line shows, then the error report says why.
TEST_F(Window, LogThatCannotBeCreatedShowsTheMissingLogLineThenWhy)
{
    makeFolder(beside("tolvane.log"));
    RunningProgram &program = start();

    program.run(loopSong("song"));

    const MessageBoxShown box = program.waitForMessageBox();
    EXPECT_EQ(program.memoText(), logNotFoundShown);
    EXPECT_TRUE(box.hasStopIconAndOkOnly());
    EXPECT_EQ(
        box.text().rfind("Cannot write the run log \"" + beside("tolvane.log") + "\": ", 0), 0u)
        << box.text();
    program.closeMessageBox(box);
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_FALSE(fileExists(songs("song_lp.mld")));
}

// A folder in the copy's place: the save fails. The log shows as far as it got, then the
// error report names the copy, so that the run never looks as if it went well.
TEST_F(Window, FailedSaveShowsTheLogThenWhy)
{
    makeFolder(songs("song_lp.mld"));
    RunningProgram &program = start();

    program.run(loopSong("song"));

    const MessageBoxShown box = program.waitForMessageBox();
    const std::vector<std::string> steps(loopLog.begin(), loopLog.end() - 1);
    EXPECT_EQ(program.memoText(), shown(steps));
    EXPECT_EQ(box.title(), "tolvane");
    EXPECT_TRUE(box.hasStopIconAndOkOnly());
    EXPECT_EQ(box.text().rfind("Cannot save \"" + songs("song_lp.mld") + "\": ", 0), 0u)
        << box.text();
    program.closeMessageBox(box);
    ASSERT_TRUE(program.waitForRunEnd());
    ASSERT_TRUE(program.isRunning());
}

// How a run ends, and what the status bar then says: the log's last line, or the reason the
// error report gives.
enum class Ending { Normal, StructureError, SaveFails, LogCannotBeWritten, MelodyMissing };

struct OutcomeRow {
    const char *label;
    Ending ending;
};

class WindowOutcome : public Window, public testing::WithParamInterface<OutcomeRow> { };

// The keyboard stays on the button through a run, and the log changes away from it: the status
// bar says how the run ended, and tells assistive technology that it changed.
TEST_P(WindowOutcome, StatusBarSaysHowTheRunEndedAndAssistiveTechnologyHearsIt)
{
    std::string song = loopSong("song");
    std::string said; // the status bar's text, or how the report's reason begins
    bool reported = true;
    switch (GetParam().ending) {
    case Ending::Normal:
        said = "==正常終了==";
        reported = false;
        break;
    case Ending::StructureError:
        writeFile(song, std::string("MELO and more bytes"));
        said = "MLDファイルの構造が不正です。";
        reported = false;
        break;
    case Ending::SaveFails:
        makeFolder(songs("song_lp.mld"));
        said = "Cannot save \"" + songs("song_lp.mld") + "\": ";
        break;
    case Ending::LogCannotBeWritten:
        makeFolder(beside("tolvane.log"));
        said = "Cannot write the run log \"" + beside("tolvane.log") + "\": ";
        break;
    case Ending::MelodyMissing:
        song = songs("gone.mld");
        said = "Cannot open file \"" + song + "\"";
        break;
    }
    RunningProgram &program = start();
    const HWND statusBar = program.statusBar();
    ASSERT_EQ(program.statusBarText(), "");
    WinEventLog events(
        program.processId(), { EVENT_OBJECT_NAMECHANGE, eventObjectLiveRegionChanged });

    program.run(song);

    std::string reason;
    if (reported) {
        const MessageBoxShown box = program.waitForMessageBox();
        reason = box.text();
        // Written before the box shows, so that it is there once the box is gone.
        EXPECT_EQ(program.statusBarText(), reason);
        program.closeMessageBox(box);
    }
    ASSERT_TRUE(program.waitForRunEnd());
    const std::string status = program.statusBarText();
    if (reported) {
        EXPECT_EQ(status.rfind(said, 0), 0u) << status;
        EXPECT_EQ(status, reason);
    } else {
        EXPECT_EQ(status, said);
    }
    for (const DWORD event : { DWORD { EVENT_OBJECT_NAMECHANGE }, eventObjectLiveRegionChanged }) {
        SCOPED_TRACE("event " + std::to_string(event));
        events.waitFor(event, statusBar, "the status bar's event");
        WinEvent seen;
        ASSERT_TRUE(events.last(event, statusBar, &seen));
        EXPECT_EQ(seen.object, OBJID_CLIENT);
        EXPECT_EQ(seen.child, CHILDID_SELF);
        EXPECT_EQ(events.count(event, statusBar), 1) << "one event for one run's end";
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowOutcome,
    testing::Values(OutcomeRow { "ended_normally", Ending::Normal },
        OutcomeRow { "structure_error", Ending::StructureError },
        OutcomeRow { "save_failed", Ending::SaveFails },
        OutcomeRow { "log_cannot_be_written", Ending::LogCannotBeWritten },
        OutcomeRow { "melody_cannot_be_opened", Ending::MelodyMissing }),
    ByLabel());

// The tmpfs the test run mounted for this case, as Wine reaches it ("Z:" and the Unix path),
// ending in "\"; "" when there is none.
std::string fullDiskFolder()
{
    const char *unixPath = std::getenv("TOLVANE_FULL_DISK");
    if (!unixPath || *unixPath != '/')
        return {};
    std::string folder = std::string("Z:") + unixPath + "/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return fileExists(folder + "mounted") ? folder : std::string();
}

// Takes every free block of the disk with one file; false when the disk never said it was full.
bool fillDisk(const std::string &fileName)
{
    HANDLE file = ::CreateFileW(toWide(fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string block(4096, 'f');
    DWORD written = 0;
    while (::WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr)
        && written > 0) { }
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

// The melody's folder is a really full disk: the log shows as far as the save, the box names
// the copy and the system's reason, and an earlier copy keeps every byte.
TEST_F(Window, SaveOnAFullDiskShowsTheLogThenWhyAndKeepsTheEarlierCopy)
{
    const std::string disk = fullDiskFolder();
    if (disk.empty())
        GTEST_SKIP() << "no full-disk tmpfs was mounted for this case (mount needs root)";
    struct Emptied {
        std::string folder;
        ~Emptied()
        {
            for (const char *name : { "filler", "song.mld", "song.lpd", "song_lp.mld" })
                ::DeleteFileW(toWide(folder + name).c_str());
        }
    } emptied { disk };
    const std::string earlier(3000, 'e');
    writeFile(disk + "song.mld", loopMelody());
    writeFile(disk + "song.lpd", std::string("3\r\n"));
    writeFile(disk + "song_lp.mld", earlier);
    ASSERT_TRUE(fillDisk(disk + "filler"));
    RunningProgram &program = start();

    program.run(disk + "song.mld");

    const MessageBoxShown box = program.waitForMessageBox();
    const std::vector<std::string> steps(loopLog.begin(), loopLog.end() - 1);
    EXPECT_EQ(program.memoText(), shown(steps));
    EXPECT_TRUE(box.hasStopIconAndOkOnly());
    EXPECT_EQ(box.text().rfind("Cannot save \"" + disk + "song_lp.mld\": ", 0), 0u) << box.text();
    program.closeMessageBox(box);
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(readFile(disk + "song_lp.mld"), earlier);
    WIN32_FIND_DATAW found {};
    HANDLE search = ::FindFirstFileW(toWide(disk + ".tolvane-*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE)
        << "a temporary file was left: " << toUtf8(found.cFileName);
    if (search != INVALID_HANDLE_VALUE)
        ::FindClose(search);
}

TEST_F(Window, ShiftJisNameWithTrailByte5cIsPatchedBesideItself)
{
    // ソフト\表.mld: in Shift-JIS both characters end in the byte of "\", which must split
    // nothing. The name is pasted, since the X keyboard cannot type it.
    const std::string folder = makeFolder(songs(software));
    writeFile(folder + table + ".mld", loopMelody());
    writeFile(folder + table + ".lpd", std::string("3\r\n"));
    RunningProgram &program = start();

    program.pasteName(program.clickToolButton(), folder + table + ".mld");

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_EQ(readBytes(folder + table + "_lp.mld"), patchedLoopMelody(0x09));
}

TEST_F(Window, DroppedMelodiesRunInTurnAndAFailingOneIsReported)
{
    writeFile(songs("b.MLD"), std::string("MELO and more bytes"));
    writeFile(songs("notes.txt"), loopMelody());
    RunningProgram &program = start();
    program.run(loopSong("first"));
    ASSERT_TRUE(program.waitForRunEnd());

    program.dropFiles({ loopSong("a"), songs("gone.mld"), songs("notes.txt"), songs("b.MLD") });

    const MessageBoxShown box = program.waitForMessageBox();
    EXPECT_EQ(box.title(), "tolvane");
    EXPECT_NE(box.text().find(songs("gone.mld")), std::string::npos) << box.text();
    program.closeMessageBox(box);
    ASSERT_TRUE(program.waitForRunEnd());
    // Cleared once, then each run's log in turn; the failing file adds nothing, the text
    // file does not run.
    EXPECT_EQ(program.memoText(), then(shown(loopLog), shown(structureLog)));
    EXPECT_EQ(readBytes(songs("a_lp.mld")), patchedLoopMelody(0x09));
    EXPECT_FALSE(fileExists(songs("notes_lp.txt")));
}

// Another process holds the program folder while a run waits for it: the form says so in Memo1,
// naming the folder, and goes on (it answers, is moved and repainted), takes no second click
// or drop meanwhile, and runs once the holder lets go or dies; closed meanwhile, the program
// ends without that run.
enum class WaitEnding { LetGo, Die, Close };

struct WaitRow {
    const char *label;
    WaitEnding ending;
};

class WindowWait : public Window, public testing::WithParamInterface<WaitRow> { };

RECT rectOf(HWND window)
{
    RECT rect {};
    ::GetWindowRect(window, &rect);
    return rect;
}

TEST_P(WindowWait, SaysWhyGoesOnAndTakesNoOtherRun)
{
    const std::string song = loopSong("song");
    writeFile(songs("dropped.mld"), loopMelody());
    RunningProgram &program = start();
    HolderProcess holder(TOLVANE_LOCK_HOLDER, m_programFolder);
    ASSERT_TRUE(holder.holds()) << holder.said();

    program.run(song);
    const std::string waiting
        = "他の処理が終わるのを待っています。プログラムのフォルダ：" + m_programFolder;
    waitFor([&] { return program.memoText() == waiting; }, "the line of the wait in the text area");

    // It answers at once, as a form that is not hung does.
    DWORD_PTR ignored = 0;
    EXPECT_NE(
        ::SendMessageTimeoutW(program.form(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &ignored), 0);
    // Moved by the window manager, as a person drags it: the form takes the new place.
    const RECT before = rectOf(program.form());
    ASSERT_TRUE(xdotool({ "getactivewindow", "windowmove", "--relative", "40", "30" }));
    waitFor([&] { return rectOf(program.form()).left != before.left; }, "the form to move");
    // Repainted: the form's thread paints what is invalid, so nothing is left to paint.
    ::InvalidateRect(program.memo(), nullptr, TRUE);
    waitFor([&] { return !::GetUpdateRect(program.memo(), nullptr, FALSE); },
        "the text area to be repainted");
    // A second click and a drop are not taken.
    program.pressToolButton();
    program.dropFiles({ songs("dropped.mld") });
    ::Sleep(1000);
    EXPECT_FALSE(program.showsOpenDialog()) << "a click while the run waits is not taken";
    EXPECT_FALSE(fileExists(songs("song_lp.mld"))) << "nothing runs while another holds the folder";
    EXPECT_EQ(program.memoText(), waiting);

    switch (GetParam().ending) {
    case WaitEnding::LetGo:
    case WaitEnding::Die:
        if (GetParam().ending == WaitEnding::Die)
            holder.kill();
        else
            holder.letGo();
        waitFor([&] { return program.memoText() == shown(loopLog); }, "the run's log");
        EXPECT_EQ(readBytes(songs("song_lp.mld")), patchedLoopMelody(0x09));
        break;
    case WaitEnding::Close:
        // As a person closes it: alt+F4 through the window manager.
        ASSERT_TRUE(xdotool({ "key", "alt+F4" }));
        EXPECT_EQ(program.waitForExit(), 0u);
        holder.letGo();
        ::Sleep(300);
        EXPECT_FALSE(fileExists(songs("song_lp.mld"))) << "no run after the close";
        EXPECT_FALSE(fileExists(beside("tolvane.log"))) << "the log was never touched";
        break;
    }
    ::Sleep(300);
    EXPECT_FALSE(fileExists(songs("dropped_lp.mld"))) << "the drop during the wait never runs";
}

INSTANTIATE_TEST_SUITE_P(Endings, WindowWait,
    testing::Values(WaitRow { "the_holder_lets_go", WaitEnding::LetGo },
        WaitRow { "the_holder_dies", WaitEnding::Die },
        WaitRow { "closed_while_waiting", WaitEnding::Close }),
    ByLabel());

struct CommandLineRow {
    const char *label;
    // Which of the test's files each argument names: "a", "b" or "gone".
    std::vector<std::string> names;
};

class WindowCommandLine : public Window, public testing::WithParamInterface<CommandLineRow> { };

TEST_P(WindowCommandLine, NamedMelodiesRunInTurnOnceTheFormIsShown)
{
    // a has a loop-count file and b none, so that their logs differ and the order shows; b's
    // name has a space, so that it must come through its quotes whole.
    writeFile(songs("song b.mld"), loopMelody());
    const std::map<std::string, std::string> files
        = { { "a", loopSong("a") }, { "b", songs("song b.mld") }, { "gone", songs("gone.mld") } };
    const std::vector<std::string> &names = GetParam().names;
    std::vector<std::string> arguments;
    for (const std::string &name : names)
        arguments.push_back(files.at(name));

    RunningProgram &program = startWith(arguments);

    const auto gone = std::find(names.begin(), names.end(), "gone");
    if (gone != names.end()) {
        const MessageBoxShown box = program.nextMessageBox();
        // The form is on the screen and owns the box; what ran before the failing name is
        // shown, and what follows it has not run yet.
        EXPECT_TRUE(::IsWindowVisible(program.form()));
        EXPECT_EQ(::GetWindow(box.handle, GW_OWNER), program.form());
        EXPECT_NE(box.text().find(songs("gone.mld")), std::string::npos) << box.text();
        EXPECT_EQ(program.memoText(), gone == names.begin() ? "" : shown(loopLog));
        EXPECT_FALSE(fileExists(songs("song b_lp.mld")));
        program.closeMessageBox(box);
    }
    waitFor([&] { return fileExists(songs("song b_lp.mld")); }, "the last melody's run");
    ASSERT_TRUE(program.waitForRunEnd());

    EXPECT_EQ(program.memoText(), then(shown(loopLog), shown(plainLoopLog)));
    EXPECT_EQ(readBytes(songs("a_lp.mld")), patchedLoopMelody(0x09));
    EXPECT_EQ(readBytes(songs("song b_lp.mld")), patchedLoopMelody(0x05));
    // Each run deleted the log before it: the file holds the last run's.
    EXPECT_EQ(readFile(beside("tolvane.log")), fileText(plainLoopLog));
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowCommandLine,
    testing::Values(CommandLineRow { "two_melodies", { "a", "b" } },
        CommandLineRow { "a_failing_name_between", { "a", "gone", "b" } },
        CommandLineRow { "a_failing_name_first", { "gone", "a", "b" } }),
    ByLabel());

TEST_F(Window, EveryArgumentIsANameWhateverItLooksLike)
{
    // Names relative to the working folder: one that looks like an option, one that begins
    // with "-", and a melody without the .mld extension, which a drop would skip.
    const std::vector<std::string> names = { "--help", "-b.mld", "notes.txt" };
    for (const std::string &name : names)
        writeFile(songs(name), loopMelody());

    RunningProgram &program = startWith(names, songs());

    waitFor([&] { return fileExists(songs("notes_lp.txt")); }, "the last melody's run");
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(),
        then(then(shown(plainLoopLog), shown(plainLoopLog)), shown(plainLoopLog)));
    for (const char *output : { "--help_lp", "-b_lp.mld", "notes_lp.txt" })
        EXPECT_EQ(readBytes(songs(output)), patchedLoopMelody(0x05)) << output;
}

struct KeyRow {
    const char *label;
    bool afterARun; // a run through the dialog first, which then offers its name
};

class WindowCtrlO : public Window, public testing::WithParamInterface<KeyRow> { };

TEST_P(WindowCtrlO, OpensTheDialogAndRunsAsTheToolButtonDoes)
{
    RunningProgram &program = start();
    if (GetParam().afterARun) {
        program.run(loopSong("first"));
        ASSERT_TRUE(program.waitForRunEnd());
    }

    const OpenDialogShown dialog = program.pressCtrlO();

    if (GetParam().afterARun) {
        EXPECT_NE(windowText(dialog.nameField()).find("first.mld"), std::string::npos);
    }
    program.typeName(dialog, loopSong("song"));
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_EQ(readBytes(songs("song_lp.mld")), patchedLoopMelody(0x09));
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowCtrlO,
    testing::Values(KeyRow { "at_start", false }, KeyRow { "after_a_run", true }), ByLabel());

TEST_F(Window, CtrlOInTheTextAreaOpensTheDialogAndTypesNothingThere)
{
    RunningProgram &program = start();
    program.typeIntoMemo("typed");
    ASSERT_EQ(program.focus(), program.memo());

    program.cancel(program.pressCtrlO());

    EXPECT_EQ(program.memoText(), "typed");
    waitFor(
        [&] { return program.focus() == program.memo(); }, "the keyboard back in the text area");
}

// Names in several scripts at once, which no code page holds, and a path longer than a plain
// Windows name. These cases run at more than one ANSI code page.
class WindowNames : public Window { };

TEST_F(WindowNames, PastedNameInEveryScriptIsPatchedBesideItselfAndLoggedBesideTheProgram)
{
    const std::string folder = makeFolder(songs(everyScript));
    writeFile(folder + everyScript + ".mld", loopMelody());
    writeFile(folder + everyScript + ".lpd", std::string("3\r\n"));
    RunningProgram &program = startIn(everyScript);

    const OpenDialogShown dialog = program.clickToolButton();
    // The filter's description, from its Shift-JIS bytes.
    EXPECT_EQ(windowText(::GetDlgItem(dialog.handle, cmb1)), "MLDファイル");
    program.pasteName(dialog, folder + everyScript + ".mld");

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_EQ(readBytes(folder + everyScript + "_lp.mld"), patchedLoopMelody(0x09));
    EXPECT_EQ(readFile(beside("tolvane.log")), fileText(loopLog));

    // The dialog offers the name again, whole.
    const OpenDialogShown again = program.clickToolButton();
    EXPECT_NE(windowText(again.nameField()).find(everyScript + ".mld"), std::string::npos)
        << windowText(again.nameField());
    program.cancel(again);
}

TEST_F(WindowNames, DroppedNamesInEveryScriptAndLongerThan260CharactersRunInTurn)
{
    std::string longFolder = songs();
    for (int level = 0; level < 12; ++level)
        longFolder = makeFolder(longFolder + everyScript + " " + std::to_string(level));
    const std::string longSong = longFolder + everyScript + ".mld";
    ASSERT_GT(utf16Length(longSong), 260u);
    writeFile(longSong, loopMelody());
    writeFile(longFolder + everyScript + ".lpd", std::string("3\r\n"));
    RunningProgram &program = startIn(everyScript);

    program.dropFiles({ loopSong(everyScript), longSong });

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), then(shown(loopLog), shown(loopLog)));
    EXPECT_EQ(readBytes(songs(everyScript + "_lp.mld")), patchedLoopMelody(0x09));
    EXPECT_EQ(readBytes(longFolder + everyScript + "_lp.mld"), patchedLoopMelody(0x09));
}

TEST_F(WindowNames, NamesInEveryScriptOnTheCommandLineRunInTurn)
{
    // As Explorer passes them for a drop on the icon: one beside the other melodies, one in a
    // folder whose path is longer than a plain Windows name.
    std::string longFolder = songs();
    for (int level = 0; level < 12; ++level)
        longFolder = makeFolder(longFolder + everyScript + " " + std::to_string(level));
    const std::string longSong = longFolder + everyScript + ".mld";
    writeFile(longSong, loopMelody());
    m_programFolder = makeFolder(m_programFolder + everyScript);

    RunningProgram &program = startWith({ loopSong(everyScript), longSong });

    waitFor([&] { return fileExists(longFolder + everyScript + "_lp.mld"); }, "the last run");
    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), then(shown(loopLog), shown(plainLoopLog)));
    EXPECT_EQ(readBytes(songs(everyScript + "_lp.mld")), patchedLoopMelody(0x09));
    EXPECT_EQ(readBytes(longFolder + everyScript + "_lp.mld"), patchedLoopMelody(0x05));
    EXPECT_EQ(readFile(beside("tolvane.log")), fileText(plainLoopLog));
}

TEST_F(WindowNames, ErrorReportNamesAFileInEveryScript)
{
    RunningProgram &program = startIn(everyScript);

    program.dropFiles({ songs(everyScript + ".mld") });

    const MessageBoxShown box = program.waitForMessageBox();
    EXPECT_EQ(box.title(), "tolvane");
    EXPECT_NE(box.text().find("Cannot open file \"" + songs(everyScript + ".mld") + "\""),
        std::string::npos)
        << box.text();
    program.closeMessageBox(box);
    EXPECT_EQ(program.memoText(), "");
}

TEST_F(Window, ComponentsHaveTheirClassesStylesAndPlaces)
{
    RunningProgram &program = start();
    const HWND form = program.form();

    RECT outer {};
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(outer.left, 387);
    EXPECT_EQ(outer.top, 261);
    EXPECT_EQ(outer.right, 630);
    EXPECT_EQ(outer.bottom, 420);
    EXPECT_EQ(className(form), "TForm1");
    EXPECT_EQ(windowText(form), "Tolvane");
    const LONG formStyle = ::GetWindowLongA(form, GWL_STYLE);
    EXPECT_EQ(formStyle & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    EXPECT_TRUE(::GetWindowLongA(form, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    const HWND toolBar = program.toolBar();
    const HWND memo = program.memo();
    const HWND statusBar = program.statusBar();
    ASSERT_TRUE(toolBar && memo && statusBar);

    const LONG toolBarStyle = ::GetWindowLongA(toolBar, GWL_STYLE);
    EXPECT_TRUE(toolBarStyle & TBSTYLE_FLAT);
    EXPECT_FALSE(toolBarStyle & TBSTYLE_TOOLTIPS);
    // ToolButton1, and the Play button after it, disabled until a run saves a copy.
    EXPECT_EQ(::SendMessageA(toolBar, TB_BUTTONCOUNT, 0, 0), 2);
    // The buttons show their images, no caption: their texts are for assistive technology.
    EXPECT_EQ(::SendMessageA(toolBar, TB_GETBITMAP, 1, 0), 0);
    EXPECT_EQ(::SendMessageA(toolBar, TB_GETBITMAP, 2, 0), 1);
    EXPECT_FALSE(::SendMessageA(toolBar, TB_ISBUTTONENABLED, 2, 0));
    {
        const RECT play = program.toolButtonRect(1);
        EXPECT_EQ(play.right - play.left, 23);
        EXPECT_EQ(play.bottom - play.top, 22);
        EXPECT_EQ(play.left, program.toolButtonRect().right);
    }
    EXPECT_TRUE(::SendMessageW(toolBar, TB_GETEXTENDEDSTYLE, 0, 0) & TBSTYLE_EX_MIXEDBUTTONS);
    {
        // The size of a button with an image alone: a text shown would widen it.
        const RECT button = program.toolButtonRect();
        EXPECT_EQ(button.right - button.left, 23);
        EXPECT_EQ(button.bottom - button.top, 22);
    }
    // The flat bar shows the form's face beside its button: the colour of a button face.
    {
        RECT bar {};
        ::GetWindowRect(toolBar, &bar);
        HDC screen = ::GetDC(nullptr);
        const COLORREF face = ::GetPixel(screen, bar.right - 20, bar.top + 14);
        ::ReleaseDC(nullptr, screen);
        EXPECT_EQ(face, ::GetSysColor(COLOR_BTNFACE));
    }
    // The button shows the picture: the yellow of the exclamation mark is on it.
    {
        const RECT button = program.toolButtonRect();
        HDC screen = ::GetDC(nullptr);
        int yellow = 0;
        for (LONG y = button.top; y < button.bottom; ++y) {
            for (LONG x = button.left; x < button.right; ++x)
                yellow += ::GetPixel(screen, x, y) == RGB(255, 216, 0);
        }
        ::ReleaseDC(nullptr, screen);
        EXPECT_GT(yellow, 20);
    }

    const LONG memoStyle = ::GetWindowLongA(memo, GWL_STYLE);
    EXPECT_TRUE(memoStyle & ES_MULTILINE);
    EXPECT_TRUE(memoStyle & WS_VSCROLL);
    EXPECT_FALSE(memoStyle & WS_HSCROLL);
    EXPECT_FALSE(memoStyle & ES_AUTOHSCROLL); // long lines wrap
    EXPECT_FALSE(memoStyle & ES_READONLY);

    EXPECT_EQ(::SendMessageA(statusBar, SB_ISSIMPLE, 0, 0), FALSE);
    EXPECT_LE(::SendMessageA(statusBar, SB_GETPARTS, 0, 0), 1);
    EXPECT_EQ(LOWORD(::SendMessageW(statusBar, SB_GETTEXTLENGTHW, 0, 0)), 0);

    // The bars keep their heights along the edges; the memo takes what lies between, at
    // every size of the frame.
    for (SIZE size : { SIZE { 243, 159 }, SIZE { 500, 400 }, SIZE { 300, 120 } }) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        ::SetWindowPos(
            form, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client {};
        ::GetClientRect(form, &client);
        auto place = [form](HWND control) {
            RECT rect {};
            ::GetWindowRect(control, &rect);
            ::MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT *>(&rect), 2);
            return rect;
        };
        const RECT bar = place(toolBar), text = place(memo), status = place(statusBar);
        EXPECT_EQ(bar.left, 0);
        EXPECT_EQ(bar.top, 0);
        EXPECT_EQ(bar.right, client.right);
        EXPECT_EQ(bar.bottom, 29);
        EXPECT_EQ(text.left, 0);
        EXPECT_EQ(text.top, 29);
        EXPECT_EQ(text.right, client.right);
        EXPECT_EQ(text.bottom, client.bottom - 19);
        EXPECT_EQ(status.left, 0);
        EXPECT_EQ(status.top, client.bottom - 19);
        EXPECT_EQ(status.right, client.right);
        EXPECT_EQ(status.bottom, client.bottom);
    }
}

// What assistive technology reads. Wine's oleacc names an edit control after the static label
// before it, as the accessibility proxy of Windows does. It has no proxy for a tool bar: the
// proxies of Windows (MSAA's and UI Automation's) name a tool bar's button by its text
// (TB_GETBUTTONTEXT), so that text is read here as they read it.
TEST_F(Window, AssistiveTechnologyReadsTheNamesThatNothingShows)
{
    RunningProgram &program = start();

    EXPECT_EQ(accessibleName(program.memo()), "実行ログ");
    EXPECT_EQ(program.toolButtonText(), "MLDファイルを開いてループポイントを入れる (Ctrl+O)");
    // Nothing shows either: the label is hidden, the bar makes no tooltip.
    const std::vector<HWND> labels = childrenOfClass(program.form(), "Static");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(windowText(labels.front()), "実行ログ");
    EXPECT_FALSE(::IsWindowVisible(labels.front()));
    EXPECT_EQ(::SendMessageW(program.toolBar(), TB_GETTOOLTIPS, 0, 0), 0);
    EXPECT_FALSE(::GetWindowLongW(program.toolBar(), GWL_STYLE) & TBSTYLE_TOOLTIPS);
}

struct KeyboardRow {
    const char *label;
    std::string toTheButton; // from Memo1
    std::string press; // on the button
};

class WindowKeyboard : public Window, public testing::WithParamInterface<KeyboardRow> { };

TEST_P(WindowKeyboard, ReachesTheButtonWhichRunsAsAClickDoes)
{
    RunningProgram &program = start();
    program.typeIntoMemo("typed");
    xdotool({ "mousemove", "0", "0" });
    const Picture unfocused = screenPixels(program.toolButtonRect());

    program.pressKeys({ GetParam().toTheButton });

    waitFor([&] { return program.focus() == program.toolBar(); }, "the keyboard on the tool bar");
    // The button shows the focus: it is hot, and drawn so.
    EXPECT_EQ(program.toolBarHotItem(), 0);
    waitFor([&] { return screenPixels(program.toolButtonRect()).pixels != unfocused.pixels; },
        "the button to show its focus");
    // No tab character went into the log.
    EXPECT_EQ(program.memoText(), "typed");

    program.typeName(program.pressKeysForDialog({ GetParam().press }), loopSong("song"));

    ASSERT_TRUE(program.waitForRunEnd());
    EXPECT_EQ(program.memoText(), shown(loopLog));
    EXPECT_EQ(readBytes(songs("song_lp.mld")), patchedLoopMelody(0x09));
    // The keyboard is back on the button, and Tab goes on to the Play button that the run
    // enabled, and then to Memo1, taking the mark away.
    waitFor(
        [&] { return program.focus() == program.toolBar(); }, "the keyboard back on the tool bar");
    program.pressKeys({ "Tab" });
    waitFor([&] { return program.toolBarHotItem() == 1; }, "the mark on the Play button");
    EXPECT_EQ(program.focus(), program.toolBar());
    program.pressKeys({ "Tab" });
    waitFor([&] { return program.focus() == program.memo(); }, "the keyboard on Memo1");
    EXPECT_EQ(program.toolBarHotItem(), -1);
    EXPECT_EQ(program.memoText(), shown(loopLog));
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowKeyboard,
    testing::Values(KeyboardRow { "tab_then_space", "Tab", "space" },
        KeyboardRow { "shift_tab_then_enter", "shift+Tab", "Return" }),
    ByLabel());

// How the keyboard comes onto the tool bar: from Memo1 by Tab or Shift+Tab, the pointer away
// from the window or already on the button (which is then hot before the bar has the focus).
struct FocusEventRow {
    const char *label;
    std::string key;
    bool pointerOnTheButton;
};

class WindowFocusEvent : public Window, public testing::WithParamInterface<FocusEventRow> { };

// A screen reader announces what the last focus event names: the button, child 1 of the bar's
// client object, and not the bar as a whole.
TEST_P(WindowFocusEvent, NamesTheButtonWhenTheBarTakesTheKeyboard)
{
    RunningProgram &program = start();
    program.typeIntoMemo("typed");
    if (GetParam().pointerOnTheButton) {
        const RECT button = program.toolButtonRect();
        ASSERT_TRUE(
            xdotool({ "mousemove", "--sync", std::to_string((button.left + button.right) / 2),
                std::to_string((button.top + button.bottom) / 2) }));
        waitFor([&] { return program.toolBarHotItem() == 0; }, "the button hot under the pointer");
    } else {
        ASSERT_TRUE(xdotool({ "mousemove", "--sync", "0", "0" }));
    }
    WinEventLog log(program.processId(), { EVENT_OBJECT_FOCUS });

    program.pressKeys({ GetParam().key });

    waitFor([&] { return program.focus() == program.toolBar(); }, "the keyboard on the tool bar");
    log.waitFor(EVENT_OBJECT_FOCUS, program.toolBar(), "a focus event on the tool bar");
    // Events already raised reach the hook in their order; a moment lets the last one come.
    ::Sleep(300);
    const std::vector<WinEvent> seen = log.events();
    ASSERT_FALSE(seen.empty());
    const WinEvent last = seen.back();
    EXPECT_EQ(last.window, program.toolBar());
    EXPECT_EQ(last.object, OBJID_CLIENT);
    EXPECT_EQ(last.child, 1) << "the focus event names the bar, not its button";

    // Back in Memo1, the focus event names the text area itself.
    program.pressKeys({ "Tab" });
    waitFor([&] { return program.focus() == program.memo(); }, "the keyboard on Memo1");
    log.waitFor(EVENT_OBJECT_FOCUS, program.memo(), "a focus event on Memo1");
    ::Sleep(300);
    const WinEvent back = log.events().back();
    EXPECT_EQ(back.window, program.memo());
    EXPECT_EQ(back.child, CHILDID_SELF);
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowFocusEvent,
    testing::Values(FocusEventRow { "tab", "Tab", false },
        FocusEventRow { "shift_tab", "shift+Tab", false },
        FocusEventRow { "tab_with_the_pointer_on_the_button", "Tab", true }),
    ByLabel());

// Where the pointer goes while the keyboard is on the tool bar: through places of the bar and
// off it, each "button" (its middle), "bar" (the bar beside the button) or "away" (off the
// window).
struct PointerPathRow {
    const char *label;
    std::vector<std::string> path;
};

class WindowFocusMark : public Window, public testing::WithParamInterface<PointerPathRow> { };

// The hot mark that shows the bar's focus stays while the bar has the keyboard, wherever the
// pointer goes; only without the keyboard does the mark follow the pointer.
TEST_P(WindowFocusMark, StaysWhereverThePointerGoes)
{
    RunningProgram &program = start();
    RECT bar {};
    ::GetWindowRect(program.toolBar(), &bar);
    const RECT button = program.toolButtonRect();
    auto moveTo = [&](const std::string &place) {
        const POINT point = place == "button"
            ? POINT { (button.left + button.right) / 2, (button.top + button.bottom) / 2 }
            : place == "bar" ? POINT { bar.right - 20, (bar.top + bar.bottom) / 2 }
                             : POINT { 0, 0 };
        ASSERT_TRUE(
            xdotool({ "mousemove", "--sync", std::to_string(point.x), std::to_string(point.y) }));
    };
    moveTo("away");
    const Picture unfocused = screenPixels(button);
    // With the keyboard in Memo1 the mark comes and goes with the pointer.
    moveTo("button");
    waitFor([&] { return program.toolBarHotItem() == 0; }, "the button hot under the pointer");
    moveTo("bar");
    waitFor([&] { return program.toolBarHotItem() == -1; }, "the mark gone with the pointer");
    moveTo("away");
    program.pressKeys({ "Tab" });
    waitFor([&] { return program.focus() == program.toolBar(); }, "the keyboard on the tool bar");
    waitFor([&] { return screenPixels(button).pixels != unfocused.pixels; },
        "the button to show its focus");
    const Picture focused = screenPixels(button);

    for (const std::string &place : GetParam().path)
        moveTo(place);

    // The pointer's moves reach the bar in their own time: the mark is watched for a while.
    for (int look = 0; look < 10; ++look) {
        ASSERT_EQ(program.toolBarHotItem(), 0) << "look " << look;
        ::Sleep(50);
    }
    EXPECT_EQ(program.focus(), program.toolBar());
    // Off the button the mark shows as it did before the pointer came.
    EXPECT_TRUE(screenPixels(button).pixels == focused.pixels);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowFocusMark,
    testing::Values(PointerPathRow { "onto_the_bar", { "bar" } },
        PointerPathRow { "across_the_button_onto_the_bar", { "button", "bar" } },
        PointerPathRow { "across_the_button_off_the_window", { "button", "away" } },
        PointerPathRow { "along_the_bar_and_off_the_window", { "bar", "button", "bar", "away" } }),
    ByLabel());

// What Windows reads from the program's manifest when it starts it: per-monitor DPI awareness,
// version 2 where the system knows it, and the older setting for the systems before it.
// (Wine starts every program per-monitor aware, manifest or none, so the window's behaviour
// under Wine cannot show it.)
TEST(WindowManifest, AsksForPerMonitorDpiAwareness)
{
    ACTCTXW context {};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    const std::wstring program = toWide(TOLVANE_EXE);
    context.lpSource = program.c_str();
    context.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE manifest = ::CreateActCtxW(&context);
    ASSERT_NE(manifest, INVALID_HANDLE_VALUE) << "no manifest in " << TOLVANE_EXE;
    auto setting = [manifest](const wchar_t *schema, const wchar_t *name) {
        wchar_t value[256] = {};
        SIZE_T written = 0;
        if (!::QueryActCtxSettingsW(0, manifest, schema, name, value, std::size(value), &written))
            return std::string();
        return toUtf8(value);
    };
    EXPECT_EQ(setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
        "PerMonitorV2, PerMonitor");
    EXPECT_EQ(
        setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), "true/pm");
    ::ReleaseActCtx(manifest);
}

struct ShowRow {
    const char *label;
    WORD showCommand;
    bool minimised;
    bool maximised;
};

class WindowStart : public Window, public testing::WithParamInterface<ShowRow> { };

TEST_P(WindowStart, ShowsTheFormAsTheProgramWasStarted)
{
    RunningProgram program(copyProgram(TOLVANE_EXE, m_programFolder), GetParam().showCommand);

    EXPECT_TRUE(::IsWindowVisible(program.form()));
    EXPECT_EQ(::IsIconic(program.form()) != 0, GetParam().minimised);
    EXPECT_EQ(::IsZoomed(program.form()) != 0, GetParam().maximised);
    EXPECT_EQ(program.memoText(), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowStart,
    testing::Values(ShowRow { "normal", SW_SHOWNORMAL, false, false },
        ShowRow { "minimised", SW_SHOWMINNOACTIVE, true, false },
        ShowRow { "maximised", SW_SHOWMAXIMIZED, false, true }),
    ByLabel());

// The Play button, ToolButton2, plays the last saved copy through the system's MIDI output.
// Wine has none (its MIDI mapper finds no device): the press is reported, and the window
// carries on.
constexpr int toolButton2Id = 2;
constexpr int playImage = 1;
const std::string playName = "再生 (Ctrl+P)";

class WindowPlay : public Window {
protected:
    // The box that says there is no MIDI output, closed; the button is Play again.
    void expectNoOutputReported(RunningProgram &program)
    {
        const MessageBoxShown box = program.waitForMessageBox();
        EXPECT_TRUE(box.hasStopIconAndOkOnly());
        EXPECT_NE(box.text().find("cannot open the MIDI output"), std::string::npos) << box.text();
        program.closeMessageBox(box);
        ASSERT_TRUE(program.isRunning());
        EXPECT_EQ(program.toolButtonText(toolButton2Id), playName);
        EXPECT_EQ(program.toolButtonImage(toolButton2Id), playImage);
        EXPECT_TRUE(program.toolButtonEnabled(toolButton2Id));
    }
};

TEST_F(WindowPlay, IsEnabledBySavedRunAndSaysWhyThereIsNoSoundThenTheWindowCarriesOn)
{
    RunningProgram &program = start();
    EXPECT_EQ(program.toolButtonText(toolButton2Id), playName);
    EXPECT_EQ(program.toolButtonImage(toolButton2Id), playImage);
    EXPECT_FALSE(program.toolButtonEnabled(toolButton2Id));

    runPlayable(program, "song");
    EXPECT_TRUE(program.toolButtonEnabled(toolButton2Id));
    const std::string outcome = program.statusBarText();
    EXPECT_EQ(outcome, "==正常終了==");

    program.pressToolButton(1);
    expectNoOutputReported(program);
    EXPECT_EQ(program.statusBarText(), outcome);

    // A second run works, and leaves the button enabled for its own copy.
    std::remove(beside("tolvane.log").c_str());
    runPlayable(program, "other");
    EXPECT_TRUE(program.toolButtonEnabled(toolButton2Id));
}

// A run that saves nothing (a structure error) leaves nothing to play.
TEST_F(WindowPlay, IsDisabledByARunThatSavedNothing)
{
    RunningProgram &program = start();
    runPlayable(program, "song");
    ASSERT_TRUE(program.toolButtonEnabled(toolButton2Id));

    writeFile(songs("broken.mld"), std::string("melo"));
    program.run(songs("broken.mld"));
    ASSERT_TRUE(program.waitForRunEnd());

    EXPECT_FALSE(program.toolButtonEnabled(toolButton2Id));
}

struct PlayKeyRow {
    const char *label;
    std::vector<std::string> keys; // from Memo1
};

class WindowPlayKeys : public WindowPlay, public testing::WithParamInterface<PlayKeyRow> { };

TEST_P(WindowPlayKeys, PressTheButtonAsAClickDoes)
{
    RunningProgram &program = start();
    runPlayable(program, "song");
    const std::string log = program.memoText();
    program.clickIntoMemo();

    program.pressKeys(GetParam().keys);

    expectNoOutputReported(program);
    EXPECT_EQ(program.memoText(), log); // no key went into the text area
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowPlayKeys,
    testing::Values(PlayKeyRow { "ctrl_p_in_the_text_area", { "ctrl+p" } },
        PlayKeyRow { "tab_tab_then_space", { "Tab", "Tab", "space" } },
        PlayKeyRow { "shift_tab_then_enter", { "shift+Tab", "Return" } }),
    ByLabel());

} // namespace
