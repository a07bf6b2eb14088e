/*
 * Tests finding ffmpeg on PATH, the arguments for a thumbnail, and extract_thumbnail.
 * extract_thumbnail keeps one JPEG per clip in a ".vexothumbs" folder beside it, named by
 * paths::thumbnail_path from the clip's path and file stamp. The first call runs ffmpeg; later
 * calls for the clip as it is now return the cached path without running it. A clip that changed
 * gets a new picture, and the old one is removed. Cache files that are empty, cut short, not JPEG
 * or dangling links are made again. Failures return nothing and leave no cache entry. Fake ffmpeg
 * scripts are put alone on PATH through ScopedEnv.
 */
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
    // owner_all includes execute, so a PATH lookup finds the script and can run it.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// Where the picture of `clip` as it is now belongs.
fs::path cache_of(const fs::path& clip)
{
    // The name depends on the clip's stamp, so it is computed again after the clip changes.
    return vexo::paths::thumbnail_path(clip, vexo::paths::file_stamp(clip).value());
}

// The picture at `path` as decoded by Qt; null when it is no whole JPEG.
QImage decoded(const fs::path& path)
{
    // The format is forced to JPEG, so a file holding anything else decodes to a null image.
    return QImage(vexo::paths::to_qstring(path), "JPEG");
}

TEST(FindFfmpeg, SearchesOnlyThePathAndEveryTime)
{
    // These first checks rely on the machine's own ffmpeg and ffprobe being on PATH.
    EXPECT_FALSE(vexo::media::find_ffmpeg().isEmpty());
    EXPECT_FALSE(vexo::media::find_ffprobe().isEmpty());

    TempDir dir;
    const fs::path fake = install_fake_ffmpeg(dir, "#!/bin/sh\nexit 0\n");
    {
        ScopedEnv path("PATH", (dir / "bin").string());
        // With only the fake's folder on PATH, ffmpeg resolves to the script and ffprobe is not
        // found. Once PATH is restored the result differs again, which shows no earlier answer is
        // reused.
        EXPECT_EQ(vexo::media::find_ffmpeg(), vexo::paths::to_qstring(fake));
        EXPECT_TRUE(vexo::media::find_ffprobe().isEmpty());
    }
    EXPECT_NE(vexo::media::find_ffmpeg(), vexo::paths::to_qstring(fake));
}

TEST(Thumbnail, ArgumentsSeekBeforeTheInputWithAPointDecimal)
{
    // The German locale writes 1.5 as "1,500"; the expected "1.500" shows the seek time is
    // formatted without regard to the default locale. It is set back to C before the comparison,
    // so later tests see the usual locale.
    QLocale::setDefault(QLocale(QLocale::German));
    const QStringList args = vexo::media::thumbnail_args("/c/my clip.mp4", 1.5, 320);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(args, (QStringList{"-nostdin", "-v", "error", "-ss", "1.500", "-i", "/c/my clip.mp4",
                                 "-frames:v", "1", "-vf", "scale=320:-2", "-q:v", "5", "-f",
                                 "image2pipe", "-c:v", "mjpeg", "pipe:1"}));
    // Relative names that ffmpeg would read as an option or a protocol stay file names.
    EXPECT_EQ(vexo::media::thumbnail_args("-x:y.mp4", 0, 8)[6], "./-x:y.mp4");
}

TEST(Thumbnail, MadeByFfmpegThenServedFromTheCache)
{
    TempDir dir;
    // A name with spaces, dots and dashes must still map to its own cache file.
    const fs::path clip = dir / "Game 12.13 14-05-33.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));

    const auto thumb = extract_thumbnail(clip, 0.5, 160);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(*thumb, cache_of(clip));
    EXPECT_EQ(thumb->parent_path(), dir / ".vexothumbs");
    const QImage image(vexo::paths::to_qstring(*thumb), "JPEG");
    ASSERT_FALSE(image.isNull());
    // The width is the one asked for; the height follows from scale=W:-2, which keeps the aspect
    // ratio.
    EXPECT_EQ(image.width(), 160);
    EXPECT_EQ(image.height(), 120);

    // Another time and width, and no ffmpeg at all: the cached file is the answer.
    const auto written = fs::last_write_time(*thumb);
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    // A different time and width, and no ffmpeg on PATH, still give the same path. The unchanged
    // write time shows nothing was written again.
    EXPECT_EQ(extract_thumbnail(clip, 0.0, 640), thumb);
    EXPECT_EQ(fs::last_write_time(*thumb), written);
}

