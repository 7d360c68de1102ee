#include "RenderCommand.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "LoopList.h"
#include "RenderBuildId.h"
#include "RenderModule.h"

#include <charconv>
#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <filesystem>

namespace tolvane::cli {

namespace {

    using sound::RenderOutcome;

    constexpr char notWritten[] = ": no audio file written";

    // Why the module open as `handle` is not of the program's build `program`; "" when it is.
    // Nothing of a module is called but its build entry before this says it may be.
    std::string buildMismatch(void *handle, const TolvaneRenderModuleBuild &program)
    {
        auto *buildEntry = reinterpret_cast<TolvaneRenderModuleBuildEntry *>(
            ::dlsym(handle, sound::renderModuleBuildEntry));
        if (!buildEntry)
            return std::string("a render of an older tolvane-cli (it says no build id)")
                + sound::renderModuleAdvice;
        const TolvaneRenderModuleBuild *module = buildEntry();
        if (!module)
            return std::string("a render that says no build") + sound::renderModuleAdvice;
        return sound::renderModuleMismatch(program, *module);
    }

    // The render's module, loaded the first time it is asked for and kept for the program's
    // life; nothing, and `why` (dlerror()'s reason, or how its build is not the program's) when
    // it cannot be loaded.
    const sound::RenderModule *renderModule(std::string &why)
    {
        struct Loaded {
            const sound::RenderModule *module = nullptr;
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
            const TolvaneRenderModuleBuild program
                = sound::thisRenderModuleBuild(TOLVANE_RENDER_BUILD_ID);
            if (const std::string mismatch = buildMismatch(handle, program); !mismatch.empty()) {
                result.why = name + ": " + mismatch;
                ::dlclose(handle);
                return result;
            }
            auto *entry = reinterpret_cast<TolvaneRenderModuleEntry *>(
                ::dlsym(handle, sound::renderModuleEntry));
            if (!entry) {
                result.why = ::dlerror();
                ::dlclose(handle);
                return result;
            }
            result.module = entry(&program);
            if (!result.module) {
                result.why = name + ": the render refuses this tolvane-cli's build"
                    + sound::renderModuleAdvice;
                ::dlclose(handle);
            }
            return result;
        }();
        why = loaded.why;
        return loaded.module;
    }

    // The SoundFont asked for, else the default one, else Debian's link to the one installed,
    // where that is there and the default is not; `fallback` then says so.
    std::string soundFontFor(const RenderRequest &request, bool &fallback)
    {
        fallback = false;
        if (request.soundFont)
            return *request.soundFont;
        if (!fileExists(sound::defaultSoundFont) && fileExists(sound::fallbackSoundFont)) {
            fallback = true;
            return sound::fallbackSoundFont;
        }
        return sound::defaultSoundFont;
    }

