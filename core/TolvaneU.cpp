#include "TolvaneU.h"

#include "FileNames.h"
#include "LoopCounts.h"
#include "MemoryStream.h"
#include "Messages.h"
#include "MldWalk.h"
#include "RunLog.h"
#include "TextFile.h"

namespace tolvane {

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "melody fields are read as native values and swapped into big-endian order");
#endif

void WriteLog(const std::string &message)
{
    appendLine(runLogFileName(), message);
}

std::string outputFileName(const std::string &melodyFileName)
{
    return changeFileExt(melodyFileName, "") + "_lp" + extractFileExt(melodyFileName);
}

void TTolvane::PatchFile(const std::string &fileName)
{
    const LoopCountTable loopCounts = readLoopCounts(fileName);
    MemoryStream melody;
    melody.loadFromFile(fileName);

    try {
        if (patchLoopPoints(melody, loopCounts, WriteLog) == WalkResult::StructureError) {
            WriteLog(messages::structureError);
            return;
        }
        // The input is named so that no save can ever write into it.
        melody.saveToFile(outputFileName(fileName), fileName);
        WriteLog(messages::normalEnd);
    } catch (...) {
        // Once the melody is loaded, a failure (the log, saving, memory) ends the run where it
        // is, without a word: the log shows how far it got, and the caller sees a normal return.
    }
}

} // namespace tolvane
