#include "Synthesizer.h"

#include "MidiMapping.h"

#include <fluidsynth.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::sound {

namespace {

    constexpr unsigned blockFrames = 64; // FluidSynth's block: events start on its edges
    constexpr std::size_t scratchFrames = 4096;

    // FluidSynth's messages, and GLib's from the libraries it loads SoundFonts with
    // (libinstpatch's "** CRITICAL **" lines for a file it cannot read), would go to stderr. They
    // are kept instead, and a load that fails says why in one line of its own. Its first error is
    // the reason: FluidSynth's own loader says what is wrong with the file, then tries
    // libinstpatch's, which fails too but only says it does not know the file. Both libraries
    // call the handlers on the thread that logs: each thread keeps its own load's messages, so
    // that renders on several threads (--jobs) never mix them up.
    thread_local std::string firstFluidError;
    thread_local std::string firstGlibMessage;
    void keepError(int level, const char *message, void *)
    {
        if (level <= FLUID_ERR && message && firstFluidError.empty())
            firstFluidError = message;
    }
    void keepGlibMessage(const gchar *, GLogLevelFlags level, const gchar *message, gpointer)
    {
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) && message
            && firstGlibMessage.empty())
            firstGlibMessage = message;
    }
    void quietFluidSynth()
    {
        // The handlers are the process's own: set once, before any synthesizer logs.
        static std::once_flag set;
        std::call_once(set, [] {
            for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
                fluid_set_log_function(level, keepError, nullptr);
            // The module is loaded only to render, so its handler stands for the rest of the run.
            g_log_set_default_handler(keepGlibMessage, nullptr);
        });
    }

    // Held while a synthesizer is made and its SoundFont loaded. FluidSynth sets up tables of
    // its own the first time it makes a synthesizer, and the SoundFont loaders (its own, and
    // libinstpatch's through GLib) are not made to load on several threads at once; the
    // synthesizers themselves are each one job's, and play on at once.
    std::mutex &setUpLock()
    {
        static std::mutex lock;
        return lock;
    }
    std::string loadFailure()
    {
        if (!firstFluidError.empty())
            return firstFluidError;
        if (!firstGlibMessage.empty())
            return firstGlibMessage;
        return "FluidSynth cannot load it";
    }

    // Each setting is checked: FluidSynth keeps its default for one it refuses (a sample rate
    // out of its range stays 44100 Hz), and a file would then be labelled with what it does not
    // hold.
    void setInteger(fluid_settings_t *settings, const char *name, int value)
    {
        if (fluid_settings_setint(settings, name, value) != FLUID_OK)
            throw SettingError(std::string("FluidSynth refuses its setting ") + name + " = "
                + std::to_string(value));
    }

    void setRate(fluid_settings_t *settings, unsigned rate)
    {
        if (fluid_settings_setnum(settings, "synth.sample-rate", rate) == FLUID_OK)
            return;
        std::string why = "FluidSynth cannot render at " + std::to_string(rate) + " Hz";
        double lowest = 0;
        double highest = 0;
        if (fluid_settings_getnum_range(settings, "synth.sample-rate", &lowest, &highest)
            == FLUID_OK)
            why += ": its rates are " + std::to_string(static_cast<long long>(lowest)) + " to "
                + std::to_string(static_cast<long long>(highest)) + " Hz";
        throw SettingError(why);
    }

    // Why `fileName` cannot be a SoundFont, before FluidSynth tries it; "" when it may be.
    std::string unreadableWhy(const std::string &fileName)
    {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::strerror(errno);
        struct stat info { };
        const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
        ::close(fd);
        if (folder)
            return std::strerror(EISDIR);
        if (!fluid_is_soundfont(fileName.c_str()))
            return "it is not a SoundFont (SF2 or SF3)";
        return {};
    }

} // namespace

struct Synthesizer::Layer {
    fluid_synth_t *synth = nullptr;
    std::uint64_t rendered = 0; // frames since it began: its blocks start at multiples of 64
    bool sounding = true; // false: all its notes died away, its last block rendered
    bool draining = false; // its notes died away: it renders to the end of its block, then rests
};