TEST(Thumbnail, AFolderAtTheCachePathIsTheThumbnail)
{
    TempDir dir;
    TempDir empty;
    ScopedEnv path("PATH", empty.path().string());
    const fs::path clip = vexo::test::write_file(dir / "b.mkv", "clip");
    // A directory at the cache path is accepted as the answer; with an empty PATH there is no
    // ffmpeg to make anything else.
    fs::create_directories(cache_of(clip));
    EXPECT_EQ(extract_thumbnail(clip, 1.0, 320), cache_of(clip));
}

// Mean brightness of a picture, 0 to 255.
int brightness(const QImage& image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    // qMax keeps a null image (0 by 0) from dividing by zero; its brightness comes out 0.
    return static_cast<int>(sum / qMax(1, image.width() * image.height()));
}

TEST(Thumbnail, EachClipAsItIsNowHasItsOwnPicture)
{
    TempDir dir;
    const fs::path mp4 = dir / "X.mp4", mkv = dir / "X.mkv";
    ASSERT_TRUE(vexo::test::make_clip(
        mp4, {.duration_s = 1.0, .audio = false, .video_source = "color"}));  // black
    ASSERT_TRUE(vexo::test::make_clip(
        mkv, {.duration_s = 1.0, .audio = false, .video_source = "smptebars"}));
    // A picture of the old cache, keyed by the stem alone, is no answer for either.
    vexo::test::write_file(dir / ".vexothumbs" / "X.jpg", "old");

    const auto black = extract_thumbnail(mp4, 0.5, 160);
    const auto bars = extract_thumbnail(mkv, 0.5, 160);
    ASSERT_TRUE(black && bars);
    // Two clips sharing a stem but not an extension get separate cache files.
    EXPECT_NE(*black, *bars);
    EXPECT_LT(brightness(decoded(*black)), 20);
    EXPECT_GT(brightness(decoded(*bars)), 60);

    // X.mp4 deleted and saved again under its name: a new picture, and the old one goes.
    fs::remove(mp4);
    ASSERT_TRUE(vexo::test::make_clip(
        mp4, {.duration_s = 1.0, .audio = false, .video_source = "smptebars"}));
    const auto again = extract_thumbnail(mp4, 0.5, 160);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, *black);
    EXPECT_GT(brightness(decoded(*again)), 60);
    // The picture for the clip's earlier stamp has been removed.
    EXPECT_FALSE(fs::exists(*black));
    EXPECT_EQ(
        vexo::test::file_names(dir / ".vexothumbs"),
        (std::vector<std::string>{"X.jpg", bars->filename().string(), again->filename().string()}));
}

TEST(Thumbnail, AClipShorterThanTheAskedTimeGetsAFrameOfItsOwn)
{
    TempDir dir;
    const fs::path clip = dir / "short.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 0.4, .audio = false}));
    // Asking for 1.0 s of a 0.4 s clip must still give a picture at the asked width.
    const auto thumb = extract_thumbnail(clip, 1.0, 160);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(decoded(*thumb).width(), 160);
}

TEST(Thumbnail, AnEmptyOrBrokenCachedFileIsMadeAgain)
{
    TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));
    const fs::path cached = cache_of(clip);
    ASSERT_TRUE(extract_thumbnail(clip, 0.5, 160).has_value());
    const std::string whole = vexo::test::read_file(cached);

    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not a picture", "<html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each bad content is written over the cache file. The next call must make it again at the
        // same path instead of returning it as it stands.
        vexo::test::write_file(cached, c.content);
        EXPECT_EQ(extract_thumbnail(clip, 0.5, 160), cached);
        EXPECT_EQ(decoded(cached).width(), 160);
    }
    // A link that leads nowhere is no picture either; the new one goes where it leads.
    fs::remove(cached);
    // A relative link to a missing file: the new picture is written through it, so it appears as
    // elsewhere.jpg in the cache folder and the link stays.
    fs::create_symlink("elsewhere.jpg", cached);
    EXPECT_EQ(extract_thumbnail(clip, 0.5, 160), cached);
    EXPECT_EQ(decoded(cached.parent_path() / "elsewhere.jpg").width(), 160);
}

