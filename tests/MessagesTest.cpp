/*
 * Checks that three message constants hold the code page 932 bytes of their texts, which are
 * written here in UTF-8 and converted by toCp932 when the test runs.
 */
#include "Messages.h"
#include "Encoding.h"
#include "ParamName.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// A new message is checked once it has a case: bytes points at the constant, utf8 spells its text.
struct MessageCase {
    const char *label;
    const char *bytes;
    std::string utf8;
};

class ShiftJisMessages : public testing::TestWithParam<MessageCase> { };

TEST_P(ShiftJisMessages, AreTheTextInCodePage932)
{
    EXPECT_EQ(std::string(GetParam().bytes), test::toCp932(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Messages, ShiftJisMessages,
    testing::Values(MessageCase { "structure_error", messages::structureError,
                        "MLDファイルの構造が不正です。" },
        MessageCase { "normal_end", messages::normalEnd, "==正常終了==" },
        MessageCase { "log_not_found", messages::logNotFound, "LOGファイルが見つかりません。" }),
    tolvane::test::ByLabel());

} // namespace
