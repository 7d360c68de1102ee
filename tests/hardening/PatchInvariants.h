#pragma once

// What every run must leave behind, whatever the bytes of the melody and its loop counts: the
// input unchanged; a run log made only of the walk's own messages, in the order the walk can
// write them; and an output only after a normal end, with the input's size and differing from
// it only where a marker event's status 0xE7 became 0xDD and its data byte the loop byte that
// the log announced. Shared by the fuzz targets and the exhaustive tests.

#include "MldBuilder.h"
#include "RunLogReading.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::test {

// What a finished run broke, or "" when it kept every promise. `log` is the run log's text
// (nothing when there is no log file); `counts` the table the loop-count file gives.
inline std::string runViolation(const Bytes &input, const Bytes &inputAfter,
    const std::optional<Bytes> &output, const std::optional<std::string> &log,
    const LoopCountTable &counts)
{
    using Kind = LogMessage::Kind;
    if (inputAfter != input)
        return "the input was changed";
    if (!log)
        return "no run log";
    const auto messages = readRunLog(*log, counts);
    if (!messages)
        return "the run log holds a line the walk does not write, or lines out of order";
    const Kind last = messages->empty() ? Kind::Header : messages->back().kind;
    if (last != Kind::NormalEnd && last != Kind::StructureError)
        return "the run log has no closing line";
    if (output.has_value() != (last == Kind::NormalEnd))
        return output ? "an output without a normal end" : "a normal end without an output";
    if (!output)
        return "";
    if (output->size() != input.size())
        return "the output's size differs from the input's";

    // The loop bytes the log announced, in the order logged.
    std::vector<std::uint8_t> announced;
    for (std::size_t i = 0; i < messages->size(); ++i) {
        const LogMessage &m = (*messages)[i];
        if (m.kind == Kind::LoopStart)
            announced.push_back(static_cast<std::uint8_t>((*messages)[i + 1].number << 6));
        if (m.kind == Kind::LoopEnd)
            announced.push_back(static_cast<std::uint8_t>(((*messages)[i + 1].number << 6)
                | (((*messages)[i + 2].number & 0x0Fu) << 2) | 1u));
    }
    // The walk may revisit earlier bytes (a wrapping track length), so the rewrites are
    // compared as a set, not in file order.
    std::vector<std::uint8_t> written;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == (*output)[i])
            continue;
        if (i == 0 || i + 1 >= input.size() || input[i - 1] != 0xFF || input[i] != 0xE7
            || (*output)[i] != 0xDD || (input[i + 1] != 22 && input[i + 1] != 23))
            return "the output differs at offset " + std::to_string(i)
                + ", which holds no marker status";
        const std::uint8_t point = (*output)[i + 1];
        const bool isEnd = input[i + 1] == 23;
        if ((point & 3u) != (isEnd ? 1u : 0u) || (!isEnd && (point & 0x3Cu) != 0))
            return "the loop byte at offset " + std::to_string(i + 1) + " does not fit its marker";
        written.push_back(point);
        ++i;
    }
    std::sort(announced.begin(), announced.end());
    std::sort(written.begin(), written.end());
    if (announced != written)
        return "the rewritten markers are not the loop points the log announced";
    return "";
}

} // namespace tolvane::test
