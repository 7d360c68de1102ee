#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tolvane::test {

// Names each row of a parameter table by its `label`, so a failure says what the row proves.
struct ByLabel {
    template <typename Param> std::string operator()(const testing::TestParamInfo<Param> &row) const
    {
        return row.param.label;
    }
};

} // namespace tolvane::test
