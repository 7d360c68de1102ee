/*
 * Formats a finished loop report for a person, as an aligned table with closing lines, or for a
 * script, as one JSON object. Both forms draw on the same rows, loops, warnings and seams; nothing
 * here reads a melody or prints. Loops point to their rows by index, the timing points to loops by
 * index, and a seam belongs to the loop at the same index, so these lists must keep their order.
 * The time text and the structure error line also serve other commands in their own messages.
 */
#include "LoopList.h"

#include "LoopNumbering.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tolvane::cli {

namespace {

    std::string byteHex(std::uint8_t value)
    {
        char text[8];
        // The cast gives %X the unsigned int it expects. Two digits keep the column even: 5 shows
        // as 0x05.
        std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
        return text;
    }

    const char *whatName(LoopWhat what)
    {
        return what == LoopWhat::Marker ? "marker" : "loop-point";
    }

    // "start", "end", or the kind bits' value when they are neither.
    std::string kindText(std::uint8_t loopByte)
    {
        const std::uint8_t kind = loopKindOf(loopByte);
        if (kind == loopKindStart)
            return "start";
        if (kind == loopKindEnd)
            return "end";
        return std::to_string(kind);
    }

    std::string whereText(const WalkEnd &end)
    {
        return end.track == 0 ? "the header" : "track " + std::to_string(end.track);
    }

    // Must match the header cells and row cells in loopListText: a shorter list would leave empty
    // cells at the end, a longer one would not compile. The left-aligned columns are "what" and
    // "kind", at indexes 4 and 5.
    constexpr std::size_t columns = 9;
    using Cells = std::array<std::string, columns>;
    // Words to the left, numbers to the right.
    constexpr std::array<bool, columns> alignedLeft
        = { false, false, false, false, true, true, false, false, false };

    std::string timeOrDash(const std::optional<double> &seconds)
    {
        return seconds ? timeText(*seconds) : "-";
    }

    // "loop: track 1, id 0, 0:01.000 to 0:03.000, body 0:02.000, passes 2"
    std::string loopLine(const LoopReport &report, const LoopSpan &loop)
    {
        const LoopRow &start = report.rows[loop.startRow];
        const LoopRow &end = report.rows[loop.endRow];
        return "loop: track " + std::to_string(start.track) + ", id "
            + std::to_string(loopIdOf(start.loopByte)) + ", " + timeOrDash(start.seconds) + " to "
            + timeOrDash(end.seconds) + ", body " + timeOrDash(loop.lengthSeconds) + ", passes "
            + (loop.passes ? std::to_string(*loop.passes) : "for ever");
    }

    std::string loopName(const LoopReport &report, std::size_t index)
    {
        const LoopRow &end = report.rows[report.loops[index].endRow];
        return "the loop of id " + std::to_string(loopIdOf(end.loopByte)) + " in track "
            + std::to_string(end.track) + " (end at offset " + hexText(end.offset) + ")";
    }

    // Appended to `out` in place: a melody may have tens of thousands of rows.
    void appendTable(std::string &out, const std::vector<Cells> &lines)
    {
        // Two passes: the first finds the widest cell of each column, the second writes the cells
        // padded to it, so header and rows must be passed together.
        std::array<std::size_t, columns> width {};
        // Starts at 1 for the line break. Two spaces are counted for the first column too, which
        // makes this slightly more than a line needs, so one reserve covers the whole table.
        std::size_t lineSize = 1;
        for (const Cells &cells : lines) {
            for (std::size_t i = 0; i < columns; ++i)
                width[i] = std::max(width[i], cells[i].size());
        }
        for (std::size_t i = 0; i < columns; ++i)
            lineSize += width[i] + 2;
        out.reserve(out.size() + lines.size() * lineSize);
        for (const Cells &cells : lines) {
            for (std::size_t i = 0; i < columns; ++i) {
                // Cannot wrap below zero, since width holds the largest size in the column. In a
                // column 4 wide, "12" gets two spaces.
                const std::size_t pad = width[i] - cells[i].size();
                if (i > 0)
                    out.append(2, ' ');
                if (!alignedLeft[i])
                    out.append(pad, ' ');
                out += cells[i];
                if (alignedLeft[i])
                    out.append(pad, ' ');
            }
            // Drops padding after the last cell. The search runs back over the whole text, but the
            // line break of the line before stops it.
            out.erase(out.find_last_not_of(' ') + 1);
            out += '\n';
        }
    }

} // namespace

