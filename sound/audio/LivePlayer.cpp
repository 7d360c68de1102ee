#include "LivePlayer.h"

#include "LiveEvents.h"
#include "RenderPlan.h"
#include "Synthesizer.h"
#include "TimedMelody.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <mutex>
#include <vector>

namespace tolvane::sound {

namespace {

    // The output's buffers. FluidSynth's PulseAudio driver asks the server to hold less than one
    // period ahead (at 2048 frames, 1536: 35 ms), and the server underruns when the machine is
    // busy: at 512 frames the sound drops out dozens of times in five seconds, at 2048 a few
    // times while a test suite runs beside it; at 8192 (186 ms at 44100 Hz) it plays cleanly.
    // A stop still cuts the sound at once: the driver's stream goes, and what it held with it.
    constexpr int periodFrames = 8192;
    constexpr int periods = 4;
    // A driver whose thread has not asked for sound for this long has stopped.
    constexpr double stalledSeconds = 2.0;

    // FluidSynth's messages while a driver opens or plays, kept off stderr: its first error is
    // the system's reason for no sound ("Failed to create PulseAudio connection, because
    // pa_simple_new() failed with error: Connection refused").
    std::mutex logMutex;
    std::string firstDriverError;
    std::string driverList; // "This build of fluidsynth supports the following audio drivers: ..."
    std::string firstSystemError; // ALSA's own, which it writes to stderr unless asked
    void keepDriverError(int level, const char *message, void *)
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (!message)
            return;
        if (level <= FLUID_ERR && firstDriverError.empty())
            firstDriverError = message;
        else if (std::strstr(message, "audio drivers"))
            driverList = message;
    }
    extern "C" void keepAlsaError(
        const char *, int, const char *, int, const char *format, ...) // NOLINT: C varargs
    {
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        const std::lock_guard<std::mutex> lock(logMutex);
        if (firstSystemError.empty())
            firstSystemError = text;
    }
    // The libraries of FluidSynth's drivers, where it brought them in: ALSA's errors are kept
    // instead of written to stderr, and SDL's last error is asked for.
    void *loadedLibrary(const char *name) { return ::dlopen(name, RTLD_NOW | RTLD_NOLOAD); }
    void routeDriverLog()
    {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, keepDriverError, nullptr);
        if (void *alsa = loadedLibrary("libasound.so.2")) {
            using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
            if (auto *setHandler
                = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler")))
                setHandler(keepAlsaError);
            ::dlclose(alsa);
        }
        const std::lock_guard<std::mutex> lock(logMutex);
        firstDriverError.clear();
        driverList.clear();
        firstSystemError.clear();
    }
    // Why the driver did not open or stopped: FluidSynth's words, then the system's.
    std::string driverError()
    {
        std::string sdlError;
        if (void *sdl = loadedLibrary("libSDL2-2.0.so.0")) {
            if (auto *getError
                = reinterpret_cast<const char *(*)()>(::dlsym(sdl, "SDL_GetError"))) {
                if (const char *text = getError())
                    sdlError = text;
            }
            ::dlclose(sdl);
        }
        const std::lock_guard<std::mutex> lock(logMutex);
        std::string why = firstDriverError;
        while (!why.empty() && (why.back() == '.' || why.back() == '\n'))
            why.pop_back();
        const std::string &system = !firstSystemError.empty() ? firstSystemError : sdlError;
        if (!system.empty())
            why += (why.empty() ? "" : " (") + system + (why.empty() ? "" : ")");
        if (!driverList.empty())
            why += (why.empty() ? "" : "; ") + driverList;
        return why;
    }

    // The play's frames as the render places them (RenderPlan): a loop for ever's passes each
    // start on their own frame, whatever rounding the passes before made.
    RenderPlan planOf(const LivePlay &play, const LiveRequest &request, unsigned rate)
    {
        if (!play.foreverStartSeconds()) {
            const double end = *play.playEndSeconds();
            return RenderPlan::finite(
                end, std::max(end, *play.soundsUntilSeconds()), request.tailSeconds, rate);
        }
        const unsigned passes = request.passes.value_or(std::numeric_limits<unsigned>::max());
        return RenderPlan::forever(*play.foreverStartSeconds(), *play.foreverPassSeconds(), passes,
            request.passes ? request.fadeSeconds : 0.0, rate);
    }

    class FluidLivePlayer final : public LivePlayer {
    public:
        FluidLivePlayer(std::unique_ptr<TimedMelody> melody, const LiveOptions &options)
            : m_melody(std::move(melody))
            , m_options(options)
            , m_play(*m_melody, options.request)
        {
        }
        ~FluidLivePlayer() override
        {
            stop();
            close();
        }

        const LivePlay &play() const { return m_play; }

