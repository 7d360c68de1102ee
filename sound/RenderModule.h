#pragma once

// The render as a module of its own (Linux), tolvane-render.so, which tolvane-cli opens the
// first time it renders a FILE: FluidSynth, libsndfile, libvorbis and the many libraries they
// bring are loaded then, and never by --list, --midi or a run. The module shows one C entry
// point, renderModuleEntry, which hands out the table of the render's calls built for this
// header's version. Nothing is raised across the module's edge: each call catches what the
// render raises and hands it back as a RenderFailure. The module and the program are built
// together, against one libstdc++, so the C++ types of Render.h pass as they are.

#include "Render.h"

#include <string>

namespace tolvane::sound {

// Raised the version when a call of RenderModule, or a type it passes, changes.
constexpr unsigned renderModuleVersion = 1;
// The module's file name, and its entry point: a TolvaneRenderModuleEntry.
constexpr char renderModuleName[] = "tolvane-render.so";
constexpr char renderModuleEntry[] = "tolvane_render_module";

// What a call of the module raised.
struct RenderFailure {
    enum class Kind {
        None,
        SoundFont, // a SoundFontError
        Other, // any other exception: what() says what
    };
    Kind kind = Kind::None;
    std::string what;
};

// The render's calls (Render.h). Each gives an empty result and sets `failure` when the render
// raised.
struct RenderModule {
    unsigned version = renderModuleVersion;
    RenderResult (*renderMelody)(const std::string &melodyName, const std::string &audioName,
        const RenderOptions &options, RenderFailure &failure) noexcept = nullptr;
    SeamsResult (*renderSeams)(const RenderResult &render, const std::string &audioName,
        const std::string &seamName, double seconds, RenderFailure &failure) noexcept = nullptr;
};

} // namespace tolvane::sound

// The entry point: the module's calls for `version`, or null when it was built for another.
extern "C" {
using TolvaneRenderModuleEntry = const tolvane::sound::RenderModule *(unsigned version);
}
