// Arbitrary bytes as a melody and its loop-count file, reported on as tolvane-cli --list does,
// in memory: the report changes no byte, its text and JSON never fail, every warning names a
// row, and the report of the patched melody shows as loop points what the markers were shown
// to become.

#include "LoopList.h"
#include "LoopReport.h"
#include "MldReader.h"
#include "MldWalk.h"
#include "PatchRun.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tolvane;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "loop report: %s\n", what);
    std::abort();
}

// Whether the walk reads every byte at most once, in order: the offsets of the track headers
// and of the events it reads only grow. Only then can the patcher's rewritten bytes not be
// read again, in another role, by the walk that follows them.
class Order : public MldVisitor {
public:
    explicit Order(MemoryStream &melody)
        : m_melody(melody)
    {
    }
    void trackStart(unsigned) { next(m_melody.position()); }
    void event(const MldEvent &event) { next(event.offset); }
    bool growing() const { return m_growing; }

private:
    void next(std::uint64_t offset)
    {
        if (m_any && offset <= m_last)
            m_growing = false;
        m_last = offset;
        m_any = true;
    }
    MemoryStream &m_melody;
    std::uint64_t m_last = 0;
    bool m_any = false;
    bool m_growing = true;
};

bool sameEnd(const WalkEnd &a, const WalkEnd &b)
{
    return a.fault == b.fault && a.track == b.track && a.offset == b.offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const test::SplitInput input = test::splitFuzzInput(data, size);
    const LoopCountTable counts = test::loopCountsOf(input.loopCountFile);
    MemoryStream melody(input.melody);

    const LoopReport before = reportLoops(melody, counts);
    if (test::Bytes(melody.data(), melody.data() + melody.size()) != input.melody)
        fail("the report changed the melody");
    for (const LoopWarning &warning : before.warnings) {
        bool named = false;
        for (const LoopRow &row : before.rows)
            named = named || (row.track == warning.track && row.offset == warning.offset);
        if (!named)
            fail("a warning names no row");
    }
    const std::string text = cli::loopListText(before);
    if (text.empty() || text.back() != '\n')
        fail("the text does not end in a line break");
    // The file name is arbitrary bytes too: the encoder must not raise on them.
    const std::string name(reinterpret_cast<const char *>(input.melody.data()),
        std::min<std::size_t>(8, input.melody.size()));
    const nlohmann::json parsed = nlohmann::json::parse(cli::loopListJson(name, before));
    if (parsed["events"].size() != before.rows.size()
        || parsed["warnings"].size() != before.warnings.size())
        fail("the JSON does not hold every row and warning");

    melody.seek(0);
    Order order(melody);
    readMelody(melody, order);
    melody.seek(0);
    patchLoopPoints(melody, counts, [](const std::string &) {});
    const LoopReport after = reportLoops(melody, counts);
    if (!order.growing())
        return 0;
    if (!sameEnd(before.end, after.end))
        fail("the patched melody's walk ends elsewhere");
    if (before.rows.size() != after.rows.size())
        fail("the patched melody has other rows");
    for (std::size_t i = 0; i < before.rows.size(); ++i) {
        const LoopRow &a = before.rows[i];
        const LoopRow &b = after.rows[i];
        if (a.track != b.track || a.offset != b.offset || a.tick != b.tick
            || a.loopByte != b.loopByte || b.what != LoopWhat::LoopPoint)
            fail("a marker did not become the loop point it was shown as");
    }
    return 0;
}