        // Opens the output: from here the driver's thread pulls the sound.
        void open()
        {
            m_synth = std::make_unique<Synthesizer>(m_options.soundFont, m_options.rate);
            m_plan = planOf(m_play, m_options.request, m_options.rate);
            m_segment = 0;
            m_silenceLeft = framesAt(m_play.segments().front().silenceBefore, m_options.rate);
            if (m_silenceLeft == 0)
                beginSegment();
            m_seconds.store(m_play.segments().front().start);
            m_pulledFrom.store(m_seconds.load());
            m_settings = new_fluid_settings();
            if (!m_settings)
                throw std::bad_alloc();
            set("audio.driver", m_options.audioDriver);
            setInteger("audio.period-size", periodFrames);
            setInteger("audio.periods", periods);
            if (fluid_settings_setnum(m_settings, "synth.sample-rate", m_options.rate) != FLUID_OK)
                throw SettingError("FluidSynth refuses its setting synth.sample-rate = "
                    + std::to_string(m_options.rate));
            routeDriverLog();
            m_lastPull.store(now());
            m_opened.store(true); // before the driver's thread may finish the play
            m_driver = new_fluid_audio_driver2(m_settings, &FluidLivePlayer::pull, this);
            if (!m_driver) {
                m_opened.store(false);
                const std::string why = driverError();
                throw AudioOutputError("no sound output through FluidSynth's "
                    + m_options.audioDriver
                    + " driver: " + (why.empty() ? "it cannot be opened" : why));
            }
        }

        void stop() override
        {
            m_stopped.store(true);
            finish();
        }

        bool waitFor(double seconds) override
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const bool done = m_done.wait_for(
                lock, std::chrono::duration<double>(seconds), [this] { return m_finished.load(); });
            lock.unlock();
            if (!done && m_driver && now() - m_lastPull.load() > stalledSeconds) {
                // The driver's thread gave up (the server went away, the device was taken).
                const std::string why = driverError();
                {
                    const std::lock_guard<std::mutex> failed(m_mutex);
                    m_failure = "the sound output through FluidSynth's " + m_options.audioDriver
                        + " driver stopped: " + (why.empty() ? "it asks for no more sound" : why);
                }
                stop();
                return true;
            }
            return done;
        }

        bool finished() const override { return m_finished.load(); }

        // The play time goes on with the clock between the driver's pulls, each of which
        // sounds a period at once: from where the last pull began to where it ended.
        LiveStatus status() const override
        {
            const double from = m_pulledFrom.load();
            const double to = m_seconds.load();
            const double since = now() - m_lastPull.load();
            return m_play.status(std::clamp(from + since, std::min(from, to), to));
        }