    // "35.3 MB", "980 kB".
    std::string sizeText(std::uint64_t bytes)
    {
        char text[32];
        if (bytes < 1000 * 1000)
            std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1000);
        else
            std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1000 * 1000));
        return text;
    }

    // "3.1 dB", with the point whatever the locale.
    std::string decibelText(double decibels)
    {
        char text[32];
        const std::to_chars_result result
            = std::to_chars(text, text + sizeof text, decibels, std::chars_format::fixed, 1);
        return std::string(text, result.ptr) + " dB";
    }

    std::string framesText(std::uint64_t frames, unsigned rate)
    {
        return timeText(static_cast<double>(frames) / rate);
    }

    // "song.wav: plays 0:00.970, then a tail of 0:01.000; 86877 frames at 44100 Hz".
    std::string writtenLine(
        const std::string &audioName, const sound::RenderPlan &plan, const RenderRequest &request)
    {
        std::string line = audioName + ": plays ";
        if (!plan.introFrames) {
            line += framesText(plan.playFrames, plan.rate);
            if (plan.renderedFrames > plan.playFrames)
                line += ", then a tail of "
                    + framesText(plan.renderedFrames - plan.playFrames, plan.rate);
        } else if (plan.looped) {
            line += framesText(plan.fileFrames(), plan.rate) + ", looping from frame "
                + std::to_string(*plan.introFrames) + " ("
                + framesText(*plan.introFrames, plan.rate) + ") for "
                + std::to_string(plan.passFrames) + " frames ("
                + framesText(plan.passFrames, plan.rate) + ")";
        } else {
            line += framesText(*plan.introFrames, plan.rate) + " and "
                + std::to_string(request.passes) + (request.passes == 1 ? " pass" : " passes")
                + " of its loop for ever, " + framesText(plan.passFrames, plan.rate) + " each";
            if (plan.fadeFrames > 0)
                line += ", then fades out over " + framesText(plan.fadeFrames, plan.rate);
        }
        return line + "; " + std::to_string(plan.fileFrames()) + " frames at "
            + std::to_string(plan.rate) + " Hz";
    }

    // Why a FILE's audio file was not rendered, or "" when it was.
    std::string refusal(const sound::RenderResult &result, const std::string &audioName,
        const RenderRequest &request)
    {
        switch (result.outcome) {
        case RenderOutcome::Written:
            return {};
        case RenderOutcome::StructureError:
            return structureErrorLine(result.end) + notWritten;
        case RenderOutcome::Unplayable:
            return "the play cannot be timed: " + result.why + notWritten;
        case RenderOutcome::NotForever:
            return "--looped needs a loop that plays for ever, and every loop of this melody ends"
                + std::string(notWritten);
        case RenderOutcome::TooLong:
            return "the render would last " + framesText(result.plan.fileFrames(), result.plan.rate)
                + ", longer than --max-minutes " + std::to_string(request.maxMinutes) + notWritten;
        case RenderOutcome::TooLarge:
            return audioName + " would take " + sizeText(result.neededBytes)
                + ", more than a WAV file can hold (4 GiB): choose --format flac, or a shorter play"
                + notWritten;
        case RenderOutcome::NoRoom:
            return audioName + " would take up to " + sizeText(result.neededBytes) + ", and only "
                + sizeText(result.freeBytes) + " are free there" + notWritten;
        }
        return {};
    }

    // The seam file, and its line or why there is none; true when nothing went wrong.
    bool seamsOne(const sound::RenderModule &module, const Printer &print,
        const std::string &fileName, const std::string &seamName, const std::string &fullAudioName,
        const std::string &fullSeamName, const sound::RenderResult &render,
        const RenderRequest &request, WrittenFiles &written)
    {
        sound::RenderFailure failure;
        const sound::SeamsResult result = module.renderSeams(
            render, fullAudioName, fullSeamName, *request.seamSeconds, failure);
        if (failure.kind != sound::RenderFailure::Kind::None) {
            print.error(fileName + ": " + failure.what + ": no seam file written");
            return false;
        }
        switch (result.outcome) {
        case RenderOutcome::TooLarge:
            print.error(fileName + ": " + seamName + " would take " + sizeText(result.neededBytes)
                + ", more than a WAV file can hold (4 GiB): choose a shorter --seams; no seam file "
                  "written");
            return false;
        case RenderOutcome::NoRoom:
            print.error(fileName + ": " + seamName + " would take " + sizeText(result.neededBytes)
                + ", and only " + sizeText(result.freeBytes)
                + " are free there: no seam file written");
            return false;
        default:
            break;
        }
        if (result.seams == 0) {
            print.out(fileName + ": the play never jumps back: no seam file\n");
            return true;
        }
        written.add(fullSeamName, fileName);
        print.out(seamName + ": " + std::to_string(result.seams)
            + (result.seams == 1 ? " seam, " : " seams, ") + timeText(*request.seamSeconds)
            + " either side\n");
        const unsigned rate = render.plan.rate;
        for (std::size_t i = 0; i < result.scores.size(); ++i) {
            const sound::SeamScore &score = result.scores[i];
            const std::string seam
                = "seam " + std::to_string(i + 1) + " at " + framesText(score.frame, rate);
            if (!score.click) {
                print.out(
                    seamName + ": " + seam + ": no click score, too near the start of the file\n");
                continue;
            }
            print.out(seamName + ": " + seam + ": click score " + decibelText(score.click->decibels)
                + ", " + decibelText(score.click->referenceDecibels) + " 100 ms before it\n");
            if (score.click->clicks())
                print.error(fileName + ": warning: " + seam + " clicks: its score is "
                    + decibelText(score.click->decibels - score.click->referenceDecibels)
                    + " above the sound's 100 ms before it");
        }
        return true;
    }

} // namespace

