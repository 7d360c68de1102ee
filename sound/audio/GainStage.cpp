#include "GainStage.h"

#include "Descriptor.h"

#include <ebur128.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace tolvane::sound {

namespace {

    constexpr unsigned channels = 2;
    constexpr std::size_t heldPartFrames = 16384; // 128 kB of floats a write or a read

    float linearGain(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 20)); }

    // An unnamed file in `folder`: one the system frees when it is closed, whatever ends the
    // program. Where the file system has no unnamed files, a named one, unlinked at once.
    int unnamedFile(const std::string &folder)
    {
        const std::string where = folder.empty() ? "." : folder;
#ifdef O_TMPFILE
        const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
#endif
        std::string name = folder + ".tolvane-XXXXXX";
        const int named = ::mkostemp(name.data(), O_CLOEXEC);
        if (named >= 0 && ::unlink(name.c_str()) != 0) {
            const int error = errno;
            ::close(named);
            errno = error;
            return -1;
        }
        return named;
    }

} // namespace

double gainFor(double loudness, double truePeak, double target)
{
    return std::min(target - loudness, truePeakCeiling - truePeak);
}

class HeldFrames {
public:
    HeldFrames(const std::string &folder, const StreamedSave &save)
        : m_save(save)
        , m_file(unnamedFile(folder))
    {
        if (m_file.get() < 0)
            m_save.fail(errno);
        m_buffer.reserve(channels * heldPartFrames);
    }

    void add(const float *frames, std::size_t count)
    {
        m_buffer.insert(m_buffer.end(), frames, frames + channels * count);
        if (m_buffer.size() >= channels * heldPartFrames)
            flush();
    }

    // Every frame added, in order, in parts of at most heldPartFrames frames, each with the
    // share of the frames before it.
    template <typename Use> void readBack(Use use)
    {
        flush();
        if (::lseek(m_file.get(), 0, SEEK_SET) != 0)
            m_save.fail(errno);
        m_buffer.resize(channels * heldPartFrames);
        for (std::uint64_t done = 0; done < m_frames;) {
            const auto part = static_cast<std::size_t>(
                std::min<std::uint64_t>(heldPartFrames, m_frames - done));
            transfer(part, false);
            use(m_buffer.data(), part, static_cast<double>(done) / static_cast<double>(m_frames));
            done += part;
        }
    }

private:
    void flush()
    {
        const std::size_t part = m_buffer.size() / channels;
        transfer(part, true);
        m_frames += part;
        m_buffer.clear();
    }

    // Writes or reads `frames` frames of the buffer, whole.
    void transfer(std::size_t frames, bool writing)
    {
        auto bytes = reinterpret_cast<char *>(m_buffer.data());
        const std::size_t size = frames * channels * sizeof(float);
        for (std::size_t done = 0; done < size;) {
            const ssize_t moved = writing ? ::write(m_file.get(), bytes + done, size - done)
                                          : ::read(m_file.get(), bytes + done, size - done);
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved < 0)
                m_save.fail(errno);
            if (moved == 0) // the file is shorter than what was written into it
                m_save.fail(EIO);
            done += static_cast<std::size_t>(moved);
        }
    }

    const StreamedSave &m_save;
    Descriptor m_file;
    std::vector<float> m_buffer;
    std::uint64_t m_frames = 0;
};

// libebur128's integrated loudness and true peak of a stereo play.
class LoudnessMeter {
public:
    explicit LoudnessMeter(unsigned rate)
        : m_state(ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK))
    {
        if (!m_state)
            throw std::bad_alloc();
    }
    ~LoudnessMeter() { ebur128_destroy(&m_state); }
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    void add(const float *frames, std::size_t count)
    {
        if (ebur128_add_frames_float(m_state, frames, count) != EBUR128_SUCCESS)
            throw std::bad_alloc(); // the meter's only failure here is its memory
    }
    // -HUGE_VAL when no block is above the gate.
    double loudness() const
    {
        double loudness = 0.0;
        if (ebur128_loudness_global(m_state, &loudness) != EBUR128_SUCCESS)
            throw std::runtime_error("libebur128 cannot measure the render's loudness");
        return loudness;
    }
    // Of the louder side, as a share of full scale.
    double truePeak() const
    {
        double peak = 0.0;
        for (unsigned channel = 0; channel < channels; ++channel) {
            double channelPeak = 0.0;
            if (ebur128_true_peak(m_state, channel, &channelPeak) != EBUR128_SUCCESS)
                throw std::runtime_error("libebur128 cannot measure the render's true peak");
            peak = std::max(peak, channelPeak);
        }
        return peak;
    }

private:
    ebur128_state *m_state;
};

GainStage::GainStage(std::unique_ptr<AudioWriter> file, double gainDecibels)
    : m_file(std::move(file))
{
    m_level.gainDecibels = gainDecibels;
}

GainStage::GainStage(std::unique_ptr<AudioWriter> file, unsigned rate, double target,
    const std::string &folder, const StreamedSave &save, std::function<void(double share)> progress)
    : m_file(std::move(file))
    , m_target(target)
    , m_meter(std::make_unique<LoudnessMeter>(rate))
    , m_progress(std::move(progress))
{
    m_held = std::make_unique<HeldFrames>(folder, save);
}

GainStage::~GainStage() = default;

void GainStage::write(const float *frames, std::size_t count)
{
    if (!m_target) {
        if (m_level.gainDecibels == 0.0)
            m_file->write(frames, count); // FluidSynth's own level, to the bit
        else
            writeWithGain(frames, count, linearGain(m_level.gainDecibels));
        return;
    }
    m_meter->add(frames, count);
    m_held->add(frames, count);
}

void GainStage::finish()
{
    if (m_target) {
        const double loudness = m_meter->loudness();
        const double peak = m_meter->truePeak();
        // Below the gate (-HUGE_VAL) the meter has heard nothing to go by: no gain.
        if (std::isfinite(loudness) && peak > 0.0) {
            m_level.loudness = loudness;
            m_level.truePeak = 20 * std::log10(peak);
            m_level.gainDecibels = gainFor(loudness, *m_level.truePeak, *m_target);
        }
        const float gain = linearGain(m_level.gainDecibels);
        m_held->readBack([&](const float *frames, std::size_t count, double before) {
            if (m_progress)
                m_progress(before);
            if (m_level.gainDecibels == 0.0)
                m_file->write(frames, count);
            else
                writeWithGain(frames, count, gain);
        });
        if (m_progress)
            m_progress(1.0);
    }
    m_file->finish();
}

void GainStage::writeWithGain(const float *frames, std::size_t count, float gain)
{
    m_gained.resize(channels * count);
    for (std::size_t i = 0; i < channels * count; ++i)
        m_gained[i] = frames[i] * gain;
    m_file->write(m_gained.data(), count);
}

} // namespace tolvane::sound
