/*
 * GoogleTest cases for ThumbStrip and ThumbnailLoader, run in a Qt application. They cover how
 * tile names are shortened, how tiles are reused across set_clips calls, selection styling,
 * left-click signals while the strip rebuilds itself, pictures that load in the background
 * together with their cache, and stopping a running ffmpeg when the loader is destroyed. The
 * helpers build PendingClip lists, run the event loop until a condition holds, and flush deferred
 * deletions so that removed tiles can be checked as gone.
 */
#include "dock/thumb_strip.h"
#include "dock/thumbnail_loader.h"

#include "media/fake_program.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <signal.h>

namespace fs = std::filesystem;
using vexo::queue::PendingClip;
using vexo::queue::ThumbStrip;
using vexo::queue::tile_name;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// The entries carry added_at 0 and an empty thumb: the strip is driven by paths alone here.
std::vector<PendingClip> clips_of(const std::vector<fs::path>& paths)
{
    std::vector<PendingClip> clips;
    for (const fs::path& p : paths)
        clips.push_back({p, 0, {}});
    return clips;
}

QLabel* image_label(QWidget* tile)
{
    // The first QLabel of a tile is its picture label. value(0) gives nullptr when a tile has no
    // label.
    return tile->findChildren<QLabel*>().value(0);
}

// Runs events in 20 ms slices with 5 ms sleeps until done() holds or 30 s pass. The final done()
// lets a condition met on the last check still pass.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 30000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Deferred deletions of removed tiles happen here.
void settle()
{
    // deleteLater requests are not handled by processEvents called here, outside a running loop,
    // so they are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

// The cases show names losing their last extension and keeping up to 24 characters. A 25-character
// name shows 23 characters and an ellipsis, and a name that is only ".mp4" stays whole. An emoji
// counts as one character even though it takes two UTF-16 units.
TEST(TileName, CutsAtWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    const QString ellipsis(QChar(0x2026));
    const struct {
        std::string file;
        QString shown;
    } cases[] = {
        {std::string(24, 'n') + ".mp4", QString(24, 'n')},
        {std::string(25, 'n') + ".mp4", QString(23, 'n') + ellipsis},
        {"a.b.mp4", "a.b"},
        {".mp4", ".mp4"},
        {"clip", "clip"},
        // The 23rd character is an emoji: it stays whole.
        {std::string(22, 'x') + emoji.toStdString() + "yy.mkv",
         QString(22, 'x') + emoji + ellipsis},
        // 24 characters of which one is an emoji: nothing is cut.
        {std::string(23, 'x') + emoji.toStdString() + ".mkv", QString(23, 'x') + emoji},
    };
    // Each file goes under /clips, and streaming c.file names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(tile_name(fs::path("/clips") / vexo::paths::path_from_utf8(c.file)), c.shown)
            << c.file;
}

TEST(ThumbStrip, TilesFollowTheClipsWithoutDuplicates)
{
    TempDir dir;
    ThumbStrip strip;
    strip.set_clips({});
    EXPECT_TRUE(strip.tiles().empty());

    const auto clips = clips_of({dir / "a.mp4", dir / "b.mp4"});
    // The second call with the same list must reuse both tiles, not add two more.
    strip.set_clips(clips);
    strip.set_clips(clips);
    settle();
    ASSERT_EQ(strip.tiles().size(), 2u);
    // Each tile holds a picture label and a name label, so 4 labels means no tile from the
    // repeated call is left.
    EXPECT_EQ(strip.findChildren<QLabel*>(QString(), Qt::FindChildrenRecursively).size(), 4);

    // A clip still listed keeps its tile (and its picture); a removed one's tile goes.
    QPointer<QWidget> a_tile = strip.tiles()[0], b_tile = strip.tiles()[1];
    strip.set_clips(clips_of({dir / "b.mp4"}));
    settle();
    ASSERT_EQ(strip.tiles().size(), 1u);
    EXPECT_EQ(strip.tiles()[0], b_tile.data());
    EXPECT_TRUE(a_tile.isNull());
    // value(1) is the name label, which shows the stem "b".
    EXPECT_EQ(strip.tiles()[0]->findChildren<QLabel*>().value(1)->text(), "b");
    strip.set_clips({});
    settle();
    EXPECT_TRUE(strip.tiles().empty());
}

TEST(ThumbStrip, SelectionShowsAtTheNextSetClipsWithEitherSeparator)
{
    ThumbStrip strip;
    const auto clips = clips_of({"/clips/one.mp4", "/clips/two.mp4"});
    strip.set_clips(clips);
    const QString plain = strip.tiles()[1]->styleSheet();
    EXPECT_EQ(plain, "#Tile{background:#1c1428;border:2px solid #2c2240;}");

    // Backslashes and a doubled separator still name /clips/two.mp4. The selection only reaches
    // the tiles' sheets at the next set_clips.
    strip.set_selected(fs::path("\\clips\\\\two.mp4"));
    EXPECT_EQ(strip.tiles()[1]->styleSheet(), plain);  // not before set_clips
    strip.set_clips(clips);
    EXPECT_EQ(strip.tiles()[0]->styleSheet(), plain);
    EXPECT_EQ(strip.tiles()[1]->styleSheet(),
              "#Tile{background:#4a2585;border:2px solid #b487fb;}");

    // The sheet reaches the screen: the selected tile's border is the accent colour.
    strip.resize(600, 150);
    strip.show();
    const QImage picture = strip.tiles()[1]->grab().toImage();
    EXPECT_EQ(QColor(picture.pixel(0, 60)).name(), "#b487fb");
    EXPECT_EQ(QColor(strip.tiles()[0]->grab().toImage().pixel(0, 60)).name(), "#2c2240");
}

TEST(ThumbStrip, OnlyTheLeftButtonEmitsEvenWhenTheClickRebuildsTheStrip)
{
    ThumbStrip strip;
    strip.set_clips(clips_of({"/clips/one.mp4", "/clips/two.mp4"}));
    strip.show();
    QSignalSpy spy(&strip, &ThumbStrip::clipClicked);
    QPointer<QWidget> clicked = strip.tiles()[1];

    // Right and middle presses must emit nothing.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
        QTest::mousePress(clicked, button);
    EXPECT_EQ(spy.count(), 0);

    // The receiver throws every tile away from inside the signal.
    bool alive_in_signal = false;
    // Connected after the spy with the strip as context. Rebuilding inside the slot checks that
    // tiles are deleted later rather than while the press is still being handled.
    QObject::connect(&strip, &ThumbStrip::clipClicked, &strip, [&](const QString&) {
        strip.set_clips(clips_of({"/clips/three.mp4"}));
        alive_in_signal = !clicked.isNull();
    });
    QTest::mousePress(clicked, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), "/clips/two.mp4");
    EXPECT_TRUE(alive_in_signal);
    // The old tiles are removed with deleteLater, so they last until deferred deletions run.
    EXPECT_FALSE(clicked.isNull());  // still there until the event loop runs
    settle();
    EXPECT_TRUE(clicked.isNull());
    ASSERT_EQ(strip.tiles().size(), 1u);
}

