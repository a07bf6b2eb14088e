#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using vexo::test::read_file;
using vexo::test::SmallTmpfs;
using vexo::test::TempDir;
using vexo::test::write_file;

TEST(FileMove, RenamesAndReplacesWithinOneVolume)
{
    TempDir dir;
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
    EXPECT_FALSE(vexo::platform::move_file_replace(dir / "none", to, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(read_file(to), "old");
}

TEST(FileMove, CopiesAcrossVolumesAndRemovesSourceLast)
{
    SmallTmpfs volume(1024);
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    TempDir dir;
    const std::string content(300 * 1024, 'v');
    const fs::path from = write_file(dir / "clip.mp4", content);
    const fs::path to = write_file(volume.path() / "clip.mp4", "old");
    std::error_code ec;
    ASSERT_TRUE(vexo::platform::move_file_replace(from, to, ec)) << ec.message();
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(read_file(to), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(volume.path()), fs::directory_iterator()), 1);
}

TEST(FileMove, FullTargetVolumeKeepsSourceAndTarget)
{
    SmallTmpfs volume(256);
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    TempDir dir;
    const std::string content(512 * 1024, 'v');
    const fs::path from = write_file(dir / "clip.mp4", content);
    const fs::path to = write_file(volume.path() / "clip.mp4", "old");
    std::error_code ec;
    EXPECT_FALSE(vexo::platform::move_file_replace(from, to, ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(read_file(from), content);
    EXPECT_EQ(read_file(to), "old");
    EXPECT_FALSE(fs::exists(volume.path() / "clip.mp4.vexo-move.tmp"));
}
