#pragma once

// A Standard MIDI File read back for the tests that compare a live play with it: every
// channel message of its one track with its time in seconds, from the file's own ticks and
// tempo map. Written here, apart from the writer, so that the two do not share a mistake.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::test {

struct SmfMessage {
    double seconds = 0.0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

inline std::vector<SmfMessage> readSmfMessages(const std::string &file)
{
    std::size_t at = 0;
    const auto byte = [&]() -> std::uint8_t {
        if (at >= file.size())
            throw std::runtime_error("the MIDI file ends early");
        return static_cast<std::uint8_t>(file[at++]);
    };
    const auto big = [&](int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value = value << 8 | byte();
        return value;
    };
    const auto variable = [&]() {
        std::uint32_t value = 0;
        for (;;) {
            const std::uint8_t part = byte();
            value = value << 7 | (part & 0x7Fu);
            if (!(part & 0x80))
                return value;
        }
    };
    if (file.compare(0, 4, "MThd") != 0)
        throw std::runtime_error("not a MIDI file");
    at = 4;
    const std::uint32_t headerLength = big(4);
    big(2); // format
    big(2); // tracks
    const std::uint32_t division = big(2);
    at = 8 + headerLength;
    if (file.compare(at, 4, "MTrk") != 0)
        throw std::runtime_error("no track");
    at += 4;
    const std::size_t trackEnd = at + 4 + big(4);

    std::vector<SmfMessage> messages;
    double seconds = 0.0;
    double beatSeconds = 0.5; // 120 beats a minute until a tempo event
    std::uint8_t running = 0;
    while (at < trackEnd) {
        seconds += variable() * beatSeconds / division;
        std::uint8_t status = byte();
        if (status == 0xFF) {
            const std::uint8_t type = byte();
            const std::uint32_t length = variable();
            if (type == 0x51 && length == 3)
                beatSeconds = big(3) / 1e6;
            else
                at += length;
            if (type == 0x2F)
                break;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            at += variable();
            continue;
        }
        SmfMessage message;
        message.seconds = seconds;
        if (status & 0x80) {
            running = status;
            message.data1 = byte();
        } else {
            message.data1 = status; // running status: this was the first data byte
            status = running;
        }
        message.status = status;
        const std::uint8_t kind = status & 0xF0;
        if (kind != 0xC0 && kind != 0xD0)
            message.data2 = byte();
        messages.push_back(message);
    }
    return messages;
}

} // namespace tolvane::test
