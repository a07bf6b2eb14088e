// The pending-clips dock's cost on OBS Studio's user-interface thread.
//  1. One refresh with 100 queued clips whose thumbnails are cached: the first one
//     (every tile built), one after the list changed (one clip more or less) and one
//     with nothing changed, against reading the queue alone (the floor every refresh
//     pays). Aims: under 30 ms and, with nothing changed, under 2 ms.
//  2. A refresh with 20 clips that have no thumbnail yet: the longest stall of the
//     event loop while ffmpeg makes them, against the longest stall of the same
//     loop with nothing to do. Aim: under 50 ms.
// Prints each figure and its ratio to the baseline of the same run.
#include "bench/loop_stalls.h"
#include "dock/vexo_dock.h"
#include "paths/paths.h"
#include "queue/pending_queue.h"
#include "dock/thumb_strip.h"
#include "dock/thumbnail_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using vexo::bench::Stalls;
using vexo::bench::stalls;
using vexo::queue::PendingClip;
using vexo::queue::PendingQueue;

namespace {

// Runs body the given number of times, timing each run alone in nanoseconds and converting to
// milliseconds, then returns the middle of the sorted times. With runs of 1 it is that one time;
// with an even count it is the upper of the two middle values (4 runs give index 2). runs must be
// at least 1, or there is no time to return.
double median_ms(int runs, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        body();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Turns the event loop (up to 10 ms of events per pass, then a 1 ms sleep) until done() holds or
// timeout_ms has passed. It returns in both cases, so callers must check done themselves
// afterwards.
void pump_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// A tile counts once its first QLabel child holds a non-null pixmap, that is, once its picture has
// arrived. A tile with no label or an empty pixmap does not count.
int tiles_with_pictures(vexo::dock::VexoDock& dock)
{
    int n = 0;
    for (QWidget* tile : dock.thumb_strip()->tiles())
        if (auto* label = tile->findChildren<QLabel*>().value(0);
            label && !label->pixmap().isNull())
            ++n;
    return n;
}

void report(const char* what, double ms, double baseline_ms)
{
    std::printf("%-58s %8.3f ms  %6.1f x baseline\n", what, ms, ms / baseline_ms);
}

}  // namespace

int main(int argc, char** argv)
{
    // A QT_QPA_PLATFORM set by the caller is kept; otherwise the offscreen platform lets the bench
    // run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the queue or either dock is made, so this process reads LOCALAPPDATA from inside
    // the temporary directory.
    qputenv("LOCALAPPDATA", (dir.path() + "/data").toUtf8());
    const fs::path clips = vexo::paths::path_from_qstring(dir.path()) / "clips";
    // QImage::save makes no missing folders, so the thumbnail folder is made up front.
    fs::create_directories(clips / ".vexothumbs");

    // 1. 100 clips with cached thumbnails.
    QImage picture(320, 180, QImage::Format_RGB32);
    // A patterned picture rather than a flat one, so each JPEG has real content to decode.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    std::vector<PendingClip> queued;
    for (int i = 0; i < 100; ++i) {
        const fs::path clip = clips / ("Replay " + std::to_string(i) + ".mp4");
        // The clip holds only four bytes. What matters is its stamp, since the picture is saved
        // under thumbnail_path(clip, stamp).
        std::FILE* f = std::fopen(clip.c_str(), "wb");
        std::fputs("clip", f);
        std::fclose(f);
        const auto stamp = vexo::paths::file_stamp(clip).value();
        picture.save(vexo::paths::to_qstring(vexo::paths::thumbnail_path(clip, stamp)), "JPG");
        queued.push_back({clip, 0, {}});
    }
    PendingQueue queue;
    queue.save(queued);
    {
        vexo::dock::VexoDock dock;
        dock.resize(800, 220);
        dock.show();
        // Times the refresh call alone; the pictures arrive later through the event loop, which is
        // then turned for up to 60 s.
        const double first_ms = median_ms(1, [&] { dock.refresh(); });
        pump_until([&] { return tiles_with_pictures(dock) == 100; }, 60000);
        if (tiles_with_pictures(dock) != 100) {
            std::fprintf(stderr, "the cached thumbnails did not all show\n");
            return 1;
        }
        // The floor: the median of 30 reads of the 100-clip queue.
        const double read_ms = median_ms(30, [&] { (void)queue.list_existing(); });
        // fewer drops the first clip. Even passes save 99 clips and odd passes save 100, so the
        // list changes by one clip on every pass, starting at i = 0 with 100 to 99.
        std::vector<PendingClip> fewer(queued.begin() + 1, queued.end());
        std::vector<double> changed;
        for (int i = 0; i < 30; ++i) {
            queue.save(i % 2 ? queued : fewer);
            changed.push_back(median_ms(1, [&] { dock.refresh(); }));
            // Runs the deferred deletions now, outside the timed call, so they do not pile up
            // across passes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::sort(changed.begin(), changed.end());
        // The median of 30 sorted times is index 15.
        const double changed_ms = changed[changed.size() / 2];
        // Restores all 100 clips and refreshes once without timing, so the 30 timed refreshes
        // after it find nothing changed.
        queue.save(queued);
        dock.refresh();
        const double same_ms = median_ms(30, [&] { dock.refresh(); });
        std::printf("baseline: reading the queue of 100 clips        %8.3f ms\n", read_ms);
        report("first refresh, 100 tiles built (pictures follow)", first_ms, read_ms);
        report("refresh, 100 cached clips, list changed", changed_ms, read_ms);
        report("refresh, 100 cached clips, nothing changed", same_ms, read_ms);
    }

    // 2. 20 clips without thumbnails.
    const fs::path source = clips / "source.mp4";
    // A 3 s 720p test clip. If ffmpeg fails or takes over 60 s, the bench exits with code 1.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            "testsrc2=size=1280x720:rate=30:duration=3", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", vexo::paths::to_qstring(source)});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not make the source clip\n");
        return 1;
    }
    std::vector<PendingClip> fresh;
    for (int i = 0; i < 20; ++i) {
        const fs::path clip = clips / ("Fresh " + std::to_string(i) + ".mp4");
        // Each copy is a new path with no cached thumbnail, so the dock must make all 20.
        fs::copy_file(source, clip);
        fresh.push_back({clip, 0, {}});
    }
    queue.save(fresh);
    QElapsedTimer idle_clock;
    // idle_clock starts only in the start callback; isValid keeps the done check false if it runs
    // before that.
    const double idle_ms =
        stalls([&] { idle_clock.start(); },
               [&] { return idle_clock.isValid() && idle_clock.elapsed() > 2000; },
               [] { return true; })
            .longest_ms;
    // A new dock, made after the first one's scope has ended.
    vexo::dock::VexoDock dock;
    dock.resize(800, 220);
    dock.show();
    QElapsedTimer making;
    // Stops when all 20 tiles have pictures. The third predicate marks the first picture, from
    // which longest_after_build_ms is counted.
    const Stalls stall = stalls(
        [&] {
            making.start();
            dock.refresh();
        },
        [&] { return tiles_with_pictures(dock) == 20; },
        [&] { return tiles_with_pictures(dock) > 0; });
    // Read after stalls returns, so it covers the refresh and all 20 thumbnails.
    const double made_s = making.elapsed() / 1000.0;
    if (tiles_with_pictures(dock) != 20) {
        std::fprintf(stderr, "not every thumbnail was made\n");
        return 1;
    }
    std::printf("baseline: longest stall of an idle event loop    %8.3f ms\n", idle_ms);
    report("longest stall while 20 thumbnails are made", stall.longest_ms, idle_ms);
    report("  the same from the first picture on (ffmpeg running)", stall.longest_after_build_ms,
           idle_ms);
    std::printf("(the 20 thumbnails took %.2f s, %d ffmpeg runs)\n", made_s,
                dock.thumb_strip()->thumbnails()->runs_started());
    return 0;
}
