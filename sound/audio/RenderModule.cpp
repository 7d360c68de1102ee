// The entry point of tolvane-render.so: the render's calls, each catching what it raises.
// Everything else in the module is hidden (its build gives it hidden visibility and keeps the
// static libraries it links to itself).

#include "RenderModule.h"

#include "RenderBuildId.h"
#include "Synthesizer.h"

#include <exception>
#include <type_traits>

namespace tolvane::sound {

namespace {

    // Runs `call`; what it raises goes into `failure`, and the result is then `T {}`.
    template <typename T, typename Call> T caught(RenderFailure &failure, Call call) noexcept
    {
        try {
            return call();
        } catch (const SoundFontError &error) {
            failure = { RenderFailure::Kind::SoundFont, error.what() };
        } catch (const AudioOutputError &error) {
            failure = { RenderFailure::Kind::AudioOutput, error.what() };
        } catch (const std::exception &error) {
            failure = { RenderFailure::Kind::Other, error.what() };
        } catch (...) {
            failure = { RenderFailure::Kind::Other, "an unknown exception in the render" };
        }
        return T {};
    }

    RenderResult renderMelodyCaught(const std::string &melodyName, const std::string &audioName,
        const RenderOptions &options, RenderFailure &failure) noexcept
    {
        return caught<RenderResult>(
            failure, [&] { return renderMelody(melodyName, audioName, options); });
    }

    SeamsResult renderSeamsCaught(const RenderResult &render, const std::string &audioName,
        const std::string &seamName, double seconds, RenderFailure &failure) noexcept
    {
        return caught<SeamsResult>(
            failure, [&] { return renderSeams(render, audioName, seamName, seconds); });
    }

    LiveStart startLivePlayCaught(
        const std::string &melodyName, const LiveOptions &options, RenderFailure &failure) noexcept
    {
        return caught<LiveStart>(failure, [&] { return startLivePlay(melodyName, options); });
    }

    const RenderModule calls { renderMelodyCaught, renderSeamsCaught, startLivePlayCaught };

    const TolvaneRenderModuleBuild build = thisRenderModuleBuild(TOLVANE_RENDER_BUILD_ID);

} // namespace

} // namespace tolvane::sound

extern "C" __attribute__((visibility("default"))) const TolvaneRenderModuleBuild *
tolvane_render_module_build()
{
    return &tolvane::sound::build;
}

extern "C" __attribute__((visibility("default"))) const tolvane::sound::RenderModule *
tolvane_render_module(const TolvaneRenderModuleBuild *program)
{
    using namespace tolvane::sound;
    return program && renderModuleMismatch(*program, build).empty() ? &calls : nullptr;
}

static_assert(std::is_same_v<decltype(tolvane_render_module_build), TolvaneRenderModuleBuildEntry>);
static_assert(std::is_same_v<decltype(tolvane_render_module), TolvaneRenderModuleEntry>);
