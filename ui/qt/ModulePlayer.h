#pragma once

// The window's live play through the render module (tolvane-render.so, as tolvane-cli --play
// plays): FluidSynth and the libraries it brings are loaded on the first play, never at start-up
// or by a run. The module's play sounds on FluidSynth's own audio thread. Its start (loading the
// module and the SoundFont, opening the sound output) goes on a thread of its own, so that the
// window goes on meanwhile; a timer on the window's thread then reads where the play is, ten
// times a second, and tells the window.

#include "MelodyPlayer.h"

#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace tolvane {

namespace sound {
    class LivePlayer;
}

class ModulePlayer : public MelodyPlayer {
    Q_OBJECT

public:
    explicit ModulePlayer(QObject *parent = nullptr);
    ~ModulePlayer() override;

    void start(const std::string &fileName) override;
    void stop() override;
    bool isPlaying() const override;

private:
    // Takes the start's outcome once it is there, then tells where the play is, its end or why
    // it broke off.
    void poll();

    QTimer m_poll;
    bool m_playing = false;
    // The name that plays, for the messages.
    std::string m_fileName;
    // The start, while it goes on: it sets m_player or m_failure, then m_started.
    std::thread m_starting;
    std::atomic<bool> m_started { false };
    std::unique_ptr<sound::LivePlayer> m_player;
    std::string m_failure;
};

} // namespace tolvane
