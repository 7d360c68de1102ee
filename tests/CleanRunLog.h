#pragma once

// The run log lives beside the test program and every case that runs the patcher writes it.
// A member of this type clears it when a case starts and again when it ends; whatever holds
// the log's name goes, since a case may leave a folder or a link there.

#include "RunLog.h"

#include <filesystem>
#include <system_error>

namespace tolvane::test {

class CleanRunLog {
public:
    CleanRunLog() { clear(); }
    ~CleanRunLog() { clear(); }
    CleanRunLog(const CleanRunLog &) = delete;
    CleanRunLog &operator=(const CleanRunLog &) = delete;

    static void clear()
    {
        std::error_code ignored;
        std::filesystem::remove_all(runLogFileName(), ignored);
    }
};

} // namespace tolvane::test
