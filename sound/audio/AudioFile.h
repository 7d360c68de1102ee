#pragma once

// The audio files a render writes (Linux): 16-bit stereo WAV and FLAC through libsndfile, OGG
// Vorbis through libvorbis, each streamed into a save's fresh file. A loop is written the way
// each format's players read one: a WAV's "smpl" chunk (libsndfile's instrument), a FLAC's and
// an OGG's LOOPSTART and LOOPLENGTH comments, in frames. libsndfile's string interface knows only
// its fixed tags (title, artist, ...) and has no such comment, so a FLAC's are added with
// libFLAC's metadata interface (FlacLoopTags.h) and the OGG comes from libvorbis and libogg
// themselves; no format's header is written by hand.
// The melody's title, copyright and date go along as each format's tags: a WAV's INFO chunk and
// a FLAC's Vorbis comments through libsndfile's strings, an OGG's comments through libvorbis.

#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tolvane::sound {

enum class AudioFormat { Wav, Flac, Ogg };

// "wav", "flac", "ogg"; nothing for another name. Inline, as extensionOf: tolvane-cli names
// the audio file before it loads the render (RenderModule.h).
inline std::optional<AudioFormat> audioFormatNamed(const std::string &name)
{
    if (name == "wav")
        return AudioFormat::Wav;
    if (name == "flac")
        return AudioFormat::Flac;
    if (name == "ogg")
        return AudioFormat::Ogg;
    return std::nullopt;
}

// ".wav", ".flac", ".ogg".
inline const char *extensionOf(AudioFormat format)
{
    switch (format) {
    case AudioFormat::Wav:
        return ".wav";
    case AudioFormat::Flac:
        return ".flac";
    case AudioFormat::Ogg:
        return ".ogg";
    }
    return ".wav";
}

// A loop over frames [start, start + length).
struct AudioLoop {
    std::uint64_t start;
    std::uint64_t length;
};

// The most a file of `frames` frames may take on the disk: a WAV's exact size, a FLAC's at
// worst (no frame compressed), an OGG's at a generous bit rate.
std::uint64_t largestFileBytes(AudioFormat format, unsigned rate, std::uint64_t frames);
// The most a save of such a file takes on the disk while it is written: a FLAC with a loop
// holds its tagged copy beside it for a moment (FlacLoopTags.h), twice its room.
std::uint64_t largestSaveBytes(AudioFormat format, unsigned rate, std::uint64_t frames, bool loop);
// A WAV's sizes are 32-bit fields: past this many frames it cannot be written.
std::uint64_t mostWavFrames();

// The melody's texts as UTF-8 (infoTextUtf8), each written as TITLE, COPYRIGHT and DATE (a
// WAV's INAM, ICOP and ICRD); nothing: no such tag. UTF-8 in a WAV too, whose INFO chunk names
// no character set: the readers that show it take UTF-8, as they take a FLAC's and an OGG's.
struct AudioTags {
    std::optional<std::string> title;
    std::optional<std::string> copyright;
    std::optional<std::string> date;
};

class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    // Frames of interleaved stereo, each sample from -1 to 1 (louder ones are clipped).
    virtual void write(const float *frames, std::size_t count) = 0;
    // Completes the file (its lengths, its last pages); the save's commit follows.
    virtual void finish() = 0;
};

// Raises std::system_error through `save` when the file cannot be written, std::runtime_error
// when the library refuses the format at this rate, or a loop in it (then no file says it loops
// without holding its loop).
std::unique_ptr<AudioWriter> openAudioWriter(StreamedSave &save, AudioFormat format, unsigned rate,
    const std::optional<AudioLoop> &loop, const AudioTags &tags = {});

} // namespace tolvane::sound
