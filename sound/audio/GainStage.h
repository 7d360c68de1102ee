#pragma once

// The gain between the synthesizer and the audio file (Linux): one figure for the whole file.
// A fixed gain goes straight through to the file. A measured one is known only once the whole
// play is heard, so the frames are measured with libebur128 (integrated loudness and true peak)
// while they are kept, as floats, in an unnamed file beside the audio file (a play may last an
// hour: never all in memory); the end reads them back into the file with the gain that brings
// them to the target loudness, lowered where the true peak would pass its ceiling. The render is
// synthesized once.

#include "AudioFile.h"
#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::sound {

// What most players and streams play at: -16 LUFS integrated, with a true peak of at most
// -1 dBTP, which also leaves room for a lossy codec's overshoot.
constexpr double defaultLoudness = -16.0; // LUFS
constexpr double truePeakCeiling = -1.0; // dBTP

// How loud a file was made.
struct Level {
    // As measured before the gain: nothing for a fixed gain, and nothing for a play that the
    // meter cannot measure (silence, a play below its gate of -70 LUFS, or shorter than its
    // 400 ms block), which is then left as it is.
    std::optional<double> loudness; // LUFS integrated
    std::optional<double> truePeak; // dBTP, of the louder side
    double gainDecibels = 0.0; // given to every frame
};

// The gain that brings a play measured at `loudness` LUFS with a true peak of `truePeak` dBTP to
// `target` LUFS, lowered to keep the true peak at truePeakCeiling at most.
double gainFor(double loudness, double truePeak, double target);

// The bytes that `frames` frames take while they are held for their measured gain.
constexpr std::uint64_t heldFrameBytes(std::uint64_t frames) { return frames * 2 * sizeof(float); }

// The frames held until the gain is known, and their meter (GainStage.cpp).
class HeldFrames;
class LoudnessMeter;

class GainStage : public AudioWriter {
public:
    // Each frame times `gainDecibels` into `file`; 0 leaves the frames as they are.
    GainStage(std::unique_ptr<AudioWriter> file, double gainDecibels);
    // Brought to `target` LUFS at the end, the frames held meanwhile in `folder` ("" for the
    // working folder, else ending in a separator), where the audio file goes; `progress`, when
    // given, hears the share of them written, 0 to 1. Raises std::system_error through `save`
    // when they cannot be held there, std::bad_alloc.
    GainStage(std::unique_ptr<AudioWriter> file, unsigned rate, double target,
        const std::string &folder, const StreamedSave &save,
        std::function<void(double share)> progress = {});
    ~GainStage() override;
    GainStage(const GainStage &) = delete;
    GainStage &operator=(const GainStage &) = delete;

    void write(const float *frames, std::size_t count) override;
    // A measured gain: measures, then writes every frame held with its gain; then completes the
    // file.
    void finish() override;
    // Once finished.
    const Level &level() const { return m_level; }

private:
    void writeWithGain(const float *frames, std::size_t count, float gain);

    std::unique_ptr<AudioWriter> m_file;
    std::optional<double> m_target; // LUFS; nothing for a fixed gain
    std::unique_ptr<LoudnessMeter> m_meter;
    std::unique_ptr<HeldFrames> m_held;
    std::vector<float> m_gained;
    std::function<void(double share)> m_progress;
    Level m_level;
};

} // namespace tolvane::sound
