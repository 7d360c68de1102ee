#pragma once

// The record that the tests' own MIDI mapper keeps (win32/midi/RecordingMidiMapper.cpp) of what
// a program sent to the system's MIDI output, read back; and the file it keeps it in, named to
// the programs that this test program starts. Windows (Wine) only.

#include "TestFiles.h"
#include "WideText.h"
#include "WindowsApi.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane::test {

struct MidiRecordEntry {
    enum class Kind { Open, Message, Long, Reset, Close };
    Kind kind = Kind::Message;
    long long counts = 0; // the performance counter's, at the call (not for Open)
    std::uint32_t message = 0; // a short message; a long one's length
};

struct MidiRecord {
    long long frequency = 0; // the counter's counts per second, from the first open
    std::vector<MidiRecordEntry> entries;

    double seconds(long long counts) const
    {
        return static_cast<double>(counts) / static_cast<double>(frequency);
    }
    // The short messages, in order.
    std::vector<MidiRecordEntry> messages() const
    {
        std::vector<MidiRecordEntry> found;
        for (const MidiRecordEntry &entry : entries)
            if (entry.kind == MidiRecordEntry::Kind::Message)
                found.push_back(entry);
        return found;
    }
    std::size_t count(MidiRecordEntry::Kind kind) const
    {
        std::size_t found = 0;
        for (const MidiRecordEntry &entry : entries)
            found += entry.kind == kind;
        return found;
    }
};

// The record's file: a name in a folder of its own, which the programs started from here on
// are given (TOLVANE_MIDI_RECORD) until it goes.
class MidiRecordFile {
public:
    MidiRecordFile()
        : m_name(m_folder.file("midi.txt"))
    {
        ::SetEnvironmentVariableW(L"TOLVANE_MIDI_RECORD", toWide(m_name).c_str());
    }
    ~MidiRecordFile() { ::SetEnvironmentVariableW(L"TOLVANE_MIDI_RECORD", nullptr); }
    MidiRecordFile(const MidiRecordFile &) = delete;
    MidiRecordFile &operator=(const MidiRecordFile &) = delete;

    // What it holds so far; a line the mapper is still writing is left for the next read.
    MidiRecord read() const
    {
        MidiRecord record;
        std::string text;
        try {
            text = readFile(m_name);
        } catch (const std::exception &) {
            return record; // nothing opened yet
        }
        std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            MidiRecordEntry entry;
            if (first == "open") {
                entry.kind = MidiRecordEntry::Kind::Open;
                long long frequency = 0;
                words >> frequency;
                if (!record.frequency)
                    record.frequency = frequency;
            } else if (first == "long") {
                entry.kind = MidiRecordEntry::Kind::Long;
                words >> entry.counts >> entry.message;
            } else if (first == "reset" || first == "close") {
                entry.kind = first == "reset" ? MidiRecordEntry::Kind::Reset
                                              : MidiRecordEntry::Kind::Close;
                words >> entry.counts;
            } else {
                entry.counts = std::stoll(first);
                std::string hex;
                words >> hex;
                entry.message = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
            }
            record.entries.push_back(entry);
        }
        return record;
    }

private:
    TempDir m_folder;
    std::string m_name;
};

// Whether the programs started from here reach the tests' mapper (tests/win32/with-midi-mapper.sh
// runs this program with the override that puts it in place of Wine's).
inline bool midiMapperInPlace()
{
    const char *overrides = std::getenv("WINEDLLOVERRIDES");
    return overrides && std::string(overrides).find("midimap=n") != std::string::npos;
}

// The messages that end every play: on each of the 16 channels all sound off, all notes off
// and every controller reset.
inline bool isSilence(std::uint32_t message)
{
    const std::uint32_t controller = message >> 8 & 0xFF;
    return (message & 0xF0) == 0xB0
        && (controller == 120 || controller == 121 || controller == 123);
}

inline bool isNoteOn(std::uint32_t message)
{
    return (message & 0xF0) == 0x90 && (message >> 16 & 0x7F) > 0;
}

} // namespace tolvane::test
