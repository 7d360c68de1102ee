/*
 * Encodes interleaved stereo float frames to Ogg Vorbis and hands the bytes to a StreamedSave as
 * pages fill. The factory builds the writer and puts the headers out before returning it, so the
 * caller only calls write as often as needed and then finish once. Samples pass from libvorbis's
 * analysis buffer through blocks and packets into the Ogg stream, whose pages go to the save. The
 * save is borrowed: it must outlive the writer, and committing it is left to its owner.
 */
#include "OggVorbisFile.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tolvane::sound {

namespace {

    constexpr float quality = 0.4f; // libvorbis's middle quality, about 128 kbit/s at 44.1 kHz
    constexpr int channels = 2;
    constexpr int streamSerial
        = 0x546f6c76; // any number names the one stream; a fixed one keeps renders alike
    constexpr std::size_t mostFramesAtOnce = 1024;

    class OggVorbisWriter : public AudioWriter {
    public:
        OggVorbisWriter(StreamedSave &save, unsigned rate, const std::optional<AudioLoop> &loop,
            const AudioTags &tags)
            : m_save(save)
        {
            vorbis_info_init(&m_info);
            // A constructor that throws gets no destructor call, so the info is cleared here
            // before the throw.
            if (vorbis_encode_init_vbr(&m_info, channels, static_cast<long>(rate), quality) != 0) {
                vorbis_info_clear(&m_info);
                throw std::runtime_error(
                    "libvorbis cannot encode at " + std::to_string(rate) + " Hz");
            }
            vorbis_comment_init(&m_comment);
            for (const auto &[name, text] : { std::pair { "TITLE", &tags.title },
                     { "COPYRIGHT", &tags.copyright }, { "DATE", &tags.date } }) {
                // An absent text leaves its comment out; one that is present but empty is still
                // written.
                if (*text)
                    vorbis_comment_add_tag(&m_comment, name, (*text)->c_str());
            }
            if (loop) {
                vorbis_comment_add_tag(
                    &m_comment, "LOOPSTART", std::to_string(loop->start).c_str());
                vorbis_comment_add_tag(
                    &m_comment, "LOOPLENGTH", std::to_string(loop->length).c_str());
            }
            vorbis_analysis_init(&m_state, &m_info);
            vorbis_block_init(&m_state, &m_block);
            ogg_stream_init(&m_stream, streamSerial);
            m_open = true;
        }
        ~OggVorbisWriter() override
        {
            if (!m_open)
                return;
            // Reverse order of the setup: the block refers to the dsp state, and that to the info,
            // so the info goes last.
            ogg_stream_clear(&m_stream);
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_state);
            vorbis_comment_clear(&m_comment);
            vorbis_info_clear(&m_info);
        }

        // The three header packets, on pages of their own before the first audio.
        void start()
        {
            ogg_packet identification, comments, codebooks;
            vorbis_analysis_headerout(&m_state, &m_comment, &identification, &comments, &codebooks);
            ogg_stream_packetin(&m_stream, &identification);
            ogg_stream_packetin(&m_stream, &comments);
            ogg_stream_packetin(&m_stream, &codebooks);
            ogg_page page;
            // A flush forces out part-filled pages too, so no header waits to share a page with
            // audio.
            while (ogg_stream_flush(&m_stream, &page) != 0)
                writePage(page);
        }

        void write(const float *frames, std::size_t count) override
        {
            // A count of 0 must not reach vorbis_analysis_wrote, which would take it as the end of
            // the stream. 2500 frames go as 1024, 1024 and 452.
            while (count > 0) {
                const std::size_t part = std::min(count, mostFramesAtOnce);
                // Asked for anew for each part, as the pointers hold only until the next
                // vorbis_analysis_wrote. It has one array per channel, so the left and right
                // samples are separated here.
                float **buffer = vorbis_analysis_buffer(&m_state, static_cast<int>(part));
                for (std::size_t i = 0; i < part; ++i) {
                    buffer[0][i] = std::clamp(frames[2 * i], -1.0f, 1.0f);
                    buffer[1][i] = std::clamp(frames[2 * i + 1], -1.0f, 1.0f);
                }
                vorbis_analysis_wrote(&m_state, static_cast<int>(part));
                encode();
                frames += 2 * part;
                count -= part;
            }
        }
        void finish() override
        {
            // No write may follow this.
            vorbis_analysis_wrote(&m_state, 0); // the end: the last page tells the exact length
            encode();
            ogg_page page;
            while (ogg_stream_flush(&m_stream, &page) != 0)
                writePage(page);
        }

    private:
        // Drains all the blocks libvorbis can form so far; a short write may give none, its
        // samples waiting for the next.
        void encode()
        {
            ogg_packet packet;
            ogg_page page;
            while (vorbis_analysis_blockout(&m_state, &m_block) == 1) {
                // No packet is taken here: the bitrate engine gets the block and gives the packets
                // out below.
                vorbis_analysis(&m_block, nullptr);
                vorbis_bitrate_addblock(&m_block);
                while (vorbis_bitrate_flushpacket(&m_state, &packet) == 1) {
                    ogg_stream_packetin(&m_stream, &packet);
                    while (ogg_stream_pageout(&m_stream, &page) != 0)
                        writePage(page);
                }
            }
        }
        // The page points into the stream's own memory, so it is saved before the stream is used
        // again.
        void writePage(const ogg_page &page)
        {
            m_save.write(page.header, static_cast<std::size_t>(page.header_len));
            m_save.write(page.body, static_cast<std::size_t>(page.body_len));
        }

        StreamedSave &m_save;
        vorbis_info m_info {};
        vorbis_comment m_comment {};
        vorbis_dsp_state m_state {};
        vorbis_block m_block {};
        ogg_stream_state m_stream {};
        bool m_open = false;
    };

} // namespace

std::unique_ptr<AudioWriter> openOggVorbisWriter(
    StreamedSave &save, unsigned rate, const std::optional<AudioLoop> &loop, const AudioTags &tags)
{
    auto writer = std::make_unique<OggVorbisWriter>(save, rate, loop, tags);
    // Run on the finished object, so that if saving a header throws, the destructor frees the
    // codec state.
    writer->start();
    return writer;
}

} // namespace tolvane::sound
