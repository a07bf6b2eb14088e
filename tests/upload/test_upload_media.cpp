// Picture size, thumbnail and form body for the upload's finalize step.
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "upload/upload_media.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace vexo::upload;
using vexo::test::ClipSpec;
using vexo::test::make_clip;
using vexo::test::TempDir;

// Each case pairs raw probe output with the expected pair. A side that does not read as a number
// gives 0 for that side only, as "x720" gives 0,720 and "abcx10" gives 0,10. Output that is not
// exactly two 'x'-separated parts gives 0,0, as with "1x2x3", "1920" and the trailing x of
// "1920x1080x". Surrounding spaces and CR LF are ignored.
TEST(UploadMedia, ReadsProbeOutputAsWidthAndHeight)
{
    const std::vector<std::pair<QByteArray, std::pair<int, int>>> cases = {
        {"1280x720\n", {1280, 720}},
        {"x720", {0, 720}},
        {"", {0, 0}},
        {"1x2x3", {0, 0}},
        {"abcx10", {0, 10}},
        {"  640x480  \r\n", {640, 480}},
        {"1920", {0, 0}},
        {"1920x1080x", {0, 0}},
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(parse_dimensions(output), expected) << output.toStdString();
}

TEST(UploadMedia, ThumbnailSeekTime)
{
    // The durations 60, 1.0 and 0.55 give seeks of 15, 0.5 and 0.45. The durations 0, 0.4, 0.5 and
    // negative ones all give 1.0.
    const std::vector<std::pair<double, double>> cases = {
        {60.0, 15.0}, {1.0, 0.5}, {0.55, 0.45}, {0.0, 1.0}, {0.4, 1.0}, {-3.0, 1.0}, {0.5, 1.0},
    };
    for (const auto& [duration, seek] : cases)
        EXPECT_NEAR(thumbnail_seek_s(duration), seek, 1e-9) << duration;
}

TEST(UploadMedia, MultipartBodyLayout)
{
    // A body with no fields holds only the closing delimiter. A thumbnail part is written only
    // when both its field name and its bytes are non-empty, so a name alone or bytes alone add
    // nothing.
    EXPECT_EQ(build_multipart_body("B", {}, {}, {}), "--B--\r\n");
    EXPECT_EQ(build_multipart_body("B", {}, {}, "JPEG"), "--B--\r\n");
    EXPECT_EQ(build_multipart_body("B", {}, "thumb", {}), "--B--\r\n");
    // Fields keep their given order and are encoded as UTF-8. An empty value still gets its own
    // part. The thumbnail goes last with a fixed thumb.jpg filename and a JPEG type. Its bytes are
    // copied as they are, even when they hold CR LF, and a CR LF follows them.
    EXPECT_EQ(
        build_multipart_body("----vxq0f", {{"title", "Gr\u00fc\u00df"}, {"width", ""}}, "thumb",
                             QByteArray("\xff\xd8\r\n", 4)),
        QByteArray("------vxq0f\r\n"
                   "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
                   "Gr\xc3\xbc\xc3\x9f\r\n"
                   "------vxq0f\r\n"
                   "Content-Disposition: form-data; name=\"width\"\r\n\r\n"
                   "\r\n"
                   "------vxq0f\r\n"
                   "Content-Disposition: form-data; name=\"thumb\"; filename=\"thumb.jpg\"\r\n"
                   "Content-Type: image/jpeg\r\n\r\n"
                   "\xff\xd8\r\n\r\n"
                   "------vxq0f--\r\n"));
}

TEST(UploadMedia, ProbesAndThumbnailsARealClip)
{
    TempDir dir;
    const auto clip = dir / "clip.mp4";
    // The source is 1600x900, so a thumbnail scaled to 1280 wide has a height of 900 * 1280 / 1600
    // = 720.
    ASSERT_TRUE(make_clip(clip, ClipSpec{2.0, 1600, 900}));
    EXPECT_EQ(probe_dimensions(clip), std::make_pair(1600, 900));
    const QByteArray jpeg = make_thumbnail_jpeg(clip, 2.0);
    // FF D8 is the JPEG start-of-image marker, so this shows the bytes are a JPEG before they are
    // decoded.
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(jpeg, "JPEG");
    // Never wider than 1280, the height following with an even number.
    EXPECT_EQ(image.size(), QSize(1280, 720));
}

TEST(UploadMedia, ClipNamesThatLookLikeOptionsAreStillFiles)
{
    TempDir dir;
    ASSERT_TRUE(make_clip(dir / "-i.mp4", ClipSpec{1.0, 320, 240}));
    const QString old_dir = QDir::currentPath();
    // The clip is named relative to the working directory, so "-i.mp4" reaches the probe and the
    // thumbnailer without a directory prefix in front of it.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
    const auto dimensions = probe_dimensions("-i.mp4");
    const QByteArray jpeg = make_thumbnail_jpeg("-i.mp4", 1.0);
    // The old directory is restored before the checks and before TempDir removes the folder, so
    // the process is not left in a deleted directory.
    QDir::setCurrent(old_dir);
    EXPECT_EQ(dimensions, std::make_pair(320, 240));
    EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(320, 240));
}

TEST(UploadMedia, NoVideoOrNoFileGivesTheNeutralResult)
{
    TempDir dir;
    const auto audio_only = dir / "voice.m4a";
    // The lavfi sine source makes a one-second AAC file that has no video stream at all.
    ASSERT_TRUE(vexo::test::run_ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                                        QString::fromStdString(audio_only.string())}));
    EXPECT_EQ(probe_dimensions(audio_only), std::make_pair(0, 0));
    EXPECT_TRUE(make_thumbnail_jpeg(audio_only, 1.0).isEmpty());
    EXPECT_EQ(probe_dimensions(dir / "missing.mp4"), std::make_pair(0, 0));
    // A duration of 0 also goes through the path for a missing file, and it still gives an empty
    // thumbnail.
    EXPECT_TRUE(make_thumbnail_jpeg(dir / "missing.mp4", 0).isEmpty());
}
