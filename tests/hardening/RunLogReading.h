#pragma once

// The run log read back as the walk's messages. A tag's bytes go into the log unchanged, CR
// and LF included, so a line break does not always end a message: the reader tries every way
// to read a "GET[" line and keeps the one after which the rest of the log still reads, in the
// order the walk writes its messages. Used by PatchInvariants.h.

#include "LoopCounts.h"
#include "Messages.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::test {

struct LogMessage {
    enum class Kind {
        Header,
        Tracks,
        SubHeader,
        Get,
        NoteEx,
        Track,
        Found,
        LoopStart,
        LoopEnd,
        LoopId,
        LoopCount,
        StructureError,
        NormalEnd,
    };
    Kind kind;
    std::uint32_t number = 0; // the number in Tracks, NoteEx, Track, Found, LoopId, LoopCount
    std::string tag; // Get: the tag's bytes as logged
};

} // namespace tolvane::test

namespace tolvane::test::invariants {

// Plain decimal: no sign, no leading zero, no blank, at most `max`.
inline std::optional<std::uint32_t> decimal(std::string_view text, std::uint32_t max)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > max)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

inline std::optional<std::uint32_t> numberAfter(
    std::string_view line, std::string_view prefix, std::string_view suffix, std::uint32_t max)
{
    if (line.size() < prefix.size() + suffix.size() || line.substr(0, prefix.size()) != prefix
        || line.substr(line.size() - suffix.size()) != suffix)
        return std::nullopt;
    return decimal(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()), max);
}

// A line that is not "GET[...]": it has no line break in it, so it runs to the next CR LF.
inline std::optional<LogMessage> fixedLine(std::string_view line)
{
    using Kind = LogMessage::Kind;
    if (line == "--- HeaderChunk ---")
        return LogMessage { Kind::Header, 0, {} };
    if (line == "--- HeaderChunk(Sub) ---")
        return LogMessage { Kind::SubHeader, 0, {} };
    if (line == "Found CH1:BendRange(22)")
        return LogMessage { Kind::Found, 22, {} };
    if (line == "Found CH1:BendRange(23)")
        return LogMessage { Kind::Found, 23, {} };
    if (line == "LOOP:START")
        return LogMessage { Kind::LoopStart, 0, {} };
    if (line == "LOOP:END")
        return LogMessage { Kind::LoopEnd, 0, {} };
    if (line == messages::structureError)
        return LogMessage { Kind::StructureError, 0, {} };
    if (line == messages::normalEnd)
        return LogMessage { Kind::NormalEnd, 0, {} };
    const struct {
        Kind kind;
        std::string_view prefix, suffix;
        std::uint32_t min, max;
    } numbered[] = {
        { Kind::Tracks, "Tracks = ", "", 0, 255 },
        { Kind::NoteEx, "NoteEx = ", "", 0, 65535 },
        { Kind::Track, "--- TrackChunk(", ") ---", 1, 255 },
        { Kind::LoopId, "LOOP-ID:", "", 0, 3 },
        { Kind::LoopCount, "LOOP-CNT:", "", 0, 255 },
    };
    for (const auto &form : numbered) {
        auto number = numberAfter(line, form.prefix, form.suffix, form.max);
        if (number && *number >= form.min)
            return LogMessage { form.kind, *number, {} };
    }
    return std::nullopt;
}

struct Reading {
    LogMessage message;
    std::size_t end; // offset just after its CR LF
};

// Every way to read one message at `at`. A tag's bytes go into the log unchanged, CR and LF
// included, so "GET[" may be followed by 0 to 4 bytes (no NUL) before "]" CR LF.
inline std::vector<Reading> readingsAt(std::string_view log, std::size_t at)
{
    std::vector<Reading> readings;
    std::string_view rest = log.substr(at);
    if (rest.substr(0, 4) == "GET[") {
        for (std::size_t length = 0; length <= 4 && 4 + length + 3 <= rest.size(); ++length) {
            std::string_view tag = rest.substr(4, length);
            if (tag.find('\0') == std::string_view::npos && rest.substr(4 + length, 3) == "]\r\n")
                readings.push_back(
                    { { LogMessage::Kind::Get, 0, std::string(tag) }, at + 4 + length + 3 });
        }
        return readings;
    }
    std::size_t lineEnd = rest.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return readings;
    if (auto message = fixedLine(rest.substr(0, lineEnd)))
        readings.push_back({ *message, at + lineEnd + 2 });
    return readings;
}

