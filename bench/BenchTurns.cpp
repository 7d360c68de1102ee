// tolvane_bench_turns: how long a single run waits for its turn at the program folder while a
// tolvane-cli batch runs beside it, and what one run costs alone. It runs beside tolvane-cli,
// in the same folder, so that the two share the run log and its lock; scripts/bench.sh starts
// the batch. Figures to read, never a pass or fail.
//
//   tolvane_bench_turns alone MELODY COUNT   COUNT runs of MELODY, nothing else running: the
//                                            median time of one
//   tolvane_bench_turns waits MELODY COUNT   COUNT runs of MELODY, a pause of 5 to 40 ms
//                                            before each: each one's wait for its turn, then
//                                            the median and the maximum

#include "FileSystem.h"
#include "RunLock.h"
#include "RunStep.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "WideText.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A program's wait, as tolvane-cli's: blocked in the system's queue. It notes when the turn
// came and whether the notice of a long wait was due.
class TimedWait final : public tolvane::BlockedWait {
public:
    bool waitForTurn(const std::string &folder, tolvane::TurnSignal turn) override
    {
        const bool taken = BlockedWait::waitForTurn(folder, turn);
        takenAt = Clock::now();
        waited = true;
        return taken;
    }

    bool waited = false;
    Clock::time_point takenAt;
    int notices = 0;

private:
    void waitingLong(const std::string &) override { ++notices; }
};

int runAlone(const std::string &melody, int count)
{
    std::vector<double> times;
    for (int run = 0; run < count; ++run) {
        const auto start = Clock::now();
        if (!tolvane::runPatch(melody).endedNormally()) {
            std::fprintf(stderr, "tolvane_bench_turns: the run of %s did not end normally\n",
                melody.c_str());
            return 1;
        }
        times.push_back(milliseconds(Clock::now() - start));
    }
    std::printf("one run alone: median %.1f ms of %d\n", median(times), count);
    return 0;
}

int runWaits(const std::string &melody, int count)
{
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pause(5, 40);
    std::vector<double> waits;
    int waitedRuns = 0;
    int notices = 0;
    for (int run = 0; run < count; ++run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        TimedWait wait;
        const auto start = Clock::now();
        const tolvane::RunOutcome outcome = tolvane::runPatch(melody, wait);
        if (!outcome.endedNormally()) {
            std::fprintf(stderr, "tolvane_bench_turns: the run of %s did not end normally\n",
                melody.c_str());
            return 1;
        }
        // A run that found the folder free had it at once.
        waits.push_back(wait.waited ? milliseconds(wait.takenAt - start) : 0.0);
        waitedRuns += wait.waited ? 1 : 0;
        notices += wait.notices;
        std::printf("run %2d: waited %.1f ms\n", run + 1, waits.back());
    }
    std::printf("waits of %d runs: median %.1f ms, maximum %.1f ms (%d found the folder held, "
                "%d waited a second)\n",
        count, median(waits), *std::max_element(waits.begin(), waits.end()), waitedRuns, notices);
    return 0;
}

int bench(const std::vector<std::string> &arguments)
{
    const int count = arguments.size() == 3 ? std::atoi(arguments[2].c_str()) : 0;
    if (count <= 0 || (arguments[0] != "alone" && arguments[0] != "waits")) {
        std::fputs("usage: tolvane_bench_turns alone|waits MELODY COUNT\n", stderr);
        return 2;
    }
    try {
        // A run takes a full name, as the window's dialog gives one.
        const std::string melody = tolvane::absoluteFileName(arguments[1]);
        return arguments[0] == "alone" ? runAlone(melody, count) : runWaits(melody, count);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tolvane_bench_turns: %s\n", error.what());
        return 1;
    }
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(tolvane::toUtf8(argv[i]));
    return bench(arguments);
}
#else
int main(int argc, char *argv[]) { return bench(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
