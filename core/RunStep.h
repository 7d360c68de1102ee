#pragma once

// One run, as every front end starts it: the window's button, a file dropped onto the window
// and each FILE of tolvane-cli. The old run log is deleted, the melody is patched, and the log
// is read back, since the log is the only channel through which a run reports what it did.
// Runs that share the log's folder take turns, in any number of processes, so that no run
// deletes or adds to another's log.

#include "RunLock.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct RunOutcome {
    // The run log's lines after the run, as the window shows them; nothing when there is no
    // log file. When the old log could not be deleted they begin with its lines.
    std::optional<std::vector<std::string>> log;
    // The lines this run added to the log: all of `log` unless the old log was kept.
    std::vector<std::string> added;
    // Why the run stopped before its end, when something failed once the melody was loaded
    // (a log line that could not be written, a copy that could not be saved, memory running
    // out): the failure's message, naming the file and the system's reason. Nothing for a run
    // that ended normally or at a structure error, which the log says itself.
    std::optional<std::string> failure;
    // The wait for the folder's turn was given up (the window was closed meanwhile): nothing
    // ran, and the old log is as it was.
    bool givenUp = false;

    // The run wrote its closing "==正常終了==": it saved the patched copy and logged that.
    // A run that added nothing did not end normally, whatever an old log says.
    bool endedNormally() const;
};

// Deletes the run log (a failure is ignored: the new lines then follow the old ones),
// patches `fileName` and reads the log back, holding the log's folder against every other run
// meanwhile: the run's turn at the folder (RunLock), for which it waits as `wait` says when
// another run has it. Raises what PatchFile raises (the melody or its loop-count file cannot
// be read), and std::system_error naming the log when it exists but cannot be read
// afterwards.
RunOutcome runPatch(const std::string &fileName, TurnWait &wait);
// The same, waiting for the turn without a word.
RunOutcome runPatch(const std::string &fileName);

} // namespace tolvane
