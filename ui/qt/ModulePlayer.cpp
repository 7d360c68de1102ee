#include "ModulePlayer.h"

#include <utility>

namespace tolvane {

namespace {

    // The status line's refresh, as the terminal's.
    constexpr int pollMilliseconds = 100;

} // namespace

ModulePlayer::ModulePlayer(QObject *parent)
    : MelodyPlayer(parent)
{
    m_poll.setInterval(pollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &ModulePlayer::poll);
}

ModulePlayer::~ModulePlayer() { stop(); }

void ModulePlayer::start(const std::string &fileName)
{
    stop();
    (void)fileName;
    // FIXME: the render module's live play is not in this build yet.
    m_failure = "the live play is not in this build";
    m_playing = true;
    m_poll.start(0);
}

void ModulePlayer::stop()
{
    m_poll.stop();
    m_playing = false;
    m_failure.clear();
}

bool ModulePlayer::isPlaying() const { return m_playing; }

void ModulePlayer::poll()
{
    if (!m_playing)
        return;
    if (!m_failure.empty()) {
        const std::string why = std::exchange(m_failure, {});
        stop();
        emit failed(why);
        return;
    }
    m_poll.setInterval(pollMilliseconds);
}

} // namespace tolvane
