#pragma once

// The window's live play through the render module (tolvane-render.so, as tolvane-cli --play
// plays): FluidSynth and the libraries it brings are loaded on the first play, never at start-up
// or by a run. The module's play sounds on FluidSynth's own audio thread. Its start (loading the
// module and the SoundFont, opening the sound output) goes on a thread of its own, so that the
// window goes on meanwhile; a timer on the window's thread then reads where the play is, ten
// times a second, and tells the window.

#include "MelodyPlayer.h"

#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // A play's start on its thread, and what came of it.
    struct Start;

    // Takes the start's outcome once it is there, then tells where the play is, its end or why
    // it broke off.
    void poll();
    // Joins the threads of starts that are over; with `all`, waits for every one.
    void joinStarts(bool all);

    QTimer m_poll;
    bool m_playing = false;
    // The name that plays, for the messages.
    std::string m_fileName;
    // The play's start while it goes on, then its player or why there is none.
    std::shared_ptr<Start> m_start;
    std::unique_ptr<sound::LivePlayer> m_player;
    std::string m_failure;
    // The starts' threads. A start given up (the play stopped before it had started) goes on
    // to its end on its own and stops what it started there, so that a stop never waits for
    // a SoundFont to load.
    std::vector<std::pair<std::shared_ptr<Start>, std::thread>> m_starts;
};

} // namespace tolvane
