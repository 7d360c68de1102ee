#pragma once

// The live play of a melody, as the window's second tool button starts and stops it: the
// patched copy a run saved, from its start, with its loops as they play (a loop for ever loops
// until the play is stopped). The play goes on a thread of its own and never blocks the
// window; what it comes to reaches the window as signals, on the window's thread, and none
// comes once stop() has returned.

#include <QObject>
#include <QString>

#include <string>

namespace tolvane {

class MelodyPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts playing `fileName` (bytes, as the system names files) and returns at once. Either
    // position() follows while it plays and finished() at its end, or failed() says why it
    // cannot play (no sound output, a melody that cannot be read). A play already going is
    // stopped first.
    virtual void start(const std::string &fileName) = 0;
    // Stops the play, if one goes on, and returns once it is silent; no signal of it follows.
    virtual void stop() = 0;
    // True from start() until the play has ended, failed or been stopped.
    virtual bool isPlaying() const = 0;

    // Q_SIGNALS, not signals: the player is built with QT_NO_KEYWORDS (ModulePlayer.cpp).
Q_SIGNALS:
    // Where the play is, as the terminal's line says it ("0:12.3 / 0:45.0  loop 0 pass 2 of 3").
    void position(const QString &text);
    // The play came to its end by itself.
    void finished();
    // The play could not start, or broke off: why, in the system's text, as the error report
    // shows an exception's message. Emitted after start() has returned, never within it.
    void failed(const std::string &why);
};

} // namespace tolvane
