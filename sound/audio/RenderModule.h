#pragma once

// The render as a module of its own (Linux), tolvane-render.so, which tolvane-cli opens the
// first time it renders or plays a FILE: FluidSynth, libsndfile, libvorbis and the many libraries
// they bring are loaded then, and never by --list, --midi or a run. Nothing is raised across the
// module's edge: each call catches what the render raises and hands it back as a RenderFailure.
// The C++ types of Render.h pass as they are, which is sound only between a program and a module
// built together: from the same headers, with the same compiler and flags, against one
// libstdc++. So the module shows two C entry points. The first, renderModuleBuildEntry, says
// which build it is: the build id (a hash of those headers, the compiler and its flags, made by
// the build: cmake/RenderBuildId.cmake) and the sizes of the types that cross. The program
// compares them with its own, and only when all are the same calls the second, renderModuleEntry,
// for the table of the render's calls; that checks them again. A module of another build, or one
// from before the build id (which shows no first entry point), is refused saying so.

#include "LivePlayer.h"
#include "Render.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tolvane::sound {

// The module's file name, and its entry points: a TolvaneRenderModuleBuildEntry and a
// TolvaneRenderModuleEntry.
constexpr char renderModuleName[] = "tolvane-render.so";
constexpr char renderModuleBuildEntry[] = "tolvane_render_module_build";
constexpr char renderModuleEntry[] = "tolvane_render_module";

// What a call of the module raised.
struct RenderFailure {
    enum class Kind {
        None,
        SoundFont, // a SoundFontError
        AudioOutput, // an AudioOutputError: no sound output
        Other, // any other exception: what() says what
    };
    Kind kind = Kind::None;
    std::string what;
};

// The render's calls (Render.h). Each gives an empty result and sets `failure` when the render
// raised.
struct RenderModule {
    RenderResult (*renderMelody)(const std::string &melodyName, const std::string &audioName,
        const RenderOptions &options, RenderFailure &failure) noexcept = nullptr;
    SeamsResult (*renderSeams)(const RenderResult &render, const std::string &audioName,
        const std::string &seamName, double seconds, RenderFailure &failure) noexcept = nullptr;
    // A live play (LivePlayer.h): its player sounds until it finishes or is stopped, and goes
    // with the LiveStart it came in. The module stays loaded while a player lives.
    LiveStart (*startLivePlay)(const std::string &melodyName, const LiveOptions &options,
        RenderFailure &failure) noexcept = nullptr;
};

} // namespace tolvane::sound

extern "C" {
// Which build a program or a module is: plain C, so that it reads the same in any build.
struct TolvaneRenderModuleBuild {
    const char *id; // the build id
    std::size_t sizes[10]; // of the types that cross, in the order of thisRenderModuleBuild()
};
// The module's build.
using TolvaneRenderModuleBuildEntry = const TolvaneRenderModuleBuild *();
// The module's calls, or null when `program` is another build than the module's.
using TolvaneRenderModuleEntry
    = const tolvane::sound::RenderModule *(const TolvaneRenderModuleBuild *program);
}

namespace tolvane::sound {

// The build that includes this header, from the build id its target is given (RenderBuildId.h,
// generated). Only the module and the program that loads it include it.
inline TolvaneRenderModuleBuild thisRenderModuleBuild(const char *buildId)
{
    return { buildId,
        { sizeof(RenderModule), sizeof(RenderFailure), sizeof(RenderOptions), sizeof(RenderResult),
            sizeof(SeamsResult), sizeof(std::string), sizeof(std::function<void(double)>),
            sizeof(std::vector<std::uint64_t>), sizeof(LiveOptions), sizeof(LiveStart) } };
}

// What the program says of a module it refuses, after why.
constexpr char renderModuleAdvice[] = ": install tolvane-cli and its render together";

// Why a module of build `module` cannot serve a program of build `program`; "" when it can.
inline std::string renderModuleMismatch(
    const TolvaneRenderModuleBuild &program, const TolvaneRenderModuleBuild &module)
{
    const std::string programId = program.id ? program.id : "";
    const std::string moduleId = module.id ? module.id : "";
    if (moduleId != programId)
        return "another build of the render (" + moduleId + "), not this tolvane-cli's ("
            + programId + ")" + renderModuleAdvice;
    for (std::size_t i = 0; i < std::size(program.sizes); ++i) {
        if (program.sizes[i] != module.sizes[i])
            return "a build of the render whose types are not this tolvane-cli's ("
                + std::to_string(module.sizes[i]) + " bytes against "
                + std::to_string(program.sizes[i]) + ", type " + std::to_string(i + 1) + ")"
                + renderModuleAdvice;
    }
    return {};
}

} // namespace tolvane::sound