TEST(ThumbStrip, PicturesArriveLaterAndFailuresAreNotRetried)
{
    TempDir dir;
    const fs::path good = dir / "good.mp4";
    // A real 2 s video that ffmpeg can decode, next to a text file that it cannot.
    ASSERT_TRUE(vexo::test::make_clip(good, {.duration_s = 2.0}));
    const fs::path broken = write_file(dir / "broken.mp4", "not a video");

    ThumbStrip strip;
    auto* loader = strip.thumbnails();
    strip.set_clips(clips_of({good, broken}));
    // Nothing waits for ffmpeg: both tiles say so until their runs end.
    for (QWidget* tile : strip.tiles())
        EXPECT_EQ(image_label(tile)->text(), "(no preview)");
    strip.set_clips(clips_of({good, broken}));
    // The second set_clips comes while both runs are still going and must start none.
    EXPECT_EQ(loader->runs_started(), 2);  // one run per clip at a time

    ASSERT_TRUE(wait_for([&] { return !image_label(strip.tiles()[0])->pixmap().isNull(); }));
    const QPixmap shown = image_label(strip.tiles()[0])->pixmap();
    // The picture is scaled to fit 176 by 96.
    EXPECT_LE(shown.width(), 176);
    EXPECT_LE(shown.height(), 96);
    EXPECT_EQ(image_label(strip.tiles()[0])->styleSheet(),
              "background:#0c0a14;border:1px solid #2c2240;");
    // The failed run's result has to reach the tile before its label can be checked.
    loader->wait_idle();
    settle();
    EXPECT_EQ(image_label(strip.tiles()[1])->text(), "(no preview)");
    EXPECT_EQ(image_label(strip.tiles()[1])->styleSheet(),
              "background:#0c0a14;border:1px solid #2c2240;color:#7a7a7a;font-size:8pt;");

    // Refreshes, and a rebuild, neither retry the broken clip nor remake the good one.
    strip.set_clips(clips_of({good, broken}));
    // Reordering rebuilds the tiles from the loader's held results, so no new run starts and the
    // good clip keeps its picture.
    strip.set_clips(clips_of({broken, good}));
    EXPECT_EQ(loader->runs_started(), 2);
    EXPECT_FALSE(image_label(strip.tiles()[1])->pixmap().isNull());

    // A clip that changed is tried once more.
    write_file(broken, "still not a video, but longer");
    strip.set_clips(clips_of({good, broken}));
    EXPECT_EQ(loader->runs_started(), 3);
    // No run is left working on the temporary folder once the test ends.
    loader->wait_idle();
}

