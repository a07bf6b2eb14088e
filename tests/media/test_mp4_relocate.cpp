#include "media/faststart_remux.h"
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"

#include "mp4_builder.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <stop_token>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace vexo::test::mp4;
using vexo::media::faststart_remux;
using vexo::media::relocate_index_to_front;
using vexo::media::Relocation;
using vexo::test::read_file;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

uint64_t get_be(const std::string& bytes, size_t at, int width)
{
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

using TopBox = vexo::test::Mp4Box;

std::vector<TopBox> top_boxes(const fs::path& path)
{
    return vexo::test::mp4_top_level_box_table(path);
}

std::vector<std::string> types(const std::vector<TopBox>& boxes)
{
    std::vector<std::string> out;
    for (const TopBox& b : boxes)
        out.push_back(b.type);
    return out;
}

std::string read_range(const fs::path& path, uint64_t offset, size_t size)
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
    int width() const { return type == "co64" ? 8 : 4; }
};

void find_tables(const std::string& moov, size_t begin, size_t end, std::vector<ChunkTable>& out)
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
    std::vector<std::vector<uint64_t>> offsets;  // per table
};

Index read_index(const fs::path& path)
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
void expect_relocated(const fs::path& source, const fs::path& result, size_t chunk_bytes = 16)
{
    const Index before = read_index(source);
    const Index after = read_index(result);
    ASSERT_EQ(after.tables.size(), before.tables.size());
    const int tracks = vexo::media::complete_mp4_track_count(source, false);
    EXPECT_GT(tracks, 0);
    EXPECT_EQ(vexo::media::complete_mp4_track_count(result, true), tracks);
    EXPECT_EQ(fs::file_size(result),
              fs::file_size(source) - before.bytes.size() + after.bytes.size());
    std::vector<TopBox> src = top_boxes(source), dst = top_boxes(result);
    // A chunk's bytes, up to the end of its media data.
    const auto chunk = [chunk_bytes](const fs::path& path, const std::vector<TopBox>& boxes,
                                     uint64_t offset) {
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
    for (size_t i = 0; i < src.size(); ++i)
        if (src[i].size < (1 << 20))
            EXPECT_TRUE(read_range(source, src[i].offset, src[i].size) ==
                        read_range(result, dst[i].offset, dst[i].size))
                << src[i].type;
}

// 16 distinct bytes per chunk.
std::string chunks(int count, char tag)
{
    std::string payload;
    for (int i = 0; i < count; ++i)
        payload += std::string("chunk-") + tag + char('a' + i) + std::string(8, char('0' + i));
    return payload;
}

std::vector<uint64_t> chunk_offsets(uint64_t first, int count)
{
    std::vector<uint64_t> offsets;
    for (int i = 0; i < count; ++i)
        offsets.push_back(first + 16 * i);
    return offsets;
}

TEST(Mp4Relocate, HandBuiltLayoutsAreRelocated)
{
    const std::string f = ftyp();
    const std::string free8 = box("free");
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
             const uint64_t at = f.size() + 8 + 8;
             return f + free8 + box("mdat", data('A')) + moov({trak(stco(chunk_offsets(at, 3)))});
         },
         {"ftyp", "moov", "free", "mdat"}},
        {"64-bit mdat header",
         [&] {
             const uint64_t at = f.size() + 16;
             return f + box64("mdat", data('A')) + moov({trak(stco(chunk_offsets(at, 3)))});
         },
         {"ftyp", "moov", "mdat"}},
        {"two mdats, two tracks, one co64",
         [&] {
             const uint64_t a = f.size() + 8;
             const uint64_t b = a + 48 + 8;
             return f + box("mdat", data('A')) + box("mdat", data('B')) +
                    moov({trak(stco(chunk_offsets(a, 3))), trak(co64(chunk_offsets(b, 3)))});
         },
         {"ftyp", "moov", "mdat", "mdat"}},
        {"index between two mdats",
         [&] {
             const uint64_t a = f.size() + 8;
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
             return f + box("mdat", data('A')) + moov({trak(stco({at, at + 48})), trak(stco({}))});
         },
         {"ftyp", "moov", "mdat"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = write_file(dir / "source.mp4", c.build());
        ASSERT_GT(vexo::media::complete_mp4_track_count(source, false), 0) << "bad fixture";
        fs::copy_file(source, dir / "clip.mp4", fs::copy_options::overwrite_existing);
        EXPECT_EQ(relocate_index_to_front(dir / "clip.mp4", dir / "clip.tmp"),
                  Relocation::Relocated);
        EXPECT_EQ(types(top_boxes(dir / "clip.mp4")), c.after);
        expect_relocated(source, dir / "clip.mp4");
        EXPECT_FALSE(fs::exists(dir / "clip.tmp"));
    }
}

TEST(Mp4Relocate, RefusesWhatItDoesNotUnderstandAndTouchesNothing)
{
    const std::string f = ftyp();
    const uint64_t at = f.size() + 8;
    const std::string media = box("mdat", chunks(3, 'A'));
    const std::string track = trak(stco(chunk_offsets(at, 3)));
    const auto with_stbl = [&](const std::string& extra) {
        return f + media + moov({trak(stco(chunk_offsets(at, 3)), extra)});
    };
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
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    }
}

