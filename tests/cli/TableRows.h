#pragma once

// Table rows carry a `name` that says what they prove: it names the test case, and it is what
// GoogleTest prints for the row (instead of the row's bytes).

#include <gtest/gtest.h>

#include <string>

namespace tolvane::test {

template <typename Row> std::string rowName(const ::testing::TestParamInfo<Row> &param)
{
    return param.param.name;
}

} // namespace tolvane::test
