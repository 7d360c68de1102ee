#include "TolvaneU.h"

#include "FileNames.h"
#include "LoopCounts.h"
#include "MemoryStream.h"
#include "Messages.h"
#include "MldWalk.h"
#include "RunLog.h"
#include "TextFile.h"

#include <exception>
#include <new>
#include <system_error>

namespace tolvane {

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
    "melody fields are read as native values and swapped into big-endian order");
#endif

namespace {

    // Short enough to be held without memory of its own, since memory may be what ran out.
    constexpr char outOfMemory[] = "Out of memory";

    // The message of the failure being handled, for the one who started the run.
    void keepFailure(std::optional<std::string> &failure)
    {
        try {
            try {
                throw;
            } catch (const std::bad_alloc &) {
                failure = outOfMemory;
            } catch (const std::exception &error) {
                failure = error.what();
            } catch (...) {
                failure = "Unknown failure";
            }
        } catch (const std::bad_alloc &) {
            // No memory for the message itself.
            failure = outOfMemory;
        }
    }

    void saveOutput(const MemoryStream &melody, const std::string &fileName)
    {
        const std::string outputName = outputFileName(fileName);
        try {
            // The input is named so that no save can ever write into it.
            melody.saveToFile(outputName, fileName);
        } catch (const std::system_error &error) {
            // The copy's own name, whatever step of the save failed (its temporary file is
            // nothing to the user), and the system's reason.
            throw std::system_error(error.code(), "Cannot save \"" + outputName + "\"");
        }
    }

} // namespace

void WriteLog(const std::string &message)
{
    const std::string fileName = runLogFileName();
    try {
        appendLine(fileName, message);
    } catch (const std::system_error &error) {
        throw std::system_error(error.code(), "Cannot write the run log \"" + fileName + "\"");
    }
}

std::string outputFileName(const std::string &melodyFileName)
{
    return changeFileExt(melodyFileName, "") + "_lp" + extractFileExt(melodyFileName);
}

void TTolvane::PatchFile(const std::string &fileName)
{
    std::optional<std::string> failure;
    PatchFile(fileName, failure);
}

void TTolvane::PatchFile(const std::string &fileName, std::optional<std::string> &failure)
{
    failure.reset();
    const LoopCountTable loopCounts = readLoopCounts(fileName);
    MemoryStream melody;
    melody.loadFromFile(fileName);

    try {
        if (patchLoopPoints(melody, loopCounts, WriteLog) == WalkResult::StructureError) {
            WriteLog(messages::structureError);
            return;
        }
        saveOutput(melody, fileName);
        WriteLog(messages::normalEnd);
    } catch (...) {
        // Once the melody is loaded, a failure (the log, saving, memory) ends the run where it
        // is, with no further log line: the log shows how far it got, the caller sees a normal
        // return, and the failure's message says why.
        keepFailure(failure);
    }
}

} // namespace tolvane
