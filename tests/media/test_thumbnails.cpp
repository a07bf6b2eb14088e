#include "media/ffmpeg_tools.h"
#include "media/thumbnail.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QLocale>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using vexo::media::extract_thumbnail;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;

namespace {

// A stand-in ffmpeg on an otherwise empty PATH.
fs::path install_fake_ffmpeg(const TempDir& dir, const std::string& script)
{
    const fs::path program = vexo::test::write_file(dir / "bin" / "ffmpeg", script);
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(FindFfmpeg, SearchesOnlyThePathAndEveryTime)
{
    EXPECT_FALSE(vexo::media::find_ffmpeg().isEmpty());
    EXPECT_FALSE(vexo::media::find_ffprobe().isEmpty());

    TempDir dir;
    const fs::path fake = install_fake_ffmpeg(dir, "#!/bin/sh\nexit 0\n");
    {
        ScopedEnv path("PATH", (dir / "bin").string());
        EXPECT_EQ(vexo::media::find_ffmpeg(), vexo::paths::to_qstring(fake));
        EXPECT_TRUE(vexo::media::find_ffprobe().isEmpty());
    }
    EXPECT_NE(vexo::media::find_ffmpeg(), vexo::paths::to_qstring(fake));
}

TEST(Thumbnail, ArgumentsSeekBeforeTheInputWithAPointDecimal)
{
    QLocale::setDefault(QLocale(QLocale::German));
    const QStringList args =
        vexo::media::thumbnail_args("/c/my clip.mp4", 1.5, 320, "/c/.vexothumbs/my clip.jpg");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(args, (QStringList{"-nostdin", "-v", "error", "-ss", "1.500", "-i", "/c/my clip.mp4",
                                 "-frames:v", "1", "-vf", "scale=320:-2", "-q:v", "5", "-y",
                                 "/c/.vexothumbs/my clip.jpg"}));
    // Relative names that ffmpeg would read as an option or a protocol stay file names.
    const QStringList odd = vexo::media::thumbnail_args("-x:y.mp4", 0, 8, ".vexothumbs/-x:y.jpg");
    EXPECT_EQ(odd[6], "./-x:y.mp4");
    EXPECT_EQ(odd[14], "./.vexothumbs/-x:y.jpg");
}

TEST(Thumbnail, MadeByFfmpegThenServedFromTheCache)
{
    TempDir dir;
    const fs::path clip = dir / "Game 12.13 14-05-33.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));

    const auto thumb = extract_thumbnail(clip, 0.5, 160);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(*thumb, dir / ".vexothumbs" / "Game 12.13 14-05-33.jpg");
    const QImage image(vexo::paths::to_qstring(*thumb), "JPEG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 160);
    EXPECT_EQ(image.height(), 120);

    // Another time and width, and no ffmpeg at all: the cached file is the answer.
    const auto written = fs::last_write_time(*thumb);
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(extract_thumbnail(clip, 0.0, 640), thumb);
    EXPECT_EQ(fs::last_write_time(*thumb), written);
}

TEST(Thumbnail, AnythingAtTheCachePathIsTheThumbnail)
{
    TempDir dir;
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    const fs::path empty_file = vexo::test::write_file(dir / ".vexothumbs" / "a.jpg", "");
    EXPECT_EQ(extract_thumbnail(dir / "a.mp4", 1.0, 320), empty_file);
    fs::create_directories(dir / ".vexothumbs" / "b.jpg");
    EXPECT_EQ(extract_thumbnail(dir / "b.mkv", 1.0, 320), dir / ".vexothumbs" / "b.jpg");
    fs::create_symlink(dir / "nowhere", dir / ".vexothumbs" / "c.jpg");
    EXPECT_EQ(extract_thumbnail(dir / "c.mp4", 1.0, 320), dir / ".vexothumbs" / "c.jpg");
}

TEST(Thumbnail, FailuresGiveNothingAndLeaveNoCacheEntry)
{
    TempDir dir;
    const fs::path not_video = vexo::test::write_file(dir / "notes.mp4", "just some text\n");
    EXPECT_FALSE(extract_thumbnail(not_video, 1.0, 320).has_value());
    EXPECT_FALSE(fs::exists(vexo::paths::thumbnail_path(not_video)));

    EXPECT_FALSE(extract_thumbnail(dir / "missing.mp4", 1.0, 320).has_value());

    const fs::path clip = dir / "real.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));
    {
        TempDir empty;
        ScopedEnv path("PATH", empty.path().string());
        EXPECT_FALSE(extract_thumbnail(clip, 0.5, 160).has_value());
    }
    {
        // Exit code 0 but no picture written.
        TempDir bin;
        install_fake_ffmpeg(bin, "#!/bin/sh\nexit 0\n");
        ScopedEnv path("PATH", (bin / "bin").string());
        EXPECT_FALSE(extract_thumbnail(clip, 0.5, 160).has_value());
    }
    EXPECT_FALSE(fs::exists(vexo::paths::thumbnail_path(clip)));
}

}  // namespace
