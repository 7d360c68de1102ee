#pragma once

// The FILEs of one --midi or --render call, N at a time (--jobs): each FILE is a job, run by one
// of N threads. A job's lines are kept, and printed in FILE order on the calling thread: the
// lines of the first FILE not yet done as they come, each later FILE's as soon as every earlier
// one is done. So the output reads as one FILE after another did, and streams.
//
// FILEs whose jobs would touch one file (a FILE given twice, an output of one that is another
// FILE, two FILEs with one output) run in FILE order, one after the other, so that each finds
// what an earlier one left, as it would one FILE after another.

#include "Printer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::cli {

// The most jobs at once: as many saves as the interrupt handler guards at a time, and well
// past the processors of any machine that renders.
constexpr unsigned mostJobs = 256;

// One per processor, at least one.
unsigned defaultJobs();

struct FileJobs {
    // FILE `index`'s job, printing through `print` and saying its share done (0 to 1) through
    // `progress`; true when it ended normally.
    std::function<bool(
        std::size_t index, const Printer &print, const std::function<void(double)> &progress)>
        run;
    // The files that FILE `index`'s job reads or writes, by full name: the FILE and its outputs.
    std::function<std::vector<std::string>(std::size_t index)> touched;
    // On the calling thread, about ten times a second: the FILEs done and the share of the
    // whole batch; and before each line is printed. Either may be empty.
    std::function<void(std::size_t done, double share)> progress;
    std::function<void()> beforeLine;
};

// Runs FILEs 0 to count - 1, `jobs` at a time, their lines through `print`; true when every
// job ended normally. One job at a time runs on the calling thread, one FILE after another.
bool runFileJobs(std::size_t count, unsigned jobs, const FileJobs &work, const Printer &print);

} // namespace tolvane::cli
