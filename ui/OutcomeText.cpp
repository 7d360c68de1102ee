#include "OutcomeText.h"

#include "Messages.h"
#include "RunStep.h"
#include "TextLines.h"

namespace tolvane {

OutcomeText outcomeText(const RunOutcome &outcome)
{
    // A failure comes first: the log then ends wherever the run stopped, in a line that may
    // read as a good one (a loop's count), or it is an old run's log, kept when it could not
    // be deleted.
    if (outcome.failure)
        return { withoutTrailingBreaks(*outcome.failure), OutcomeText::Encoding::System };
    if (!outcome.log)
        return { messages::logNotFound, OutcomeText::Encoding::ShiftJis };
    // The lines this run added end the log; an old log's last line says nothing of this run.
    if (outcome.added.empty())
        return {};
    return { outcome.added.back(), OutcomeText::Encoding::ShiftJis };
}

OutcomeText outcomeText(const std::exception &error)
{
    // As the error report shows it: a message that ends in a line break would show an empty
    // line there.
    return { withoutTrailingBreaks(error.what()), OutcomeText::Encoding::System };
}

} // namespace tolvane
