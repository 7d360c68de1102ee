#pragma once

// Renders for the tests: a melody built in code, rendered into a fresh folder with Debian's
// small TimGM6mb SoundFont (or TOLVANE_TEST_SOUNDFONT's, to try the checks with another), and
// the file read back with libsndfile as 16-bit frames.

#include "Render.h"
#include "SoundMelodies.h"
#include "TestFiles.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::test {

inline const std::string testSoundFont = [] {
    const char *chosen = std::getenv("TOLVANE_TEST_SOUNDFONT");
    return std::string(chosen && *chosen ? chosen : "/usr/share/sounds/sf2/TimGM6mb.sf2");
}();

inline sound::RenderOptions testOptions()
{
    sound::RenderOptions options;
    options.soundFont = testSoundFont;
    return options;
}

// A file read back: its rate, and its frames as 16-bit stereo, left and right in turn.
struct AudioRead {
    unsigned rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return samples.size() / 2; }
    // Frames [from, from + count) of one file, to compare with another's.
    std::vector<std::int16_t> slice(std::uint64_t from, std::uint64_t count) const
    {
        return std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(2 * from),
            samples.begin() + static_cast<std::ptrdiff_t>(2 * (from + count)));
    }
};

inline AudioRead readAudio(const std::string &fileName)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(fileName.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error(
            "libsndfile cannot read " + fileName + ": " + sf_strerror(nullptr));
    AudioRead read;
    read.rate = static_cast<unsigned>(info.samplerate);
    read.channels = info.channels;
    read.samples.resize(
        static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, read.samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames)
        throw std::runtime_error("libsndfile read " + std::to_string(got) + " of "
            + std::to_string(info.frames) + " frames");
    return read;
}

// A melody written into a folder of its own, and rendered there.
class RenderBox {
public:
    explicit RenderBox(const Bytes &melody) { writeFile(melodyName(), melody); }
    std::string melodyName() const { return m_folder.file("song.mld"); }
    std::string file(const std::string &name) const { return m_folder.file(name); }
    const TempDir &folder() const { return m_folder; }

    sound::RenderResult render(
        const sound::RenderOptions &options, const std::string &name = "song.wav") const
    {
        return sound::renderMelody(melodyName(), file(name), options);
    }

private:
    TempDir m_folder;
};

// The loop report that --list shows, for the figures a render must follow.
inline TimedReport timedReportOf(const Bytes &melody)
{
    MemoryStream stream(melody);
    return reportLoopsTimed(stream, defaultLoopCounts);
}

// The nearest frame, as a test works it out.
inline std::uint64_t frameAt(double seconds, unsigned rate)
{
    return static_cast<std::uint64_t>(std::llround(seconds * rate));
}

} // namespace tolvane::test
