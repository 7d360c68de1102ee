#include "ListCommand.h"

#include "FileSystem.h"
#include "LoopCounts.h"
#include "LoopList.h"
#include "LoopReport.h"
#include "MelodyInfo.h"
#include "MidiMapping.h"
#include "SeamCheck.h"
#include "SoundEnd.h"
#include "TextLines.h"

#include <exception>

namespace tolvane::cli {

bool listOne(const Printer &print, const std::string &fileName, ListForm form, bool &warned)
{
    try {
        // The loop-count file first, then the melody, as a run reads them.
        const std::string fullName = absoluteFileName(fileName);
        const LoopCountTable loopCounts = readLoopCounts(fullName);
        MemoryStream melody;
        melody.loadFromFile(fullName);
        // Each key's last strike is seen in the report's own walk: where the sound ends costs
        // no read of the tracks, unless the play must be played for it.
        sound::LastStrikes strikes;
        const sound::SeamReport checked = sound::reportLoopsWithSeams(melody, loopCounts, strikes);
        const LoopReport &report = checked.report;
        const std::optional<double> soundsUntil
            = sound::soundsUntilSeconds(melody, report, checked.clock, checked.places, strikes);
        const std::string shown = form == ListForm::Json
            ? loopListJson(fileName, report, sound::countNotCarried(melody), checked.seams,
                  readMelodyInfo(melody), soundsUntil)
                + "\n"
            : loopListText(report, checked.seams, soundsUntil);
        print.out(shown);
        if (!report.warnings.empty() || sound::anySeamFinding(checked.seams))
            warned = true;
        return report.end.complete();
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read; the next FILE
        // still goes on. A script still gets an object for each FILE.
        print.error(error.what());
        if (form == ListForm::Json)
            print.out(loopListJsonError(fileName, withoutTrailingBreaks(error.what())) + "\n");
        return false;
    }
}

} // namespace tolvane::cli
