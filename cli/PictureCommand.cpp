/*
 * Draws one melody as an SVG file and prints a line that sums up the picture. Clash check,
 * reading, drawing and saving follow in that order, so a refused or unreadable FILE leaves no new
 * picture, and the output is recorded only once it is saved. Files are opened by full name, while
 * messages about the picture use the name formed from what the user typed.
 */
#include "PictureCommand.h"

#include "FileNames.h"
#include "FileSystem.h"
#include "LoopCounts.h"
#include "LoopList.h"
#include "MelodyPicture.h"
#include "MemoryStream.h"

#include <exception>
#include <system_error>

namespace tolvane::cli {

bool pictureOne(const Printer &print, const std::string &fileName, const PictureRequest &request,
    WrittenFiles &written)
{
    const std::string svgName = outputNameOf(fileName, request.outputFolder, ".svg");
    try {
        const std::string fullName = absoluteFileName(fileName);
        const std::string fullSvgName = absoluteFileName(svgName);
        if (const std::optional<std::string> clash
            = written.clash(fullName, svgName, fullSvgName, "picture")) {
            print.error(fileName + ": " + *clash);
            return false;
        }
        // The loop-count file first, then the melody, as a run reads them.
        const LoopCountTable loopCounts = readLoopCounts(fullName);
        MemoryStream melody;
        melody.loadFromFile(fullName);
        const sound::MelodyPicture picture
            = sound::drawMelody(melody, loopCounts, extractFileName(fileName));
        // Only the save is wrapped: the error keeps its code but names the picture as the user
        // knows it. The outer catch then prints it and the FILE counts as failed.
        try {
            replaceFile(fullSvgName, reinterpret_cast<const std::uint8_t *>(picture.svg.data()),
                picture.svg.size(), fullName);
        } catch (const std::system_error &error) {
            throw std::system_error(error.code(), "Cannot save \"" + svgName + "\"");
        }
        written.add(fullSvgName, fileName);
        std::string line = svgName + ": " + std::to_string(picture.notes)
            + (picture.notes == 1 ? " note in " : " notes in ") + std::to_string(picture.lanes)
            + (picture.lanes == 1 ? " lane" : " lanes") + ", " + std::to_string(picture.loops)
            + (picture.loops == 1 ? " loop" : " loops");
        if (picture.runs > 0)
            line += ", the notes merged into " + std::to_string(picture.runs) + " runs";
        if (picture.inTicks)
            line += ", drawn in ticks: no time is known";
        print.out(line + "\n");
        // The picture of a broken melody stays saved and recorded, and its summary is printed, yet
        // the result is false so that the caller sees the failure.
        if (!picture.end.complete()) {
            print.error(fileName + ": " + structureErrorLine(picture.end)
                + ": the picture shows the melody as far as it was read");
            return false;
        }
        return true;
    } catch (const std::exception &error) {
        // As in a run: the melody or its loop-count file could not be read, or the picture
        // could not be saved; the next FILE still goes on.
        print.error(error.what());
        return false;
    }
}

} // namespace tolvane::cli
