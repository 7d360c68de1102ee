/*
 * Renders one FILE to an audio file through the render module, and on request a second file of its
 * seams, then tells what was written or why nothing was. renderOne turns the request into options,
 * settles the output names and checks them for clashes before the module is loaded, then renders.
 * A failure is looked at first, then the outcome through refusal(); only after both is the file
 * registered in WrittenFiles and its line printed. seamsOne comes last because it works from the
 * finished audio file and the render's result. The small text helpers give these lines their
 * numbers.
 */
#include "RenderCommand.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "LoopList.h"
#include "ProgressBar.h"
#include "RenderModuleLoader.h"
#include "SoundFontChoice.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>

namespace tolvane::cli {

namespace {

    using sound::RenderOutcome;

    constexpr char notWritten[] = ": no audio file written";

    // The SoundFont asked for, else the installed one (SoundFontChoice.h).
    std::string soundFontFor(const RenderRequest &request, bool &fallback)
    {
        // Qualified with sound:: because this namespace has a chosenSoundFont of its own, at the
        // end of the file, which calls this helper.
        return sound::chosenSoundFont(request.soundFont, fallback);
    }

    // "35.3 MB", "980 kB".
    std::string sizeText(std::uint64_t bytes)
    {
        char text[32];
        // Units are decimal: 980000 bytes give "980 kB" and 35300000 give "35.3 MB". The kB form
        // has no decimals, so a few hundred bytes round to "0 kB" or "1 kB".
        if (bytes < 1000 * 1000)
            std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1000);
        else
            std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1000 * 1000));
        return text;
    }

    // "-3.1", with the point whatever the locale.
    std::string tenthsText(double value)
    {
        char text[32];
        const std::to_chars_result result
            = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
        // to_chars writes no terminating zero, so the text's end has to come from result.ptr.
        return std::string(text, result.ptr);
    }

    // "3.1 dB".
    std::string decibelText(double decibels) { return tenthsText(decibels) + " dB"; }

    std::string framesText(std::uint64_t frames, unsigned rate)
    {
        // The cast keeps the fraction of a second: 86877 frames at 44100 Hz are 1.970 s, where
        // whole-number division would give 1.
        return timeText(static_cast<double>(frames) / rate);
    }

    // "+11.3 dB", "0.0 dB", "-3.0 dB".
    std::string gainText(double decibels)
    {
        const std::string text = decibelText(decibels);
        // The sign is judged on the rounded text, not on the value: 0.04 and -0.04 round to "0.0"
        // and "-0.0", and both should read as no gain rather than "+0.0 dB" or "-0.0 dB".
        if (text == "0.0 dB" || text == "-0.0 dB")
            return "0.0 dB";
        return text[0] == '-' ? text : "+" + text;
    }

    // "-31.2 LUFS, true peak -12.3 dBTP: gain +14.7 dB", "gain +6.0 dB", or why there was nothing
    // to measure.
    std::string levelText(const sound::Level &level, const RenderRequest &request)
    {
        // With a gain given by the user the measured figures play no part in the line, so it is
        // told alone, before they are looked at.
        if (request.gainDecibels)
            return "gain " + gainText(level.gainDecibels);
        // Both measurements are optional and both are dereferenced below, so one of them missing
        // is enough to take this way out.
        if (!level.loudness || !level.truePeak)
            return "too quiet or too short to measure: gain 0.0 dB";
        return tenthsText(*level.loudness) + " LUFS, true peak " + tenthsText(*level.truePeak)
            + " dBTP: gain " + gainText(level.gainDecibels);
    }

    // "song.wav: plays 0:00.970, then a tail of 0:01.000; 86877 frames at 44100 Hz; -31.2 LUFS,
    // true peak -12.3 dBTP: gain +14.7 dB"; "plays 0:00.200, its notes sounding until 0:00.600,
    // then a tail of ..." when a note rings on.
    std::string writtenLine(const std::string &audioName, const sound::RenderResult &result,
        const RenderRequest &request)
    {
        const sound::RenderPlan &plan = result.plan;
        std::string line = audioName + ": plays ";
        // Without introFrames the play ends by itself. With them there is a loop for ever,
        // rendered either as a file that loops or as a number of passes; the last branch may
        // dereference introFrames because of this test.
        if (!plan.introFrames) {
            line += framesText(plan.playFrames, plan.rate);
            if (plan.soundFrames > plan.playFrames)
                line += ", its notes sounding until " + framesText(plan.soundFrames, plan.rate);
            // The tail counts from the end of the last note, not of the play: 86877 rendered
            // frames less 42777 of sound leave 44100, "0:01.000" at 44100 Hz. The comparison also
            // keeps the unsigned difference from wrapping round.
            if (plan.renderedFrames > plan.soundFrames)
                line += ", then a tail of "
                    + framesText(plan.renderedFrames - plan.soundFrames, plan.rate);
        } else if (plan.looped) {
            // The loop's start and length are given in frames as well as in time, since times
            // rounded for reading are too coarse to set a loop point by.
            line += framesText(plan.fileFrames(), plan.rate) + ", looping from frame "
                + std::to_string(plan.loopStartFrame()) + " ("
                + framesText(plan.loopStartFrame(), plan.rate) + ") for "
                + std::to_string(plan.passFrames) + " frames ("
                + framesText(plan.passFrames, plan.rate) + ")";
        } else {
            line += framesText(*plan.introFrames, plan.rate) + " and "
                + std::to_string(request.passes) + (request.passes == 1 ? " pass" : " passes")
                + " of its loop for ever, " + framesText(plan.passFrames, plan.rate) + " each";
            if (plan.fadeFrames > 0)
                line += ", then fades out over " + framesText(plan.fadeFrames, plan.rate);
        }
        // Common to all three forms: the frames of the whole file, its rate and its level.
        return line + "; " + std::to_string(plan.fileFrames()) + " frames at "
            + std::to_string(plan.rate) + " Hz; " + levelText(result.level, request);
    }

    // Why a FILE's audio file was not rendered, or "" when it was.
    std::string refusal(const sound::RenderResult &result, const std::string &audioName,
        const RenderRequest &request)
    {
        // An empty text tells renderOne to go on and register the file. A value that matches no
        // case also falls through to the empty text, so a new outcome needs its own case here.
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
            // The length told is the whole file's, with any tail or fade, and not just the play's.
            return "the render would last " + framesText(result.plan.fileFrames(), result.plan.rate)
                + ", longer than --max-minutes " + std::to_string(request.maxMinutes) + notWritten;
        case RenderOutcome::TooLarge:
            return audioName + " would take " + sizeText(result.neededBytes)
                + ", more than a WAV file can hold (4 GiB): choose --format flac, or a shorter play"
                + notWritten;
        case RenderOutcome::NoRoom:
            // Says "up to" because the need is a bound. When part of it is for the render held
            // during the loudness measurement, that share is named, so that the figure does not
            // puzzle whoever expects the audio file's size alone.
            return audioName + " would take up to " + sizeText(result.neededBytes)
                + (result.heldBytes > 0 ? " (" + sizeText(result.heldBytes)
                            + " of them for the render held while its loudness is measured)"
                                        : std::string())
                + ", and only " + sizeText(result.freeBytes) + " are free there" + notWritten;
        }
        return {};
    }

    // The seam file, and its line or why there is none; true when nothing went wrong.
    bool seamsOne(const sound::RenderModule &module, const Printer &print,
        const std::string &fileName, const std::string &seamName, const std::string &fullAudioName,
        const std::string &fullSeamName, const sound::RenderResult &render,
        const RenderRequest &request, WrittenFiles &written)
    {
        // Needs request.seamSeconds to be set, as it is dereferenced here and below; renderOne
        // sees to that. The audio file is already written and registered by now, so a failure here
        // makes the FILE count as failed but leaves that file in place.
        sound::RenderFailure failure;
        const sound::SeamsResult result = module.renderSeams(
            render, fullAudioName, fullSeamName, *request.seamSeconds, failure);
        if (failure.kind != sound::RenderFailure::Kind::None) {
            print.error(fileName + ": " + failure.what + ": no seam file written");
            return false;
        }
        // Only the two outcomes that concern the seam file's size are refused here; anything else
        // goes on to the seams found.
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
        // A play without a jump back is no failure. No file is registered for it, so its name is
        // not taken.
        if (result.seams == 0) {
            print.out(fileName + ": the play never jumps back: no seam file\n");
            return true;
        }
        written.add(fullSeamName, fileName);
        print.out(seamName + ": " + std::to_string(result.seams)
            + (result.seams == 1 ? " seam, " : " seams, ") + timeText(*request.seamSeconds)
            + " either side\n");
        const unsigned rate = render.plan.rate;
        // Seams are numbered from 1 in the lines, in the order of the scores, and placed by their
        // time in the audio file.
        for (std::size_t i = 0; i < result.scores.size(); ++i) {
            const sound::SeamScore &score = result.scores[i];
            const std::string seam
                = "seam " + std::to_string(i + 1) + " at " + framesText(score.frame, rate);
            // Without a score there is nothing to compare, and the lines below would dereference
            // an empty value.
            if (!score.click) {
                print.out(
                    seamName + ": " + seam + ": no click score, too near the start of the file\n");
                continue;
            }
            print.out(seamName + ": " + seam + ": click score " + decibelText(score.click->decibels)
                + ", " + decibelText(score.click->referenceDecibels) + " 100 ms before it\n");
            // The warning gives the distance between the two levels: a score of -20.0 dB against
            // -35.0 dB before it reads "15.0 dB above". It goes to standard error and leaves the
            // result true.
            if (score.click->clicks())
                print.error(fileName + ": warning: " + seam + " clicks: its score is "
                    + decibelText(score.click->decibels - score.click->referenceDecibels)
                    + " above the sound's 100 ms before it");
        }
        return true;
    }

} // namespace

