#include "RenderModuleLoader.h"

#include "FileSystem.h"
#include "RenderBuildId.h"

#include <dlfcn.h>
#include <filesystem>

namespace tolvane::sound {

namespace {

    // Why the module open as `handle` is not of the program's build `program`; "" when it is.
    // Nothing of a module is called but its build entry before this says it may be.
    std::string buildMismatch(void *handle, const TolvaneRenderModuleBuild &program)
    {
        auto *buildEntry = reinterpret_cast<TolvaneRenderModuleBuildEntry *>(
            ::dlsym(handle, renderModuleBuildEntry));
        if (!buildEntry)
            return std::string("a render of an older tolvane-cli (it says no build id)")
                + renderModuleAdvice;
        const TolvaneRenderModuleBuild *module = buildEntry();
        if (!module)
            return std::string("a render that says no build") + renderModuleAdvice;
        return renderModuleMismatch(program, *module);
    }

} // namespace

const RenderModule *renderModule(std::string &why)
{
    struct Loaded {
        const RenderModule *module = nullptr;
        std::string why;
    };
    static const Loaded loaded = [] {
        Loaded result;
        const std::string name = renderModuleFileName();
        // Never unloaded, not even when it is refused: what the libraries it brought in set
        // up when they were loaded stays where they keep it.
        void *handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            result.why = ::dlerror();
            return result;
        }
        const TolvaneRenderModuleBuild program = thisRenderModuleBuild(TOLVANE_RENDER_BUILD_ID);
        if (const std::string mismatch = buildMismatch(handle, program); !mismatch.empty()) {
            result.why = name + ": " + mismatch;
            ::dlclose(handle);
            return result;
        }
        auto *entry
            = reinterpret_cast<TolvaneRenderModuleEntry *>(::dlsym(handle, renderModuleEntry));
        if (!entry) {
            result.why = ::dlerror();
            ::dlclose(handle);
            return result;
        }
        result.module = entry(&program);
        if (!result.module) {
            result.why
                = name + ": the render refuses this tolvane-cli's build" + renderModuleAdvice;
            ::dlclose(handle);
        }
        return result;
    }();
    why = loaded.why;
    return loaded.module;
}

std::string renderModuleFileName()
{
    // The system gives the program's name with no links or dots in it, so the ".." of the
    // module's folder is resolved on the name alone, and a message names the module plainly.
    const std::filesystem::path program(programFileName());
    return (program.parent_path() / TOLVANE_RENDER_MODULE_FOLDER / renderModuleName)
        .lexically_normal()
        .string();
}

} // namespace tolvane::sound
