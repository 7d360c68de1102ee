#pragma once

// The form's play of a patched copy: on a thread of its own, so that the form stays responsive
// while it plays, through the system's MIDI output (WinmmOutput). The thread tells the form by
// posted messages only, and never waits for it: the form may stop and wait for the thread at
// any time (a new run, a drop, the window closing).

#include "WindowsApi.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tolvane {

class PlayThread {
public:
    // Posted to the form: the status text changed (statusText()); the play with the number in
    // wParam ended, was stopped or failed (finish()).
    static constexpr UINT progressMessage = WM_APP + 2;
    static constexpr UINT endedMessage = WM_APP + 3;

    explicit PlayThread(HWND form)
        : m_form(form)
    {
    }
    // Stops a play that goes on.
    ~PlayThread() { stop(); }
    PlayThread(const PlayThread &) = delete;
    PlayThread &operator=(const PlayThread &) = delete;

    // Plays `fileName` (a full name, UTF-8) from its start, with its loops as they play; a loop
    // for ever loops until stopped. Stops a play that goes on first. The number of this play,
    // which its endedMessage carries.
    unsigned start(const std::string &fileName);
    // Stops the play, silences the output and waits for the thread: within 100 ms.
    void stop();
    bool running() const { return m_thread.joinable(); }

    // The play's time and loop and pass, as the status bar shows them.
    std::wstring statusText() const;
    // The play `number` has ended: waits for its thread, and gives why it failed (no MIDI
    // output, a melody that cannot be played), in UTF-8; nothing when it ended or was stopped,
    // and for a play that is not the one going on (one stopped before its message came).
    std::optional<std::string> finish(unsigned number);

private:
    void play(std::string fileName, unsigned number);
    void setStatus(std::wstring text);

    HWND m_form;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    mutable std::atomic<bool> m_progressPosted { false };
    unsigned m_number = 0;
    mutable std::mutex m_mutex; // for the two below
    std::wstring m_status;
    std::optional<std::string> m_failure;
};

} // namespace tolvane
