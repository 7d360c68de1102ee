#include "RunStep.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "Messages.h"
#include "RunLock.h"
#include "RunLog.h"
#include "TextLines.h"
#include "TolvaneU.h"

#include <system_error>

namespace tolvane {

namespace {

    // The size of a log that survived its deletion: the new run's lines start after it. An old
    // log that cannot even be read cannot be told apart from the new lines later either.
    std::size_t keptLogSize(const std::string &logName)
    {
        if (!fileExists(logName))
            return 0;
        try {
            return readWholeFile(logName).size;
        } catch (const std::system_error &) {
            return 0;
        }
    }

} // namespace

bool RunOutcome::endedNormally() const
{
    return !added.empty() && added.back() == messages::normalEnd;
}

RunOutcome runPatch(const std::string &fileName, TurnWait &wait)
{
    const std::string logName = runLogFileName();
    // From the deletion to the reading back: another run meanwhile would delete this run's
    // lines or add its own to them.
    const RunLock lock(extractFilePath(logName), wait);
    RunOutcome outcome;
    if (lock.givenUp()) {
        outcome.givenUp = true;
        return outcome;
    }
    deleteRunLog();
    const std::size_t kept = keptLogSize(logName);
    {
        TTolvane patcher;
        patcher.PatchFile(fileName, outcome.failure);
    }

    if (!fileExists(logName))
        return outcome;
    const FileBytes bytes = readWholeFile(logName);
    const char *text = reinterpret_cast<const char *>(bytes.data.get());
    outcome.log = splitTextLines(text, bytes.size);
    // Each line is appended whole, so the run's own lines are the bytes after the kept log;
    // a log that shrank meanwhile was replaced, and all of it is new.
    outcome.added
        = kept <= bytes.size ? splitTextLines(text + kept, bytes.size - kept) : *outcome.log;
    return outcome;
}

RunOutcome runPatch(const std::string &fileName)
{
    QuietWait wait;
    return runPatch(fileName, wait);
}

} // namespace tolvane
