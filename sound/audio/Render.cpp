#include "Render.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "MelodyInfo.h"
#include "PlayLength.h"
#include "PlaySequence.h"
#include "SeamFile.h"
#include "Synthesizer.h"
#include "TimedMelody.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tolvane::sound {

namespace {

    constexpr std::size_t chunkFrames = 1024;
    constexpr float quietest = 0.5f / 32768; // below half a 16-bit step a sample is written as 0
    // A looped file: the last pass that may be its loop, when no pass before it is repeated by
    // the next (what rings on into each pass would have to outlast seven passes).
    constexpr unsigned mostLoopPasses = 8;
    // The search for a looped file's loop compares passes 2 and 3 first, at the start of pass 4:
    // it ends there at the soonest, and mostly does.
    constexpr unsigned firstSearchPasses = 3;
    // With a measured gain, the share of the progress that the play takes; writing the file from
    // the frames held takes the rest (an OGG's encoding most).
    constexpr double playShare = 0.9;

    // Where each jump back (its frame as the render met it) is heard in the file. A looped file
    // is the play up to its loop pass's end: the jumps before that, and then its own wrap at its
    // end, where the play jumps back from that pass into the next.
    std::vector<std::uint64_t> seamsInFile(
        const std::vector<std::uint64_t> &jumps, const RenderPlan &plan)
    {
        std::vector<std::uint64_t> seams;
        for (const std::uint64_t jump : jumps) {
            if (!plan.looped || jump < plan.fileFrames())
                seams.push_back(jump);
        }
        if (plan.looped)
            seams.push_back(plan.fileFrames());
        return seams;
    }

    // Each pass's frames, as 16-bit samples, summed up (FNV-1a): two passes alike to the frame
    // have the same sum.
    class PassSums {
    public:
        void add(unsigned pass, const float *samples, std::size_t count)
        {
            if (m_sums.size() < pass)
                m_sums.resize(pass, offset);
            std::uint64_t &sum = m_sums[pass - 1];
            for (std::size_t i = 0; i < count; ++i) {
                const long value = std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
                sum = (sum ^ static_cast<std::uint16_t>(value)) * prime;
            }
        }
        // The first pass from 2 that the next repeats, of those complete before `pass`.
        std::optional<unsigned> repeated(unsigned pass) const
        {
            for (unsigned first = 2; first + 1 < pass && first < m_sums.size(); ++first) {
                if (m_sums[first - 1] == m_sums[first])
                    return first;
            }
            return std::nullopt;
        }

    private:
        static constexpr std::uint64_t offset = 0xcbf29ce484222325;
        static constexpr std::uint64_t prime = 0x100000001b3;
        std::vector<std::uint64_t> m_sums;
    };

    // The play through the synthesizer into the writer, block by block, up to `end`; a looped
    // render that searches also goes on until a pass is repeated by the next.
    class Renderer {
    public:
        Renderer(Synthesizer &synth, AudioWriter &writer, const RenderPlan &plan,
            const RenderOptions &options, std::uint64_t end, bool search)
            : m_synth(synth)
            , m_writer(writer)
            , m_plan(plan)
            , m_options(options)
            , m_end(end)
            , m_search(search)
            , m_progressEnd(search
                      ? playLength(*plan.introFrames, firstSearchPasses, plan.passFrames)
                      : plan.renderedFrames)
            , m_buffer(2 * chunkFrames)
        {
        }

        // False when the sequence stopped at a problem.
        bool play(PlaySequence &sequence)
        {
            SoundEvent event;
            while (m_position < m_end && !m_repeated && sequence.next(event)) {
                const std::uint64_t frame = std::max(m_plan.frameOf(event), m_position);
                if (frame >= m_end)
                    break;
                renderTo(frame);
                switch (event.kind) {
                case SoundEventKind::Channel:
                    m_synth.play(event);
                    break;
                case SoundEventKind::LoopStart:
                    if (m_search)
                        m_repeated = m_sums.repeated(event.pass);
                    m_synth.beginPass();
                    break;
                case SoundEventKind::Jump:
                    m_jumps.push_back(frame);
                    break;
                default:
                    break;
                }
            }
            if (!sequence.problem().empty())
                return false;
            if (!m_repeated) {
                renderTo(m_end);
                if (m_search)
                    m_repeated = m_sums.repeated(*passAt(m_end));
            }
            return true;
        }

