#include "RunOutcomeText.h"

#include "Messages.h"
#include "TextLines.h"

namespace tolvane {

OutcomeText runOutcomeText(const RunOutcome &outcome)
{
    if (outcome.failure)
        return { withoutTrailingBreaks(*outcome.failure), false };
    // The lines this run added: an old log kept before them says nothing of this run.
    if (!outcome.log || outcome.added.empty())
        return { messages::logNotFound, true };
    return { outcome.added.back(), true };
}

OutcomeText runFailureText(const std::exception &error)
{
    return { withoutTrailingBreaks(error.what()), false };
}

} // namespace tolvane