void set_be(std::string& bytes, size_t at, int width, uint64_t value)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

uint64_t allocated_bytes(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

struct SparseTrack {
    bool co64;
    std::vector<uint64_t> offsets;
};

// ftyp, a 64-bit mdat of 4 GiB + 1 MiB (a hole but for 16 marker bytes at each chunk
// offset), then the index.
void write_sparse_clip(const fs::path& path, const std::vector<SparseTrack>& tracks)
{
    const uint64_t payload = k4GiB + (1 << 20);
    std::vector<std::string> traks;
    for (const SparseTrack& t : tracks)
        traks.push_back(trak(t.co64 ? co64(t.offsets) : stco(t.offsets)));
    const std::string head = ftyp() + be32(1) + "mdat" + be64(payload + 16);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    int n = 0;
    for (const SparseTrack& t : tracks)
        for (uint64_t offset : t.offsets) {
            out.seekp(static_cast<std::streamoff>(offset));
            out << "marker-" << std::setw(9) << n++;
        }
    out.seekp(static_cast<std::streamoff>(head.size() + payload));
    out << moov(traks);
}

TEST(Mp4Relocate, OffsetsPastFourGiBWidenTheirTables)
{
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
        // Runs of zeros stay holes: a sparse clip is not blown up to its full size.
        EXPECT_LT(allocated_bytes(dir / "clip.mp4"), uint64_t{64} << 20);
    }
}

TEST(Mp4Relocate, AStopLeavesTheClipAsItWasAndNoTemporaryFile)
{
    TempDir dir;
    ScopedEnv path("PATH", (dir / "no-ffmpeg").string());
    const fs::path clip = dir / "clip.mp4";
    // Large enough to be stopped mid-copy.
    write_clip_with_index_last(clip, uint64_t{1} << 30);
    const std::string before = vexo::test::file_digest(clip);
    {
        SCOPED_TRACE("stop requested before the call");
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.tmp", stop.get_token()),
                  Relocation::Stopped);
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
    }
    {
        SCOPED_TRACE("stop requested once the copy runs");
        std::stop_source stop;
        std::jthread stopper([&] {
            vexo::test::wait_for_file(dir.path(), ".faststart.tmp.mp4");
            stop.request_stop();
        });
        std::string why;
        // Stopped, not handed on to ffmpeg (there is none: that would say so).
        EXPECT_FALSE(faststart_remux(clip, &why, stop.get_token()));
        EXPECT_EQ(why, "stopped");
        stopper.join();
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
    }
    EXPECT_EQ(vexo::test::file_digest(clip), before);
}

// ffmpeg writes a single mdat: split it in two at a chunk near its middle, moving the
// later chunks' offsets by the second header's 8 bytes.
bool split_media_data(const fs::path& in, const fs::path& out)
{
    const std::string bytes = read_file(in);
    const auto boxes = top_boxes(in);
    if (boxes.size() < 2 || boxes.back().type != "moov" || boxes[boxes.size() - 2].type != "mdat")
        return false;
    const TopBox mdat = boxes[boxes.size() - 2];
    Index index = read_index(in);
    const std::vector<uint64_t>& first = index.offsets.at(0);
    const uint64_t split = first.at(first.size() / 2);
    for (size_t t = 0; t < index.tables.size(); ++t)
        for (size_t i = 0; i < index.offsets[t].size(); ++i)
            if (index.offsets[t][i] >= split)
                set_be(index.bytes, index.tables[t].entries[i], index.tables[t].width(),
                       index.offsets[t][i] + 8);
    const uint64_t end = mdat.offset + mdat.size;
    write_file(out, bytes.substr(0, mdat.offset) + be32(uint32_t(split - mdat.offset)) + "mdat" +
                        bytes.substr(mdat.offset + 8, split - mdat.offset - 8) +
                        be32(uint32_t(end - split + 8)) + "mdat" +
                        bytes.substr(split, end - split) + index.bytes);
    return true;
}

