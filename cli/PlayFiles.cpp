#include "PlayFiles.h"

#include "FileJobs.h"
#include "FileSystem.h"

#include <functional>
#include <system_error>

#if TOLVANE_HAS_RENDER
#include "ProgressBar.h"
#endif

namespace tolvane::cli {

namespace {

    // One FILE's audio file (renderOne); a build without the render never gets here.
    bool renderFile(const Printer &print, const std::string &fileName, const RenderRequest &request,
        WrittenFiles &written, const std::function<void(double)> &progress)
    {
#if TOLVANE_HAS_RENDER
        return renderOne(print, fileName, request, written, progress);
#else
        (void)print, (void)fileName, (void)request, (void)written, (void)progress;
        return false;
#endif
    }

    // The files that FILE's MIDI file or audio files are made from and written to, by full
    // name; nothing when a name cannot be made full (the FILE's own turn says so).
    std::vector<std::string> filesTouched(const std::string &fileName, bool render,
        const MidiOptions &midiOptions, const RenderRequest &renderRequest)
    {
        std::vector<std::string> names { fileName };
#if TOLVANE_HAS_RENDER
        if (render) {
            for (const std::string &name : renderOutputNames(fileName, renderRequest))
                names.push_back(name);
        }
#else
        (void)renderRequest;
#endif
        if (!render)
            names.push_back(midiOutputName(fileName, midiOptions));
        try {
            for (std::string &name : names)
                name = absoluteFileName(name);
        } catch (const std::system_error &) {
            return {};
        }
        return names;
    }

} // namespace

bool playFiles(const std::vector<std::string> &files, unsigned jobs, bool render,
    const MidiOptions &midiOptions, const RenderRequest &renderRequest, WrittenFiles &written,
    const Printer &print)
{
    FileJobs work;
    work.run = [&](std::size_t index, const Printer &jobPrint,
                   const std::function<void(double)> &progress) {
        return render ? renderFile(jobPrint, files[index], renderRequest, written, progress)
                      : midiOne(jobPrint, files[index], midiOptions, written);
    };
    work.touched = [&](std::size_t index) {
        return filesTouched(files[index], render, midiOptions, renderRequest);
    };
#if TOLVANE_HAS_RENDER
    // One FILE's name, or the files done of several.
    ProgressBar bar;
    const std::string one = render && files.size() == 1
        ? renderOutputNames(files.front(), renderRequest).front()
        : std::string();
    if (render) {
        work.progress = [&bar, &one, count = files.size()](std::size_t done, double share) {
            bar.update(
                count == 1 ? one : std::to_string(done) + "/" + std::to_string(count) + " files",
                share);
        };
        work.beforeLine = [&bar] { bar.finish(); };
    }
#endif
    return runFileJobs(files.size(), jobs, work, print);
}

} // namespace tolvane::cli
