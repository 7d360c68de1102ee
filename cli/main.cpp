// tolvane-cli: patches melodies from a script or a batch. Each FILE is one run, exactly as one
// click of the window's button: the run log beside the program is deleted, the melody is
// patched, and the log's lines are shown; the exit status tells whether every run ended
// normally.

#include "AppUtils.h"
#include "FileNames.h"
#include "FileSystem.h"
#include "IntParse.h"
#include "LoopCounts.h"
#include "LoopList.h"
#include "LoopReport.h"
#include "Messages.h"
#include "MidiExport.h"
#include "MidiMapping.h"
#include "OutputFiles.h"
#include "RunStep.h"
#include "TerminalText.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "WideText.h"

#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

namespace {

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
                             "  --midi     patch nothing: write each FILE's play, its loops as its\n"
                             "             loop points say, as a MIDI file NAME.mid beside it\n"
                             "  --output DIR      with --midi: write the MIDI files into DIR\n"
                             "  --passes N        with --midi: play a loop for ever N times, unrolled,\n"
                             "                    instead of once, marked for players that loop\n"
                             "  --max-minutes M   with --midi: write no play longer than M minutes\n"
                             "                    (default 60)\n"
                             "  --help     show this help and exit\n"
                             "  --version  show the version and exit\n"
                             "  --         end of options: every later argument is a FILE\n"
                             "\n"
                             "Exit status: 0 when every run ended normally (with --list: every FILE\n"
                             "was read and walked without a structure error; with --midi: every\n"
                             "MIDI file was written), 1 when any did not, 2 for a usage error.\n";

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
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    std::fflush(stdout);
    writeText(stderr, std::string(programName) + ": " + line + "\n");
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
        // The loop-count file first, then the melody, as a run reads them.
        const std::string fullName = tolvane::absoluteFileName(fileName);
        const tolvane::LoopCountTable loopCounts = tolvane::readLoopCounts(fullName);
        tolvane::MemoryStream melody;
        melody.loadFromFile(fullName);
        const tolvane::LoopReport report = tolvane::reportLoops(melody, loopCounts);
        const std::string shown = form == ListForm::Json
            ? tolvane::cli::loopListJson(fileName, report, tolvane::sound::countNotCarried(melody)) + "\n"
            : tolvane::cli::loopListText(report);
        printOut(terminal, shown);
        return report.end.complete();
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read; the next FILE
        // still goes on.
        printError(error.what());
        return false;
    }
}

struct MidiOptions {
    std::optional<std::string> outputFolder;
    unsigned maxMinutes = 60;
    tolvane::sound::MidiExportOptions export_;
};

// "2 FF F1, 1 resource", or "everything carried over".
std::string notCarriedText(const std::map<std::string, std::uint64_t> &notCarried)
{
    if (notCarried.empty())
        return "everything carried over";
    std::string text = "not carried over: ";
    for (const auto &[kind, count] : notCarried) {
        if (text.back() != ' ')
            text += ", ";
        text += std::to_string(count) + " " + kind;
    }
    return text;
}

// One FILE's MIDI file; nothing else is written, not even the run log. True when it was.
bool midiOne(Terminal &terminal, const std::string &fileName, const MidiOptions &options,
    tolvane::cli::WrittenFiles &written)
{
    using tolvane::sound::MidiOutcome;
    const std::string midiName = tolvane::cli::outputNameOf(fileName, options.outputFolder, ".mid");
    try {
        const std::string fullName = tolvane::absoluteFileName(fileName);
        const std::string fullMidiName = tolvane::absoluteFileName(midiName);
        if (const std::optional<std::string> clash
            = written.clash(fullName, midiName, fullMidiName, "MIDI file")) {
            printError(fileName + ": " + *clash);
            return false;
        }
        const tolvane::sound::MidiExport result = tolvane::sound::exportMidi(fullName, fullMidiName, options.export_);
        switch (result.outcome) {
        case MidiOutcome::StructureError:
            printError(fileName + ": " + tolvane::cli::structureErrorLine(result.end) + ": no MIDI file written");
            return false;
        case MidiOutcome::Unplayable:
            printError(fileName + ": the play cannot be timed: " + result.why + ": no MIDI file written");
            return false;
        case MidiOutcome::TooLong:
            printError(fileName + ": the play would last " + tolvane::cli::timeText(*result.playSeconds)
                + ", longer than --max-minutes " + std::to_string(options.maxMinutes) + ": no MIDI file written");
            return false;
        case MidiOutcome::Written:
            break;
        }
        written.add(fullMidiName, fileName);
        std::string line = midiName + ": plays " + tolvane::cli::timeText(*result.playSeconds);
        if (result.loopStartSeconds)
            line += ", then loops for ever from " + tolvane::cli::timeText(*result.loopStartSeconds);
        else if (result.playsForever)
            line += ", its loop for ever played " + std::to_string(*options.export_.passes) + " times";
        printOut(terminal, line + "; " + notCarriedText(result.notCarried) + "\n");
        return true;
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read, or the MIDI file
        // could not be saved; the next FILE still goes on.
        printError(error.what());
        return false;
    }
}

// A whole number from 1 up, as an option's value; nothing for anything else.
std::optional<unsigned> positiveCount(const std::string &text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value == 0)
        return std::nullopt;
    return static_cast<unsigned>(value);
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
    bool midi = false;
    MidiOptions midiOptions;
    std::vector<std::string> midiOnly; // the options given that go with --midi only
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // --passes N or --passes=N, and the others with a value alike.
        const auto valueOf = [&](const std::string &option) -> std::optional<std::string> {
            if (argument.rfind(option + "=", 0) == 0)
                return argument.substr(option.size() + 1);
            if (argument == option && i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        const bool takesValue = argument == "--output" || argument == "--passes" || argument == "--max-minutes";
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--midi") {
            midi = true;
        } else if (takesValue && i + 1 >= arguments.size()) {
            return usageError("option '" + argument + "' needs a value");
        } else if (const std::optional<std::string> folder = valueOf("--output")) {
            midiOptions.outputFolder = *folder;
            midiOnly.push_back("--output");
        } else if (const std::optional<std::string> passes = valueOf("--passes")) {
            midiOptions.export_.passes = positiveCount(*passes);
            if (!midiOptions.export_.passes)
                return usageError("--passes takes a whole number from 1 up, not '" + *passes + "'");
            midiOnly.push_back("--passes");
        } else if (const std::optional<std::string> minutes = valueOf("--max-minutes")) {
            const std::optional<unsigned> count = positiveCount(*minutes);
            if (!count)
                return usageError("--max-minutes takes a whole number from 1 up, not '" + *minutes + "'");
            midiOptions.maxMinutes = *count;
            midiOptions.export_.maxSeconds = 60.0 * *count;
            midiOnly.push_back("--max-minutes");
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
    if (midi && list)
        return usageError("--midi and --list go apart");
    if (!midi && !midiOnly.empty())
        return usageError(midiOnly.front() + " goes with --midi");
    if (files.empty())
        return usageError("no FILE given");

    bool allNormal = true;
    tolvane::cli::WrittenFiles written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // JSON is one object per line, for a script, and --midi one line per FILE: no headers.
        if (files.size() > 1 && !json && !midi)
            printOut(terminal, std::string(i == 0 ? "" : "\n") + "==> " + files[i] + " <==\n");
        const bool normal = midi ? midiOne(terminal, files[i], midiOptions, written)
            : list              ? listOne(terminal, files[i], json ? ListForm::Json : ListForm::Text)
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
