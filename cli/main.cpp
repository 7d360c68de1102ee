// tolvane-cli: patches melodies from a script or a batch. Each FILE is one run, exactly as one
// click of the window's button: the run log beside the program is deleted, the melody is
// patched, and the log's lines are shown; the exit status tells whether every run ended
// normally.

#include "AppUtils.h"
#include "FileJobs.h"
#include "FileNames.h"
#include "FileSystem.h"
#include "ListCommand.h"
#include "Messages.h"
#include "MidiCommand.h"
#include "OptionValues.h"
#include "OutputFiles.h"
#include "PictureCommand.h"
#include "PlayCommand.h"
#include "PlayFiles.h"
#include "Printer.h"
#include "RenderCommand.h"
#include "RunStep.h"
#include "SeamCheck.h"
#include "TerminalText.h"
#include "TextLines.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>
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

using tolvane::withoutTrailingBreaks;
using tolvane::cli::positiveCount;
using tolvane::cli::writeText;

constexpr char programName[] = "tolvane-cli";

constexpr int exitAllNormal = 0;
constexpr int exitNotNormal = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130; // 128 + SIGINT, as a shell reports Ctrl+C

constexpr char usageText[]
    = "Usage: tolvane-cli [OPTION]... FILE...\n"
      "Puts loop points into each MLD melody FILE, in turn, and shows its "
      "run log.\n"
      "The patched copy is saved beside FILE, with \"_lp\" before its "
      "extension.\n"
      "\n"
      "  --list     patch nothing: show each FILE's loop markers and loop\n"
      "             points, as a run would write them, and warnings\n"
      "  --json     with --list: one JSON object per FILE, one per line\n"
      "  --check    with --list: exit with status 1 when any FILE has a\n"
      "             warning, its loops' seams included\n"
      "  --midi     patch nothing: write each FILE's play, its loops as its\n"
      "             loop points say, as a MIDI file NAME.mid beside it\n"
      "  --output DIR      with --midi: write the MIDI files into DIR\n"
      "  --passes N        with --midi: play a loop for ever N times, unrolled,\n"
      "                    instead of once, marked for players that loop\n"
      "  --max-minutes M   with --midi: write no play longer than M minutes\n"
      "                    (default 60)\n"
      "  --render   patch nothing: write each FILE's play, its loops as its\n"
      "             loop points say, as audio NAME.wav beside it (Linux)\n"
      "  --format wav|flac|ogg   with --render: the audio format (default wav)\n"
      "  --rate HZ         with --render: frames a second (default 44100)\n"
      "  --tail SECONDS    with --render: after a play that ends, the sound\n"
      "                    of its last notes dying away (default 1)\n"
      "  --passes N        with --render: a loop for ever plays N passes, then\n"
      "                    goes on looping while it fades out (default 2)\n"
      "  --fade SECONDS    with --render: the fade out (default 10)\n"
      "  --looped   with --render: a loop for ever as a file that loops: the\n"
      "             play up to a pass of it, that pass tagged as the loop\n"
      "  --seams SECONDS   with --render: also NAME.seams.wav, SECONDS before\n"
      "                    and after each jump back, one after the other\n"
      "  --soundfont FILE  with --render: the SoundFont (default\n"
      "                    /usr/share/sounds/sf2/FluidR3_GM.sf2)\n"
      "  --loudness LUFS   with --render: bring each file to LUFS integrated\n"
      "                    loudness, its true peak at most -1 dBTP (default -16)\n"
      "  --gain DB         with --render: a fixed gain instead, nothing measured\n"
      "                    (0: the synthesizer's own level)\n"
      "  --output DIR, --max-minutes M   with --render as with --midi\n"
      "  --jobs N   with --midi or --render: N FILEs at a time (default: one\n"
      "             per processor); the lines still come in FILE order\n"
      "  --play     patch nothing: play each FILE's play live, its loops as its\n"
      "             loop points say (on Windows through the system's MIDI\n"
      "             output); a loop for ever loops until Ctrl+C\n"
      "  --passes N, --fade SECONDS, --tail SECONDS   with --play: end a loop\n"
      "             for ever, and a play, as --render does\n"
      "  --from SECONDS    with --play: start there\n"
      "  --seam K|all      with --play: only 2 s before the K-th jump back and 2 s\n"
      "                    after it, or every seam in turn\n"
      "  --before SECONDS, --after SECONDS   with --seam: instead of 2 s\n"
      "  --audio-driver NAME   with --play: FluidSynth's audio driver (default\n"
      "                    pulseaudio; alsa, jack, sdl2, ...) (Linux)\n"
      "  --soundfont FILE, --rate HZ   with --play as with --render (Linux)\n"
      "  --picture  patch nothing: draw each FILE, its notes and its loops, as\n"
      "             NAME.svg beside it (or in --output's DIR)\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n"
      "  --         end of options: every later argument is a FILE\n"
      "\n"
      "Exit status: 0 when every run ended normally (with --list: every FILE\n"
      "was read and walked without a structure error, and with --check also\n"
      "without a warning; with --midi: every MIDI file was written; with\n"
      "--render: every audio file; with --picture: every FILE was drawn\n"
      "whole; with --play: every FILE played), 1 when any did not, 2 for a\n"
      "usage error, 130 when Ctrl+C stopped --play.\n";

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
    printOut(terminal,
        tolvane::cli::convertText(line, tolvane::cli::logCharset, terminal.charset) + "\n");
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

