/*
 * Cuts the surroundings of each seam out of a finished audio file, joins them into one WAV and
 * scores each seam. PlayedFile maps play positions, which may lie before the start or past the
 * end, to file frames or silence. writeSeamFile goes through it twice: first to copy the audio,
 * then, once the seam file is committed, to fill the windows given to clickScore. Samples are
 * interleaved in pairs, hence the factor 2 on buffer sizes.
 */
#include "SeamFile.h"

#include "FileSystem.h"
#include "RenderPlan.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace tolvane::sound {

namespace {

    constexpr std::size_t chunkFrames = 4096;

    // The written file as a player plays it: silence before its start and after its end, or,
    // for a looped file, its loop again and again after the end.
    class PlayedFile {
    public:
        PlayedFile(int fd, const std::string &fileName, const std::optional<AudioLoop> &loop)
            : m_fileName(fileName)
            , m_loop(loop)
        {
            // Zeroed because libsndfile wants the format field to be 0 when it opens a file for
            // reading.
            SF_INFO info {};
            // libsndfile takes where the descriptor stands for the file's start.
            if (::lseek(fd, 0, SEEK_SET) == 0)
                m_file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
            // Also reached when lseek fails, since m_file is then still null.
            if (!m_file)
                throw std::runtime_error(
                    "Cannot read file \"" + fileName + "\": " + sf_strerror(nullptr));
            m_frames = static_cast<std::uint64_t>(info.frames);
        }
        // Leaves the caller's descriptor open, because sf_open_fd was given SF_FALSE.
        ~PlayedFile() { sf_close(m_file); }
        PlayedFile(const PlayedFile &) = delete;
        PlayedFile &operator=(const PlayedFile &) = delete;

        // `count` frames from `from` (a frame of the play, before the file's start when below 0).
        void read(std::int64_t from, std::size_t count, float *out)
        {
            // Each turn handles one unbroken run, either silence or file frames, and then moves on
            // by its length. From -10 with a count of 30, the first turn writes 10 silent frames
            // and the next starts at frame 0 with 20 left.
            while (count > 0) {
                std::size_t run = count;
                if (from < 0) {
                    run = std::min<std::size_t>(count, static_cast<std::size_t>(-from));
                    std::fill(out, out + 2 * run, 0.0f);
                } else {
                    std::uint64_t at = static_cast<std::uint64_t>(from);
                    const std::uint64_t end = m_loop ? m_loop->start + m_loop->length : m_frames;
                    // Folds a position past the loop back into it: with start 100 and length 50,
                    // position 160 becomes 100 + 60 % 50 = 110.
                    if (m_loop && at >= end)
                        at = m_loop->start + (at - m_loop->start) % m_loop->length;
                    if (at >= std::min(end, m_frames)) {
                        std::fill(out, out + 2 * run, 0.0f);
                    } else {
                        // Stops at the loop's or file's end, so that the next turn can wrap or go
                        // silent.
                        run = static_cast<std::size_t>(
                            std::min<std::uint64_t>(count, std::min(end, m_frames) - at));
                        // Seeks every time, as a wrap or a new seam moves the position. A short
                        // read counts as a failure.
                        if (sf_seek(m_file, static_cast<sf_count_t>(at), SEEK_SET) < 0
                            || sf_readf_float(m_file, out, static_cast<sf_count_t>(run))
                                != static_cast<sf_count_t>(run))
                            throw std::runtime_error(
                                "Cannot read file \"" + m_fileName + "\": " + sf_strerror(m_file));
                    }
                }
                from += static_cast<std::int64_t>(run);
                out += 2 * run;
                count -= run;
            }
        }

    private:
        std::string m_fileName;
        std::optional<AudioLoop> m_loop;
        SNDFILE *m_file = nullptr;
        std::uint64_t m_frames = 0;
    };

} // namespace

std::uint64_t seamFileFrames(std::size_t seams, std::uint64_t sideFrames, unsigned rate)
{
    // Without this, seams - 1 would wrap around to a huge unsigned number.
    if (seams == 0)
        return 0;
    // Three seams give six sides but only two gaps, matching the loop in writeSeamFile.
    return seams * 2 * sideFrames + (seams - 1) * framesAt(seamGapSeconds, rate);
}

std::vector<std::optional<ClickScore>> writeSeamFile(int audioFile, const std::string &audioName,
    const std::string &seamName, const std::vector<std::uint64_t> &seams, std::uint64_t sideFrames,
    unsigned rate, const std::optional<AudioLoop> &loop)
{
    PlayedFile played(audioFile, audioName, loop);
    StreamedSave save(seamName);
    const std::unique_ptr<AudioWriter> writer
        = openAudioWriter(save, AudioFormat::Wav, rate, std::nullopt);
    std::vector<float> buffer(2 * chunkFrames);
    // Copies in parts that fit the buffer: 10000 frames go as 4096, 4096 and 1808.
    const auto copy = [&](std::int64_t from, std::uint64_t count) {
        while (count > 0) {
            const std::size_t part
                = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunkFrames));
            played.read(from, part, buffer.data());
            writer->write(buffer.data(), part);
            from += static_cast<std::int64_t>(part);
            count -= part;
        }
    };
    const std::vector<float> silence(2 * framesAt(seamGapSeconds, rate), 0.0f);
    for (std::size_t i = 0; i < seams.size(); ++i) {
        if (i > 0)
            writer->write(silence.data(), silence.size() / 2);
        // Subtracted as signed numbers, since a seam nearer the start than sideFrames gives a
        // negative position: seam 100 with 300 a side starts at -200, which read() fills with
        // silence.
        copy(static_cast<std::int64_t>(seams[i]) - static_cast<std::int64_t>(sideFrames),
            2 * sideFrames);
    }
    writer->finish();
    // Reached only once every seam is copied and finish() has returned; an exception on the way
    // skips it.
    save.commit();

    // Each seam's score, from the frames around it as a player plays them: the score's windows
    // and the filter's settling time before it, 2 ms after it.
    std::vector<std::optional<ClickScore>> scores;
    const std::uint64_t before = framesAt(clickScoreSeconds.before, rate);
    const std::uint64_t after = framesAt(clickScoreSeconds.after, rate);
    std::vector<float> window(2 * (before + after));
    for (const std::uint64_t seam : seams) {
        if (seam < before) {
            // An empty entry keeps the scores in step with the seams, index for index.
            scores.push_back(std::nullopt);
            continue;
        }
        played.read(static_cast<std::int64_t>(seam - before),
            static_cast<std::size_t>(before + after), window.data());
        // The last argument is the seam's place in the window: it follows the `before` frames.
        scores.push_back(clickScore(window.data(), static_cast<std::size_t>(before + after), 2,
            rate, static_cast<std::size_t>(before)));
    }
    return scores;
}

} // namespace tolvane::sound
