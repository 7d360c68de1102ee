#include "AudioFile.h"

#include "FlacLoopTags.h"
#include "OggVorbisFile.h"

#include <sndfile.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::sound {

namespace {

    constexpr int channels = 2;
    constexpr std::uint64_t bytesPerFrame = 4; // 16-bit stereo
    constexpr std::uint64_t headerBytes = 4096; // the RIFF and FLAC headers, the smpl chunk, slack
    // A Vorbis stream of quality 0.4 averages about 128 kbit/s at 44.1 kHz (more at higher
    // rates); twice that is far above what any passage takes.
    constexpr double oggBitsPerSecond = 2 * 128000.0;

    // libsndfile reads and writes the save's fresh file through these. They must not throw
    // through the library: a failure is kept and raised once the call returns.
    struct Target {
        int fd;
        int error = 0;
    };

    sf_count_t targetLength(void *user)
    {
        struct stat info { };
        return ::fstat(static_cast<Target *>(user)->fd, &info) == 0 ? info.st_size : -1;
    }
    sf_count_t targetSeek(sf_count_t offset, int whence, void *user)
    {
        return ::lseek(static_cast<Target *>(user)->fd, offset, whence);
    }
    sf_count_t targetRead(void *data, sf_count_t count, void *user)
    {
        const ssize_t got
            = ::read(static_cast<Target *>(user)->fd, data, static_cast<std::size_t>(count));
        return got < 0 ? 0 : got;
    }
    sf_count_t targetWrite(const void *data, sf_count_t count, void *user)
    {
        Target &target = *static_cast<Target *>(user);
        auto bytes = static_cast<const char *>(data);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t written
                = ::write(target.fd, bytes + done, static_cast<std::size_t>(count - done));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                target.error = errno;
                break;
            }
            done += written;
        }
        return done;
    }
    sf_count_t targetTell(void *user)
    {
        return ::lseek(static_cast<Target *>(user)->fd, 0, SEEK_CUR);
    }

    class SndfileWriter : public AudioWriter {
    public:
        SndfileWriter(StreamedSave &save, AudioFormat format, unsigned rate,
            const std::optional<AudioLoop> &loop, const AudioTags &tags)
            : m_save(save)
            , m_target { save.descriptor() }
            , m_flac(format == AudioFormat::Flac)
            , m_loop(loop)
        {
            SF_INFO info {};
            info.samplerate = static_cast<int>(rate);
            info.channels = channels;
            info.format
                = (format == AudioFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
            SF_VIRTUAL_IO io { targetLength, targetSeek, targetRead, targetWrite, targetTell };
            m_file = sf_open_virtual(&io, SFM_WRITE, &info, &m_target);
            if (!m_file) {
                check();
                throw std::runtime_error(
                    std::string("libsndfile cannot write this format: ") + sf_strerror(nullptr));
            }
            // Louder than full scale is clipped, not wrapped round.
            sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            // Before the first frames, with which libsndfile writes a FLAC stream's comments.
            setString(SF_STR_TITLE, tags.title);
            setString(SF_STR_COPYRIGHT, tags.copyright);
            setString(SF_STR_DATE, tags.date);
            if (loop && !m_flac) {
                // The smpl chunk: one forward loop, played for ever (count 0); libsndfile
                // writes its end as the last frame in the loop.
                SF_INSTRUMENT instrument {};
                instrument.gain = 1;
                instrument.basenote = 60;
                instrument.velocity_hi = 127;
                instrument.key_hi = 127;
                instrument.loop_count = 1;
                instrument.loops[0].mode = SF_LOOP_FORWARD;
                instrument.loops[0].start = static_cast<unsigned>(loop->start);
                instrument.loops[0].end = static_cast<unsigned>(loop->start + loop->length);
                instrument.loops[0].count = 0;
                if (sf_command(m_file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument)
                    != SF_TRUE)
                    throw std::runtime_error("libsndfile cannot write the loop into this file");
            }
        }
        ~SndfileWriter() override
        {
            if (m_file)
                sf_close(m_file);
        }

        void write(const float *frames, std::size_t count) override
        {
            const auto wanted = static_cast<sf_count_t>(count);
            if (sf_writef_float(m_file, frames, wanted) != wanted)
                failed();
            m_frames += count;
        }
        void finish() override
        {
            // libsndfile writes a FLAC stream's header with its first frames, so a render of
            // none would leave an empty file that no player opens.
            if (m_flac && m_frames == 0)
                throw std::runtime_error("a FLAC file cannot hold a render of no length (--format "
                                         "wav can, or a --tail gives it one)");
            const int result = sf_close(m_file);
            m_file = nullptr;
            check();
            if (result != 0)
                throw std::runtime_error(
                    std::string("libsndfile cannot complete the file: ") + sf_error_number(result));
            // A FLAC's loop goes into the completed file, with the comments libsndfile wrote.
            if (m_flac && m_loop)
                writeFlacLoop(m_save, *m_loop);
        }

    private:
        void setString(int type, const std::optional<std::string> &text)
        {
            if (text && sf_set_string(m_file, type, text->c_str()) != 0)
                throw std::runtime_error(
                    std::string("libsndfile cannot write a tag into this file: ")
                    + sf_strerror(m_file));
        }
        void check() const
        {
            if (m_target.error != 0)
                m_save.fail(m_target.error);
        }
        [[noreturn]] void failed() const
        {
            check();
            throw std::runtime_error(
                std::string("libsndfile cannot write the file: ") + sf_strerror(m_file));
        }

        StreamedSave &m_save;
        Target m_target;
        bool m_flac;
        std::optional<AudioLoop> m_loop;
        std::size_t m_frames = 0;
        SNDFILE *m_file = nullptr;
    };

} // namespace

std::uint64_t largestFileBytes(AudioFormat format, unsigned rate, std::uint64_t frames)
{
    if (format == AudioFormat::Ogg) {
        const double seconds = static_cast<double>(frames) / rate;
        const double rateShare = rate > 44100 ? rate / 44100.0 : 1.0;
        return headerBytes + static_cast<std::uint64_t>(seconds * oggBitsPerSecond * rateShare / 8);
    }
    // A FLAC frame that does not compress is stored as it is, with a few bytes of its own.
    return headerBytes + frames * bytesPerFrame * (format == AudioFormat::Flac ? 101 : 100) / 100;
}

std::uint64_t largestSaveBytes(AudioFormat format, unsigned rate, std::uint64_t frames, bool loop)
{
    const std::uint64_t bytes = largestFileBytes(format, rate, frames);
    return format == AudioFormat::Flac && loop ? 2 * bytes : bytes;
}

std::uint64_t mostWavFrames()
{
    return (std::numeric_limits<std::uint32_t>::max() - headerBytes) / bytesPerFrame;
}

std::unique_ptr<AudioWriter> openAudioWriter(StreamedSave &save, AudioFormat format, unsigned rate,
    const std::optional<AudioLoop> &loop, const AudioTags &tags)
{
    if (format == AudioFormat::Ogg)
        return openOggVorbisWriter(save, rate, loop, tags);
    return std::make_unique<SndfileWriter>(save, format, rate, loop, tags);
}

} // namespace tolvane::sound
