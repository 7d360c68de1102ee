/*
 * Plays one FILE live and waits until it ends, fails or is stopped with Ctrl+C. The render module
 * starts a player from the options gathered here; this thread then waits in short steps, looking
 * at the interrupt flag and redrawing the status line. The signal handler only sets that flag, and
 * the waiting loop acts on it. A play refused before it sounds gets an error line and ends as
 * Failed, and so does an exception. After the loop the player is closed first, then the status
 * line is wiped, and only then is the result told.
 */
#include "PlayCommand.h"

#include "FileNames.h"
#include "LoopList.h"
#include "RenderModule.h"
#include "TerminalText.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace tolvane::cli {

namespace {

    constexpr char notPlayed[] = ": nothing played";
    constexpr double statusEvery = 0.1; // seconds between redraws of the status line
    constexpr double pollEvery = 0.02; // seconds between looks at Ctrl+C: well within 100 ms

    // A type that a signal handler may write; volatile makes the waiting loop read it afresh at
    // each pass.
    volatile std::sig_atomic_t interrupted = 0;
    extern "C" void onInterrupt(int) { interrupted = 1; }

    // Ctrl+C while a FILE plays: only marked, and heeded by the wait below, which then stops the
    // sound and wipes the line. The handler it replaces comes back after the play.
    class InterruptWatch {
    public:
        InterruptWatch()
        {
            struct sigaction action { };
            action.sa_handler = onInterrupt;
            sigemptyset(&action.sa_mask);
            // Cleared before the handler goes in: the other way round, a Ctrl+C landing between
            // the two steps would be wiped out.
            interrupted = 0;
            ::sigaction(SIGINT, &action, &m_before);
        }
        ~InterruptWatch() { ::sigaction(SIGINT, &m_before, nullptr); }
        // A copy would put the earlier handler back a second time, at the wrong moment.
        InterruptWatch(const InterruptWatch &) = delete;
        InterruptWatch &operator=(const InterruptWatch &) = delete;

    private:
        struct sigaction m_before { };
    };

    // The one line of standard error that shows where the play is, on a terminal only.
    class StatusLine {
    public:
        StatusLine()
            : m_terminal(::isatty(STDERR_FILENO) == 1)
        {
        }
        ~StatusLine() { wipe(); }
        StatusLine(const StatusLine &) = delete;
        StatusLine &operator=(const StatusLine &) = delete;

        void show(const std::string &text)
        {
            if (!m_terminal || text == m_shown)
                return;
            const std::size_t width = text.size(); // ASCII
            // A text shorter than what stands on the line is padded over it: 15 characters after
            // 20 get 5 spaces, or the old end would stay visible.
            writeText(
                stderr, "\r" + text + std::string(m_width > width ? m_width - width : 0, ' '));
            std::fflush(stderr);
            m_width = std::max(m_width, width);
            m_shown = text;
        }
        void wipe()
        {
            // A second call writes nothing, so the destructor can follow playOne's own wipe() and
            // still clears the line when an exception cuts the play short.
            if (!m_terminal || m_width == 0)
                return;
            writeText(stderr, "\r" + std::string(m_width, ' ') + "\r");
            std::fflush(stderr);
            m_width = 0;
            m_shown.clear();
        }

    private:
        bool m_terminal;
        std::size_t m_width = 0;
        std::string m_shown;
    };

} // namespace

PlayEnd playOne(const Printer &print, const std::string &fileName, const PlayRequest &request,
    const RenderRequest &render, bool passesGiven)
{
    try {
        std::string notLoaded;
        const sound::RenderModule *module = loadRenderModule(notLoaded);
        if (!module) {
            print.error(fileName + ": the render cannot be loaded: " + notLoaded + notPlayed);
            return PlayEnd::Failed;
        }
        sound::LiveOptions options;
        bool fallback = false;
        options.soundFont = chosenSoundFont(render, fallback);
        options.rate = render.rate;
        options.audioDriver = request.audioDriver.value_or(sound::defaultAudioDriver);
        options.request = liveRequestOf(request, render, passesGiven);
        if (fallback)
            print.errorOnce(std::string("the default SoundFont ") + sound::defaultSoundFont
                + " is not installed: playing with " + sound::fallbackSoundFont);

        // Set up before the player starts, so that a Ctrl+C during a slow start is marked too and
        // heeded at the loop's first look. Declared ahead of `start`, it is destroyed after it:
        // the earlier handler comes back once the player is gone.
        InterruptWatch watch;
        sound::RenderFailure failure;
        sound::LiveStart start
            = module->startLivePlay(absoluteFileName(fileName), options, failure);
        switch (failure.kind) {
        case sound::RenderFailure::Kind::None:
            break;
        case sound::RenderFailure::Kind::SoundFont:
            print.error(fileName + ": " + failure.what
                + (render.soundFont ? std::string()
                                    : std::string("; install the default one with 'apt-get "
                                                  "install ")
                            + sound::defaultSoundFontPackage
                            + "', or choose one with --soundfont FILE")
                + notPlayed);
            return PlayEnd::Failed;
        case sound::RenderFailure::Kind::AudioOutput:
            // The hint about a sound server fits the default driver alone; with another one the
            // failure's own text has to do.
            print.error(fileName + ": " + failure.what + notPlayed
                + (options.audioDriver == sound::defaultAudioDriver
                        ? ": is a sound server running (PulseAudio, or PipeWire's pipewire-pulse)? "
                          "--audio-driver chooses another of FluidSynth's drivers"
                        : std::string()));
            return PlayEnd::Failed;
        case sound::RenderFailure::Kind::Other:
            print.error(fileName + ": " + failure.what + notPlayed);
            return PlayEnd::Failed;
        }
        if (start.outcome == sound::LiveOutcome::StructureError) {
            print.error(fileName + ": " + structureErrorLine(start.end) + notPlayed);
            return PlayEnd::Failed;
        }
        if (start.outcome == sound::LiveOutcome::Unplayable) {
            print.error(fileName + ": " + start.why + notPlayed);
            return PlayEnd::Failed;
        }

        sound::LivePlayer &player = *start.player;
        StatusLine line;
        // A second in the past, so that the loop's first pass draws at once instead of waiting out
        // statusEvery.
        auto shown = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        // Each wait lasts up to 0.02 s, so a redraw every 0.1 s falls on about every fifth pass,
        // while Ctrl+C is looked for on each.
        while (!player.waitFor(pollEvery)) {
            if (interrupted) {
                player.stop();
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - shown >= std::chrono::duration<double>(statusEvery)) {
                line.show(sound::liveStatusText(player.status()));
                shown = now;
            }
        }
        // Taken before the reset below, which destroys the object that `player` refers to.
        const std::string why = player.failure();
        start.player.reset(); // the sound stops here, and the output closes
        line.wipe();
        // Tested before `why`, so that a play the user stopped counts as Interrupted even when the
        // player reports a failure as well.
        if (interrupted)
            return PlayEnd::Interrupted;
        // Told without notPlayed, since part of the play may have sounded by now.
        if (!why.empty()) {
            print.error(fileName + ": " + why);
            return PlayEnd::Failed;
        }
        return PlayEnd::Played;
    } catch (const std::exception &error) {
        print.error(fileName + ": " + error.what() + notPlayed);
        return PlayEnd::Failed;
    }
}

} // namespace tolvane::cli