// The order the walk writes its messages in: header, track count, sub-chunks, then the tracks
// numbered from 1 with their loop points; a structure error or the normal end closes it.
struct Grammar {
    enum class Phase {
        Start,
        Header,
        Tracks,
        Info,
        NoteValue,
        Track,
        Found22,
        Start22,
        Found23,
        End23,
        Id23,
        Closed
    };
    Phase phase = Phase::Start;
    std::uint32_t trackCount = 0;
    std::uint32_t track = 0;
    std::uint32_t loopId = 0;

    bool accept(const LogMessage &m, const LoopCountTable &counts)
    {
        using Kind = LogMessage::Kind;
        if (m.kind == Kind::StructureError
            && (phase == Phase::Header || phase == Phase::Tracks || phase == Phase::Info
                || phase == Phase::NoteValue || phase == Phase::Track)) {
            phase = Phase::Closed;
            return true;
        }
        switch (phase) {
        case Phase::Start:
            return next(m.kind == Kind::Header, Phase::Header);
        case Phase::Header:
            trackCount = m.number;
            return next(m.kind == Kind::Tracks, Phase::Tracks);
        case Phase::Tracks:
            return next(m.kind == Kind::SubHeader, Phase::Info);
        case Phase::Info:
            if (m.kind == Kind::Get)
                return next(true, m.tag == "note" ? Phase::NoteValue : Phase::Info);
            return nextTrackOrEnd(m);
        case Phase::NoteValue:
            return next(m.kind == Kind::NoteEx, Phase::Info);
        case Phase::Track:
            if (m.kind == Kind::Found)
                return next(true, m.number == 22 ? Phase::Found22 : Phase::Found23);
            return nextTrackOrEnd(m);
        case Phase::Found22:
            return next(m.kind == Kind::LoopStart, Phase::Start22);
        case Phase::Start22:
            return next(m.kind == Kind::LoopId && m.number == loopId, Phase::Track);
        case Phase::Found23:
            return next(m.kind == Kind::LoopEnd, Phase::End23);
        case Phase::End23:
            return next(m.kind == Kind::LoopId && m.number == loopId, Phase::Id23);
        case Phase::Id23:
            if (m.kind != Kind::LoopCount || m.number != counts[loopId])
                return false;
            loopId = std::min<std::uint32_t>(loopId + 1, 3); // the fourth and later loops share 3
            phase = Phase::Track;
            return true;
        case Phase::Closed:
            return false;
        }
        return false;
    }

private:
    bool next(bool allowed, Phase then)
    {
        if (allowed)
            phase = then;
        return allowed;
    }
    bool nextTrackOrEnd(const LogMessage &m)
    {
        if (m.kind == LogMessage::Kind::Track && m.number == track + 1 && m.number <= trackCount) {
            ++track;
            return next(true, Phase::Track);
        }
        return next(m.kind == LogMessage::Kind::NormalEnd && track == trackCount, Phase::Closed);
    }
};

} // namespace tolvane::test::invariants

namespace tolvane::test {

// The log's messages, when the whole text reads as messages the walk can write in that order;
// nothing when it does not. Tags that hold "]" CR LF make more than one reading possible: the
// wrong ones fail a line later, so the search backs up only that far.
inline std::optional<std::vector<LogMessage>> readRunLog(
    std::string_view log, const LoopCountTable &counts)
{
    using namespace invariants;
    struct Step {
        std::size_t at;
        Grammar grammar;
        std::vector<Reading> readings;
        std::size_t tried = 0;
    };
    std::vector<Step> path { { 0, Grammar {}, readingsAt(log, 0) } };
    while (!path.empty()) {
        if (path.back().at == log.size()) {
            std::vector<LogMessage> messages;
            for (std::size_t i = 0; i + 1 < path.size(); ++i)
                messages.push_back(path[i].readings[path[i].tried - 1].message);
            return messages;
        }
        Step &step = path.back();
        if (step.tried == step.readings.size()) {
            path.pop_back();
            continue;
        }
        const Reading &reading = step.readings[step.tried++];
        Grammar grammar = step.grammar;
        if (grammar.accept(reading.message, counts))
            path.push_back({ reading.end, grammar, readingsAt(log, reading.end) });
    }
    return std::nullopt;
}

} // namespace tolvane::test
