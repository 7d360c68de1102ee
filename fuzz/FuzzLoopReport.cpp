// Arbitrary bytes as a melody and its loop-count file, reported on as tolvane-cli --list does,
// in memory: the report changes no byte, its text and JSON never fail, every warning names a
// row or an FF DC event, times never run backwards in a track, no loop spans two tracks or
// lasts less than nothing, and the report of the patched melody shows as loop points what the
// markers were shown to become, at the same times, with the same loops, length and play time,
// and the same seams: a loop point and the marker it replaces set no channel.

#include "LoopList.h"
#include "LoopReport.h"
#include "LoopReporter.h"
#include "MldReader.h"
#include "MldWalk.h"
#include "PatchRun.h"
#include "SeamCheck.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "loop report: %s\n", what);
    std::abort();
}

// Whether the walk reads every byte at most once, in order: the offsets of the track headers
// and of the events it reads only grow. Only then can the patcher's rewritten bytes not be
// read again, in another role, by the walk that follows them.
class Order : public MldVisitor {
public:
    explicit Order(MemoryStream &melody)
        : m_melody(melody)
    {
    }
    void trackStart(unsigned) { next(m_melody.position()); }
    void event(const MldEvent &event) { next(event.offset); }
    bool growing() const { return m_growing; }

private:
    void next(std::uint64_t offset)
    {
        if (m_any && offset <= m_last)
            m_growing = false;
        m_last = offset;
        m_any = true;
    }
    MemoryStream &m_melody;
    std::uint64_t m_last = 0;
    bool m_any = false;
    bool m_growing = true;
};

bool sameEnd(const WalkEnd &a, const WalkEnd &b)
{
    return a.fault == b.fault && a.track == b.track && a.offset == b.offset;
}

bool sameLoops(const std::vector<LoopSpan> &a, const std::vector<LoopSpan> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].startRow != b[i].startRow || a[i].endRow != b[i].endRow
            || a[i].lengthSeconds != b[i].lengthSeconds || a[i].countField != b[i].countField
            || a[i].passes != b[i].passes)
            return false;
    }
    return true;
}

bool sameSeams(const sound::LoopSeams &a, const sound::LoopSeams &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value())
            return false;
        if (!a[i])
            continue;
        if (a[i]->differs.size() != b[i]->differs.size() || a[i]->held.size() != b[i]->held.size())
            return false;
        for (std::size_t j = 0; j < a[i]->differs.size(); ++j) {
            const sound::SeamDifference &x = a[i]->differs[j], &y = b[i]->differs[j];
            if (x.channel != y.channel || x.what != y.what || x.start != y.start || x.end != y.end)
                return false;
        }
        for (std::size_t j = 0; j < a[i]->held.size(); ++j) {
            const sound::HeldNote &x = a[i]->held[j], &y = b[i]->held[j];
            if (x.channel != y.channel || x.key != y.key || x.tick != y.tick
                || x.remainingTicks != y.remainingTicks)
                return false;
        }
    }
    return true;
}

// The seams of `melody`'s report, walked once with it.
LoopReport reportWithSeams(
    MemoryStream &melody, const LoopCountTable &counts, sound::LoopSeams &seams)
{
    sound::SeamTracks tracks;
    LoopReport report = reportLoopsTimed(melody, counts, tracks).report;
    seams = sound::checkSeams(melody, report, tracks.places());
    if (seams.size() != report.loops.size())
        fail("the seams are not one for each loop");
    for (const std::optional<sound::LoopSeam> &seam : seams) {
        if (!seam)
            continue;
        for (const sound::SeamDifference &difference : seam->differs) {
            if (difference.channel >= 16 || difference.start == difference.end)
                fail("a seam's difference names no channel, or differs in nothing");
        }
        for (const sound::HeldNote &note : seam->held) {
            if (note.channel >= 16 || note.key > 127 || note.remainingTicks == 0)
                fail("a held note names no channel or key, or ends at the jump");
        }
    }
    return report;
}

bool sameTiming(const MelodyTiming &a, const MelodyTiming &b)
{
    return a.lengthTick == b.lengthTick && a.lengthSeconds == b.lengthSeconds
        && a.playSeconds == b.playSeconds && a.foreverLoop == b.foreverLoop
        && a.endingLoop == b.endingLoop;
}