TEST(ThumbStrip, APathListedTwiceLeavesNoTileBehind)
{
    ThumbStrip strip;
    // Counts every child named "Tile", including ones waiting for deletion, which is why settle()
    // comes before the count.
    const auto all_tiles = [&] {
        return strip.findChildren<QWidget*>("Tile", Qt::FindChildrenRecursively).size();
    };
    strip.set_clips(clips_of({"/clips/a.mp4", "/clips/a.mp4", "/clips/b.mp4"}));
    ASSERT_EQ(strip.tiles().size(), 3u);
    const std::vector<QWidget*> before = strip.tiles();

    // Both tiles of the repeated path are kept when it stays listed twice.
    strip.set_clips(clips_of({"/clips/b.mp4", "/clips/a.mp4", "/clips/a.mp4"}));
    settle();
    EXPECT_EQ(strip.tiles(), (std::vector<QWidget*>{before[2], before[0], before[1]}));

    // Both tiles of the repeated path must go, not just one.
    strip.set_clips(clips_of({"/clips/b.mp4"}));
    settle();
    EXPECT_EQ(strip.tiles(), std::vector<QWidget*>{before[2]});
    EXPECT_EQ(all_tiles(), 1);
}

TEST(ThumbnailLoader, HoldsOnlyTheLatestPicturesInMemory)
{
    TempDir dir;
    QImage picture(32, 18, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    vexo::queue::ThumbnailLoader loader(QSize(176, 96));
    // Twenty more clips than the loader holds, so the oldest pictures must be dropped.
    const int clips = vexo::queue::ThumbnailLoader::kHeldPictures + 20;
    std::vector<fs::path> paths;
    for (int i = 0; i < clips; ++i) {
        const fs::path clip = write_file(dir / ("clip " + std::to_string(i) + ".mp4"), "clip");
        // The picture is saved where the loader looks for this clip's thumbnail, keyed by the clip
        // and its file stamp.
        const fs::path thumb = vexo::paths::thumbnail_path(clip, *vexo::paths::file_stamp(clip));
        fs::create_directories(thumb.parent_path());
        ASSERT_TRUE(picture.save(vexo::paths::to_qstring(thumb), "JPG"));
        // The first request of a clip returns nothing and starts loading in the background.
        EXPECT_FALSE(loader.picture(clip).has_value());
        paths.push_back(clip);
    }
    loader.wait_idle();
    settle();
    EXPECT_EQ(loader.pictures_held(), vexo::queue::ThumbnailLoader::kHeldPictures);
    // The latest are there without a new run.
    const int runs = loader.runs_started();
    // The last clip asked for is among those held, so it comes back without another run.
    EXPECT_TRUE(loader.picture(paths.back()).has_value());
    EXPECT_EQ(loader.runs_started(), runs);
}

TEST(ThumbnailLoader, ClosingStopsTheRunningFfmpegAndLeavesNoFile)
{
    TempDir dir;
    const fs::path pid_file = dir / "ffmpeg.pid";
    // An ffmpeg that never ends, as on a stalled network share; it tells its process id.
    const vexo::test::FakeProgram ffmpeg(
        "ffmpeg", "PATH=/usr/bin:/bin\necho $$ > '" + pid_file.string() + ".part'\nmv '" +
                      pid_file.string() + ".part' '" + pid_file.string() + "'\nexec sleep 600\n");
    const fs::path clips = dir / "clips";
    const fs::path clip = write_file(clips / "clip.mp4", "clip");
    {
        vexo::queue::ThumbnailLoader loader(QSize(176, 96));
        EXPECT_FALSE(loader.picture(clip).has_value());
        // The loader is destroyed only once the program has started.
        ASSERT_FALSE(vexo::test::wait_for_file(dir.path(), "ffmpeg.pid").empty());
    }
    // Closed without waiting out the run: its ffmpeg is gone and nothing was written.
    const pid_t pid = std::stoi(vexo::test::read_file(pid_file));
    // Signal 0 only checks whether the process exists, and ESRCH means it does not.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
    // Nothing besides the clip appears in its folder.
    EXPECT_EQ(vexo::test::file_names(clips), std::vector<std::string>{"clip.mp4"});
}
