// tolvane-cli.exe --play: the play through the system's MIDI output (winmm), timed on a thread
// of its own while this one shows the status line and the console's Ctrl+C stops it.

#include "PlayCommand.h"

#include "FileSystem.h"
#include "LivePlaySource.h"
#include "LiveMessages.h"
#include "LoopList.h"
#include "TerminalText.h"
#include "TextLines.h"
#include "WinmmOutput.h"

#include "WindowsHandle.h"

#include <io.h>

#include <atomic>
#include <exception>
#include <thread>

namespace tolvane::cli {

namespace {

    // The end of every line that says why a FILE did not play.
    constexpr char notPlayed[] = ": nothing played";
    // How often the status line moves on.
    constexpr DWORD statusMilliseconds = 100;
    // How long a console that closes waits for the output's silence.
    constexpr DWORD closeMilliseconds = 1000;

    std::atomic<bool> interrupted { false };
    // Set while nothing sounds: a play that ended, or none yet.
    HANDLE silent = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);

    // The console's Ctrl+C and Ctrl+Break stop the play, and the program ends as after any
    // stop; a console that closes (its window, a logoff) ends the program once this returns,
    // so the output is silenced first.
    BOOL WINAPI stopOnConsoleEvent(DWORD event)
    {
        interrupted = true;
        if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
            return TRUE;
        ::WaitForSingleObject(silent, closeMilliseconds);
        return FALSE;
    }

    bool isConsole(std::FILE *stream)
    {
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
    }

    // One line of standard error on a console, written over in place, as on Linux; nothing on
    // a file or a pipe.
    class StatusLine {
    public:
        StatusLine()
            : m_shown(isConsole(stderr))
        {
        }
        void show(const std::string &text)
        {
            if (!m_shown)
                return;
            const std::size_t width = text.size();
            writeText(
                stderr, "\r" + text + std::string(m_width > width ? m_width - width : 0, ' '));
            m_width = width;
        }
        void wipe()
        {
            if (m_shown && m_width)
                writeText(stderr, "\r" + std::string(m_width, ' ') + "\r");
            m_width = 0;
        }

    private:
        bool m_shown;
        std::size_t m_width = 0;
    };

} // namespace

PlayEnd playOne(const Printer &print, const std::string &fileName, const PlayRequest &request,
    const RenderRequest &render, bool passesGiven)
{
    static const bool handled = ::SetConsoleCtrlHandler(stopOnConsoleEvent, TRUE) != 0;
    (void)handled;
    if (interrupted)
        return PlayEnd::Interrupted;
    try {
        sound::TimedMelody melody(absoluteFileName(fileName));
        if (!melody.complete()) {
            print.error(fileName + ": " + structureErrorLine(melody.report().end) + notPlayed);
            return PlayEnd::Failed;
        }
        sound::LivePlay play(melody, liveRequestOf(request, render, passesGiven));
        if (!play.problem().empty()) {
            print.error(fileName + ": " + play.problem() + notPlayed);
            return PlayEnd::Failed;
        }
        sound::WinmmOutput output;
        sound::LiveClock clock;
        sound::LivePlaySource source(play);

        // The play on a thread of its own, at its own priority, so that the console's writes
        // never make a message late.
        std::atomic<double> clockSeconds { 0.0 };
        std::exception_ptr failure;
        sound::LiveEnd end = sound::LiveEnd::Ended;
        Handle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ::ResetEvent(silent);
        std::thread player([&]() {
            try {
                sound::LivePlayCalls calls;
                calls.stopped = []() { return interrupted.load(); };
                calls.progress = [&](double seconds) { clockSeconds = seconds; };
                end = sound::playLive(source, output, clock, calls);
            } catch (...) {
                failure = std::current_exception();
            }
            ::SetEvent(done.get());
        });
        StatusLine line;
        do
            line.show(sound::liveStatusText(play.status(source.playSecondsAt(clockSeconds))));
        while (::WaitForSingleObject(done.get(), statusMilliseconds) == WAIT_TIMEOUT);
        player.join();
        line.wipe();
        ::SetEvent(silent);
        if (failure)
            std::rethrow_exception(failure);
        return end == sound::LiveEnd::Stopped ? PlayEnd::Interrupted : PlayEnd::Played;
    } catch (const sound::NoLiveOutput &error) {
        ::SetEvent(silent);
        print.error(fileName + ": " + error.what() + notPlayed);
        return PlayEnd::Failed;
    } catch (const std::exception &error) {
        // The melody or its loop-count file could not be read; the next FILE still plays.
        ::SetEvent(silent);
        print.error(fileName + ": " + withoutTrailingBreaks(error.what()) + notPlayed);
        return PlayEnd::Failed;
    }
}

} // namespace tolvane::cli
