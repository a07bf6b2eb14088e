/*
 * Tests moving an MP4 clip's index (its moov box) to the front, on clips made by ffmpeg, both
 * through relocate_index_to_front directly and through faststart_remux, which falls back on ffmpeg
 * where the relocation does not apply. Each fixture is checked to end in moov. It is then
 * relocated with PATH pointing at a folder with no ffmpeg, and its decoded frames and stream types
 * must match before and after. Other tests stop the work mid-copy, hand fragmented or timecoded
 * clips to ffmpeg, and fill a small tmpfs to many free-space levels. In each case the clip must
 * end up either replaced whole or byte for byte unchanged, with no temporary file left.
 */
#include "media/faststart_remux.h"
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"

#include "mp4_builder.h"
#include "relocation_checks.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <thread>

// The relocation on ffmpeg-made clips, through faststart_remux and beside ffmpeg's road.
namespace fs = std::filesystem;
using namespace vexo::test::mp4;
using namespace vexo::test::relocation;
using vexo::media::faststart_remux;
using vexo::media::relocate_index_to_front;
using vexo::media::Relocation;
using vexo::test::read_file;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

TEST(Mp4Relocate, AStopLeavesTheClipAsItWasAndNoTemporaryFile)
{
    TempDir dir;
    // PATH names a folder that does not exist, so faststart_remux has no ffmpeg to fall back on
    // and a false result can only come from the stop token.
    ScopedEnv path("PATH", (dir / "no-ffmpeg").string());
    const fs::path clip = dir / "clip.mp4";
    // Large enough to be stopped mid-copy.
    write_clip_with_index_last(clip, uint64_t{1} << 30);
    // Taken once, before both stop cases; the check at the end requires both to leave the clip's
    // bytes untouched.
    const std::string before = vexo::test::file_digest(clip);
    {
        SCOPED_TRACE("stop requested before the call");
        std::stop_source stop;
        // Stopped before the call starts: the result must be Stopped, and the temporary path given
        // must never be created.
        stop.request_stop();
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.tmp", stop.get_token()),
                  Relocation::Stopped);
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
    }
    {
        SCOPED_TRACE("stop requested once the copy runs");
        std::stop_source stop;
        // The thread waits until a file ending in ".faststart.tmp" shows up, which proves the copy
        // has begun, and only then requests the stop.
        std::jthread stopper([&] {
            vexo::test::wait_for_file(dir.path(), ".faststart.tmp");
            stop.request_stop();
        });
        std::string why;
        // Stopped, not handed on to ffmpeg (there is none: that would say so).
        EXPECT_FALSE(faststart_remux(clip, &why, stop.get_token()));
        EXPECT_EQ(why, "stopped");
        // Joined before the folder is listed, so the stopper thread is finished before the listing
        // is checked.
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
    // Only a clip whose last two top-level boxes are mdat then moov can be split; anything else
    // returns false and writes nothing.
    if (boxes.size() < 2 || boxes.back().type != "moov" || boxes[boxes.size() - 2].type != "mdat")
        return false;
    const TopBox mdat = boxes[boxes.size() - 2];
    Index index = read_index(in);
    const std::vector<uint64_t>& first = index.offsets.at(0);
    // The split point is the middle entry of the first table's chunk offsets, for example
    // first.at(5) when there are 10 chunks, so the split always falls on a chunk boundary.
    const uint64_t split = first.at(first.size() / 2);
    // Every chunk offset at or past the split, in every table, is raised by 8, because the second
    // mdat header (4 size bytes and "mdat") is inserted just before it. set_be writes the new
    // value back into index.bytes at the entry's position with the table's width.
    for (size_t t = 0; t < index.tables.size(); ++t)
        for (size_t i = 0; i < index.offsets[t].size(); ++i)
            if (index.offsets[t][i] >= split)
                set_be(index.bytes, index.tables[t].entries[i], index.tables[t].width(),
                       index.offsets[t][i] + 8);
    const uint64_t end = mdat.offset + mdat.size;
    // The output is the bytes before mdat, a first header whose size covers its own 8 bytes plus
    // the data up to the split, the data from there to the split, a second header of size end -
    // split + 8, the rest of the data, and the patched index. For mdat at 40 with size 1000 and a
    // split at 500, the sizes are 460 and 548.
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
        // Each case is made one second long.
        spec.duration_s = 1.0;
        ASSERT_TRUE(vexo::test::make_clip(made, spec));
        if (c.split)
            ASSERT_TRUE(split_media_data(made, source));
        else
            fs::rename(made, source);
        const QString frames = vexo::test::decoded_frame_md5(source);
        const QStringList streams = vexo::test::probe_stream_types(source);
        ASSERT_FALSE(frames.isEmpty());
        // A fixture that already has moov at the front would leave the relocation nothing to do
        // and prove nothing.
        ASSERT_EQ(types(top_boxes(source)).back(), "moov") << "fixture is already fast-start";
        // A split clip has exactly one top-level box more than the clip ffmpeg wrote.
        ASSERT_EQ(types(top_boxes(source)).size(), c.split ? 5u : 4u);

        const fs::path clip = dir / "clip.mp4";
        // The relocation works on a copy, so source stays as the reference for expect_relocated
        // and for the frame and stream checks.
        fs::copy_file(source, clip, fs::copy_options::overwrite_existing);
        {
            // No ffmpeg to fall back on: the relocation must do it alone.
            ScopedEnv path("PATH", (dir / "empty").string());
            EXPECT_TRUE(faststart_remux(clip));
        }
        expect_relocated(source, clip);
        // After relocation moov is the second top-level box.
        EXPECT_EQ(types(top_boxes(clip))[1], "moov");
        EXPECT_EQ(vexo::test::probe_stream_types(clip), streams);
        EXPECT_EQ(vexo::test::decoded_frame_md5(clip), frames);
        EXPECT_FALSE(fs::exists(dir / "clip.faststart.tmp"));

        // Once more: already fast-start, nothing is written.
        const auto written = fs::last_write_time(clip);
        const std::string relocated = read_file(clip);
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.faststart.tmp"),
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
    // A fragmented clip is Unsupported by the relocation, so faststart_remux must pass it to
    // ffmpeg. That gives ftyp, moov, free, mdat, with both audio tracks kept.
    EXPECT_EQ(relocate_index_to_front(clip, dir / "t.mp4"), Relocation::Unsupported);
    ASSERT_TRUE(faststart_remux(clip));
    EXPECT_EQ(types(top_boxes(clip)), (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    EXPECT_EQ(vexo::test::probe_stream_types(clip), (QStringList{"video", "audio", "audio"}));
    EXPECT_EQ(vexo::test::decoded_frame_md5(clip), frames);

    // ffmpeg cannot write a timecode data stream into MP4: it fails and the clip stays.
    const fs::path timecoded = dir / "timecode.mp4";
    ASSERT_TRUE(vexo::test::make_clip(timecoded, {.output_args = {"-timecode", "00:00:00:00"}}));
    const std::string before = read_file(timecoded);
    // ffmpeg fails on this clip. The clip must keep its bytes, and the temporary file beside it
    // must be gone.
    EXPECT_FALSE(vexo::media::faststart_remux_with_ffmpeg(timecoded));
    EXPECT_TRUE(read_file(timecoded) == before);
    EXPECT_FALSE(fs::exists(dir / "timecode.faststart.tmp"));
}

// Every free-space level around the clip's size: the clip is either relocated whole or
// left byte for byte as it was, and no temporary file stays behind.
void fill_every_level(const fs::path& source, bool expect_ffmpeg)
{
    const std::string original = read_file(source);
    // The count of complete tracks before the work; each replaced clip must have the same count.
    const int tracks = vexo::media::complete_mp4_track_count(source, false);
    const uint64_t size = original.size();
    // The tmpfs is sized from three times the clip's size plus a margin. Without root the mount
    // fails and the whole check is skipped.
    vexo::test::SmallTmpfs disk(static_cast<int>((3 * size) / 1024 + 256));
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path clip = disk.path() / "clip.mp4";
    int replaced = 0, kept = 0;
    // Free space rises in 4096-byte steps from 0 to 64 KiB past the clip's size. Low levels must
    // leave the clip kept, and high levels must let it be replaced; the counts at the end require
    // both to happen.
    for (uint64_t free = 0; free <= size + 64 * 1024; free += 4096) {
        SCOPED_TRACE("free bytes: " + std::to_string(free));
        // The previous round's filler file is removed first, so there is room to write the clip
        // back in full.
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
        // Apart from the filler file, the disk must hold the clip and nothing else: no temporary
        // file in either outcome.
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
        // A plain clip goes through the relocation; the fragmented one below takes the ffmpeg
        // path.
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