        bool silent() const { return m_peak < quietest; }
        const std::vector<std::uint64_t> &jumps() const { return m_jumps; }
        const std::optional<unsigned> &repeatedPass() const { return m_repeated; }

    private:
        void renderTo(std::uint64_t target)
        {
            while (m_position < target) {
                std::uint64_t end = std::min<std::uint64_t>(target, m_position + chunkFrames);
                // A looped file ends at a pass's end, and its search sums each pass: no block
                // crosses the start of one.
                const std::optional<unsigned> pass = passAt(m_position);
                if (m_plan.looped)
                    end = std::min(
                        end, playLength(*m_plan.introFrames, pass ? *pass : 0, m_plan.passFrames));
                const auto frames = static_cast<std::size_t>(end - m_position);
                m_synth.render(m_buffer.data(), frames);
                if (m_search && pass && *pass >= 2)
                    m_sums.add(*pass, m_buffer.data(), 2 * frames);
                if (m_plan.fileFrameOf(m_position))
                    write(frames);
                m_position = end;
                if (m_options.progress)
                    m_options.progress(std::min(
                        1.0, static_cast<double>(m_position) / static_cast<double>(m_progressEnd)));
            }
        }

        // The pass of the loop for ever that a frame falls in, from 1.
        std::optional<unsigned> passAt(std::uint64_t frame) const
        {
            if (!m_plan.introFrames || frame < *m_plan.introFrames)
                return std::nullopt;
            return static_cast<unsigned>((frame - *m_plan.introFrames) / m_plan.passFrames + 1);
        }

        void write(std::size_t frames)
        {
            float *samples = m_buffer.data();
            if (m_plan.fadeFrames > 0 && m_position + frames > m_plan.playFrames) {
                for (std::size_t i = 0; i < frames; ++i) {
                    const float gain = m_plan.gainAt(m_position + i);
                    samples[2 * i] *= gain;
                    samples[2 * i + 1] *= gain;
                }
            }
            for (std::size_t i = 0; i < 2 * frames; ++i)
                m_peak = std::max(m_peak, std::fabs(samples[i]));
            m_writer.write(samples, frames);
        }

        Synthesizer &m_synth;
        AudioWriter &m_writer;
        const RenderPlan &m_plan;
        const RenderOptions &m_options;
        const std::uint64_t m_end;
        const bool m_search;
        const std::uint64_t m_progressEnd; // where the share done is 1
        std::vector<float> m_buffer;
        std::uint64_t m_position = 0;
        float m_peak = 0.0f;
        PassSums m_sums;
        std::optional<unsigned> m_repeated;
        std::vector<std::uint64_t> m_jumps; // the frames where the play jumps back
    };

    // The plan of the play, or why there is none.
    RenderResult planOf(TimedMelody &melody, PlaySequence &sequence, const RenderOptions &options)
    {
        const TimedReport &timed = melody.timed();
        RenderResult result;
        result.end = timed.report.end;
        if (!sequence.problem().empty()) {
            result.outcome = RenderOutcome::Unplayable;
            result.why = sequence.problem();
            return result;
        }
        const std::optional<double> intro = sequence.foreverStartSeconds();
        const std::optional<double> pass = sequence.foreverPassSeconds();
        if (!timed.report.timing.playsForever()) {
            if (options.looped)
                result.outcome = RenderOutcome::NotForever;
            else
                result.plan = RenderPlan::finite(*sequence.endSeconds(),
                    melody.soundsUntilSeconds().value_or(*sequence.endSeconds()),
                    options.tailSeconds, options.rate);
        } else if (!intro || !pass) {
            result.outcome = RenderOutcome::Unplayable;
            result.why = "the loop for ever cannot be timed";
        } else if (options.looped) {
            result.plan = RenderPlan::loopedFile(*intro, *pass, 2, options.rate);
        } else {
            result.plan = RenderPlan::forever(
                *intro, *pass, options.passes, options.fadeSeconds, options.rate);
        }
        if (result.outcome == RenderOutcome::Written && result.plan.introFrames
            && result.plan.passFrames == 0) {
            result.outcome = RenderOutcome::Unplayable;
            result.why = "the loop for ever lasts less than a frame at "
                + std::to_string(options.rate) + " Hz";
        }
        return result;
    }

