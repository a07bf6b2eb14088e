/*
 * Tests the platform's file moves: move_file_replace within one folder, across volumes, under a
 * stop token and onto a full volume, plus rename_no_replace with a free and a taken name. Cases
 * that need a second volume get one from OtherVolume and are skipped with its reason when none is
 * there. Names with accents, CJK and a non-BMP character check that both calls and hard links keep
 * them intact.
 */
#include "platform/platform.h"
#include "support/final_flush.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <gtest/gtest.h>

#include <stop_token>

namespace fs = std::filesystem;
using vexo::test::DuringFinalFlush;
using vexo::test::file_names;
using vexo::test::OtherVolume;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// Accents, CJK and a character outside the Basic Multilingual Plane (a surrogate pair in
// Windows' UTF-16).
const fs::path kForeignName(u8"Clïp été 漢字 \U0001F3AE.mp4");

TEST(FileMove, RenamesAndReplacesWithinOneVolume)
{
    TempDir dir;
    // Both files sit in one folder, so the move replaces b.mp4 there.
    const fs::path from = write_file(dir / "a.mp4", "new");
    const fs::path to = write_file(dir / "b.mp4", "old");
    std::error_code ec;
    ASSERT_TRUE(vexo::platform::move_file_replace(from, to, ec)) << ec.message();
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_file(to), "new");
}

TEST(FileMove, MissingSourceFailsAndLeavesTarget)
{
    TempDir dir;
    const fs::path to = write_file(dir / "b.mp4", "old");
    std::error_code ec;
    // When the source is missing, ec is set and the target keeps its content.
    EXPECT_FALSE(vexo::platform::move_file_replace(dir / "none", to, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(read_file(to), "old");
}

// What stands at the new name is never replaced: the rename fails and both stay.
TEST(FileMove, RenameWithoutReplaceNeverTakesATakenName)
{
    // Each pass uses a fresh folder, first with the target name free, then taken.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "name taken" : "name free");
        TempDir dir;
        const fs::path from = write_file(dir / "f.json.kept", "older");
        const fs::path to = dir.path() / kForeignName;
        if (taken)
            write_file(to, "newer");
        std::error_code ec;
        // The call succeeds exactly when the name is free; when the name is taken it fails with
        // file_exists and leaves both contents as they were.
        EXPECT_EQ(vexo::platform::rename_no_replace(from, to, ec), !taken) << ec.message();
        if (taken) {
            EXPECT_EQ(ec, std::errc::file_exists) << ec.message();
            EXPECT_EQ(read_file(from), "older");
            EXPECT_EQ(read_file(to), "newer");
        } else {
            EXPECT_FALSE(ec) << ec.message();
            EXPECT_FALSE(fs::exists(from));
            EXPECT_EQ(read_file(to), "older");
        }
        // A missing source fails too, with ec set, in both passes.
        EXPECT_FALSE(vexo::platform::rename_no_replace(dir / "none", dir / "other", ec));
        EXPECT_TRUE(ec);
    }
}

TEST(FileMove, ForeignNamesSurviveMovesAndHardLinks)
{
    TempDir dir;
    const fs::path from = write_file(dir.path() / kForeignName, "clip");
    // The target lies in a subfolder whose name is also non-ASCII.
    const fs::path to = dir.path() / fs::path(u8"ünïcode 目标 \U0001F600") / kForeignName;
    fs::create_directories(to.parent_path());
    std::error_code ec;
    ASSERT_TRUE(vexo::platform::move_file_replace(from, to, ec)) << ec.message();
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_file(to), "clip");

    const fs::path link = dir.path() / fs::path(u8"🔗 リンク.mp4");
    fs::create_hard_link(to, link, ec);
    ASSERT_FALSE(ec) << ec.message();
    // With two links to one file, link_count reports 2 and equivalent sees one file.
    EXPECT_EQ(vexo::test::link_count(to), 2u);
    EXPECT_TRUE(fs::equivalent(link, to));
    EXPECT_EQ(read_file(link), "clip");
    // The source has moved out, leaving only the subfolder and the link.
    EXPECT_EQ(file_names(dir.path()).size(), 2u);
}

