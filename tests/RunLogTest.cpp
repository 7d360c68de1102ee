/*
 * Checks the run log through its file: WriteLog appends a line with CRLF, loadRunLog reads the
 * lines back or gives nothing, and deleteRunLog removes the file. The last test starts a copied
 * probe program from another folder, to see that the log's place follows the program and not the
 * working directory.
 */
#include "RunLog.h"
#include "AppUtils.h"
#include "CleanRunLog.h"
#include "Encoding.h"
#include "TestFiles.h"
#include "TolvaneU.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

using namespace tolvane;

namespace {

class RunLog : public testing::Test {
protected:
    test::CleanRunLog m_log;
};

TEST_F(RunLog, FirstLineCreatesTheFileAndLaterLinesAreAppended)
{
    ASSERT_FALSE(loadRunLog().has_value());
    WriteLog("--- HeaderChunk ---");
    EXPECT_EQ(test::readFile(runLogFileName()), "--- HeaderChunk ---\r\n");
    WriteLog(test::toCp932("==正常終了=="));
    // The escaped bytes are the four Japanese characters in code page 932, two bytes each, so the
    // log holds the line's bytes unconverted.
    EXPECT_EQ(test::readFile(runLogFileName()),
        "--- HeaderChunk ---\r\n==\x90\xb3\x8f\xed\x8f\x49\x97\xb9==\r\n");
}

TEST_F(RunLog, LinesFollowAnOldLogThatWasNotDeleted)
{
    test::writeFile(runLogFileName(), std::string("old 1\r\nold 2\r\n"));
    WriteLog("new");
    EXPECT_EQ(test::readFile(runLogFileName()), "old 1\r\nold 2\r\nnew\r\n");
    EXPECT_EQ(loadRunLog(), (std::vector<std::string> { "old 1", "old 2", "new" }));
}

TEST_F(RunLog, DeleteRemovesTheLog)
{
    WriteLog("x");
    deleteRunLog();
    EXPECT_FALSE(std::filesystem::exists(runLogFileName()));
    EXPECT_FALSE(loadRunLog().has_value());
}

TEST_F(RunLog, AFolderInTheLogsPlaceIsNoLogAndCannotBeWritten)
{
    // Linux lets a folder be opened for reading and fails only at the read, so a successful open
    // does not prove there is a log.
    std::filesystem::create_directory(runLogFileName());
    EXPECT_FALSE(loadRunLog().has_value());
    try {
        WriteLog("x");
        FAIL() << "no exception";
    } catch (const std::system_error &error) {
        EXPECT_NE(std::string(error.what()).find(runLogFileName()), std::string::npos)
            << error.what();
    }
}

#ifdef _WIN32
const std::string probeName = "probe.exe";
const std::string delimiter = "\\";
// cmd.exe runs it; /d changes the drive as well.
std::string commandIn(const std::string &folder, const std::string &program)
{
    return "cd /d \"" + folder + "\" && \"" + program + "\" hello";
}
// Binary mode keeps line ends as the probe wrote them; POSIX popen below has no such mode and
// takes a plain "r".
FILE *openPipe(const std::string &command) { return _popen(command.c_str(), "rb"); }
int closePipe(FILE *pipe) { return _pclose(pipe); }
#else
const std::string probeName = "probe";
const std::string delimiter = "/";
std::string commandIn(const std::string &folder, const std::string &program)
{
    return "cd '" + folder + "' && '" + program + "' hello";
}
FILE *openPipe(const std::string &command) { return popen(command.c_str(), "r"); }
int closePipe(FILE *pipe) { return pclose(pipe); }
#endif

TEST_F(RunLog, LivesBesideTheProgramWhereverItRunsFrom)
{
    test::TempDir programDir, workDir;
    const std::string probe = programDir.file(probeName);
    std::filesystem::copy_file(TOLVANE_LOG_PROBE, probe);
    FILE *pipe = openPipe(commandIn(workDir.path().string(), probe));
    ASSERT_NE(pipe, nullptr);
    char appDir[4096] = {};
    std::size_t got = std::fread(appDir, 1, sizeof appDir - 1, pipe);
    // Closing waits for the probe to end and gives its exit status, so this must come before its
    // log is read.
    ASSERT_EQ(closePipe(pipe), 0);

    // The probe's output has to be the folder with its trailing delimiter and nothing more, not
    // even a line end.
    EXPECT_EQ(std::string(appDir, got), programDir.path().string() + delimiter);
    EXPECT_EQ(test::readFile(programDir.file("tolvane.log")), "hello\r\n");
    EXPECT_TRUE(workDir.list().empty());
}

} // namespace