// Seconds are finite, not negative, and grow with the ticks of a track; a loop is in one track
// and its body no shorter than nothing; a play without a loop of no length lasts at least the
// melody.
void checkTimes(const LoopReport &report)
{
    const auto sane = [](const std::optional<double> &seconds) {
        return !seconds || (std::isfinite(*seconds) && *seconds >= 0.0);
    };
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const LoopRow &row = report.rows[i];
        if (!sane(row.seconds))
            fail("a row's time is negative or not finite");
        if (i > 0 && report.rows[i - 1].track == row.track && row.seconds) {
            const std::optional<double> &earlier = report.rows[i - 1].seconds;
            if (!earlier || *earlier > *row.seconds)
                fail("a row's time runs back from the row before it in its track");
        }
    }
    for (const LoopSpan &loop : report.loops) {
        if (report.rows[loop.startRow].track != report.rows[loop.endRow].track)
            fail("a loop's start and end are in two tracks");
        if (!sane(loop.lengthSeconds))
            fail("a loop's body is negative or not finite");
    }
    const MelodyTiming &timing = report.timing;
    if (!sane(timing.lengthSeconds) || !sane(timing.playSeconds))
        fail("the length or play time is negative or not finite");
    if (timing.playSeconds && timing.foreverLoop)
        fail("a play that lasts for ever has a play time");
    if (timing.playSeconds && !timing.endingLoop
        && (!timing.lengthSeconds || *timing.playSeconds < *timing.lengthSeconds))
        fail("the play is shorter than the melody");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const test::SplitInput input = test::splitFuzzInput(data, size);
    const LoopCountTable counts = test::loopCountsOf(input.loopCountFile);
    MemoryStream melody(input.melody);

    sound::LoopSeams seamsBefore;
    const LoopReport before = reportWithSeams(melody, counts, seamsBefore);
    if (test::Bytes(melody.data(), melody.data() + melody.size()) != input.melody)
        fail("the report changed the melody");
    for (const LoopWarning &warning : before.warnings) {
        bool named = warning.message.rfind("FF DC ", 0) == 0;
        for (const LoopRow &row : before.rows)
            named = named || (row.track == warning.track && row.offset == warning.offset);
        if (!named)
            fail("a warning names no row");
    }
    checkTimes(before);
    const std::string text = cli::loopListText(before, seamsBefore);
    if (text.empty() || text.back() != '\n')
        fail("the text does not end in a line break");
    // The file name is arbitrary bytes too: the encoder must not raise on them.
    const std::string name(reinterpret_cast<const char *>(input.melody.data()),
        std::min<std::size_t>(8, input.melody.size()));
    const MelodyInfo info = readMelodyInfo(melody);
    const nlohmann::json parsed
        = nlohmann::json::parse(cli::loopListJson(name, before, {}, seamsBefore, info));
    for (const auto &[key, bytes] : { std::pair { "title", &info.title },
             { "copyright", &info.copyright }, { "date", &info.date } }) {
        if (parsed[key].is_null() != !*bytes)
            fail("the JSON's title, copyright or date is not the header's");
        // The conversion itself gives UTF-8: the strict encoder raises on anything else.
        if (const std::optional<std::string> text = infoTextUtf8(*bytes))
            (void)nlohmann::json(*text).dump();
    }
    if (parsed["events"].size() != before.rows.size()
        || parsed["warnings"].size() != before.warnings.size()
        || parsed["loops"].size() != before.loops.size())
        fail("the JSON does not hold every row, warning and loop");
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        const nlohmann::json &seconds = parsed["events"][i]["seconds"];
        if (seconds.is_null() != !before.rows[i].seconds
            || (before.rows[i].seconds && seconds.get<double>() != *before.rows[i].seconds))
            fail("the JSON's seconds are not the row's");
    }
    if (parsed["playsForever"].get<bool>() != before.timing.playsForever())
        fail("the JSON's playsForever is not the report's");
    for (std::size_t i = 0; i < before.loops.size(); ++i) {
        if (parsed["loops"][i]["seam"].is_null() != !seamsBefore[i])
            fail("the JSON's seam is not the check's");
    }

    melody.seek(0);
    Order order(melody);
    readMelody(melody, order);
    melody.seek(0);
    patchLoopPoints(melody, counts, [](const std::string &) {});
    sound::LoopSeams seamsAfter;
    const LoopReport after = reportWithSeams(melody, counts, seamsAfter);
    if (!order.growing())
        return 0;
    if (!sameEnd(before.end, after.end))
        fail("the patched melody's walk ends elsewhere");
    if (before.rows.size() != after.rows.size())
        fail("the patched melody has other rows");
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        const LoopRow &a = before.rows[i];
        const LoopRow &b = after.rows[i];
        if (a.track != b.track || a.offset != b.offset || a.tick != b.tick
            || a.loopByte != b.loopByte || b.what != LoopWhat::LoopPoint)
            fail("a marker did not become the loop point it was shown as");
        if (a.seconds != b.seconds)
            fail("a loop point's time is not its marker's");
    }
    if (!sameLoops(before.loops, after.loops))
        fail("the patched melody's loops are not the melody's");
    if (!sameTiming(before.timing, after.timing))
        fail("the patched melody's length or play time is not the melody's");
    if (!sameSeams(seamsBefore, seamsAfter))
        fail("the patched melody's seams are not the melody's");
    return 0;
}
