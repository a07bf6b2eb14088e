/*
 * Tests relocate_index_to_front, which moves a clip's moov ahead of its media data through a
 * temporary path and shifts each chunk offset to match. Hand-built layouts must come out Relocated
 * in the expected box order and pass expect_relocated against an untouched copy. Layouts it cannot
 * fully account for must be refused with the file byte-for-byte unchanged and no temporary file
 * left. Offsets pushed past 4 GiB must widen their stco tables to co64, and a real ffmpeg clip
 * must end up with its index second.
 */
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"

#include "mp4_builder.h"
#include "relocation_checks.h"
#include "support/clip_fixture.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>

namespace fs = std::filesystem;
using namespace vexo::test::mp4;
using namespace vexo::test::relocation;
using vexo::media::relocate_index_to_front;
using vexo::media::Relocation;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

TEST(Mp4Relocate, HandBuiltLayoutsAreRelocated)
{
    const std::string f = ftyp();
    const std::string free8 = box("free");
    // Three 16-byte chunks, 48 bytes in all, so the offsets step by 16 from the first data byte,
    // as a, a+16 and a+32 show below.
    const auto data = [](char tag) { return chunks(3, tag); };
    // Each layout: the bytes, given where each data block starts (a function of the
    // boxes before it), and the box order expected afterwards.
    struct Case {
        const char* what;
        std::function<std::string()> build;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"ffmpeg's layout: free, mdat, moov",
         [&] {
             // The first data byte follows ftyp, the 8-byte empty free box and the 8-byte mdat
             // header.
             const uint64_t at = f.size() + 8 + 8;
             return f + free8 + box("mdat", data('A')) + moov({trak(stco(chunk_offsets(at, 3)))});
         },
         {"ftyp", "moov", "free", "mdat"}},
        {"64-bit mdat header",
         [&] {
             // A 64-bit mdat header is 16 bytes: a size field of 1, the type, then the 8-byte
             // size.
             const uint64_t at = f.size() + 16;
             return f + box64("mdat", data('A')) + moov({trak(stco(chunk_offsets(at, 3)))});
         },
         {"ftyp", "moov", "mdat"}},
        {"two mdats, two tracks, one co64",
         [&] {
             const uint64_t a = f.size() + 8;
             // The second mdat's data starts after the first mdat's 48 data bytes and its own
             // 8-byte header.
             const uint64_t b = a + 48 + 8;
             return f + box("mdat", data('A')) + box("mdat", data('B')) +
                    moov({trak(stco(chunk_offsets(a, 3))), trak(co64(chunk_offsets(b, 3)))});
         },
         {"ftyp", "moov", "mdat", "mdat"}},
        {"index between two mdats",
         [&] {
             const uint64_t a = f.size() + 8;
             // Offsets have a fixed width, so this throwaway moov with placeholder entries has the
             // same size as the real one and fixes where the second mdat's data begins.
             const std::string m = moov({trak(stco({a, a + 16, a + 32})), trak(stco({0, 0, 0}))});
             const uint64_t b = a + 48 + m.size() + 8;
             return f + box("mdat", data('A')) +
                    moov({trak(stco({a, a + 16, a + 32})), trak(stco(chunk_offsets(b, 3)))}) +
                    box("mdat", data('B'));
         },
         {"ftyp", "moov", "mdat", "mdat"}},
        {"size-0 index at the end",
         [&] {
             const uint64_t at = f.size() + 8;
             const std::string m = moov({trak(stco(chunk_offsets(at, 3)))});
             // Dropping the 8-byte header keeps only the children, which box0 wraps again with a
             // size of 0.
             return f + box("mdat", data('A')) + box0("moov", m.substr(8));
         },
         {"ftyp", "moov", "mdat"}},
        {"64-bit index header, metadata and an edit list",
         [&] {
             const uint64_t at = f.size() + 8;
             const std::string m = moov({trak(stco(chunk_offsets(at, 3)))});
             return f + box("mdat", data('A')) +
                    box64("moov",
                          m.substr(8) + box("udta", full_box("meta", box("hdlr") + box("ilst"))));
         },
         {"ftyp", "moov", "mdat"}},
        {"empty track and a chunk at the very end of the data",
         [&] {
             const uint64_t at = f.size() + 8;
             // at + 48 is one past the last data byte and is still accepted, while at + 49 is
             // refused below.
             return f + box("mdat", data('A')) + moov({trak(stco({at, at + 48})), trak(stco({}))});
         },
         {"ftyp", "moov", "mdat"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = write_file(dir / "source.mp4", c.build());
        // Guards against a malformed hand-built layout being mistaken for a relocation failure.
        ASSERT_GT(vexo::media::complete_mp4_track_count(source, false), 0) << "bad fixture";
        // Not copy_file: mingw's throws instead of overwriting.
        write_file(dir / "clip.mp4", read_file(source));
        EXPECT_EQ(relocate_index_to_front(dir / "clip.mp4", dir / "clip.tmp"),
                  Relocation::Relocated);
        EXPECT_EQ(types(top_boxes(dir / "clip.mp4")), c.after);
        expect_relocated(source, dir / "clip.mp4");
        // The temporary file must be gone after a successful relocation.
        EXPECT_FALSE(fs::exists(dir / "clip.tmp"));
    }
}

TEST(Mp4Relocate, RefusesWhatItDoesNotUnderstandAndTouchesNothing)
{
    const std::string f = ftyp();
    // The first data byte when mdat follows ftyp directly.
    const uint64_t at = f.size() + 8;
    const std::string media = box("mdat", chunks(3, 'A'));
    const std::string track = trak(stco(chunk_offsets(at, 3)));
    const auto with_stbl = [&](const std::string& extra) {
        return f + media + moov({trak(stco(chunk_offsets(at, 3)), extra)});
    };
    // The first case puts the moov first while its offsets still point at at, which now lies
    // inside the index rather than the media data.
    const struct {
        const char* what;
        std::string bytes;
        Relocation outcome;
    } cases[] = {
        {"offsets into the index", f + moov({trak(stco(chunk_offsets(at, 3)))}) + media,
         Relocation::Unsupported},
        {"no ftyp first", media + f + moov({track}), Relocation::Unsupported},
        {"fragments after the index", f + media + moov({track}) + box("moof") + box("mdat"),
         Relocation::Unsupported},
        {"movie extends box", f + media + box("moov", moov({track}).substr(8) + box("mvex")),
         Relocation::Unsupported},
        {"external data reference",
         [&] {
             std::string m = moov({track});
             const size_t url = m.find("url ");
             // url points at the type. The version byte is at url+4 and the flags at url+5 to
             // url+7, so this zeroes the lowest flag byte.
             m[url + 7] = 0;  // flags: not self-contained
             return f + media + m;
         }(),
         Relocation::Unsupported},
        {"unknown sample table box", with_stbl(box("abcd", "1234")), Relocation::Unsupported},
        {"sample auxiliary offsets", with_stbl(full_box("saio", be32(0))), Relocation::Unsupported},
        {"offset outside the media data", f + media + moov({trak(stco({4}))}),
         Relocation::Unsupported},
        {"offset past the end", f + media + moov({trak(stco({at + 49}))}), Relocation::Unsupported},
        {"truncated", (f + media + moov({track})).substr(0, f.size() + media.size() + 100),
         Relocation::Unsupported},
        {"two indexes", f + media + moov({track}) + moov({track}), Relocation::Unsupported},
        {"track without chunk offsets",
         f + media + moov({track, box("trak", box("tkhd", std::string(84, '\0')))}),
         Relocation::Unsupported},
        {"two chunk offset tables in one track", with_stbl(stco(chunk_offsets(at, 3))),
         Relocation::Unsupported},
        {"chunk count beyond the table",
         [&] {
             std::string m = moov({track});
             // The entry count is the four bytes after the type, version and flags. Its lowest
             // byte becomes 9 while the table holds only 3 entries.
             m[m.find("stco") + 11] = 9;
             return f + media + m;
         }(),
         Relocation::Unsupported},
        {"item locations",
         f + media + box("moov", moov({track}).substr(8) + full_box("meta", full_box("iloc", ""))),
         Relocation::Unsupported},
        {"index without tracks", f + media + moov({}), Relocation::Unsupported},
        {"index of 70000 boxes",
         [&] {
             std::string padding;
             // These free boxes add nothing to move, yet this many boxes in the index makes the
             // relocator refuse it.
             for (int i = 0; i < 70000; ++i)
                 padding += box("free");
             return f + media + box("moov", moov({track}).substr(8) + padding);
         }(),
         Relocation::Unsupported},
        {"unknown top-level box", f + media + box("uuid", std::string(16, 'u')) + moov({track}),
         Relocation::Unsupported},
        {"misplaced sample table", f + media + box("moov", box("stbl", stco({at}))),
         Relocation::Unsupported},
        {"nothing to move",
         [&] {
             // With the index already in front, its offsets point past it into the media data, so
             // the outcome is AlreadyFastStart and the file is left alone.
             const uint64_t first = f.size() + moov({track}).size() + 8;
             return f + moov({trak(stco(chunk_offsets(first, 3)))}) + media;
         }(),
         Relocation::AlreadyFastStart},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path clip = write_file(dir / "clip.mp4", c.bytes);
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.tmp"), c.outcome);
        EXPECT_TRUE(read_file(clip) == c.bytes);
        // Only clip.mp4 remains, so no refusal leaves a temporary file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    }
}

// One track's chunk table; co64 selects the 64-bit table form in the written clip.
struct SparseTrack {
    bool co64;
    std::vector<uint64_t> offsets;
};

// ftyp, a 64-bit mdat of 4 GiB + 1 MiB (a hole but for 16 marker bytes at each chunk
// offset), then the index.
void write_sparse_clip(const fs::path& path, const std::vector<SparseTrack>& tracks)
{
    // The data runs 1 MiB past 4 GiB, so moving the index in front can push offsets beyond 32
    // bits.
    const uint64_t payload = k4GiB + (1 << 20);
    std::vector<std::string> traks;
    for (const SparseTrack& t : tracks)
        traks.push_back(trak(t.co64 ? co64(t.offsets) : stco(t.offsets)));
    // A size field of 1 announces the 8-byte size that follows, which counts the data and the
    // 16-byte header.
    const std::string head = ftyp() + be32(1) + "mdat" + be64(payload + 16);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    int n = 0;
    for (const SparseTrack& t : tracks)
        for (uint64_t offset : t.offsets) {
            // "marker-" and a 9-wide number make exactly 16 bytes at each offset, numbered in
            // table order. Seeking past the end leaves the untouched gaps reading as zeros.
            out.seekp(static_cast<std::streamoff>(offset));
            out << "marker-" << std::setw(9) << n++;
        }
    // The index goes after the whole payload, making this an index-last layout.
    out.seekp(static_cast<std::streamoff>(head.size() + payload));
    out << moov(traks);
}

TEST(Mp4Relocate, OffsetsPastFourGiBWidenTheirTables)
{
    // Data starts after ftyp and the 16-byte 64-bit mdat header.
    const uint64_t data = ftyp().size() + 16;
    // The index's size before any widening: offsets do not change it.
    const auto index_size = [](size_t tracks, size_t entries) {
        std::vector<std::string> traks(tracks, trak(stco(std::vector<uint64_t>(entries, 0))));
        return static_cast<uint64_t>(moov(traks).size());
    };
    const uint64_t max32 = std::numeric_limits<uint32_t>::max();
    struct Case {
        const char* what;
        std::vector<SparseTrack> tracks;
        std::vector<std::string> after;
    };
    const uint64_t m1 = index_size(1, 2);
    // Relocation shifts offsets by the index size, and each widened table grows it by 4 bytes per
    // entry. In the last case, k4GiB - m2 shifts to exactly 4 GiB, which needs 64 bits, so that
    // table widens by 24 bytes. The first table's k4GiB - m2 - 21 shifts to k4GiB - 21, which the
    // extra 24 bytes carry past the limit.
    const uint64_t m2 = index_size(2, 6);
    const Case cases[] = {
        {"the last offset that fits stays 32-bit", {{false, {data, max32 - m1}}}, {"stco"}},
        {"one byte further widens", {{false, {data, max32 - m1 + 1}}}, {"co64"}},
        {"only the table that overflows widens; co64 moves with the data",
         {{true, {k4GiB + 4096}}, {false, {data}}, {false, {k4GiB - 100}}},
         {"co64", "stco", "co64"}},
        // Widening the second table (6 entries: 24 bytes more) pushes the first over.
        {"a widened table pushes another past 4 GiB",
         {{false, {k4GiB - m2 - 21, data, data + 16, data + 32, data + 48, data + 64}},
          {false, chunk_offsets(k4GiB - m2, 6)}},
         {"co64", "co64"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_sparse_clip(dir / "source.mp4", c.tracks);
        // Two identical copies: source stays as the reference, and clip is relocated in place.
        write_sparse_clip(dir / "clip.mp4", c.tracks);
        ASSERT_EQ(vexo::media::complete_mp4_track_count(dir / "source.mp4", false),
                  static_cast<int>(c.tracks.size()));
        ASSERT_EQ(relocate_index_to_front(dir / "clip.mp4", dir / "clip.tmp"),
                  Relocation::Relocated);
        const Index after = read_index(dir / "clip.mp4");
        std::vector<std::string> tables;
        for (const ChunkTable& t : after.tables)
            tables.push_back(t.type);
        EXPECT_EQ(tables, c.after);
        expect_relocated(dir / "source.mp4", dir / "clip.mp4");
        // Runs of zeros stay holes: a sparse clip is not blown up to its full size. Where the
        // system wrote the source whole (Windows marks no file sparse unasked), neither is.
        constexpr uint64_t k64MiB = uint64_t{64} << 20;
        if (vexo::test::allocated_bytes(dir / "source.mp4") < k64MiB) {
            EXPECT_LT(vexo::test::allocated_bytes(dir / "clip.mp4"), k64MiB);
        }
    }
}

// The road a real recording takes: ffmpeg's clip, its index last, relocated where it lies.
TEST(Mp4Relocate, AnFfmpegClipIsRelocatedInPlace)
{
    TempDir dir;
    const fs::path source = dir / "source.mp4";
    std::string why;
    const auto made = vexo::test::put_index_last_clip(source, why);
    if (made == vexo::test::Fixture::missing)
        GTEST_SKIP() << why;
    ASSERT_EQ(made, vexo::test::Fixture::made) << why;
    // The fixture must be index-last, or the relocation would have nothing to move.
    ASSERT_EQ(types(top_boxes(source)).back(), "moov") << "fixture is already fast-start";
    const fs::path clip = dir / "clip.mp4";
    fs::copy_file(source, clip);
    EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.faststart.tmp"), Relocation::Relocated);
    // Index 1 is the box right after ftyp.
    EXPECT_EQ(types(top_boxes(clip))[1], "moov");
    EXPECT_EQ(vexo::media::complete_mp4_track_count(clip, true), 2);
    expect_relocated(source, clip);
    // Only the two clips remain, so the temporary path was removed.
    EXPECT_EQ(vexo::test::file_names(dir.path()),
              (std::vector<std::string>{"clip.mp4", "source.mp4"}));
}

}  // namespace
