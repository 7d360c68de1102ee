// Arbitrary bytes as a melody and its loop-count file, drawn as tolvane-cli --picture draws
// them, with the melody's first bytes as its title: the drawing never fails, changes no byte,
// stays within its bound with notes merged into runs past a small count, ends as an SVG file
// does, and holds one element for each note it counts when none are merged.

#include "MelodyPicture.h"
#include "PatchRun.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace tolvane;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "picture: %s\n", what);
    std::abort();
}

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const test::SplitInput input = test::splitFuzzInput(data, size);
    const LoopCountTable counts = test::loopCountsOf(input.loopCountFile);
    MemoryStream melody(input.melody);
    const std::string title(reinterpret_cast<const char *>(input.melody.data()),
        std::min<std::size_t>(8, input.melody.size()));

    sound::PictureOptions options;
    options.mostNotes = 64; // merged into runs well within the inputs' sizes
    const sound::MelodyPicture picture = sound::drawMelody(melody, counts, title, options);
    if (test::Bytes(melody.data(), melody.data() + melody.size()) != input.melody)
        fail("the drawing changed the melody");
    if (picture.svg.rfind("<?xml", 0) != 0 || picture.svg.size() < 7
        || picture.svg.compare(picture.svg.size() - 7, 7, "</svg>\n") != 0)
        fail("the file is not an SVG file");
    if (picture.svg.size() > 4u << 20)
        fail("the file is larger than 4 MB");
    if (picture.runs == 0 && count(picture.svg, "<rect class=\"n\"") != picture.notes)
        fail("a note is not drawn, or drawn twice");
    if (picture.runs > 0 && count(picture.svg, "<rect class=\"n\"") != 0)
        fail("notes drawn beside their runs");
    if (picture.notes <= options.mostNotes && picture.runs != 0)
        fail("notes merged below the count");
    return 0;
}