// Rounds to whole milliseconds before splitting, so a carry reaches the minutes: 59.9996 becomes
// 60000 ms and shows as 1:00.000, not as 0:60.000.
std::string timeText(double seconds)
{
    if (!std::isfinite(seconds))
        return "-";
    // No figure of a report is below zero (a loop's start and end are in one track, whose
    // ticks only grow); should one be, it shows with its sign rather than as its opposite.
    const char *sign = seconds < 0 ? "-" : "";
    seconds = std::fabs(seconds);
    // Large enough for the biggest double, whose minutes alone run to 307 digits under %.0f.
    char text[512];
    // At this limit the product is 9e18, just under the long long maximum of about 9.22e18.
    if (seconds < 9e15) {
        // Whole milliseconds, which a long long holds up to here.
        const long long milliseconds = std::llround(seconds * 1000.0);
        std::snprintf(text, sizeof text, "%s%lld:%02lld.%03lld", sign, milliseconds / 60000,
            milliseconds / 1000 % 60, milliseconds % 1000);
    } else {
        // Beyond that a double holds no milliseconds anyway (a play of nested loops repeated
        // at a crawl): the whole minutes and the seconds over them.
        std::snprintf(text, sizeof text, "%s%.0f:%06.3f", sign, std::floor(seconds / 60),
            std::fmod(seconds, 60));
    }
    return text;
}

std::string timingLine(const LoopReport &report, const std::optional<double> &soundsUntil)
{
    const MelodyTiming &timing = report.timing;
    // The reason goes after the first figure it leaves unknown.
    std::string line = "length " + timeOrDash(timing.lengthSeconds);
    if (!timing.lengthSeconds)
        line += " (" + timing.unknownWhy + ")";
    line += ", ";
    // foreverLoop is an index into report.loops, so it is tested for presence, not for value: the
    // first loop is 0. Returning here leaves out the play time, the sound's end and the ending
    // loop.
    if (timing.foreverLoop)
        return line + "plays for ever: " + loopName(report, *timing.foreverLoop)
            + " has count field 0";
    line += "plays " + timeOrDash(timing.playSeconds);
    // The notes that still sound at the play's end ring on: the files of the play last so long.
    if (timing.playSeconds && soundsUntil && *soundsUntil > *timing.playSeconds)
        line += ", sounds until " + timeText(*soundsUntil);
    if (timing.endingLoop)
        line += ": " + loopName(report, *timing.endingLoop) + " is of no length and ends the play";
    // The length is tested too so that the reason is not printed twice: with both figures unknown
    // it already stands after the length. A known length of 4 s without a play time gives "length
    // 0:04.000, plays - (reason)".
    if (!timing.playSeconds && timing.lengthSeconds)
        line += " (" + timing.unknownWhy + ")";
    return line;
}

std::string structureErrorLine(const WalkEnd &end)
{
    return "structure error in " + whereText(end) + " at offset " + hexText(end.offset) + ": "
        + structureFaultText(end.fault);
}

std::string loopListText(const LoopReport &report, const sound::LoopSeams &seams,
    const std::optional<double> &soundsUntil)
{
    std::string out;
    // Without a track count this line and the timing line further down are both left out, while
    // the table and the structure error line still appear.
    if (report.trackCount) {
        out += "tracks " + std::to_string(*report.trackCount) + ", note extension "
            + std::to_string(report.noteExtension) + "\n";
    }
    std::vector<Cells> lines;
    lines.reserve(report.rows.size() + 1);
    lines.push_back(
        Cells { "track", "offset", "tick", "time", "what", "kind", "id", "count", "byte" });
    for (const LoopRow &row : report.rows) {
        lines.push_back(Cells { std::to_string(row.track), hexText(row.offset),
            std::to_string(row.tick), timeOrDash(row.seconds), whatName(row.what),
            kindText(row.loopByte), std::to_string(loopIdOf(row.loopByte)),
            std::to_string(countFieldOf(row.loopByte)), byteHex(row.loopByte) });
    }
    appendTable(out, lines);
    // A stopped walk hides the note about finding nothing, because loop points may stand after the
    // place where it stopped.
    if (!report.end.complete())
        out += structureErrorLine(report.end) + "\n";
    else if (report.rows.empty())
        out += "(no loop markers or loop points)\n";
    for (const LoopSpan &loop : report.loops) {
        out += loopLine(report, loop);
        out += '\n';
    }
    if (report.trackCount)
        out += timingLine(report, soundsUntil) + "\n";
    for (const LoopWarning &warning : report.warnings) {
        out += "warning: track " + std::to_string(warning.track) + ", offset "
            + hexText(warning.offset) + ": " + warning.message + "\n";
    }
    for (const std::string &line : seamWarnings(report, seams))
        out += "warning: " + line + "\n";
    return out;
}

std::vector<std::string> seamWarnings(const LoopReport &report, const sound::LoopSeams &seams)
{
    std::vector<std::string> lines;
    for (const sound::SeamFinding &finding : sound::seamFindings(report, seams)) {
        lines.push_back("track " + std::to_string(finding.track) + ", offset "
            + hexText(finding.offset) + ": " + finding.text);
    }
    return lines;
}

