// Checks of a relocated MP4 against its source, shared by the relocation's tests.
#pragma once

#include "media/mp4_check.h"
#include "support/mp4_box_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexo::test::relocation {

namespace fs = std::filesystem;

// 2^32, the first offset that no longer fits a 32-bit stco entry.
inline constexpr uint64_t k4GiB = uint64_t{1} << 32;

// Reads `width` bytes at `at` as a big-endian number: the bytes 00 00 01 00 with width 4 give 256.
inline uint64_t get_be(const std::string& bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

using TopBox = vexo::test::Mp4Box;

inline std::vector<TopBox> top_boxes(const fs::path& path)
{
    return vexo::test::mp4_top_level_box_table(path);
}

inline std::vector<std::string> types(const std::vector<TopBox>& boxes)
{
    std::vector<std::string> out;
    for (const TopBox& b : boxes)
        out.push_back(b.type);
    return out;
}

// The result is shortened to what was actually read, so a range running past the end of the file
// yields fewer bytes.
inline std::string read_range(const fs::path& path, uint64_t offset, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// One chunk offset table: its type and where each entry sits in the moov's bytes.
struct ChunkTable {
    std::string type;
    std::vector<size_t> entries;
    // co64 entries are 64-bit and stco entries are 32-bit.
    int width() const { return type == "co64" ? 8 : 4; }
};

// Walks the boxes between begin and end. It descends into moov, trak, mdia, minf and stbl, and
// records where each entry of every stco or co64 table sits. A size of 1 means a 64-bit size
// follows the type, giving a 16-byte header. A size of 0 runs to `end`. The walk stops at the
// first box whose size is below its header or that overruns `end`.
inline void find_tables(const std::string& moov, size_t begin, size_t end,
                        std::vector<ChunkTable>& out)
{
    for (size_t at = begin; at + 8 <= end;) {
        uint64_t size = get_be(moov, at, 4);
        size_t header = 8;
        if (size == 1) {
            size = get_be(moov, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end)
            return;
        const std::string type = moov.substr(at + 4, 4);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl")
            find_tables(moov, at + header, at + size, out);
        if (type == "stco" || type == "co64") {
            ChunkTable table{type, {}};
            // After the header come 4 bytes of version and flags, then the count; entries follow.
            // For an stco box at 100 with an 8-byte header, the count is at 112 and entry i is at
            // 116 + 4i.
            const uint64_t count = get_be(moov, at + header + 4, 4);
            for (uint64_t i = 0; i < count; ++i)
                table.entries.push_back(at + header + 8 + i * table.width());
            out.push_back(table);
        }
        at += size;
    }
}

struct Index {
    std::string bytes;  // the whole moov box
    std::vector<ChunkTable> tables;
    // offsets[t][i] is the value stored at tables[t].entries[i].
    std::vector<std::vector<uint64_t>> offsets;  // per table
};

// With several moov boxes the last one is kept. With none, bytes stays empty and no tables are
// found.
inline Index read_index(const fs::path& path)
{
    Index index;
    for (const TopBox& box : top_boxes(path))
        if (box.type == "moov")
            index.bytes = read_range(path, box.offset, static_cast<size_t>(box.size));
    find_tables(index.bytes, 0, index.bytes.size(), index.tables);
    for (const ChunkTable& t : index.tables) {
        index.offsets.emplace_back();
        for (size_t e : t.entries)
            index.offsets.back().push_back(get_be(index.bytes, e, t.width()));
    }
    return index;
}

// The relocated file holds every chunk's bytes where its index now says, has its index
// first, and is otherwise the source with the index moved.
inline void expect_relocated(const fs::path& source, const fs::path& result,
                             size_t chunk_bytes = 16)
{
    const Index before = read_index(source);
    const Index after = read_index(result);
    ASSERT_EQ(after.tables.size(), before.tables.size());
    const int tracks = vexo::media::complete_mp4_track_count(source, false);
    EXPECT_GT(tracks, 0);
    EXPECT_EQ(vexo::media::complete_mp4_track_count(result, true), tracks);
    // Only the index changes size: a 10,000-byte source whose 500-byte moov becomes 520 bytes must
    // give 10,020 bytes.
    EXPECT_EQ(fs::file_size(result),
              fs::file_size(source) - before.bytes.size() + after.bytes.size());
    std::vector<TopBox> src = top_boxes(source), dst = top_boxes(result);
    // A chunk's bytes, up to the end of its media data.
    const auto chunk = [chunk_bytes](const fs::path& path, const std::vector<TopBox>& boxes,
                                     uint64_t offset) {
        // Finds the mdat holding the offset and reads at most chunk_bytes, clipped to that mdat's
        // end. An offset exactly at the end gives an empty string, and an offset outside every
        // mdat gives a marker string. Matching source and result chunks shows that each offset was
        // moved along with its data.
        for (const TopBox& b : boxes)
            if (b.type == "mdat" && offset >= b.offset && offset <= b.offset + b.size)
                return read_range(path, offset,
                                  std::min<uint64_t>(chunk_bytes, b.offset + b.size - offset));
        return std::string("outside the media data");
    };
    for (size_t t = 0; t < before.tables.size(); ++t) {
        ASSERT_EQ(after.offsets[t].size(), before.offsets[t].size());
        for (size_t i = 0; i < before.offsets[t].size(); ++i)
            ASSERT_TRUE(chunk(source, src, before.offsets[t][i]) ==
                        chunk(result, dst, after.offsets[t][i]))
                << "table " << t << " chunk " << i;
    }
    // Everything but the index, in its order.
    std::erase_if(src, [](const TopBox& b) { return b.type == "moov"; });
    std::erase_if(dst, [](const TopBox& b) { return b.type == "moov"; });
    ASSERT_EQ(types(dst), types(src));
    // Boxes of 1 MiB or more are not compared byte by byte; only their place in the order is
    // checked.
    for (size_t i = 0; i < src.size(); ++i)
        if (src[i].size < (1 << 20)) {
            EXPECT_TRUE(read_range(source, src[i].offset, src[i].size) ==
                        read_range(result, dst[i].offset, dst[i].size))
                << src[i].type;
        }
}

// 16 distinct bytes per chunk.
inline std::string chunks(int count, char tag)
{
    // Each chunk is "chunk-", the tag, a letter and 8 digits, which makes 16 bytes: chunks(2, 'v')
    // gives "chunk-va00000000chunk-vb11111111".
    std::string payload;
    for (int i = 0; i < count; ++i)
        payload += std::string("chunk-") + tag + char('a' + i) + std::string(8, char('0' + i));
    return payload;
}

// Offsets 16 bytes apart from `first`, matching the layout chunks() writes.
inline std::vector<uint64_t> chunk_offsets(uint64_t first, int count)
{
    std::vector<uint64_t> offsets;
    for (int i = 0; i < count; ++i)
        offsets.push_back(first + 16 * i);
    return offsets;
}

// The inverse of get_be: it writes `value` big-endian into `width` bytes at `at`.
inline void set_be(std::string& bytes, size_t at, int width, uint64_t value)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

}  // namespace vexo::test::relocation