TEST(FileMove, CopiesAcrossVolumesAndRemovesSourceLast)
{
    OtherVolume volume;
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    const struct {
        const char* what;
        fs::path name;
        bool replaces;
    } cases[] = {
        {"onto a new name", "clip.mp4", false},
        {"onto an existing name", "clip.mp4", true},
        {"foreign names", kForeignName, true},
    };
    TempDir dir;
    // 300 KiB of content, so the move has real data to copy between volumes.
    const std::string content(300 * 1024, 'v');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path from = write_file(dir.path() / c.name, content);
        const fs::path to = volume.path() / c.name;
        if (c.replaces)
            write_file(to, "old");
        std::error_code ec;
        ASSERT_TRUE(vexo::platform::move_file_replace(from, to, ec)) << ec.message();
        EXPECT_FALSE(fs::exists(from));
        EXPECT_TRUE(read_file(to) == content);
        // Only the target is on the volume, so no temporary copy is left; it is then removed so
        // the next case starts empty.
        EXPECT_EQ(file_names(volume.path()), std::vector<std::string>{to.filename().string()});
        fs::remove(to);
    }
}

// A copy to another drive may outlast the caller's bound: a stop ends it, nothing moved, also
// one that comes while the finished copy is flushed (a clip's flush may take seconds).
TEST(FileMove, AStopEndsACopyAcrossVolumes)
{
    OtherVolume volume;
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    TempDir dir;
    const std::string content(256 * 1024, 'v');
    const fs::path from = write_file(dir / "clip.mp4", content);
    const fs::path to = write_file(volume.path() / "clip.mp4", "old");
    for (const bool in_the_flush : {false, true}) {
        SCOPED_TRACE(in_the_flush ? "a stop inside the final flush" : "a stop before the call");
        // A fresh stop source for each pass, so the first pass's stop does not carry over.
        std::stop_source stop;
        int flushes = 0;
        std::error_code ec;
        {
            // The callback runs at the copy's final flush; it counts each call and, in the second
            // pass, requests the stop right there.
            const DuringFinalFlush during([&] {
                ++flushes;
                if (in_the_flush)
                    stop.request_stop();
            });
            if (!in_the_flush)
                stop.request_stop();
            EXPECT_FALSE(vexo::platform::move_file_replace(from, to, ec, stop.get_token()));
        }
        // A stop before the call ends it before any flush, and a stop raised inside the flush
        // still cancels; either way ec is operation_canceled.
        EXPECT_EQ(flushes, in_the_flush ? 1 : 0);
        EXPECT_EQ(ec, std::errc::operation_canceled) << ec.message();
        // The source is intact, the target still holds old, and no partial copy is left on the
        // volume.
        EXPECT_TRUE(read_file(from) == content);
        EXPECT_EQ(read_file(to), "old");
        EXPECT_EQ(file_names(volume.path()), std::vector<std::string>{"clip.mp4"});
    }

    // Within one volume a move is a rename, done at once whatever the stop.
    std::stop_source stop;
    // The stop is already requested, yet a move within one volume still succeeds.
    stop.request_stop();
    std::error_code ec;
    const fs::path moved = dir / "moved.mp4";
    ASSERT_TRUE(vexo::platform::move_file_replace(from, moved, ec, stop.get_token()))
        << ec.message();
}

TEST(FileMove, FullTargetVolumeKeepsSourceAndTarget)
{
    OtherVolume volume;
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    TempDir dir;
    const std::string content(512 * 1024, 'v');
    const fs::path from = write_file(dir / "clip.mp4", content);
    const fs::path to = write_file(volume.path() / "clip.mp4", "old");
    // Only 64 KiB stays free, too little for the 512 KiB copy.
    volume.fill_leaving(64 * 1024);
    std::error_code ec;
    EXPECT_FALSE(vexo::platform::move_file_replace(from, to, ec));
    EXPECT_TRUE(ec);
    EXPECT_TRUE(read_file(from) == content);
    EXPECT_EQ(read_file(to), "old");
    // The move fails with ec set, source and target stay unchanged, and besides ballast only the
    // old clip.mp4 is on the volume.
    EXPECT_EQ(file_names(volume.path()), (std::vector<std::string>{"ballast", "clip.mp4"}));
}

}  // namespace
