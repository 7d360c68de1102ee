#include "FlacLoopTags.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane::sound {

namespace {

    // libFLAC may use a PADDING block to write the comments in place: libsndfile writes none
    // today, but a file with one needs no copy.
    constexpr FLAC__bool usePadding = true;
    constexpr std::size_t moveBytes = 1 << 20; // at a time, moving the tagged file down

    // A stretch of the fresh file that libFLAC reads or writes as a file of its own, from `base`
    // on, `size` bytes long (growing as it is written past its end), with its own position. The
    // completed file is the stretch from 0 to its length, so libFLAC never reads what it writes
    // after it. Callbacks must not throw through libFLAC: a failure's errno is kept and raised
    // once the call returns.
    struct Stretch {
        int fd;
        std::uint64_t base;
        std::uint64_t size;
        std::uint64_t position = 0;
        int error = 0;
    };

    std::size_t stretchRead(void *data, std::size_t size, std::size_t count, FLAC__IOHandle handle)
    {
        Stretch &stretch = *static_cast<Stretch *>(handle);
        if (size == 0 || stretch.position >= stretch.size)
            return 0;
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(size * count, stretch.size - stretch.position));
        auto bytes = static_cast<char *>(data);
        std::size_t done = 0;
        while (done < wanted) {
            const ssize_t got = ::pread(stretch.fd, bytes + done, wanted - done,
                static_cast<off_t>(stretch.base + stretch.position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                stretch.error = errno;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        stretch.position += done;
        return done / size;
    }

    std::size_t stretchWrite(
        const void *data, std::size_t size, std::size_t count, FLAC__IOHandle handle)
    {
        Stretch &stretch = *static_cast<Stretch *>(handle);
        if (size == 0)
            return 0;
        auto bytes = static_cast<const char *>(data);
        const std::size_t wanted = size * count;
        std::size_t done = 0;
        while (done < wanted) {
            const ssize_t written = ::pwrite(stretch.fd, bytes + done, wanted - done,
                static_cast<off_t>(stretch.base + stretch.position + done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                stretch.error = errno;
                break;
            }
            done += static_cast<std::size_t>(written);
        }
        stretch.position += done;
        stretch.size = std::max(stretch.size, stretch.position);
        return done / size;
    }

    int stretchSeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence)
    {
        Stretch &stretch = *static_cast<Stretch *>(handle);
        FLAC__int64 from = 0;
        if (whence == SEEK_CUR)
            from = static_cast<FLAC__int64>(stretch.position);
        else if (whence == SEEK_END)
            from = static_cast<FLAC__int64>(stretch.size);
        else if (whence != SEEK_SET)
            return -1;
        if (from + offset < 0)
            return -1;
        stretch.position = static_cast<std::uint64_t>(from + offset);
        return 0;
    }

    FLAC__int64 stretchTell(FLAC__IOHandle handle)
    {
        return static_cast<FLAC__int64>(static_cast<Stretch *>(handle)->position);
    }

    int stretchEof(FLAC__IOHandle handle)
    {
        const Stretch &stretch = *static_cast<Stretch *>(handle);
        return stretch.position >= stretch.size ? 1 : 0;
    }

    constexpr FLAC__IOCallbacks stretchCallbacks { stretchRead, stretchWrite, stretchSeek,
        stretchTell, stretchEof, nullptr };

    struct ChainDeleter {
        void operator()(FLAC__Metadata_Chain *chain) const { FLAC__metadata_chain_delete(chain); }
    };
    using Chain = std::unique_ptr<FLAC__Metadata_Chain, ChainDeleter>;

    // libFLAC's status in words: "not a flac file" from
    // FLAC__METADATA_CHAIN_STATUS_NOT_A_FLAC_FILE.
    std::string statusText(FLAC__Metadata_ChainStatus status)
    {
        std::string text = FLAC__Metadata_ChainStatusString[status];
        const std::string prefix = "FLAC__METADATA_CHAIN_STATUS_";
        if (text.compare(0, prefix.size(), prefix) == 0)
            text.erase(0, prefix.size());
        for (char &c : text)
            c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // After a libFLAC call failed: the system's error, which names the file, or libFLAC's.
    [[noreturn]] void failed(const StreamedSave &save, FLAC__Metadata_Chain *chain, int error)
    {
        if (error != 0)
            save.fail(error);
        const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
        if (status == FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR)
            throw std::bad_alloc();
        throw std::runtime_error(
            "libFLAC cannot write the loop into the FLAC file: " + statusText(status));
    }

    // The file's Vorbis comment block, made after its STREAMINFO when it has none.
    FLAC__StreamMetadata *commentsOf(FLAC__Metadata_Chain *chain)
    {
        struct IteratorDeleter {
            void operator()(FLAC__Metadata_Iterator *iterator) const
            {
                FLAC__metadata_iterator_delete(iterator);
            }
        };
        const std::unique_ptr<FLAC__Metadata_Iterator, IteratorDeleter> iterator(
            FLAC__metadata_iterator_new());
        if (!iterator)
            throw std::bad_alloc();
        FLAC__metadata_iterator_init(iterator.get(), chain);
        do {
            if (FLAC__metadata_iterator_get_block_type(iterator.get())
                == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                return FLAC__metadata_iterator_get_block(iterator.get());
        } while (FLAC__metadata_iterator_next(iterator.get()));
        FLAC__metadata_iterator_init(iterator.get(), chain); // STREAMINFO, always first
        FLAC__StreamMetadata *comments
            = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        if (!comments)
            throw std::bad_alloc();
        if (!FLAC__metadata_iterator_insert_block_after(iterator.get(), comments)) {
            FLAC__metadata_object_delete(comments);
            throw std::bad_alloc();
        }
        return comments;
    }

    // Sets NAME=value, in place of every NAME comment there.
    void setComment(FLAC__StreamMetadata *comments, const char *name, std::uint64_t value)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry {};
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(
                &entry, name, std::to_string(value).c_str()))
            throw std::bad_alloc();
        // Not copied: the block takes the entry's memory, unless it fails.
        if (!FLAC__metadata_object_vorbiscomment_replace_comment(comments, entry, true, false)) {
            std::free(entry.entry);
            throw std::bad_alloc();
        }
    }

    // The tagged file, written after the completed one, moved down over it: each part is read
    // before anything is written where it lies, as it lies further on than where it goes.
    void moveDown(StreamedSave &save, std::uint64_t from, std::uint64_t size)
    {
        const int fd = save.descriptor();
        std::vector<char> buffer(moveBytes);
        for (std::uint64_t done = 0; done < size;) {
            const auto part
                = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
            for (std::size_t got = 0; got < part;) {
                const ssize_t read = ::pread(
                    fd, buffer.data() + got, part - got, static_cast<off_t>(from + done + got));
                if (read < 0 && errno == EINTR)
                    continue;
                if (read <= 0)
                    save.fail(read < 0 ? errno : EIO);
                got += static_cast<std::size_t>(read);
            }
            save.writeAt(done, buffer.data(), part);
            done += part;
        }
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            save.fail(errno);
    }

} // namespace

void writeFlacLoop(StreamedSave &save, const AudioLoop &loop)
{
    const int fd = save.descriptor();
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        save.fail(errno);
    const auto completed = static_cast<std::uint64_t>(info.st_size);

    const Chain chain(FLAC__metadata_chain_new());
    if (!chain)
        throw std::bad_alloc();
    Stretch file { fd, 0, completed };
    if (!FLAC__metadata_chain_read_with_callbacks(chain.get(), &file, stretchCallbacks))
        failed(save, chain.get(), file.error);
    FLAC__StreamMetadata *comments = commentsOf(chain.get());
    setComment(comments, "LOOPSTART", loop.start);
    setComment(comments, "LOOPLENGTH", loop.length);

    if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), usePadding)) {
        file.position = 0;
        if (!FLAC__metadata_chain_write_with_callbacks(
                chain.get(), usePadding, &file, stretchCallbacks))
            failed(save, chain.get(), file.error);
        return;
    }
    Stretch tagged { fd, completed, 0 };
    file.position = 0;
    if (!FLAC__metadata_chain_write_with_callbacks_and_tempfile(
            chain.get(), usePadding, &file, stretchCallbacks, &tagged, stretchCallbacks))
        failed(save, chain.get(), tagged.error != 0 ? tagged.error : file.error);
    moveDown(save, completed, tagged.size);
}

} // namespace tolvane::sound
