// A FLAC's loop comments written into a save's fresh file, as the render writes them once
// libsndfile has completed the file: read back with libFLAC, the comments already there kept,
// the audio whole by its MD5 sum and frame for frame what it was.

#include "FlacLoopTags.h"
#include "FileSystem.h"
#include "FlacRead.h"
#include "ParamName.h"
#include "RenderFiles.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A tenth of a second of a tone as libsndfile writes a FLAC, with its string tags.
void writeToneFlac(
    const std::string &fileName, const std::vector<std::pair<int, std::string>> &strings)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(fileName.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(sf_strerror(nullptr));
    for (const auto &[tag, value] : strings)
        sf_set_string(file, tag, value.c_str());
    std::vector<float> frames;
    for (int frame = 0; frame < 4410; ++frame) {
        const auto sample = static_cast<float>(0.3 * std::sin(frame * 2 * 3.14159265358979 / 100));
        frames.insert(frames.end(), { sample, -sample });
    }
    sf_writef_float(file, frames.data(), 4410);
    sf_close(file);
}

// The file without its Vorbis comment block, which libsndfile always writes, through libFLAC.
void dropCommentBlock(const std::string &fileName)
{
    FLAC__Metadata_Chain *chain = FLAC__metadata_chain_new();
    FLAC__Metadata_Iterator *iterator = FLAC__metadata_iterator_new();
    bool dropped = chain && iterator && FLAC__metadata_chain_read(chain, fileName.c_str());
    if (dropped) {
        FLAC__metadata_iterator_init(iterator, chain);
        while (
            FLAC__metadata_iterator_get_block_type(iterator) != FLAC__METADATA_TYPE_VORBIS_COMMENT
            && FLAC__metadata_iterator_next(iterator)) { }
        dropped
            = FLAC__metadata_iterator_get_block_type(iterator) == FLAC__METADATA_TYPE_VORBIS_COMMENT
            && FLAC__metadata_iterator_delete_block(iterator, false)
            && FLAC__metadata_chain_write(chain, false, false);
    }
    FLAC__metadata_iterator_delete(iterator);
    FLAC__metadata_chain_delete(chain);
    if (!dropped)
        throw std::runtime_error("libFLAC cannot drop the comments of " + fileName);
}

struct TagCase {
    const char *label;
    bool commentBlock; // as libsndfile writes it, or none
    std::vector<std::pair<int, std::string>> strings; // libsndfile's, before the loop
    std::vector<sound::AudioLoop> loops; // written one after the other
    std::vector<std::string>
        comments; // then, in any order (libsndfile names its own in lower case)
};

class FlacLoopTags : public ::testing::TestWithParam<TagCase> { };

TEST_P(FlacLoopTags, HoldTheLoopInFramesBesideTheCommentsThere)
{
    const TagCase &c = GetParam();
    TempDir folder;
    writeToneFlac(folder.file("tone.flac"), c.strings);
    if (!c.commentBlock) {
        dropCommentBlock(folder.file("tone.flac"));
        ASSERT_THROW(flacComments(folder.file("tone.flac")), std::runtime_error);
    }
    const std::string bytes = readFile(folder.file("tone.flac"));
    {
        StreamedSave save(folder.file("song.flac"));
        save.write(bytes.data(), bytes.size());
        for (const sound::AudioLoop &loop : c.loops)
            sound::writeFlacLoop(save, loop);
        save.commit();
    }
    std::vector<std::string> comments = flacComments(folder.file("song.flac"));
    std::vector<std::string> expected = c.comments;
    std::sort(comments.begin(), comments.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(comments, expected);
    EXPECT_TRUE(flacDecodesWithItsSum(folder.file("song.flac")));
    EXPECT_EQ(
        readAudio(folder.file("song.flac")).samples, readAudio(folder.file("tone.flac")).samples);
}

INSTANTIATE_TEST_SUITE_P(Tags, FlacLoopTags,
    ::testing::Values(TagCase { "BesideTheVendorAlone", true, {}, { { 1000, 500 } },
                          { "LOOPSTART=1000", "LOOPLENGTH=500" } },
        TagCase { "IntoAFileWithoutACommentBlock", false, {}, { { 1000, 500 } },
            { "LOOPSTART=1000", "LOOPLENGTH=500" } },
        TagCase { "KeepingTheTagsLibsndfileWrote", true,
            { { SF_STR_TITLE, "Tune" }, { SF_STR_COPYRIGHT, "(c) 2026 Someone" },
                { SF_STR_DATE, "2026-12-19" } },
            { { 1000, 500 } },
            { "title=Tune", "copyright=(c) 2026 Someone", "date=2026-12-19", "LOOPSTART=1000",
                "LOOPLENGTH=500" } },
        // The second loop's comments are as long as the first's: libFLAC writes them in place.
        TagCase { "InPlaceOfALoopThere", true, { { SF_STR_TITLE, "Tune" } },
            { { 1000, 500 }, { 4000, 410 } },
            { "title=Tune", "LOOPSTART=4000", "LOOPLENGTH=410" } }),
    ByLabel());

// What holds no FLAC stream is refused with libFLAC's reason, and its save, never committed,
// leaves nothing.
TEST(FlacLoopTagsRefused, WithTheReasonAndNoFile)
{
    TempDir folder;
    const std::string riff("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    try {
        StreamedSave save(folder.file("song.flac"));
        save.write(riff.data(), riff.size());
        sound::writeFlacLoop(save, { 0, 10 });
        save.commit();
        ADD_FAILURE() << "tagged";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()),
            "libFLAC cannot write the loop into the FLAC file: not a flac file");
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("song.flac")));
}

} // namespace