        std::string failure() const override
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_failure;
        }

    private:
        static double now()
        {
            return std::chrono::duration<double>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        void set(const char *name, const std::string &value)
        {
            if (fluid_settings_setstr(m_settings, name, value.c_str()) != FLUID_OK)
                throw SettingError(
                    std::string("FluidSynth refuses its setting ") + name + " = " + value);
        }
        void setInteger(const char *name, int value)
        {
            if (fluid_settings_setint(m_settings, name, value) != FLUID_OK)
                throw SettingError(std::string("FluidSynth refuses its setting ") + name + " = "
                    + std::to_string(value));
        }

        void close()
        {
            // Deleting the driver joins its thread and drops what the output still holds.
            if (m_driver)
                delete_fluid_audio_driver(m_driver);
            m_driver = nullptr;
            if (m_settings)
                delete_fluid_settings(m_settings);
            m_settings = nullptr;
        }

        void finish()
        {
            if (m_finished.exchange(true))
                return;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
            }
            m_done.notify_all();
            if (m_opened.load() && m_options.finished)
                m_options.finished();
        }

        // The segment m_segment starts sounding: a synthesizer as fresh as the render's, set as
        // the play is there.
        void beginSegment()
        {
            if (m_segment > 0)
                m_synth->reset();
            const LiveSegment &segment = m_play.segments()[m_segment];
            m_events = std::make_unique<LiveEvents>(m_play, m_segment);
            m_position = framesAt(segment.start, m_options.rate);
            m_endFrame = std::nullopt;
            if (segment.end)
                m_endFrame = segment.end == m_play.lengthSeconds()
                    ? m_plan.renderedFrames
                    : framesAt(*segment.end, m_options.rate);
            fetch();
        }

        void fetch()
        {
            m_hasNext = m_events->next(m_next);
            if (!m_hasNext)
                return;
            SoundEvent played = m_next;
            played.seconds += m_events->startSeconds();
            m_nextFrame = std::max(m_plan.frameOf(played), m_position);
        }

        // The driver's thread asks for `length` frames of the two channels in `out`, zeroed.
        static int pull(void *data, int length, int, float *[], int outputs, float *out[])
        {
            auto &self = *static_cast<FluidLivePlayer *>(data);
            self.m_pulledFrom.store(self.m_seconds.load());
            self.m_lastPull.store(now());
            if (outputs < 2 || length <= 0)
                return FLUID_OK;
            try {
                self.fill(out[0], out[1], static_cast<std::size_t>(length));
            } catch (...) {
                // No memory for a segment's events: the play ends here, in silence.
                self.m_segment = self.m_play.segments().size();
                self.finish();
            }
            return FLUID_OK;
        }

        void fill(float *left, float *right, std::size_t length)
        {
            std::size_t filled = 0;
            while (filled < length && !m_stopped.load()) {
                if (m_segment >= m_play.segments().size()) {
                    // The end sounds out of the output's buffers, then the play has finished.
                    const std::size_t quiet = std::min<std::size_t>(length - filled, m_drainLeft);
                    m_drainLeft -= quiet;
                    filled += quiet;
                    if (m_drainLeft == 0) {
                        finish();
                        return;
                    }
                    continue;
                }
                if (m_silenceLeft > 0) {
                    const std::size_t quiet = static_cast<std::size_t>(
                        std::min<std::uint64_t>(length - filled, m_silenceLeft));
                    m_silenceLeft -= quiet;
                    filled += quiet;
                    if (m_silenceLeft == 0)
                        beginSegment();
                    continue;
                }
                while (m_hasNext && m_nextFrame <= m_position) {
                    if (m_next.kind == SoundEventKind::Channel)
                        m_synth->play(m_next);
                    else if (m_next.kind == SoundEventKind::LoopStart)
                        m_synth->beginPass();
                    fetch();
                }
                std::uint64_t until = m_position + (length - filled);
                if (m_hasNext)
                    until = std::min(until, m_nextFrame);
                if (m_endFrame)
                    until = std::min(until, *m_endFrame);
                const auto frames = static_cast<std::size_t>(until - m_position);
                sound(left + filled, right + filled, frames);
                filled += frames;
                m_position = until;
                m_seconds.store(static_cast<double>(m_position) / m_options.rate);
                if ((m_endFrame && m_position >= *m_endFrame) || (!m_hasNext && !m_endFrame))
                    nextSegment();
            }
        }

        void sound(float *left, float *right, std::size_t frames)
        {
            m_buffer.resize(2 * frames);
            m_synth->render(m_buffer.data(), frames);
            const bool fades = m_plan.fadeFrames > 0 && m_position + frames > m_plan.playFrames;
            for (std::size_t i = 0; i < frames; ++i) {
                const float gain = fades ? m_plan.gainAt(m_position + i) : 1.0f;
                left[i] = m_buffer[2 * i] * gain;
                right[i] = m_buffer[2 * i + 1] * gain;
            }
        }

        void nextSegment()
        {
            m_events.reset();
            if (++m_segment < m_play.segments().size()) {
                m_silenceLeft
                    = framesAt(m_play.segments()[m_segment].silenceBefore, m_options.rate);
                m_synth->reset();
                if (m_silenceLeft == 0)
                    beginSegment();
            } else {
                m_drainLeft = static_cast<std::uint64_t>(periodFrames) * periods;
            }
        }

        std::unique_ptr<TimedMelody> m_melody;
        LiveOptions m_options;
        LivePlay m_play;
        std::unique_ptr<Synthesizer> m_synth; // made once the play is known to sound
        RenderPlan m_plan;
        fluid_settings_t *m_settings = nullptr;
        fluid_audio_driver_t *m_driver = nullptr;

        // The driver's thread's own, once the output is open.
        std::size_t m_segment = 0;
        std::unique_ptr<LiveEvents> m_events;
        std::uint64_t m_silenceLeft = 0;
        std::uint64_t m_drainLeft = 0;
        std::uint64_t m_position = 0; // the next frame of the play to sound
        std::optional<std::uint64_t> m_endFrame;
        SoundEvent m_next;
        bool m_hasNext = false;
        std::uint64_t m_nextFrame = 0;
        std::vector<float> m_buffer;

        // Shared with the threads that ask.
        std::atomic<double> m_seconds { 0.0 }; // where the last pull ended
        std::atomic<double> m_pulledFrom { 0.0 }; // where it began
        std::atomic<double> m_lastPull { 0.0 };
        std::atomic<bool> m_stopped { false };
        std::atomic<bool> m_finished { false };
        std::atomic<bool> m_opened {
            false
        }; // the driver opens: `finished` is called when the play ends
        mutable std::mutex m_mutex;
        std::condition_variable m_done;
        std::string m_failure;
    };

} // namespace

LiveStart startLivePlay(const std::string &melodyName, const LiveOptions &options)
{
    LiveStart start;
    auto melody = std::make_unique<TimedMelody>(melodyName);
    if (!melody->complete()) {
        start.outcome = LiveOutcome::StructureError;
        start.end = melody->report().end;
        return start;
    }
    auto player = std::make_unique<FluidLivePlayer>(std::move(melody), options);
    if (!player->play().problem().empty()) {
        start.outcome = LiveOutcome::Unplayable;
        start.why = player->play().problem();
        return start;
    }
    player->open();
    start.player = std::move(player);
    return start;
}

} // namespace tolvane::sound
