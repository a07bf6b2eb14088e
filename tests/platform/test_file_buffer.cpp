#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using vexo::platform::open_file_buffer;
using vexo::test::read_file;
using vexo::test::TempDir;

namespace {

// Bytes that differ from their neighbours, so a block read from the wrong place shows.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Small and large pieces, seeks back over written and buffered bytes, both ways: what the
// file holds and what is read back are the bytes at the places asked for, across the buffer's
// edges and with blocks larger than the buffer.
TEST(FileBuffer, WritesReadsAndSeeksBothWays)
{
    TempDir dir;
    const fs::path file = dir / "data.bin";
    const std::string data = pattern(300 * 1024);
    std::string expected = data;
    {
        const auto buffer = open_file_buffer(file, std::ios::out);
        ASSERT_TRUE(buffer);
        std::ostream out(buffer.get());
        out.write(data.data(), 1000);
        for (size_t i = 1000; i < 70000; ++i)
            out.put(data[i]);
        out.write(data.data() + 70000, static_cast<std::streamsize>(data.size() - 70000));
        EXPECT_EQ(static_cast<uint64_t>(out.tellp()), data.size());
        // Over bytes already on the disk, then over bytes only in the buffer.
        out.seekp(10);
        out << "ABCD";
        out.seekp(-4, std::ios::end);
        out << "WXYZ";
        out.seekp(-2, std::ios::cur);
        out << "yz";
        out.flush();
        EXPECT_TRUE(out);
        expected.replace(10, 4, "ABCD");
        expected.replace(expected.size() - 4, 4, "WXyz");
    }
    EXPECT_TRUE(read_file(file) == expected);

    const auto buffer = open_file_buffer(file, std::ios::in);
    ASSERT_TRUE(buffer);
    std::istream in(buffer.get());
    const struct {
        std::streamoff offset;
        std::ios::seekdir dir;
        size_t size;
        size_t at;  // where the bytes read are in `expected`
    } reads[] = {
        {0, std::ios::beg, 20, 0},
        {65530, std::ios::beg, 20, 65530},    // across the buffer's edge
        {-10, std::ios::cur, 200000, 65540},  // back into the buffered bytes, then past them
        {-8, std::ios::end, 8, expected.size() - 8},
        {100, std::ios::beg, 150000, 100},  // larger than the buffer, from a fresh seek
        {-150100, std::ios::cur, 3, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.at);
        in.seekg(r.offset, r.dir);
        std::string got(r.size, '\0');
        ASSERT_TRUE(in.read(got.data(), static_cast<std::streamsize>(r.size)));
        EXPECT_TRUE(got == expected.substr(r.at, r.size));
        EXPECT_EQ(static_cast<size_t>(in.tellg()), r.at + r.size);
    }
    // Past the end: the read comes up short and the stream says so.
    in.seekg(-5, std::ios::end);
    std::string tail(10, '\0');
    EXPECT_FALSE(in.read(tail.data(), 10));
    EXPECT_EQ(in.gcount(), 5);
}

// A clip passes 4 GiB; positions there are neither cut to 32 bits nor refused (the file is
// sparse where the system makes it so).
TEST(FileBuffer, PositionsPastFourGiB)
{
    TempDir dir;
    const fs::path file = dir / "large.bin";
    const std::streamoff far = (std::streamoff{5} << 30) + 3;
    {
        const auto buffer = open_file_buffer(file, std::ios::out);
        ASSERT_TRUE(buffer);
        std::ostream out(buffer.get());
        out.seekp(far);
        out << "far";
        EXPECT_EQ(out.tellp(), far + 3);
        EXPECT_TRUE(out.flush());
    }
    EXPECT_EQ(static_cast<std::streamoff>(fs::file_size(file)), far + 3);
    const auto buffer = open_file_buffer(file, std::ios::in);
    ASSERT_TRUE(buffer);
    std::istream in(buffer.get());
    in.seekg(-3, std::ios::end);
    EXPECT_EQ(in.tellg(), far);
    std::string got(3, '\0');
    in.read(got.data(), 3);
    EXPECT_EQ(got, "far");
}

TEST(FileBuffer, WhatCannotBeOpenedGivesNoBuffer)
{
    TempDir dir;
    EXPECT_FALSE(open_file_buffer(dir / "missing.bin", std::ios::in));
    EXPECT_FALSE(open_file_buffer(dir / "no folder" / "new.bin", std::ios::out));
    // Writing empties a file that exists.
    vexo::test::write_file(dir / "old.bin", "old content");
    EXPECT_TRUE(open_file_buffer(dir / "old.bin", std::ios::out));
    EXPECT_EQ(read_file(dir / "old.bin"), "");
}

// A full disk: a write that cannot be made whole fails the stream, whether it runs out in a
// large write or in the buffer's flush; it is never taken as written.
TEST(FileBuffer, AWriteThatStopsShortFailsTheStream)
{
    vexo::test::OtherVolume volume;
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    const std::string data = pattern(256 * 1024);
    for (const size_t piece : {data.size(), size_t{1000}}) {
        SCOPED_TRACE(piece);
        volume.fill_leaving(64 * 1024);
        {
            const auto buffer = open_file_buffer(volume.path() / "clip.bin", std::ios::out);
            ASSERT_TRUE(buffer);
            std::ostream out(buffer.get());
            for (size_t at = 0; at < data.size() && out; at += piece)
                out.write(data.data() + at, static_cast<std::streamsize>(piece));
            out.flush();
            EXPECT_TRUE(out.bad());
        }
        fs::remove(volume.path() / "clip.bin");
    }
}

}  // namespace