TEST(Mp4Relocate, RealClipsDecodeToTheSameFramesWithoutFfmpeg)
{
    const struct {
        const char* what;
        vexo::test::ClipSpec spec;
        bool split;
    } cases[] = {
        {"H.264 and AAC", {}, false},
        {"three audio tracks", {.audio_tracks = 3}, false},
        {"a timecode data stream",
         {.audio_tracks = 2, .output_args = {"-timecode", "00:00:00:00"}},
         false},
        {"two mdats", {}, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path made = dir / "made.mp4";
        const fs::path source = dir / "source.mp4";
        auto spec = c.spec;
        spec.duration_s = 1.0;
        ASSERT_TRUE(vexo::test::make_clip(made, spec));
        if (c.split)
            ASSERT_TRUE(split_media_data(made, source));
        else
            fs::rename(made, source);
        const QString frames = vexo::test::decoded_frame_md5(source);
        const QStringList streams = vexo::test::probe_stream_types(source);
        ASSERT_FALSE(frames.isEmpty());
        ASSERT_EQ(types(top_boxes(source)).back(), "moov") << "fixture is already fast-start";
        ASSERT_EQ(types(top_boxes(source)).size(), c.split ? 5u : 4u);

        const fs::path clip = dir / "clip.mp4";
        fs::copy_file(source, clip, fs::copy_options::overwrite_existing);
        {
            // No ffmpeg to fall back on: the relocation must do it alone.
            ScopedEnv path("PATH", (dir / "empty").string());
            EXPECT_TRUE(faststart_remux(clip));
        }
        expect_relocated(source, clip);
        EXPECT_EQ(types(top_boxes(clip))[1], "moov");
        EXPECT_EQ(vexo::test::probe_stream_types(clip), streams);
        EXPECT_EQ(vexo::test::decoded_frame_md5(clip), frames);
        EXPECT_FALSE(fs::exists(dir / "clip.faststart.tmp.mp4"));

        // Once more: already fast-start, nothing is written.
        const auto written = fs::last_write_time(clip);
        const std::string relocated = read_file(clip);
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.faststart.tmp.mp4"),
                  Relocation::AlreadyFastStart);
        EXPECT_TRUE(faststart_remux(clip));
        EXPECT_EQ(fs::last_write_time(clip), written);
        EXPECT_TRUE(read_file(clip) == relocated);
    }
}

TEST(Mp4Relocate, FfmpegRoadKeepsEveryStreamOrLeavesTheClip)
{
    TempDir dir;
    // Fragmented, so the relocation leaves it to ffmpeg: every audio track survives.
    const fs::path clip = dir / "fragmented.mp4";
    ASSERT_TRUE(
        vexo::test::make_clip(clip, {.duration_s = 1.0,
                                     .audio_tracks = 2,
                                     .output_args = {"-movflags", "frag_keyframe+empty_moov"}}));
    const QString frames = vexo::test::decoded_frame_md5(clip);
    EXPECT_EQ(relocate_index_to_front(clip, dir / "t.mp4"), Relocation::Unsupported);
    ASSERT_TRUE(faststart_remux(clip));
    EXPECT_EQ(types(top_boxes(clip)), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(vexo::test::probe_stream_types(clip), (QStringList{"video", "audio", "audio"}));
    EXPECT_EQ(vexo::test::decoded_frame_md5(clip), frames);

    // ffmpeg cannot write a timecode data stream into MP4: it fails and the clip stays.
    const fs::path timecoded = dir / "timecode.mp4";
    ASSERT_TRUE(vexo::test::make_clip(timecoded, {.output_args = {"-timecode", "00:00:00:00"}}));
    const std::string before = read_file(timecoded);
    EXPECT_FALSE(vexo::media::faststart_remux_with_ffmpeg(timecoded));
    EXPECT_TRUE(read_file(timecoded) == before);
    EXPECT_FALSE(fs::exists(dir / "timecode.faststart.tmp.mp4"));
}

// Every free-space level around the clip's size: the clip is either relocated whole or
// left byte for byte as it was, and no temporary file stays behind.
void fill_every_level(const fs::path& source, bool expect_ffmpeg)
{
    const std::string original = read_file(source);
    const int tracks = vexo::media::complete_mp4_track_count(source, false);
    const uint64_t size = original.size();
    vexo::test::SmallTmpfs disk(static_cast<int>((3 * size) / 1024 + 256));
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path clip = disk.path() / "clip.mp4";
    int replaced = 0, kept = 0;
    for (uint64_t free = 0; free <= size + 64 * 1024; free += 4096) {
        SCOPED_TRACE("free bytes: " + std::to_string(free));
        fs::remove(disk.path() / "ballast-N");
        write_file(clip, original);
        disk.fill_leaving(free);
        if (faststart_remux(clip)) {
            ++replaced;
            EXPECT_EQ(vexo::media::complete_mp4_track_count(clip, true), tracks);
            if (!expect_ffmpeg)
                EXPECT_EQ(fs::file_size(clip), size);
        } else {
            ++kept;
            ASSERT_TRUE(read_file(clip) == original);
        }
        std::vector<fs::path> left(fs::directory_iterator(disk.path()), {});
        std::erase(left, disk.path() / "ballast-N");
        EXPECT_EQ(left, std::vector<fs::path>{clip});
    }
    EXPECT_GT(replaced, 0);
    EXPECT_GT(kept, 0);
}

TEST(Mp4Relocate, FullDiskLeavesTheClipAsItWas)
{
    TempDir dir;
    const fs::path plain = dir / "plain.mp4";
    ASSERT_TRUE(vexo::test::make_clip(plain, {.duration_s = 1.0, .audio_tracks = 2}));
    {
        SCOPED_TRACE("relocation");
        fill_every_level(plain, false);
    }
    const fs::path fragmented = dir / "fragmented.mp4";
    ASSERT_TRUE(vexo::test::make_clip(fragmented,
                                      {.duration_s = 1.0,
                                       .audio_tracks = 2,
                                       .output_args = {"-movflags", "frag_keyframe+empty_moov"}}));
    {
        SCOPED_TRACE("ffmpeg");
        fill_every_level(fragmented, true);
    }
}

}  // namespace
