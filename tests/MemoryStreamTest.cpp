/*
 * Checks the in-memory byte stream at its edges: reads that run out, seeks beyond the data, writes
 * that overwrite or extend, and whole files loaded and saved. Position and size are separate, so a
 * seek alone changes no data. The file tests work in a temporary folder and compare what reached
 * the disk with the bytes that went in.
 */
#include "MemoryStream.h"
#include "ParamName.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

using namespace tolvane;

namespace {

TEST(MemoryStream, ReadCopiesWhatIsLeftAndCountsIt)
{
    MemoryStream stream({ 1, 2, 3, 4, 5 });
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(stream.read(buffer, 3), 3u);
    EXPECT_EQ(stream.position(), 3u);
    // Four bytes are asked for but two remain: the returned count reports the short read, and at
    // the end it is 0.
    EXPECT_EQ(stream.read(buffer, 4), 2u);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(stream.position(), 5u);
    EXPECT_EQ(stream.read(buffer, 1), 0u);
}

TEST(MemoryStream, SeekIsNotClampedAndReadsNothingPastTheEnd)
{
    MemoryStream stream({ 1, 2, 3 });
    stream.seek(100);
    EXPECT_EQ(stream.position(), 100u);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.position(), 100u);
    // 100 - 98 = 2, so the move counts from the unclamped position. Had the seek stopped at 3,
    // this would land before the start.
    stream.seekBy(-98);
    EXPECT_EQ(stream.position(), 2u);
    EXPECT_EQ(stream.read(&byte, 1), 1u);
    EXPECT_EQ(byte, 3);
}

TEST(MemoryStream, WriteByteStoresAtThePositionAndMovesOn)
{
    MemoryStream stream({ 1, 2, 3, 4 });
    stream.seek(1);
    stream.writeByte(0xDD);
    stream.writeByte(0x05);
    EXPECT_EQ(stream.position(), 3u);
    EXPECT_EQ(test::Bytes(stream.data(), stream.data() + stream.size()),
        (test::Bytes { 1, 0xDD, 0x05, 4 }));
}

TEST(MemoryStream, LoadsAndSavesWholeFiles)
{
    test::TempDir dir;
    // A CR LF pair and 0x1A could be changed or end the file early if either direction used
    // Windows text mode.
    test::Bytes bytes { 0x6d, 0x00, 0xff, 0x0d, 0x0a, 0x1a };
    test::writeFile(dir.file("in.bin"), bytes);
    MemoryStream stream;
    stream.loadFromFile(dir.file("in.bin"));
    EXPECT_EQ(stream.size(), bytes.size());
    EXPECT_EQ(stream.position(), 0u);
    // The old file has 21 bytes against 6 new ones, so a save that did not cut it would leave a
    // tail.
    test::writeFile(dir.file("out.bin"), std::string("an older, longer file"));
    stream.saveToFile(dir.file("out.bin"), dir.file("in.bin"));
    EXPECT_EQ(test::readBytes(dir.file("out.bin")), bytes);
    EXPECT_EQ(dir.list(), (std::vector<std::string> { "in.bin", "out.bin" }));
}

TEST(MemoryStream, WriteByteAtOrPastTheEndGrowsTheDataWithZeros)
{
    MemoryStream stream({ 1, 2 });
    stream.seek(2);
    stream.writeByte(7);
    // The data is 3 bytes long by now, so writing at 5 fills offsets 3 and 4 with zeros and makes
    // the size 6.
    stream.seek(5);
    stream.writeByte(9);
    EXPECT_EQ(stream.position(), 6u);
    EXPECT_EQ(test::Bytes(stream.data(), stream.data() + stream.size()),
        (test::Bytes { 1, 2, 7, 0, 0, 9 }));
}

struct SizeCase {
    std::string label;
    std::size_t size;
};

class MemoryStreamSizes : public testing::TestWithParam<SizeCase> { };

// From 2 MiB on, a file is held in a block placed for huge pages; every byte must survive
// on either side of that boundary.
TEST_P(MemoryStreamSizes, LoadsAndSavesEveryByte)
{
    test::Bytes bytes(GetParam().size);
    // i * 7 alone repeats every 256 bytes. Adding i >> 12 makes byte 0 a 0 and byte 4096 a 1, so 4
    // KiB blocks swapped within one MiB show up.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    test::TempDir dir;
    test::writeFile(dir.file("in.mld"), bytes);
    MemoryStream stream;
    stream.loadFromFile(dir.file("in.mld"));
    ASSERT_EQ(stream.size(), bytes.size());
    stream.saveToFile(dir.file("out.mld"), dir.file("in.mld"));
    EXPECT_TRUE(test::readBytes(dir.file("out.mld")) == bytes);
}

constexpr std::size_t mebibyte = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(Sizes, MemoryStreamSizes,
    testing::Values(SizeCase { "empty_file_gives_empty_stream", 0 }, SizeCase { "one_byte", 1 },
        SizeCase { "just_under_2_MiB", 2 * mebibyte - 1 },
        SizeCase { "exactly_2_MiB", 2 * mebibyte },
        SizeCase { "just_over_2_MiB", 2 * mebibyte + 1 },
        SizeCase { "several_huge_pages_and_a_part", 9 * mebibyte + 4097 }),
    test::ByLabel());

TEST(MemoryStream, LoadingAFolderOrMissingFileRaisesNamingIt)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("folder.mld"));
    for (const std::string &name : { dir.file("folder.mld"), dir.file("missing.mld") }) {
        MemoryStream stream;
        try {
            stream.loadFromFile(name);
            ADD_FAILURE() << "no exception for " << name;
        } catch (const std::system_error &error) {
            EXPECT_NE(std::string(error.what()).find("Cannot open file \"" + name + "\""),
                std::string::npos)
                << error.what();
        }
    }
}

} // namespace