    // Whether the file may be written at all, before anything is.
    void checkRoom(RenderResult &result, const std::string &audioName, const RenderOptions &options)
    {
        const RenderPlan &plan = result.plan;
        if (plan.longerThan(options.maxSeconds)) {
            result.outcome = RenderOutcome::TooLong;
            return;
        }
        result.neededBytes
            = largestSaveBytes(options.format, plan.rate, plan.fileFrames(), plan.looped);
        // A measured gain holds the file's frames beside it, as floats, until they are written.
        if (!options.gainDecibels) {
            result.heldBytes = heldFrameBytes(plan.fileFrames());
            result.neededBytes += result.heldBytes;
        }
        if (options.format == AudioFormat::Wav && plan.fileFrames() > mostWavFrames()) {
            result.outcome = RenderOutcome::TooLarge;
            return;
        }
        const std::optional<std::uint64_t> free = freeBytes(extractFilePath(audioName));
        if (free && *free < result.neededBytes) {
            result.outcome = RenderOutcome::NoRoom;
            result.freeBytes = *free;
        }
    }

    // A loop for ever plays its passes, then loops on through its fade for as long as the
    // render pulls; looped, for as long as the search for its loop takes.
    PlayOptions playOptions(const RenderOptions &options)
    {
        PlayOptions play;
        if (options.looped || options.fadeSeconds > 0)
            play.foreverPasses = std::nullopt;
        else
            play.foreverPasses = options.passes;
        return play;
    }

    // The melody's own texts for the file's tags, from their Shift-JIS (code page 932).
    AudioTags tagsOf(const TimedMelody &melody)
    {
        const MelodyInfo &info = melody.info();
        return AudioTags { infoTextUtf8(info.title), infoTextUtf8(info.copyright),
            infoTextUtf8(info.date) };
    }

    // One render of the play into `audioName`. A looped one that searches goes on past the
    // file's loop to find the first pass that the next repeats; unless that is the loop pass it
    // wrote up to, it gives the file up and says which pass it is.
    void renderTake(TimedMelody &melody, RenderResult &result, const std::string &audioName,
        const RenderOptions &options, bool search)
    {
        PlaySequence sequence = melody.play(playOptions(options));
        Synthesizer synth(options.soundFont, options.rate);
        StreamedSave save(audioName);
        std::unique_ptr<AudioWriter> file
            = openAudioWriter(save, options.format, options.rate, result.loop, tagsOf(melody));
        // A measured gain writes the file once the play is heard: the play is most of the share
        // done, the file's writing the rest.
        RenderOptions takeOptions = options;
        std::function<void(double)> writeProgress;
        if (!options.gainDecibels && options.progress) {
            takeOptions.progress
                = [&options](double share) { options.progress(playShare * share); };
            writeProgress = [&options](double share) {
                options.progress(share >= 1.0 ? 1.0 : playShare + (1 - playShare) * share);
            };
        }
        // One gain for the whole file: a looped file's frames are measured as the file holds
        // them, and its seam file, read back from it, has the same.
        const std::unique_ptr<GainStage> writer = options.gainDecibels
            ? std::make_unique<GainStage>(std::move(file), *options.gainDecibels)
            : std::make_unique<GainStage>(std::move(file), options.rate, options.loudness,
                extractFilePath(audioName), save, std::move(writeProgress));
        const RenderPlan &plan = result.plan;
        const std::uint64_t end = search
            ? playLength(*plan.introFrames, mostLoopPasses + 1, plan.passFrames)
            : plan.renderedFrames;
        Renderer renderer(synth, *writer, plan, takeOptions, end, search);
        if (!renderer.play(sequence)) {
            result.outcome = RenderOutcome::Unplayable;
            result.why = sequence.problem();
            return; // the fresh file goes with `save`
        }
        if (search) {
            result.loopRepeats = renderer.repeatedPass().has_value();
            const unsigned loopPass = renderer.repeatedPass().value_or(mostLoopPasses);
            if (loopPass != plan.loopPass) {
                result.plan.setLoopPass(loopPass);
                return;
            }
        }
        writer->finish();
        // Kept open past the rename, for the seam file to read what was written.
        auto written
            = std::make_shared<const Descriptor>(::fcntl(save.descriptor(), F_DUPFD_CLOEXEC, 0));
        if (written->get() < 0)
            save.fail(errno);
        save.commit();
        result.written = std::move(written);
        result.silent = renderer.silent();
        result.level = writer->level();
        result.seams = seamsInFile(renderer.jumps(), result.plan);
    }

} // namespace