// How a call waits for the program folder's turn: blocked, while another run of the folder
// (another tolvane-cli, the window) goes first. A wait that is more than a moment is said once,
// so that a script's user knows why; a folder that cannot be locked is said once per call.
class CliWait final : public tolvane::BlockedWait {
public:
    void cannotLock(const std::string &folder, const std::string &reason) override
    {
        if (!std::exchange(m_saidUnlocked, true))
            printError("cannot lock " + folder + " against other runs (" + reason
                + "): runs there do not take turns");
    }

private:
    void waitingLong(const std::string &folder) override
    {
        printError("waiting for another run in " + folder);
    }

    bool m_saidUnlocked = false;
};

// One run, as the window's button does it for a chosen file; true when it ended normally.
// Only the run's own lines are shown: when an old log could not be deleted, its lines are
// not this run's.
bool patchOne(Terminal &terminal, const std::string &fileName, CliWait &wait)
{
    try {
        // The window hands over the full path; a relative name is the working folder's.
        const tolvane::RunOutcome outcome
            = tolvane::runPatch(tolvane::absoluteFileName(fileName), wait);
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

// One FILE's play (tolvane::cli::playOne); a build without it never gets here.
tolvane::cli::PlayEnd playFile(const tolvane::cli::Printer &print, const std::string &fileName,
    const tolvane::cli::PlayRequest &request, const tolvane::cli::RenderRequest &render,
    bool passesGiven)
{
#if TOLVANE_HAS_PLAY
    return tolvane::cli::playOne(print, fileName, request, render, passesGiven);
#else
    (void)print, (void)fileName, (void)request, (void)render, (void)passesGiven;
    return tolvane::cli::PlayEnd::Failed;
#endif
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
    // A file past the file size limit (ulimit -f) must fail as a full disk does, with EFBIG:
    // its save then says so, naming the file, removes its fresh file, and the next FILE runs.
    std::signal(SIGXFSZ, SIG_IGN);
    Terminal terminal { tolvane::cli::terminalCharset() };
#endif

    std::vector<std::string> files;
    bool optionsEnded = false;
    bool list = false;
    bool json = false;
    bool check = false;
    bool midi = false;
    tolvane::cli::MidiOptions midiOptions;
    std::vector<std::string> playOnly; // the options given that go with --midi or --render
    bool render = false;
    bool picture = false;
    tolvane::cli::PictureRequest pictureRequest;
    tolvane::cli::RenderRequest renderRequest;
    std::vector<std::string> renderOnly; // the options given that go with --render only
    unsigned jobs = tolvane::cli::defaultJobs();
    bool jobsGiven = false;
    bool play = false;
    tolvane::cli::PlayRequest playRequest;
    std::vector<std::string> livePlayOnly; // the options given that go with --play only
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
        // --format and the others of --render, as given (without "=VALUE"), or "".
        std::string renderOption;
        for (const char *option : tolvane::cli::renderValueOptions) {
            if (argument == option || argument.rfind(std::string(option) + "=", 0) == 0)
                renderOption = option;
        }
        std::string playOption; // --from and the others of --play alike
        for (const char *option : tolvane::cli::playValueOptions) {
            if (argument == option || argument.rfind(std::string(option) + "=", 0) == 0)
                playOption = option;
        }
        const bool takesValue = argument == "--output" || argument == "--passes"
            || argument == "--max-minutes" || argument == "--jobs" || argument == renderOption
            || argument == playOption;
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--list") {
            list = true;
        } else if (argument == "--json") {
            json = true;
        } else if (argument == "--check") {
            check = true;
        } else if (argument == "--midi") {
            midi = true;
        } else if (argument == "--render") {
            render = true;
        } else if (argument == "--picture") {
            picture = true;
        } else if (argument == "--play") {
            play = true;
        } else if (argument == "--looped") {
            renderRequest.looped = true;
            renderOnly.push_back(argument);
        } else if (takesValue && i + 1 >= arguments.size()) {
            return usageError("option '" + argument + "' needs a value");
        } else if (!renderOption.empty()) {
            const std::string problem = tolvane::cli::setRenderOption(
                renderRequest, renderOption, *valueOf(renderOption));
            if (!problem.empty())
                return usageError(problem);
            renderOnly.push_back(renderOption);
        } else if (!playOption.empty()) {
            const std::string problem
                = tolvane::cli::setPlayOption(playRequest, playOption, *valueOf(playOption));
            if (!problem.empty())
                return usageError(problem);
            livePlayOnly.push_back(playOption);
        } else if (const std::optional<std::string> folder = valueOf("--output")) {
            midiOptions.outputFolder = *folder;
            renderRequest.outputFolder = *folder;
            pictureRequest.outputFolder = *folder;
            playOnly.push_back("--output");
        } else if (const std::optional<std::string> passes = valueOf("--passes")) {
            midiOptions.export_.passes = positiveCount(*passes);
            if (!midiOptions.export_.passes)
                return usageError("--passes takes a whole number from 1 up, not '" + *passes + "'");
            renderRequest.passes = *midiOptions.export_.passes;
            playOnly.push_back("--passes");
        } else if (const std::optional<std::string> minutes = valueOf("--max-minutes")) {
            const std::optional<unsigned> count = positiveCount(*minutes);
            if (!count)
                return usageError(
                    "--max-minutes takes a whole number from 1 up, not '" + *minutes + "'");
            midiOptions.maxMinutes = *count;
            midiOptions.export_.maxSeconds = 60.0 * *count;
            renderRequest.maxMinutes = *count;
            playOnly.push_back("--max-minutes");
        } else if (const std::optional<std::string> count = valueOf("--jobs")) {
            const std::optional<unsigned> read = positiveCount(*count);
            if (!read || *read > tolvane::cli::mostJobs)
                return usageError("--jobs takes a whole number from 1 to "
                    + std::to_string(tolvane::cli::mostJobs) + ", not '" + *count + "'");
            jobs = *read;
            jobsGiven = true;
        } else if (argument == "--help") {
            printOut(terminal, usageText);
            return std::fflush(stdout) == 0 && !terminal.outputFailed ? exitAllNormal
                                                                      : exitNotNormal;
        } else if (argument == "--version") {
            printOut(terminal, std::string(programName) + " " + TOLVANE_VERSION + "\n");
            return std::fflush(stdout) == 0 && !terminal.outputFailed ? exitAllNormal
                                                                      : exitNotNormal;
        } else {
            return usageError("unknown option '" + argument + "'");
        }
    }
    const auto hasOption = [](const std::vector<std::string> &options, const char *option) {
        return std::find(options.begin(), options.end(), option) != options.end();
    };
    if (play && (list || midi || render || picture))
        return usageError(std::string("--play cannot be used with ")
            + (list          ? "--list"
                    : midi   ? "--midi"
                    : render ? "--render"
                             : "--picture"));
    if (!play && !livePlayOnly.empty())
        return usageError(livePlayOnly.front() + " can only be used with --play");
    for (const char *option : { "--before", "--after" }) {
        if (hasOption(livePlayOnly, option) && !playRequest.seam && !playRequest.allSeams)
            return usageError(std::string(option) + " can only be used with --seam");
    }
    if (hasOption(livePlayOnly, "--from") && (playRequest.seam || playRequest.allSeams))
        return usageError("--from cannot be used with --seam");
    // A loop for ever that --play ends as --render does; otherwise it loops until Ctrl+C.
    const bool playPassesGiven = hasOption(playOnly, "--passes") || hasOption(renderOnly, "--fade");
#ifdef _WIN32
    // Windows plays through its own MIDI output: no synthesizer, no SoundFont, no audio driver.
    for (const char *option : tolvane::cli::linuxPlayOptions) {
        if (play && (hasOption(renderOnly, option) || hasOption(livePlayOnly, option)))
            return usageError(std::string(option)
                + " is a Linux option: tolvane-cli.exe plays through the system's MIDI output");
    }
#endif
    if (play) {
        // --play takes --passes and some of --render's options; the others go as they would
        // without it.
        const auto notPlays = [&](const std::string &option) {
            return std::find(std::begin(tolvane::cli::playRenderOptions),
                       std::end(tolvane::cli::playRenderOptions), option)
                == std::end(tolvane::cli::playRenderOptions);
        };
        renderOnly.erase(std::remove_if(renderOnly.begin(), renderOnly.end(),
                             [&](const std::string &option) { return !notPlays(option); }),
            renderOnly.end());
        for (const std::string &option : playOnly) {
            if (option != "--passes")
                return usageError(option
                    + (option == "--output" ? " can only be used with --midi, --render or --picture"
                                            : " can only be used with --midi or --render"));
        }
        if (!renderOnly.empty())
            return usageError(renderOnly.front() + " can only be used with --render");
    }
    if (json && !list)
        return usageError("--json can only be used with --list");
    if (check && !list)
        return usageError("--check can only be used with --list");
    if ((midi && list) || (render && (list || midi)))
        return usageError(std::string(render ? "--render" : "--midi") + " cannot be used with "
            + (list ? "--list" : "--midi"));
    if (picture && (list || midi || render))
        return usageError(std::string("--picture cannot be used with ")
            + (list        ? "--list"
                    : midi ? "--midi"
                           : "--render"));
    // The commands an option goes with, as a usage error says them: --play takes --passes and
    // some of --render's options too, where it is built.
    const auto onlyWith = [](const std::string &option, bool midiToo) {
        if (option == "--output")
            return " can only be used with --midi, --render or --picture";
        const auto among = [&option](const auto &options) {
            return std::find(std::begin(options), std::end(options), option) != std::end(options);
        };
        bool playTakes
            = TOLVANE_HAS_PLAY && (option == "--passes" || among(tolvane::cli::playRenderOptions));
#ifdef _WIN32
        playTakes = playTakes && !among(tolvane::cli::linuxPlayOptions);
#endif
        if (midiToo)
            return playTakes ? " can only be used with --midi, --render or --play"
                             : " can only be used with --midi or --render";
        return playTakes ? " can only be used with --render or --play"
                         : " can only be used with --render";
    };
    if (picture) {
        for (const std::string &option : playOnly) {
            if (option != "--output")
                return usageError(option + onlyWith(option, true));
        }
    } else if (!midi && !render && !play && !playOnly.empty()) {
        return usageError(playOnly.front() + onlyWith(playOnly.front(), true));
    }
    if (!render && !play && !renderOnly.empty())
        return usageError(renderOnly.front() + onlyWith(renderOnly.front(), false));
    if (jobsGiven && !midi && !render)
        return usageError("--jobs can only be used with --render or --midi");
#if !TOLVANE_HAS_RENDER
    if (render)
        return usageError(tolvane::cli::renderMissingText());
#endif
#if !TOLVANE_HAS_PLAY
    if (play)
        return usageError(tolvane::cli::playMissingText());
#endif
    // A looped file ends with its loop pass, with no tail and no fade: these would be lost.
    if (renderRequest.looped) {
        for (const char *option : { "--passes", "--fade", "--tail" }) {
            const auto given = [option](const std::vector<std::string> &options) {
                return std::find(options.begin(), options.end(), option) != options.end();
            };
            if (given(playOnly) || given(renderOnly))
                return usageError(std::string("--looped cannot be used with ") + option);
        }
    }
    // One gain for the file: measured for a loudness, or given.
    if (std::find(renderOnly.begin(), renderOnly.end(), "--gain") != renderOnly.end()
        && std::find(renderOnly.begin(), renderOnly.end(), "--loudness") != renderOnly.end())
        return usageError("--gain cannot be used with --loudness");
    if (files.empty())
        return usageError("no FILE given");
    // A folder that every FILE's file would fail to go into: said once, before any FILE.
    if (const std::optional<std::string> problem = midiOptions.outputFolder
            ? tolvane::cli::outputFolderProblem(*midiOptions.outputFolder)
            : std::nullopt) {
        printError(*problem
            + (render         ? ": no audio file written"
                    : picture ? ": no picture written"
                              : ": no MIDI file written"));
        return exitNotNormal;
    }

    bool allNormal = true;
    bool warned = false;
    CliWait wait;
    std::set<std::string> saidOnce;
    const tolvane::cli::Printer print {
        [&terminal](const std::string &text) { printOut(terminal, text); },
        [](const std::string &message) { printError(message); },
        [&saidOnce](const std::string &message) {
            if (saidOnce.insert(message).second)
                printError(message);
        },
    };
    tolvane::cli::WrittenFiles written;
    if (midi || render || picture) {
        for (const std::string &file : files) {
            try {
                written.addMelody(tolvane::absoluteFileName(file), file);
            } catch (const std::system_error &) {
                // No working folder: the FILE's own turn says so.
            }
        }
    }
    if (midi || render)
        allNormal = tolvane::cli::playFiles(
            files, jobs, render, midiOptions, renderRequest, written, print);
    for (std::size_t i = 0; i < files.size() && !midi && !render; ++i) {
        // JSON is one object per line, for a script, and --midi and --render one line per
        // FILE: no headers.
        if (files.size() > 1 && !json && !picture && !play)
            printOut(terminal, std::string(i == 0 ? "" : "\n") + "==> " + files[i] + " <==\n");
        bool normal = false;
        if (play) {
            const tolvane::cli::PlayEnd end
                = playFile(print, files[i], playRequest, renderRequest, playPassesGiven);
            if (end == tolvane::cli::PlayEnd::Interrupted)
                return exitInterrupted;
            normal = end == tolvane::cli::PlayEnd::Played;
        } else if (picture)
            normal = tolvane::cli::pictureOne(print, files[i], pictureRequest, written);
        else if (list)
            normal = tolvane::cli::listOne(print, files[i],
                json ? tolvane::cli::ListForm::Json : tolvane::cli::ListForm::Text, warned);
        else
            normal = patchOne(terminal, files[i], wait);
        if (!normal)
            allNormal = false;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || terminal.outputFailed) {
        printError("cannot write to standard output");
        return exitNotNormal;
    }
    return allNormal && !(check && warned) ? exitAllNormal : exitNotNormal;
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
int main(int argc, char *argv[]) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