bool renderOne(const Printer &print, const std::string &fileName, const RenderRequest &request,
    WrittenFiles &written)
{
    sound::RenderOptions options;
    bool fallback = false;
    options.soundFont = soundFontFor(request, fallback);
    // Dereferenced without a test, so request.format must already be a name that audioFormatNamed
    // knows.
    options.format = *sound::audioFormatNamed(request.format);
    options.rate = request.rate;
    options.tailSeconds = request.tailSeconds;
    options.passes = request.passes;
    options.fadeSeconds = request.fadeSeconds;
    options.looped = request.looped;
    // Minutes to seconds: --max-minutes 15 gives a limit of 900. refusal() quotes the minutes
    // again when the limit is passed.
    options.maxSeconds = 60.0 * request.maxMinutes;
    // Set only when asked for; otherwise the target that RenderOptions starts with stands.
    if (request.loudness)
        options.loudness = *request.loudness;
    options.gainDecibels = request.gainDecibels;

    const std::string audioName
        = outputNameOf(fileName, request.outputFolder, sound::extensionOf(options.format));
    // Built from the audio file's name, so it follows --output's folder too, and it ends in
    // .seams.wav whatever the format of the audio file.
    const std::string seamName = changeFileExt(audioName, ".seams.wav");
    try {
        const std::string fullName = absoluteFileName(fileName);
        const std::string fullAudioName = absoluteFileName(audioName);
        const std::string fullSeamName = absoluteFileName(seamName);
        // Both names are checked before anything is rendered, so that a clash over the seam file
        // does not come to light only after a long render. The seam name counts only when seams
        // are asked for.
        std::optional<std::string> clash
            = written.clash(fullName, audioName, fullAudioName, "audio file");
        if (!clash && request.seamSeconds)
            clash = written.clash(fullName, seamName, fullSeamName, "seam file");
        if (clash) {
            print.error(fileName + ": " + *clash);
            return false;
        }
        std::string notLoaded;
        // Fetched after the name checks, which do without it. A null module comes with its reason
        // in notLoaded.
        const sound::RenderModule *module = sound::renderModule(notLoaded);
        if (!module) {
            print.error(fileName + ": the render cannot be loaded: " + notLoaded + notWritten);
            return false;
        }
        // Said once a call: every FILE renders with the same SoundFont.
        static bool fallbackSaid = false;
        if (fallback && !fallbackSaid) {
            print.error(std::string("the default SoundFont ") + sound::defaultSoundFont
                + " is not installed: rendering with " + sound::fallbackSoundFont);
            fallbackSaid = true;
        }
        ProgressBar progress(audioName);
        options.progress = [&progress](double share) { progress.update(share); };
        sound::RenderFailure failure;
        const sound::RenderResult result
            = module->renderMelody(fullName, fullAudioName, options, failure);
        // Wiped before any of the lines below, which would otherwise be printed into the bar.
        progress.finish();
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
        // The render ran without a failure but may still have declined to write, for instance
        // because of --max-minutes or the free space; the FILE then fails and no name is
        // registered.
        if (const std::string why = refusal(result, audioName, request); !why.empty()) {
            print.error(fileName + ": " + why);
            return false;
        }
        // Registered only once the file is known to be written, so a refused or failed render
        // leaves no name behind in `written`.
        written.add(fullAudioName, fileName);
        print.out(writtenLine(audioName, result, request) + "\n");
        // This warning and the next do not change the result: the file exists, and the FILE counts
        // as done.
        if (result.silent)
            print.error(fileName + ": warning: the play sounds nothing at all: " + audioName
                + " holds " + framesText(result.plan.fileFrames(), result.plan.rate)
                + " of silence");
        // loopRepeats is looked at for a looped file alone; elsewhere no loop point is promised
        // that could be heard.
        if (result.plan.looped && !result.loopRepeats)
            print.error(fileName
                + ": warning: no pass of the loop for ever is repeated by the next within "
                + std::to_string(result.plan.loopPass)
                + " passes (something rings on longer): " + audioName + " may not loop seamlessly");
        if (!request.seamSeconds)
            return true;
        // From here the seams decide the result, so a FILE whose audio file was saved still fails
        // when its seam file could not be.
        return seamsOne(*module, print, fileName, seamName, fullAudioName, fullSeamName, result,
            request, written);
    } catch (const std::exception &error) {
        // A name that cannot be made full, or no memory for the lines.
        print.error(fileName + ": " + error.what() + notWritten);
        return false;
    }
}

// The way in for --play, which gets the same module as the render without including the loader
// itself.
const sound::RenderModule *loadRenderModule(std::string &why) { return sound::renderModule(why); }

std::string chosenSoundFont(const RenderRequest &request, bool &fallback)
{
    return soundFontFor(request, fallback);
}

} // namespace tolvane::cli