Synthesizer::Synthesizer(const std::string &soundFont, unsigned rate)
    : m_scratch(2 * scratchFrames)
{
    quietFluidSynth();
    if (const std::string why = unreadableWhy(soundFont); !why.empty())
        throw SoundFontError("the SoundFont \"" + soundFont + "\" cannot be read: " + why);
    const std::lock_guard<std::mutex> setUp(setUpLock());
    m_settings = new_fluid_settings();
    if (!m_settings)
        throw std::bad_alloc();
    try {
        setRate(m_settings, rate);
        setInteger(m_settings, "synth.reverb.active", 0);
        setInteger(m_settings, "synth.chorus.active", 0);
        // Only the samples of the programs played are read, and none is pinned in memory: a
        // SoundFont of 150 MB costs what a melody's few instruments take.
        setInteger(m_settings, "synth.dynamic-sample-loading", 1);
        setInteger(m_settings, "synth.lock-memory", 0);
        setInteger(m_settings, "synth.threadsafe-api", 0); // one thread plays it
        Layer &first = newLayer();
        firstFluidError.clear();
        firstGlibMessage.clear();
        const int id = fluid_synth_sfload(first.synth, soundFont.c_str(), 1);
        if (id == FLUID_FAILED)
            throw SoundFontError(
                "the SoundFont \"" + soundFont + "\" cannot be loaded: " + loadFailure());
        // The id is the first layer's only while no other holds the SoundFont: each
        // fluid_synth_add_sfont gives it the next id of the synthesizer it joins. The layers
        // share the SoundFont itself.
        m_soundFont = fluid_synth_get_sfont_by_id(first.synth, id);
        m_current = &first;
    } catch (...) {
        release();
        throw;
    }
}

Synthesizer::~Synthesizer()
{
    // The last synthesizer of a SoundFont unloads it, as its loader loaded it: one at a time.
    const std::lock_guard<std::mutex> setUp(setUpLock());
    release();
}

void Synthesizer::release()
{
    // The later layers only borrow the SoundFont: they give it back before the first goes.
    for (std::size_t i = m_layers.size(); i-- > 1;) {
        if (m_soundFont)
            fluid_synth_remove_sfont(m_layers[i]->synth, m_soundFont);
        delete_fluid_synth(m_layers[i]->synth);
    }
    if (!m_layers.empty())
        delete_fluid_synth(m_layers.front()->synth);
    m_layers.clear();
    m_soundFont = nullptr;
    if (m_settings)
        delete_fluid_settings(m_settings);
    m_settings = nullptr;
}

Synthesizer::Layer &Synthesizer::newLayer()
{
    auto layer = std::make_unique<Layer>();
    layer->synth = new_fluid_synth(m_settings);
    if (!layer->synth)
        throw std::bad_alloc();
    if (!m_layers.empty()) {
        if (fluid_synth_add_sfont(layer->synth, m_soundFont) == FLUID_FAILED) {
            delete_fluid_synth(layer->synth);
            throw std::bad_alloc();
        }
    }
    m_layers.push_back(std::move(layer));
    return *m_layers.back();
}

namespace {

    // The controllers the play sets (MidiMapping): each new layer starts with their values.
    constexpr int playedControllers[] = { midi::modulationWheel, midi::channelVolume, midi::pan };

} // namespace

void Synthesizer::copyChannelState(const Layer &from, Layer &to) const
{
    for (int channel = 0; channel < static_cast<int>(midi::channels); ++channel) {
        if (const std::optional<std::uint8_t> &program
            = m_program[static_cast<std::size_t>(channel)])
            fluid_synth_program_change(to.synth, channel, *program);
        for (int controller : playedControllers) {
            int value = 0;
            if (fluid_synth_get_cc(from.synth, channel, controller, &value) == FLUID_OK)
                fluid_synth_cc(to.synth, channel, controller, value);
        }
        int value = 0;
        if (fluid_synth_get_pitch_wheel_sens(from.synth, channel, &value) == FLUID_OK)
            fluid_synth_pitch_wheel_sens(to.synth, channel, value);
        if (fluid_synth_get_pitch_bend(from.synth, channel, &value) == FLUID_OK)
            fluid_synth_pitch_bend(to.synth, channel, value);
    }
}