RenderResult renderMelody(
    const std::string &melodyName, const std::string &audioName, const RenderOptions &options)
{
    TimedMelody melody(melodyName);
    return renderMelody(melody, audioName, options);
}

RenderResult renderMelody(
    TimedMelody &melody, const std::string &audioName, const RenderOptions &options)
{
    if (!melody.complete()) {
        RenderResult result;
        result.outcome = RenderOutcome::StructureError;
        result.end = melody.report().end;
        return result;
    }
    PlaySequence planned = melody.play(playOptions(options));
    RenderResult result = planOf(melody, planned, options);
    if (result.outcome != RenderOutcome::Written)
        return result;
    checkRoom(result, audioName, options);
    if (result.outcome != RenderOutcome::Written)
        return result;

    if (!result.plan.looped) {
        renderTake(melody, result, audioName, options, false);
        return result;
    }
    // Most loops are their second pass; when the search finds a later one, the file is
    // rendered again up to that, a longer file, which must fit as well.
    result.loop = AudioLoop { result.plan.loopStartFrame(), result.plan.passFrames };
    renderTake(melody, result, audioName, options, true);
    if (result.outcome != RenderOutcome::Written || result.plan.loopPass == 2)
        return result;
    checkRoom(result, audioName, options);
    if (result.outcome != RenderOutcome::Written)
        return result;
    result.loop = AudioLoop { result.plan.loopStartFrame(), result.plan.passFrames };
    renderTake(melody, result, audioName, options, false);
    return result;
}

SeamsResult renderSeams(const RenderResult &render, const std::string &audioName,
    const std::string &seamName, double seconds)
{
    SeamsResult result;
    if (render.seams.empty())
        return result;
    const unsigned rate = render.plan.rate;
    const std::uint64_t side = framesAt(seconds, rate);
    const std::uint64_t frames = seamFileFrames(render.seams.size(), side, rate);
    result.neededBytes = largestFileBytes(AudioFormat::Wav, rate, frames);
    if (frames > mostWavFrames()) {
        result.outcome = RenderOutcome::TooLarge;
        return result;
    }
    const std::optional<std::uint64_t> free = freeBytes(extractFilePath(seamName));
    if (free && *free < result.neededBytes) {
        result.outcome = RenderOutcome::NoRoom;
        result.freeBytes = *free;
        return result;
    }
    if (!render.written)
        throw std::invalid_argument("the seam file of a render that wrote no file");
    const std::vector<std::optional<ClickScore>> clicks = writeSeamFile(
        render.written->get(), audioName, seamName, render.seams, side, rate, render.loop);
    result.seams = render.seams.size();
    for (std::size_t i = 0; i < render.seams.size(); ++i)
        result.scores.push_back(SeamScore { render.seams[i], clicks[i] });
    return result;
}

} // namespace tolvane::sound