TEST(Thumbnail, MadeForANameThatIsNotUtf8)
{
    TempDir dir;
    // Linux names are bytes: a folder and a clip whose names no text can hold.
    const fs::path clip = dir / "d\xff" / "clip \xfe.mp4";
    fs::create_directories(clip.parent_path());
    ASSERT_TRUE(vexo::test::make_clip(dir / "made.mp4", {.duration_s = 1.0, .audio = false}));
    fs::rename(dir / "made.mp4", clip);

    const auto thumb = extract_thumbnail(clip, 0.5, 160);
    ASSERT_TRUE(thumb.has_value());
    // The cache folder sits in the clip's own folder, whose name is not UTF-8 either.
    EXPECT_EQ(thumb->parent_path().parent_path(), clip.parent_path());
    const std::string picture = vexo::test::read_file(*thumb);
    // Read as raw bytes through std::string, because a QString path could not name this file.
    EXPECT_EQ(QImage::fromData(reinterpret_cast<const uchar*>(picture.data()),
                               static_cast<int>(picture.size()), "JPEG")
                  .width(),
              160);
}

TEST(Thumbnail, NamesWithPercentPatternsAreWrittenAsNamed)
{
    TempDir dir;
    std::vector<std::string> expected;
    // Names holding %d, %% and %3d, patterns that ffmpeg's image muxers expand. The picture must
    // land at exactly cache_of(clip), and the folder must hold just these two files.
    for (const char* name : {"100%d run %%.mp4", "Top %3d.mp4"}) {
        SCOPED_TRACE(name);
        const fs::path clip = dir / name;
        ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));
        const auto thumb = extract_thumbnail(clip, 0.5, 160);
        ASSERT_TRUE(thumb.has_value());
        EXPECT_EQ(*thumb, cache_of(clip));
        EXPECT_FALSE(decoded(*thumb).isNull());
        expected.push_back(thumb->filename().string());
    }
    EXPECT_EQ(vexo::test::file_names(dir / ".vexothumbs"), expected);
}

TEST(Thumbnail, AFullDiskLeavesNoCacheEntryAndALaterCallMakesIt)
{
    vexo::test::SmallTmpfs disk(1024);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    const fs::path clip = disk.path() / "clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));

    // With no free space the call fails and the cache folder stays empty. Once space is freed the
    // same call succeeds.
    disk.fill();
    EXPECT_FALSE(extract_thumbnail(clip, 0.5, 160).has_value());
    EXPECT_EQ(vexo::test::file_names(disk.path() / ".vexothumbs"), std::vector<std::string>{});

    disk.free();
    const auto thumb = extract_thumbnail(clip, 0.5, 160);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(decoded(*thumb).width(), 160);
}

TEST(Thumbnail, FailuresGiveNothingAndLeaveNoCacheEntry)
{
    TempDir dir;
    const fs::path not_video = vexo::test::write_file(dir / "notes.mp4", "just some text\n");
    // A text file named .mp4 gives nothing, and the cache folder is not even created.
    EXPECT_FALSE(extract_thumbnail(not_video, 1.0, 320).has_value());
    EXPECT_FALSE(fs::exists(dir / ".vexothumbs"));

    EXPECT_FALSE(extract_thumbnail(dir / "missing.mp4", 1.0, 320).has_value());

    const fs::path clip = dir / "real.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 1.0, .audio = false}));
    {
        TempDir empty;
        ScopedEnv path("PATH", empty.path().string());
        EXPECT_FALSE(extract_thumbnail(clip, 0.5, 160).has_value());
    }
    // Both scripts exit 0; the second prints text on stdout, where the picture would be read from,
    // so neither exit code alone nor output alone counts as success.
    for (const char* script : {"#!/bin/sh\nexit 0\n", "#!/bin/sh\necho not a picture\n"}) {
        // Exit code 0 but no picture made.
        TempDir bin;
        install_fake_ffmpeg(bin, script);
        ScopedEnv path("PATH", (bin / "bin").string());
        EXPECT_FALSE(extract_thumbnail(clip, 0.5, 160).has_value());
    }
    EXPECT_FALSE(fs::exists(dir / ".vexothumbs"));
}

}  // namespace
