#include "PlayThread.h"

#include "LivePlayer.h"
#include "TimedMelody.h"
#include "WideText.h"
#include "WinmmOutput.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace tolvane {

namespace {

    // "1:02.3": the play's time, as a status line shows it.
    std::wstring timeText(double seconds)
    {
        const auto tenths = static_cast<long long>(seconds * 10.0);
        wchar_t text[32];
        std::swprintf(text, 32, L"%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
        return text;
    }

} // namespace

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
                fileName + ": the melody cannot be played: its walk stopped at a structure error");
        sound::PlaySequence sequence = melody.play(sound::PlayOptions { std::nullopt });
        if (!sequence.problem().empty())
            throw std::runtime_error(
                fileName + ": the play cannot be timed: " + sequence.problem());
        sound::SequenceSource source(sequence);
        sound::WinmmOutput output;
        sound::LiveClock clock;
        sound::LivePlayCalls calls;
        calls.stopped = [this]() { return m_stop.load(); };
        calls.progress = [this](double seconds) { setStatus(timeText(seconds)); };
        sound::playLive(source, output, clock, calls);
    } catch (const std::exception &error) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_failure = error.what();
    }
    ::PostMessageW(m_form, endedMessage, number, 0);
}

} // namespace tolvane
