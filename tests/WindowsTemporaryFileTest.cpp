// The console handler of a save, called directly on a real temporary file at each stage of the
// save: the file goes wherever the save had got to, except once it is renamed into place.

#include "ParamName.h"
#include "TemporaryFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

enum class Stage { Writing, Closed, Renamed };

struct StageRow {
    const char *label;
    friend void PrintTo(const StageRow &row, std::ostream *os) { *os << row.label; }
    Stage stage;
};

class ConsoleEventDuringSave : public testing::TestWithParam<StageRow> {
protected:
    std::string target() const { return m_dir.file("song_lp.mld"); }
    TempDir m_dir;
};

TEST_P(ConsoleEventDuringSave, LeavesNoTemporaryFile)
{
    const Stage stage = GetParam().stage;
    writeFile(target(), std::string("old"));
    TemporaryFile temporary(m_dir.path().string() + "\\");
    ASSERT_NE(temporary.handle(), INVALID_HANDLE_VALUE) << temporary.error();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(temporary.handle(), "new", 3, &written, nullptr));
    if (stage != Stage::Writing) {
        ASSERT_TRUE(temporary.close());
    }
    if (stage == Stage::Renamed) {
        ASSERT_TRUE(temporary.renameTo(target()));
    }

    EXPECT_FALSE(removeTemporaryFileOnConsoleEvent(CTRL_C_EVENT)) << "the event goes on";

    if (stage == Stage::Writing) {
        // Marked for deletion: the saving thread writes on, and closing removes it.
        EXPECT_TRUE(WriteFile(temporary.handle(), "!", 1, &written, nullptr));
        EXPECT_TRUE(temporary.close());
    }
    EXPECT_FALSE(std::filesystem::exists(temporary.name())) << temporary.name();
    if (stage == Stage::Renamed) {
        EXPECT_EQ(readFile(target()), "new");
    } else {
        EXPECT_FALSE(temporary.renameTo(target())) << "nothing is left to rename";
        EXPECT_EQ(readFile(target()), "old");
    }
    EXPECT_EQ(m_dir.list(), std::vector<std::string> { "song_lp.mld" });
}

INSTANTIATE_TEST_SUITE_P(Stages, ConsoleEventDuringSave,
    testing::Values(StageRow { "WhileWritingItIsMarkedAndGoesWhenClosed", Stage::Writing },
        StageRow { "ClosedBeforeTheRenameItIsDeleted", Stage::Closed },
        StageRow { "RenamedTheOutputStays", Stage::Renamed }),
    ByLabel());

// Every save under way is guarded, whatever thread made it (the jobs of one call): one event
// removes each, the open one marked for deletion and the closed one deleted.
TEST(ConsoleEventDuringSaves, EverySaveUnderWayIsRemoved)
{
    TempDir dir;
    TemporaryFile first(dir.path().string() + "\\");
    ASSERT_NE(first.handle(), INVALID_HANDLE_VALUE) << first.error();
    std::string secondName;
    std::thread([&dir, &secondName] {
        TemporaryFile second(dir.path().string() + "\\");
        ASSERT_NE(second.handle(), INVALID_HANDLE_VALUE) << second.error();
        secondName = second.name();
        ASSERT_TRUE(second.close());
        removeTemporaryFileOnConsoleEvent(CTRL_C_EVENT);
        EXPECT_FALSE(std::filesystem::exists(secondName));
    }).join();
    ASSERT_FALSE(secondName.empty());
    ASSERT_TRUE(first.close());
    EXPECT_FALSE(std::filesystem::exists(first.name()));
    EXPECT_FALSE(std::filesystem::exists(secondName));
    EXPECT_EQ(dir.list(), std::vector<std::string> {});
}

} // namespace
