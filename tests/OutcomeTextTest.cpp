// What the windows' status bars say of a run once it has ended: the outcome a screen reader
// reads there, taken from the run's log and failure.

#include "OutcomeText.h"

#include "Encoding.h"
#include "Messages.h"
#include "ParamName.h"
#include "RunStep.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

using Lines = std::vector<std::string>;
using Encoding = OutcomeText::Encoding;

struct OutcomeCase {
    const char *label;
    // The run's log as it was read back after the run; nothing for no log file.
    std::optional<Lines> log;
    // The lines the run added to it, at its end.
    Lines added;
    std::optional<std::string> failure;
    OutcomeText expected;
};

const Lines normalRun = { "--- HeaderChunk ---", "Tracks = 0", "--- HeaderChunk(Sub) ---",
    test::toCp932("==正常終了==") };
const Lines structureError
    = { "--- HeaderChunk ---", test::toCp932("MLDファイルの構造が不正です。") };
const Lines stoppedRun = { "--- HeaderChunk ---", "Tracks = 1", "LOOP-CNT:1" };

Lines joined(Lines first, const Lines &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class RunOutcomes : public testing::TestWithParam<OutcomeCase> { };

TEST_P(RunOutcomes, SayWhatTheRunCameTo)
{
    const OutcomeCase &row = GetParam();
    RunOutcome outcome;
    outcome.log = row.log;
    outcome.added = row.added;
    outcome.failure = row.failure;

    EXPECT_EQ(outcomeText(outcome), row.expected);
}

INSTANTIATE_TEST_SUITE_P(StatusBar, RunOutcomes,
    testing::Values(OutcomeCase { "normal_end_is_the_last_line", normalRun, normalRun, std::nullopt,
                        { test::toCp932("==正常終了=="), Encoding::ShiftJis } },
        OutcomeCase { "structure_error_is_the_last_line", structureError, structureError,
            std::nullopt, { test::toCp932("MLDファイルの構造が不正です。"), Encoding::ShiftJis } },
        OutcomeCase { "no_log_is_the_missing_log_line", std::nullopt, {}, std::nullopt,
            { test::toCp932("LOGファイルが見つかりません。"), Encoding::ShiftJis } },
        OutcomeCase { "a_failed_save_is_its_reason_not_the_last_line", stoppedRun, stoppedRun,
            std::string("Cannot save \"/m/song_lp.mld\": No space left on device"),
            { "Cannot save \"/m/song_lp.mld\": No space left on device", Encoding::System } },
        OutcomeCase { "a_failure_without_a_log_is_its_reason", std::nullopt, {},
            std::string("Cannot write the run log \"/p/tolvane.log\": Is a directory\r\n"),
            { "Cannot write the run log \"/p/tolvane.log\": Is a directory", Encoding::System } },
        // The old log could not be deleted: the run's lines follow its lines.
        OutcomeCase { "a_kept_old_log_gives_this_run_s_last_line",
            joined(normalRun, structureError), structureError, std::nullopt,
            { test::toCp932("MLDファイルの構造が不正です。"), Encoding::ShiftJis } },
        OutcomeCase {
            "an_old_log_s_normal_end_is_not_this_run_s", normalRun, {}, std::nullopt, {} }),
    tolvane::test::ByLabel());

TEST(StatusBar, AnErrorThatStoppedTheRunIsItsReportsMessage)
{
    const std::runtime_error error("Cannot open \"/m/gone.mld\": No such file or directory\n");
    EXPECT_EQ(outcomeText(error),
        (OutcomeText {
            "Cannot open \"/m/gone.mld\": No such file or directory", Encoding::System }));
}

} // namespace
