#pragma once

// A FLAC file read back with libFLAC itself: its Vorbis comments, and whether it decodes whole
// with the MD5 sum of its STREAMINFO (the audio's, which libsndfile wrote).

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::test {

// Its comments, "NAME=value" each, in order; throws when it has no comment block.
inline std::vector<std::string> flacComments(const std::string &fileName)
{
    FLAC__StreamMetadata *tags = nullptr;
    if (!FLAC__metadata_get_tags(fileName.c_str(), &tags))
        throw std::runtime_error("libFLAC finds no Vorbis comments in " + fileName);
    std::vector<std::string> comments;
    const FLAC__StreamMetadata_VorbisComment &block = tags->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < block.num_comments; ++i)
        comments.emplace_back(
            reinterpret_cast<const char *>(block.comments[i].entry), block.comments[i].length);
    FLAC__metadata_object_delete(tags);
    return comments;
}

// How many of the comments are `comment`.
inline long countOf(const std::vector<std::string> &comments, const std::string &comment)
{
    return static_cast<long>(std::count(comments.begin(), comments.end(), comment));
}

// Whether libFLAC decodes every frame of it without an error and finds the MD5 sum right.
inline bool flacDecodesWithItsSum(const std::string &fileName)
{
    struct State {
        bool error = false;
    } state;
    const auto write
        = [](const FLAC__StreamDecoder *, const FLAC__Frame *, const FLAC__int32 *const[], void *) {
              return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
          };
    const auto error = [](const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *user) {
        static_cast<State *>(user)->error = true;
    };
    FLAC__StreamDecoder *decoder = FLAC__stream_decoder_new();
    if (!decoder)
        throw std::bad_alloc();
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    bool whole
        = FLAC__stream_decoder_init_file(decoder, fileName.c_str(), write, nullptr, error, &state)
            == FLAC__STREAM_DECODER_INIT_STATUS_OK
        && FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // finish() is where the sum is compared: false when it does not match.
    whole = FLAC__stream_decoder_finish(decoder) && whole;
    FLAC__stream_decoder_delete(decoder);
    return whole && !state.error;
}

} // namespace tolvane::test
