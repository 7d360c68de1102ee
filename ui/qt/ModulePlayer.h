#pragma once

// The window's live play through the render module (tolvane-render.so, as tolvane-cli plays):
// FluidSynth and the libraries it brings are loaded on the first play, never at start-up or by
// a run. The module's play sounds on FluidSynth's own audio thread; a timer on the window's
// thread reads where it is, about ten times a second, and tells the window.

#include "MelodyPlayer.h"

#include <QTimer>

namespace tolvane {

class ModulePlayer : public MelodyPlayer {
    Q_OBJECT

public:
    explicit ModulePlayer(QObject *parent = nullptr);
    ~ModulePlayer() override;

    void start(const std::string &fileName) override;
    void stop() override;
    bool isPlaying() const override;

private:
    // Reads where the play is and whether it has ended.
    void poll();

    QTimer m_poll;
    bool m_playing = false;
    // Why the play that start() began cannot go on, told once start() has returned.
    std::string m_failure;
};

} // namespace tolvane
