#include "PlayThread.h"

#include "LivePlay.h"
#include "LivePlaySource.h"
#include "LiveMessages.h"
#include "TimedMelody.h"
#include "WideText.h"
#include "WinmmOutput.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace tolvane {

unsigned PlayThread::start(const std::string &fileName)
{
    stop();
    m_stop = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status.clear();
        m_failure.reset();
    }
    const unsigned number = ++m_number;
    m_thread = std::thread(&PlayThread::play, this, fileName, number);
    return number;
}

void PlayThread::stop()
{
    if (!m_thread.joinable())
        return;
    m_stop = true;
    m_thread.join();
}

std::wstring PlayThread::statusText() const
{
    m_progressPosted = false;
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::optional<std::string> PlayThread::finish(unsigned number)
{
    if (number != m_number || !m_thread.joinable())
        return std::nullopt;
    m_thread.join();
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_failure, std::nullopt);
}

void PlayThread::setStatus(std::wstring text)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_status = std::move(text);
    }
    // One message at a time: the form reads the latest text when it comes to it.
    if (!m_progressPosted.exchange(true))
        ::PostMessageW(m_form, progressMessage, 0, 0);
}

void PlayThread::play(std::string fileName, unsigned number)
{
    // The thread's edge: nothing may go on past it; the form hears of a failure in its
    // message.
    try {
        sound::TimedMelody melody(fileName);
        if (!melody.complete())
            throw std::runtime_error(
                fileName + ": the melody cannot be played: it stops at a structure error");
        // From its start, as its loops play; a loop for ever until it is stopped.
        sound::LivePlay play(melody, sound::LiveRequest {});
        if (!play.problem().empty())
            throw std::runtime_error(fileName + ": the melody cannot be played: " + play.problem());
        sound::WinmmOutput output;
        sound::LiveClock clock;
        sound::LivePlaySource source(play);
        sound::LivePlayCalls calls;
        calls.stopped = [this]() { return m_stop.load(); };
        calls.progress = [&](double seconds) {
            setStatus(toWide(sound::liveStatusText(play.status(source.playSecondsAt(seconds)))));
        };
        sound::playLive(source, output, clock, calls);
    } catch (const std::exception &error) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = error.what();
    }
    ::PostMessageW(m_form, endedMessage, number, 0);
}

} // namespace tolvane
