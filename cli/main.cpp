// tolvane-cli: patches melodies from a script or a batch. Each FILE is one run, exactly as one
// click of the window's button: the run log beside the program is deleted, the melody is
// patched, and the log's lines are shown; the exit status tells whether every run ended
// normally.

#include "AppUtils.h"
#include "FileSystem.h"
#include "LoopList.h"
#include "LoopReport.h"
#include "Messages.h"
#include "RunStep.h"
#include "TerminalText.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

using tolvane::cli::convertText;

constexpr char programName[] = "tolvane-cli";

constexpr int exitAllNormal = 0;
constexpr int exitNotNormal = 1;
constexpr int exitUsage = 2;

constexpr char usageText[] = "Usage: tolvane-cli [OPTION]... FILE...\n"
                             "Puts loop points into each MLD melody FILE, in turn, and shows its "
                             "run log.\n"
                             "The patched copy is saved beside FILE, with \"_lp\" before its "
                             "extension.\n"
                             "\n"
                             "  --list     patch nothing: show each FILE's loop markers and loop\n"
                             "             points, as a run would write them, and warnings\n"
                             "  --json     with --list: one JSON object per FILE, one per line\n"
                             "  --help     show this help and exit\n"
                             "  --version  show the version and exit\n"
                             "  --         end of options: every later argument is a FILE\n"
                             "\n"
                             "Exit status: 0 when every run ended normally (with --list: every FILE\n"
                             "was read and walked without a structure error), 1 when any did not,\n"
                             "2 for a usage error.\n";

struct Terminal {
    std::string charset;
};

// A line of the run log, in the terminal's character set.
void printLogLine(const Terminal &terminal, const std::string &line)
{
    const std::string shown = convertText(line, tolvane::cli::logCharset, terminal.charset);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
}

// A file name from the command line or a system error message is already in the terminal's
// character set (the user typed it; the C library speaks the locale): written as it is.
void printError(const std::string &message)
{
    // A system's message may end in a line break of its own (Windows' do): one line each.
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", programName, line.c_str());
}

int usageError(const std::string &problem)
{
    printError(problem);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
    return exitUsage;
}

// One run, as the window's button does it for a chosen file; true when it ended normally.
// Only the run's own lines are shown: when an old log could not be deleted, its lines are
// not this run's.
bool patchOne(const Terminal &terminal, const std::string &fileName)
{
    try {
        // Another run of this program folder (another tolvane-cli, the window) goes first; a
        // wait that is more than a moment is said once, so that a script's user knows why.
        const auto waiting = [] { printError("waiting for another run in " + tolvane::GetAppDir()); };
        // The window hands over the full path; a relative name is the working folder's.
        const tolvane::RunOutcome outcome
            = tolvane::runPatch(tolvane::absoluteFileName(fileName), waiting);
        if (outcome.added.empty())
            printLogLine(terminal, tolvane::messages::logNotFound);
        for (const std::string &line : outcome.added)
            printLogLine(terminal, line);
        // Why the log stops where it does: a save or a log line that failed.
        if (outcome.failure)
            printError(*outcome.failure);
        return outcome.endedNormally() && !outcome.failure;
    } catch (const std::exception &error) {
        // The melody or its loop-count file could not be read, or the log could not: the
        // window's error report, here on stderr; the next FILE still runs.
        printError(error.what());
        return false;
    }
}

enum class ListForm { Text, Json };

// The loop report of one FILE; nothing is written, not even the run log. True when the melody
// was read and walked to its end.
bool listOne(const std::string &fileName, ListForm form)
{
    try {
        const tolvane::LoopReport report
            = tolvane::reportLoopsOfFile(tolvane::absoluteFileName(fileName));
        const std::string shown = form == ListForm::Json
            ? tolvane::cli::loopListJson(tolvane::cli::fileNameInUtf8(fileName), report) + "\n"
            : tolvane::cli::loopListText(report);
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        return report.end.complete();
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read; the next FILE
        // still goes on.
        printError(error.what());
        return false;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
#ifdef _WIN32
    // Lines end in LF on every system, like the shown log lines' bytes, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
#ifndef _WIN32
    // Patching is the job and the printed log only its report: a reader that went away
    // (`| head -1`) must not stop the later FILEs. Writes then fail instead, and the end
    // reports that standard output could not be written, with status 1.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const Terminal terminal { tolvane::cli::terminalCharset() };

    std::vector<std::string> files;
    bool optionsEnded = false;
    bool list = false;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--help") {
            std::fputs(usageText, stdout);
            return std::fflush(stdout) == 0 ? exitAllNormal : exitNotNormal;
        } else if (argument == "--version") {
            std::printf("%s %s\n", programName, TOLVANE_VERSION);
            return std::fflush(stdout) == 0 ? exitAllNormal : exitNotNormal;
        } else {
            return usageError("unknown option '" + argument + "'");
        }
    }
    if (json && !list)
        return usageError("--json goes with --list");
    if (files.empty())
        return usageError("no FILE given");

    bool allNormal = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // JSON is one object per line, for a script: no headers between them.
        if (files.size() > 1 && !json)
            std::printf("%s==> %s <==\n", i == 0 ? "" : "\n", files[i].c_str());
        const bool normal = list ? listOne(files[i], json ? ListForm::Json : ListForm::Text)
                                 : patchOne(terminal, files[i]);
        if (!normal)
            allNormal = false;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError("cannot write to standard output");
        return exitNotNormal;
    }
    return allNormal ? exitAllNormal : exitNotNormal;
}