void Synthesizer::beginPass()
{
    dropSilentLayers();
    const auto sounding = std::count_if(
        m_layers.begin(), m_layers.end(), [](const auto &layer) { return layer->sounding; });
    if (static_cast<unsigned>(sounding) >= mostLayers)
        return; // every layer still sounds: the pass goes on in the newest
    Layer &next = [this]() -> Layer & {
        const std::lock_guard<std::mutex> setUp(setUpLock());
        return newLayer(); // its first block starts with the next frame rendered
    }();
    copyChannelState(*m_current, next);
    m_current = &next;
}

void Synthesizer::reset()
{
    for (const auto &layer : m_layers)
        layer->sounding = false;
    m_current = m_layers.front().get();
    m_current->sounding = true;
    m_current->draining = false;
    dropSilentLayers();
    fluid_synth_system_reset(m_current->synth);
    m_noteLayer.fill(nullptr);
    m_program.fill(std::nullopt);
}

void Synthesizer::dropSilentLayers()
{
    // The first layer lends the SoundFont to the others: it stays, silent, to the end.
    for (std::size_t i = m_layers.size(); i-- > 1;) {
        Layer *layer = m_layers[i].get();
        if (layer->sounding || layer == m_current)
            continue;
        for (Layer *&noteLayer : m_noteLayer) {
            if (noteLayer == layer)
                noteLayer = nullptr; // its notes died away before they ended
        }
        fluid_synth_remove_sfont(layer->synth, m_soundFont);
        delete_fluid_synth(layer->synth);
        m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Synthesizer::play(const SoundEvent &event)
{
    const int channel = event.status & 0x0F;
    const std::uint8_t kind = event.status & 0xF0;
    Layer *&noteLayer = m_noteLayer[static_cast<std::size_t>(channel) * 128 + (event.data1 & 0x7F)];
    if (kind == midi::noteOn && event.data2 > 0) {
        fluid_synth_noteon(m_current->synth, channel, event.data1, event.data2);
        noteLayer = m_current;
        return;
    }
    if (kind == midi::noteOff || kind == midi::noteOn) {
        // Ended where it was struck.
        fluid_synth_noteoff((noteLayer ? noteLayer : m_current)->synth, channel, event.data1);
        noteLayer = nullptr;
        return;
    }
    if (kind == midi::programChange)
        m_program[static_cast<std::size_t>(channel)] = event.data1;
    // The channel's state, for every layer that sounds: a note ringing on from the pass before
    // hears a bend as it would in one synthesizer.
    for (const auto &layer : m_layers) {
        if (!layer->sounding)
            continue;
        switch (kind) {
        case midi::controlChange:
            fluid_synth_cc(layer->synth, channel, event.data1, event.data2);
            break;
        case midi::programChange:
            fluid_synth_program_change(layer->synth, channel, event.data1);
            break;
        case midi::pitchBend:
            fluid_synth_pitch_bend(layer->synth, channel, event.data1 | event.data2 << 7);
            break;
        default:
            break;
        }
    }
}

void Synthesizer::renderLayer(Layer &layer, float *into, std::size_t frames, bool add)
{
    float *target = add ? m_scratch.data() : into;
    const int count = static_cast<int>(frames);
    fluid_synth_write_float(layer.synth, count, target, 0, 2, target, 1, 2);
    layer.rendered += frames;
    if (add) {
        for (std::size_t i = 0; i < 2 * frames; ++i)
            into[i] += target[i];
    }
}

void Synthesizer::render(float *out, std::size_t frames)
{
    while (frames > 0) {
        const std::size_t part = std::min(frames, scratchFrames);
        renderLayer(*m_current, out, part, false);
        for (const auto &layer : m_layers) {
            Layer &other = *layer;
            if (&other == m_current || !other.sounding)
                continue;
            if (!other.draining && fluid_synth_get_active_voice_count(other.synth) == 0)
                other.draining = true;
            // A layer at rest has used up its last block: its next starts where it begins again.
            std::size_t own = part;
            if (other.draining) {
                own = std::min<std::size_t>(
                    part, (blockFrames - other.rendered % blockFrames) % blockFrames);
                if (own == 0) {
                    other.sounding = false;
                    continue;
                }
            }
            renderLayer(other, out, own, true);
        }
        out += 2 * part;
        frames -= part;
    }
}

} // namespace tolvane::sound
