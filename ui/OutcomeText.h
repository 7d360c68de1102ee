#pragma once

// What a window's status bar (StatusBar1) says of a run once it has ended, in both windows:
// the outcome a person would otherwise find at the end of the text area, or in the error
// report that has gone by the time a screen reader looks.

#include <exception>
#include <string>

namespace tolvane {

struct RunOutcome;

// A text of the status bar as bytes, and how a window turns them into what a person reads.
struct OutcomeText {
    enum class Encoding {
        // A log line or the program's own text: Shift-JIS, code page 932.
        ShiftJis,
        // A failure's message, converted as the window's error report converts it: the
        // system's text.
        System,
    };

    std::string bytes;
    Encoding encoding = Encoding::ShiftJis;

    bool operator==(const OutcomeText &other) const
    {
        return bytes == other.bytes && encoding == other.encoding;
    }
};

// The outcome of a run that went through (RunOutcome::givenUp is false): why it stopped, as
// its error report says, when something failed once the melody was loaded (the log may then
// stop at any line); else the last line the run added to the log ("==正常終了==", a structure
// error); the missing-log line when there is no log. Nothing when the run added no line.
OutcomeText outcomeText(const RunOutcome &outcome);
// The outcome of a run that raised `error` (its melody could not be read): the error report's
// message.
OutcomeText outcomeText(const std::exception &error);

} // namespace tolvane