std::string loopListJson(const std::string &fileName, const LoopReport &report,
    const std::map<std::string, std::uint64_t> &notCarried, const sound::LoopSeams &seams,
    const MelodyInfo &info, const std::optional<double> &soundsUntil)
{
    // In the documented order of the keys, not sorted.
    using Json = nlohmann::ordered_json;
    // Takes any optional number, time or count alike, and gives null for an empty one, so a script
    // finds the key in either case.
    const auto number = [](const auto &value) { return value ? Json(*value) : Json(nullptr); };
    // Made an array at once: a default Json is null, and a melody without loop points would then
    // give null and not [].
    Json events = Json::array();
    for (const LoopRow &row : report.rows) {
        const std::uint8_t kind = loopKindOf(row.loopByte);
        events.push_back(Json { { "track", row.track }, { "offset", row.offset },
            { "tick", row.tick }, { "what", whatName(row.what) },
            { "kind",
                kind == loopKindStart     ? "start"
                    : kind == loopKindEnd ? "end"
                                          : "other" },
            { "id", loopIdOf(row.loopByte) }, { "countField", countFieldOf(row.loopByte) },
            { "byte", row.loopByte }, { "seconds", number(row.seconds) } });
    }
    Json loops = Json::array();
    for (std::size_t i = 0; i < report.loops.size(); ++i) {
        const LoopSpan &loop = report.loops[i];
        const LoopRow &start = report.rows[loop.startRow];
        const LoopRow &end = report.rows[loop.endRow];
        Json seam = nullptr;
        // The size test lets seams be empty or shorter than loops; a loop without an entry keeps
        // the null set above.
        if (i < seams.size() && seams[i]) {
            Json differs = Json::array();
            // Channels count from 0 in the data and from 1 in the output, so channel 2 is written
            // as 3. Only the start setting may be absent, which gives null.
            for (const sound::SeamDifference &difference : seams[i]->differs)
                differs.push_back(Json { { "channel", difference.channel + 1 },
                    { "what", sound::seamSettingName(difference.what) },
                    { "start", number(difference.start) }, { "end", difference.end } });
            Json held = Json::array();
            for (const sound::HeldNote &note : seams[i]->held)
                held.push_back(Json { { "channel", note.channel + 1 }, { "key", note.key },
                    { "tick", note.tick }, { "remainingTicks", note.remainingTicks } });
            seam = Json { { "differs", differs }, { "held", held } };
        }
        // The library makes an object of a brace list only when each element is a pair that begins
        // with a string. One element of another shape would turn the whole list into an array, so
        // new entries must keep to key and value.
        loops.push_back(Json { { "track", start.track }, { "id", loopIdOf(start.loopByte) },
            { "startOffset", start.offset }, { "endOffset", end.offset },
            { "startSeconds", number(start.seconds) }, { "endSeconds", number(end.seconds) },
            { "lengthSeconds", number(loop.lengthSeconds) }, { "countField", loop.countField },
            { "passes", number(loop.passes) }, { "seam", seam } });
    }
    Json warnings = Json::array();
    for (const LoopWarning &warning : report.warnings)
        warnings.push_back(Json { { "track", warning.track }, { "offset", warning.offset },
            { "message", warning.message } });

    Json stoppedAt = nullptr;
    if (!report.end.complete()) {
        // Track 0 is the header and its sub-chunks.
        stoppedAt = Json { { "track", report.end.track }, { "offset", report.end.offset },
            { "message", structureFaultText(report.end.fault) } };
    }
    Json tracks = nullptr;
    if (report.trackCount)
        tracks = *report.trackCount;

    const auto text = [](const std::optional<std::string> &bytes) {
        const std::optional<std::string> utf8 = infoTextUtf8(bytes);
        return utf8 ? Json(*utf8) : Json(nullptr);
    };

    const Json object { { "file", fileName }, { "title", text(info.title) },
        { "copyright", text(info.copyright) }, { "date", text(info.date) }, { "tracks", tracks },
        { "noteExtension", report.noteExtension }, { "structureError", !report.end.complete() },
        { "stoppedAt", stoppedAt }, { "events", events }, { "warnings", warnings },
        { "loops", loops }, { "lengthSeconds", number(report.timing.lengthSeconds) },
        { "playSeconds", number(report.timing.playSeconds) },
        { "soundsUntil", number(soundsUntil) }, { "playsForever", report.timing.playsForever() },
        { "notCarried", Json(notCarried) } };
    // An indent of -1 keeps everything on one line, and line breaks inside texts are escaped, so
    // one object stays one line. With false, characters outside ASCII are written as they are.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The key "error" tells a script that the FILE could not be read; loopListJson has no such key and
// reports a stopped walk under "structureError".
std::string loopListJsonError(const std::string &fileName, const std::string &message)
{
    const nlohmann::ordered_json object { { "file", fileName }, { "error", message } };
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tolvane::cli
