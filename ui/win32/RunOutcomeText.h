#pragma once

// What a run came to, in one line: the status bar shows it when the run ends, so that a person
// who does not read the whole log, and a screen reader (whose focus stays on the button while
// the log changes), learn how the run ended. Plain C++ without the window's API, so that any
// window can say the same.

#include "RunStep.h"

#include <exception>
#include <string>

namespace tolvane {

struct OutcomeText {
    std::string text;
    // A line of the log or the program's own text is Shift-JIS; a failure's message, which
    // names files, is UTF-8.
    bool shiftJis = true;
};

// The reason when the run stopped at a failure (what the error report says); the missing-log
// line when there is no log of the run; otherwise the run's last log line: "==正常終了==", or the
// structure error.
OutcomeText runOutcomeText(const RunOutcome &outcome);

// A run that could not begin (the melody could not be read): the error report's reason.
OutcomeText runFailureText(const std::exception &error);

} // namespace tolvane
