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
#include "TextLines.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "WideText.h"

#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

using tolvane::withoutTrailingBreaks;
using tolvane::cli::writeText;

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
#ifndef _WIN32
    std::string charset;
#endif
    bool outputFailed = false; // a write to standard output failed
};

void printOut(Terminal &terminal, const std::string &text)
{
    if (!writeText(stdout, text))
        terminal.outputFailed = true;
}

// A line of the run log: on Windows in UTF-8, elsewhere in the terminal's character set.
void printLogLine(Terminal &terminal, const std::string &line)
{
#ifdef _WIN32
    printOut(terminal, tolvane::cli::logLineInUtf8(line) + "\n");
#else
    printOut(terminal, tolvane::cli::convertText(line, tolvane::cli::logCharset, terminal.charset) + "\n");
#endif
}

// A file name from the command line or a system error message is already in the terminal's
// character set (the user typed it; the C library speaks the locale; on Windows both are
// UTF-8): written as it is.
void printError(const std::string &message)
{
    // A system's message may end in a line break of its own: one line each.
    std::fflush(stdout);
    writeText(stderr, std::string(programName) + ": " + withoutTrailingBreaks(message) + "\n");
    // At once, as the line is written: a notice that a run waits must show while it waits, and
    // the C library of Windows buffers a stderr that is a file or a pipe.
    std::fflush(stderr);
}

int usageError(const std::string &problem)
{
    printError(problem);
    writeText(stderr, std::string("Try '") + programName + " --help' for more information.\n");
    return exitUsage;
}

// One run, as the window's button does it for a chosen file; true when it ended normally.
// Only the run's own lines are shown: when an old log could not be deleted, its lines are
// not this run's.
bool patchOne(Terminal &terminal, const std::string &fileName)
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
bool listOne(Terminal &terminal, const std::string &fileName, ListForm form)
{
    try {
        const tolvane::LoopReport report
            = tolvane::reportLoopsOfFile(tolvane::absoluteFileName(fileName));
        const std::string shown = form == ListForm::Json
            ? tolvane::cli::loopListJson(fileName, report) + "\n"
            : tolvane::cli::loopListText(report);
        printOut(terminal, shown);
        return report.end.complete();
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read; the next FILE
        // still goes on. A script still gets an object for each FILE.
        printError(error.what());
        if (form == ListForm::Json) {
            printOut(terminal,
                tolvane::cli::loopListJsonError(fileName, withoutTrailingBreaks(error.what()))
                    + "\n");
        }
        return false;
    }
}

// The program itself, given its arguments (UTF-8 on Windows, the locale's bytes elsewhere).
int run(const std::vector<std::string> &arguments)
{
    std::setlocale(LC_ALL, "");
#ifdef _WIN32
    // Lines end in LF on every system, like the shown log lines' bytes, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Terminal terminal;
#else
    // Patching is the job and the printed log only its report: a reader that went away
    // (`| head -1`) must not stop the later FILEs. Writes then fail instead, and the end
    // reports that standard output could not be written, with status 1.
    std::signal(SIGPIPE, SIG_IGN);
    Terminal terminal { tolvane::cli::terminalCharset() };
#endif

    std::vector<std::string> files;
    bool optionsEnded = false;
    bool list = false;
    bool json = false;
    for (const std::string &argument : arguments) {
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--help") {
            printOut(terminal, usageText);
            return std::fflush(stdout) == 0 && !terminal.outputFailed ? exitAllNormal : exitNotNormal;
        } else if (argument == "--version") {
            printOut(terminal, std::string(programName) + " " + TOLVANE_VERSION + "\n");
            return std::fflush(stdout) == 0 && !terminal.outputFailed ? exitAllNormal : exitNotNormal;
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
            printOut(terminal, std::string(i == 0 ? "" : "\n") + "==> " + files[i] + " <==\n");
        const bool normal = list ? listOne(terminal, files[i], json ? ListForm::Json : ListForm::Text)
                                 : patchOne(terminal, files[i]);
        if (!normal)
            allNormal = false;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || terminal.outputFailed) {
        printError("cannot write to standard output");
        return exitNotNormal;
    }
    return allNormal ? exitAllNormal : exitNotNormal;
}

} // namespace

#ifdef _WIN32
// The wide entry point (-municode): the arguments come as the system holds them, UTF-16,
// never through the ANSI code page.
int wmain(int argc, wchar_t *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(tolvane::toUtf8(argv[i]));
    return run(arguments);
}
#else
int main(int argc, char *argv[])
{
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
