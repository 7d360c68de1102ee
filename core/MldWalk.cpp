#include "MldWalk.h"

#include "LoopNumbering.h"
#include "MldReader.h"

#include <algorithm>

namespace tolvane {

namespace {

    // A tag is text up to its first NUL, at most four characters.
    std::string tagText(const std::uint8_t *bytes)
    {
        const char *text = reinterpret_cast<const char *>(bytes);
        return std::string(text, std::find(text, text + mld::tagSize, '\0'));
    }

    // Logs every step of the walk and rewrites each marker into the loop point a run writes.
    class Patcher : public MldVisitor {
    public:
        Patcher(MemoryStream &melody, const LoopCountTable &loopCounts, const LogSink &log)
            : m_melody(melody)
            , m_numbering(loopCounts)
            , m_log(log)
        {
        }

        void headerStart() { m_log("--- HeaderChunk ---"); }
        void headerRead(std::uint8_t trackCount)
        {
            m_log("Tracks = " + std::to_string(trackCount));
        }
        void subChunksStart() { m_log("--- HeaderChunk(Sub) ---"); }
        void subChunk(const std::uint8_t *tag, std::uint16_t)
        {
            m_log("GET[" + tagText(tag) + "]");
        }
        void noteExtension(std::uint16_t value) { m_log("NoteEx = " + std::to_string(value)); }
        void trackStart(unsigned track)
        {
            m_log("--- TrackChunk(" + std::to_string(track) + ") ---");
        }

        // Every event passes through here: the test stays inline in the walk, the rewrite does
        // not, so that the walk's loop stays small.
        void event(const MldEvent &event)
        {
            if (event.form == EventForm::ShortExtended && mld::isMarker(event.status, event.data))
                rewrite(event.data);
        }

    private:
        void rewrite(std::uint8_t data);

        MemoryStream &m_melody;
        LoopNumbering m_numbering;
        const LogSink &m_log;
    };

    void Patcher::rewrite(std::uint8_t data)
    {
        m_log("Found CH1:BendRange(" + std::to_string(data) + ")");
        // Exactly two bytes change, the status and then the data; the position ends where it was.
        m_melody.seekBy(-2);
        m_melody.writeByte(mld::loopPointStatus);
        NumberedPoint point;
        if (data == mld::loopStartData) {
            point = m_numbering.start();
            m_log("LOOP:START");
            m_log("LOOP-ID:" + std::to_string(point.loopId));
        } else {
            point = m_numbering.end();
            m_log("LOOP:END");
            m_log("LOOP-ID:" + std::to_string(point.loopId));
            m_log("LOOP-CNT:" + std::to_string(point.count));
        }
        m_melody.writeByte(point.loopByte);
    }

} // namespace

WalkResult patchLoopPoints(
    MemoryStream &melody, const LoopCountTable &loopCounts, const LogSink &log)
{
    Patcher patcher(melody, loopCounts, log);
    return readMelody(melody, patcher).complete() ? WalkResult::Complete
                                                  : WalkResult::StructureError;
}

} // namespace tolvane