std::vector<std::string> renderOutputNames(
    const std::string &fileName, const RenderRequest &request)
{
    const std::string audioName = outputNameOf(fileName, request.outputFolder,
        sound::extensionOf(*sound::audioFormatNamed(request.format)));
    if (!request.seamSeconds)
        return { audioName };
    return { audioName, changeFileExt(audioName, ".seams.wav") };
}

bool renderOne(const Printer &print, const std::string &fileName, const RenderRequest &request,
    WrittenFiles &written, const std::function<void(double)> &progress)
{
    sound::RenderOptions options;
    bool fallback = false;
    options.soundFont = soundFontFor(request, fallback);
    options.format = *sound::audioFormatNamed(request.format);
    options.rate = request.rate;
    options.tailSeconds = request.tailSeconds;
    options.passes = request.passes;
    options.fadeSeconds = request.fadeSeconds;
    options.looped = request.looped;
    options.maxSeconds = 60.0 * request.maxMinutes;

    const std::string audioName
        = outputNameOf(fileName, request.outputFolder, sound::extensionOf(options.format));
    const std::string seamName = changeFileExt(audioName, ".seams.wav");
    try {
        const std::string fullName = absoluteFileName(fileName);
        const std::string fullAudioName = absoluteFileName(audioName);
        const std::string fullSeamName = absoluteFileName(seamName);
        std::optional<std::string> clash
            = written.clash(fullName, audioName, fullAudioName, "audio file");
        if (!clash && request.seamSeconds)
            clash = written.clash(fullName, seamName, fullSeamName, "seam file");
        if (clash) {
            print.error(fileName + ": " + *clash);
            return false;
        }
        std::string notLoaded;
        const sound::RenderModule *module = renderModule(notLoaded);
        if (!module) {
            print.error(fileName + ": the render cannot be loaded: " + notLoaded + notWritten);
            return false;
        }
        // Said once a call: every FILE renders with the same SoundFont.
        if (fallback)
            print.errorOnce(std::string("the default SoundFont ") + sound::defaultSoundFont
                + " is not installed: rendering with " + sound::fallbackSoundFont);
        options.progress = progress;
        sound::RenderFailure failure;
        const sound::RenderResult result
            = module->renderMelody(fullName, fullAudioName, options, failure);
        if (failure.kind == sound::RenderFailure::Kind::SoundFont) {
            // A SoundFont asked for is the user's own: nothing to install for it.
            const std::string hint = request.soundFont
                ? std::string()
                : std::string("; install the default one with 'apt-get install ")
                    + sound::defaultSoundFontPackage + "', or choose one with --soundfont FILE";
            print.error(fileName + ": " + failure.what + hint + notWritten);
            return false;
        }
        if (failure.kind == sound::RenderFailure::Kind::Other) {
            // As in a run: the melody or its loop-count file could not be read, or the audio
            // file could not be saved (its fresh file is gone); the next FILE still goes on.
            print.error(fileName + ": " + failure.what + notWritten);
            return false;
        }
        if (const std::string why = refusal(result, audioName, request); !why.empty()) {
            print.error(fileName + ": " + why);
            return false;
        }
        written.add(fullAudioName, fileName);
        print.out(writtenLine(audioName, result.plan, request) + "\n");
        if (result.silent)
            print.error(fileName + ": warning: the play sounds nothing at all: " + audioName
                + " holds " + framesText(result.plan.fileFrames(), result.plan.rate)
                + " of silence");
        if (result.plan.looped && !result.loopRepeats)
            print.error(fileName
                + ": warning: no pass of the loop for ever is repeated by the next within "
                + std::to_string(result.plan.loopPass)
                + " passes (something rings on longer): " + audioName + " may not loop seamlessly");
        if (!request.seamSeconds)
            return true;
        return seamsOne(*module, print, fileName, seamName, fullAudioName, fullSeamName, result,
            request, written);
    } catch (const std::exception &error) {
        // A name that cannot be made full, or no memory for the lines.
        print.error(fileName + ": " + error.what() + notWritten);
        return false;
    }
}

std::string renderModuleFileName()
{
    // The system gives the program's name with no links or dots in it, so the ".." of the
    // module's folder is resolved on the name alone, and a message names the module plainly.
    const std::filesystem::path program(programFileName());
    return (program.parent_path() / TOLVANE_RENDER_MODULE_FOLDER / sound::renderModuleName)
        .lexically_normal()
        .string();
}

} // namespace tolvane::cli
