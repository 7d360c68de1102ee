// The run lock's own faults on POSIX systems, where its descriptors can be counted.

#include "RunLock.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace tolvane;
using namespace tolvane::test;

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The caller's notice of a wait may throw (its output failed): the lock is then never made,
// and the folder it had opened is closed all the same. flock's locks belong to each opening,
// so a second opening in this process waits for the first.
TEST(RunLockPosix, NoticeOfAWaitThatThrowsLeavesNoDescriptorOpen)
{
    TempDir folder;
    const std::string name = folder.path().string() + "/";
    const RunLock holder(name, nullptr);
    ASSERT_TRUE(holder.held());
    const std::size_t before = openDescriptors();

    bool told = false;
    EXPECT_THROW(RunLock(name,
                     [&told] {
                         told = true;
                         throw std::runtime_error("cannot say so");
                     }),
        std::runtime_error);

    EXPECT_TRUE(told) << "the lock was busy, so the wait was told";
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
