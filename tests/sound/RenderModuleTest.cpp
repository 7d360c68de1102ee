// The render module's handshake: a module serves only a program of its own build, the same id
// and every type that crosses of the same size; otherwise the reason names what differs.

#include "RenderModule.h"
#include "ParamName.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace tolvane;
using namespace tolvane::test;

struct BuildCase {
    const char *label;
    friend void PrintTo(const BuildCase &row, std::ostream *os) { *os << row.label; }
    std::function<void(TolvaneRenderModuleBuild &)> moduleBuild; // the program's, changed so
    std::string why;
};

class RenderModuleBuilds : public testing::TestWithParam<BuildCase> { };

TEST_P(RenderModuleBuilds, ServeOnlyTheirOwnProgram)
{
    const TolvaneRenderModuleBuild program = sound::thisRenderModuleBuild("1234abcd");
    TolvaneRenderModuleBuild module = program;
    GetParam().moduleBuild(module);
    EXPECT_EQ(sound::renderModuleMismatch(program, module), GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Builds, RenderModuleBuilds,
    testing::Values(BuildCase { "TheSame", [](TolvaneRenderModuleBuild &) {}, "" },
        BuildCase { "AnotherId", [](TolvaneRenderModuleBuild &b) { b.id = "feed0123"; },
            "another build of the render (feed0123), not this tolvane-cli's (1234abcd): install "
            "tolvane-cli and its render together" },
        BuildCase { "NoId", [](TolvaneRenderModuleBuild &b) { b.id = nullptr; },
            "another build of the render (), not this tolvane-cli's (1234abcd): install "
            "tolvane-cli and its render together" },
        // The same headers built with another libstdc++ ABI, say: a std::string of 8 bytes.
        BuildCase { "AStringOfAnotherSize", [](TolvaneRenderModuleBuild &b) { b.sizes[5] = 8; },
            "a build of the render whose types are not this tolvane-cli's (8 bytes against "
                + std::to_string(sizeof(std::string))
                + ", type 6): install tolvane-cli and its render together" },
        BuildCase { "ALastTypeOfAnotherSize", [](TolvaneRenderModuleBuild &b) { b.sizes[9] += 8; },
            "a build of the render whose types are not this tolvane-cli's ("
                + std::to_string(sizeof(sound::LiveStart) + 8) + " bytes against "
                + std::to_string(sizeof(sound::LiveStart))
                + ", type 10): install tolvane-cli and its render together" }),
    ByLabel());

} // namespace
