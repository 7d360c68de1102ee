#include "ModulePlayer.h"

#include "SystemText.h"

#if TOLVANE_HAS_RENDER
#include "FileSystem.h"
#include "LivePlayer.h"
#include "RenderModuleLoader.h"
#include "SoundFontChoice.h"
#endif

#include <exception>
#include <mutex>
#include <utility>

namespace tolvane {

namespace {

    // The status line's refresh, as the terminal's.
    constexpr int pollMilliseconds = 100;

#if TOLVANE_HAS_RENDER
    // Loads the module on the first play and starts the play of `fileName` from its start: a
    // loop for ever loops until it is stopped, as tolvane-cli --play plays without --passes.
    // The player, or why there is none, in the words of tolvane-cli --play.
    std::unique_ptr<sound::LivePlayer> startPlay(const std::string &fileName, std::string &why)
    {
        std::string notLoaded;
        const sound::RenderModule *module = sound::renderModule(notLoaded);
        if (!module) {
            why = "the render cannot be loaded: " + notLoaded;
            return nullptr;
        }
        sound::LiveOptions options;
        bool fallback = false;
        options.soundFont = sound::chosenSoundFont(std::nullopt, fallback);
        sound::RenderFailure failure;
        sound::LiveStart start
            = module->startLivePlay(absoluteFileName(fileName), options, failure);
        switch (failure.kind) {
        case sound::RenderFailure::Kind::None:
            break;
        case sound::RenderFailure::Kind::SoundFont:
            why = failure.what + "; install the default one with 'apt-get install "
                + sound::defaultSoundFontPackage + "'";
            return nullptr;
        case sound::RenderFailure::Kind::AudioOutput:
            why = failure.what
                + ": is a sound server running (PulseAudio, or PipeWire's pipewire-pulse)?";
            return nullptr;
        case sound::RenderFailure::Kind::Other:
            why = failure.what;
            return nullptr;
        }
        switch (start.outcome) {
        case sound::LiveOutcome::Plays:
            return std::move(start.player);
        case sound::LiveOutcome::StructureError:
            why = "the melody's structure is broken, and it cannot play";
            return nullptr;
        case sound::LiveOutcome::Unplayable:
            why = start.why;
            return nullptr;
        }
        return nullptr;
    }
#endif

} // namespace

struct ModulePlayer::Start {
    std::mutex mutex;
    // Set by the start's thread when it is over, and by the window's when it gives it up.
    bool done = false;
    bool givenUp = false;
    std::unique_ptr<sound::LivePlayer> player;
    std::string failure;
};

ModulePlayer::ModulePlayer(QObject *parent)
    : MelodyPlayer(parent)
{
    m_poll.setInterval(pollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, &ModulePlayer::poll);
}

ModulePlayer::~ModulePlayer()
{
    stop();
    joinStarts(true);
}

void ModulePlayer::start(const std::string &fileName)
{
    stop();
    m_playing = true;
    m_fileName = fileName;
    m_start = std::make_shared<Start>();
#if TOLVANE_HAS_RENDER
    std::thread thread([start = m_start, fileName] {
        std::unique_ptr<sound::LivePlayer> player;
        std::string why;
        // Nothing may leave the thread; what fails is said as the window's other failures are.
        try {
            player = startPlay(fileName, why);
        } catch (const std::exception &error) {
            why = error.what();
        }
        const std::lock_guard<std::mutex> lock(start->mutex);
        if (start->givenUp) {
            // Gone, the player closes the output at once.
            if (player)
                player->stop();
            player.reset();
        } else {
            start->player = std::move(player);
            start->failure = why;
        }
        start->done = true;
    });
    m_starts.emplace_back(m_start, std::move(thread));
#else
    m_start->failure = "this window was built without the render (FluidSynth): it cannot play";
    m_start->done = true;
#endif
    m_poll.start();
}

void ModulePlayer::stop()
{
    m_poll.stop();
    if (m_start) {
        std::unique_ptr<sound::LivePlayer> started;
        {
            const std::lock_guard<std::mutex> lock(m_start->mutex);
            m_start->givenUp = true;
            started = std::move(m_start->player);
        }
        m_start.reset();
        m_player = std::move(started);
    }
#if TOLVANE_HAS_RENDER
    if (m_player)
        m_player->stop();
    // Gone, the player closes the output: its last period stops sounding.
    m_player.reset();
#endif
    m_failure.clear();
    m_playing = false;
    joinStarts(false);
}

void ModulePlayer::joinStarts(bool all)
{
    for (auto start = m_starts.begin(); start != m_starts.end();) {
        bool done = all;
        if (!done) {
            const std::lock_guard<std::mutex> lock(start->first->mutex);
            done = start->first->done;
        }
        if (!done) {
            ++start;
            continue;
        }
        // Over: its thread has only to return.
        start->second.join();
        start = m_starts.erase(start);
    }
}

bool ModulePlayer::isPlaying() const { return m_playing; }

void ModulePlayer::poll()
{
    if (!m_playing)
        return;
    if (m_start) {
        const std::lock_guard<std::mutex> lock(m_start->mutex);
        if (!m_start->done)
            return;
        m_player = std::move(m_start->player);
        m_failure = m_start->failure;
    }
    m_start.reset();
    std::string why = m_failure;
#if TOLVANE_HAS_RENDER
    if (m_player && !m_player->finished()) {
        Q_EMIT position(
            toUnicode(sound::liveStatusText(m_player->status()), TextEncoding::Local8Bit));
        return;
    }
    if (m_player)
        why = m_player->failure();
#endif
    stop();
    if (why.empty())
        Q_EMIT finished();
    else
        Q_EMIT failed(m_fileName + ": " + why);
}

} // namespace tolvane
