/*
 * Tests that complete_mp4_track_count and complete_mp4_summary accept only bytes made entirely of
 * well-formed top-level boxes with exactly one moov, using hand-built boxes and a clip made by
 * ffmpeg. With moov_first set, the moov must also come before the media data. A rejected file
 * reads as -1; an accepted one gives its number of trak boxes, and the summary adds the movie
 * length from mvhd.
 */
#include "media/mp4_check.h"

#include "mp4_builder.h"
#include "support/clip_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace vexo::test::mp4;
using vexo::media::complete_mp4_track_count;

namespace {

// Passes the string's exact size as the stream length, so bytes missing from a box or left over
// after one are measured against it.
int count(const std::string& bytes, bool moov_first)
{
    std::istringstream in(bytes);
    return complete_mp4_track_count(in, bytes.size(), moov_first);
}

TEST(Mp4Check, CountsTracksOnlyOfWholeFiles)
{
    const std::string two = moov({trak(stco({})), trak(co64({}))});
    const std::string media = box("mdat", "abcd");
    // A size-0 box runs to the end of the file, so it passes only as the last box. A moov with no
    // trak is whole and counts 0 rather than -1.
    const struct {
        const char* what;
        std::string bytes;
        int moov_first;  // expected with moov_first
        int any_order;   // expected without
    } cases[] = {
        {"moov first", ftyp() + two + media, 2, 2},
        {"moov last", ftyp() + media + two, -1, 2},
        {"64-bit mdat", ftyp() + two + box64("mdat", "abcd"), 2, 2},
        {"size-0 mdat at the end", ftyp() + two + box0("mdat", "abcdef"), 2, 2},
        {"size-0 moov at the end", ftyp() + media + box0("moov", two.substr(8)), -1, 2},
        {"moov between two mdats", ftyp() + media + two + media, -1, 2},
        {"no mdat", ftyp() + two, 2, 2},
        {"no moov", ftyp() + media, -1, -1},
        {"two moovs", ftyp() + two + media + two, -1, -1},
        {"truncated mdat", ftyp() + two + media.substr(0, 10), -1, -1},
        {"truncated moov", ftyp() + media + two.substr(0, two.size() - 3), -1, -1},
        {"trailing bytes", ftyp() + two + media + "xyz", -1, -1},
        {"trailing empty box header", ftyp() + two + media + std::string(8, '\0'), -1, -1},
        {"size below header", ftyp() + two + be32(4) + "mdat", -1, -1},
        {"64-bit size below header", ftyp() + two + be32(1) + "mdat" + be64(8), -1, -1},
        {"moov children overrun", ftyp() + box("moov", box("trak") + be32(64) + "trak") + media, -1,
         -1},
        {"empty file", "", -1, -1},
        {"moov without tracks", ftyp() + box("moov") + media, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(count(c.bytes, true), c.moov_first);
        EXPECT_EQ(count(c.bytes, false), c.any_order);
    }
}

TEST(Mp4Check, MovieHeaderGivesTheLength)
{
    const std::string track = box("trak");
    const std::string media = box("mdat", "abcd");
    // The length is the mvhd duration over its time scale. Version 0 with 2500 ticks at 1000 per
    // second gives 2.5 s, and version 1 with 450000 ticks at 90000 gives 5.0 s. A zero scale, an
    // all-ones duration, a short box or an unknown version give -1.
    const struct {
        const char* what;
        std::string mvhd;
        double duration_s;
    } cases[] = {
        {"version 0", full_box("mvhd", be64(0) + be32(1000) + be32(2500) + std::string(80, '\0')),
         2.5},
        {"version 1",
         full_box("mvhd", be64(0) + be64(0) + be32(90000) + be64(450000) + std::string(80, '\0'),
                  1u << 24),
         5.0},
        {"no time scale", full_box("mvhd", be64(0) + be32(0) + be32(2500)), -1},
        {"unknown length", full_box("mvhd", be64(0) + be32(1000) + be32(0xFFFFFFFF)), -1},
        {"cut short", full_box("mvhd", be64(0) + be32(1000)), -1},
        {"unknown version", full_box("mvhd", std::string(96, '\1'), 2u << 24), -1},
        {"no movie header", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty trak follows each mvhd, so tracks is 1 in every case, even when the length
        // cannot be read.
        const std::string bytes = ftyp() + box("moov", c.mvhd + track) + media;
        std::istringstream in(bytes);
        const auto summary = vexo::media::complete_mp4_summary(in, bytes.size(), true);
        EXPECT_EQ(summary.tracks, 1);
        EXPECT_DOUBLE_EQ(summary.duration_s, c.duration_s);
    }
}

TEST(Mp4Check, RealClipsAndMissingFiles)
{
    vexo::test::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    std::string why;
    // A missing fixture skips the test instead of failing it; any result other than made fails it.
    const auto made = vexo::test::put_index_last_clip(clip, why);
    if (made == vexo::test::Fixture::missing)
        GTEST_SKIP() << why;
    ASSERT_EQ(made, vexo::test::Fixture::made) << why;
    EXPECT_EQ(complete_mp4_track_count(clip, false), 2);
    EXPECT_NEAR(vexo::media::complete_mp4_summary(clip, false).duration_s, 0.5, 0.05);
    // ffmpeg puts the moov after the media data, so requiring it first rejects this clip.
    EXPECT_EQ(complete_mp4_track_count(clip, true), -1) << "ffmpeg writes the index last";
    EXPECT_EQ(complete_mp4_track_count(dir / "missing.mp4", false), -1);
    // A missing path and a directory both read as -1.
    EXPECT_EQ(complete_mp4_track_count(dir.path(), false), -1);

    // Cut anywhere, the clip is no longer whole.
    const std::string bytes = vexo::test::read_file(clip);
    // The cut points cover an empty file, a partial first box header, the middle, and one byte
    // short of the end.
    for (size_t keep : {size_t{0}, size_t{7}, size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
        vexo::test::write_file(dir / "cut.mp4", bytes.substr(0, keep));
        EXPECT_EQ(complete_mp4_track_count(dir / "cut.mp4", false), -1) << keep;
    }
}

}  // namespace
