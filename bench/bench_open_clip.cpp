// Opening and importing a clip in the editor window, as felt on the user-interface thread
// (inside OBS Studio, OBS Studio's own): the longest stall of the event loop while ffprobe
// measures the clip, against the longest stall of the same loop with nothing to do, with
// the real ffprobe and with a stand-in that answers after 2 s (a slow disk or network
// share). Aim: under 50 ms. Beside it, the one step that then adds the clip (the edit and
// the preview's rebuild in libmpv), which does not wait for ffprobe.
#include "bench/loop_stalls.h"
#include "editor/project/project.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/dialog_host.h"
#include "editor/ui/mpv_player.h"
#include "editor/ui/project_bin_dock.h"
#include "paths/paths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using vexo::editor::ClipEditorWindow;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vexo::editor::MpvPlayer::set_extra_options({{"ao", "null"}, {"vo", "null"}});
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", (dir.path() + "/data").toUtf8());
    const fs::path root = vexo::paths::path_from_qstring(dir.path());
    const fs::path clips[] = {root / "a.mp4", root / "b.mp4"};
    for (const fs::path& clip : clips) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=1280x720:rate=30:duration=3", "-f", "lavfi", "-i",
                                "sine=duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                "-shortest", vexo::paths::to_qstring(clip)});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg could not make the source clip\n");
            return 1;
        }
    }
    // The import's chooser answers with the second clip.
    struct Chooser : vexo::editor::DialogHost {
        QString file;
        QString open_file(QWidget*, const QString&, const QString&, const QString&) override
        {
            return file;
        }
    } chooser;
    chooser.file = vexo::paths::to_qstring(clips[1]);

    ClipEditorWindow window({});
    window.set_dialog_host(chooser);
    window.show();
    QElapsedTimer idle;
    const double idle_ms =
        vexo::bench::stalls([&] { idle.start(); }, [&] { return idle.elapsed() > 2000; },
                            [] { return true; })
            .longest_ms;
    std::printf("baseline: idle event loop, longest stall            %9.3f ms\n", idle_ms);

    const auto measure = [&](const char* what, const std::function<void()>& start,
                             const std::function<bool()>& done) {
        // libmpv answers the window's poll slowly while it still loads the last preview.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const vexo::bench::Stalls stall = vexo::bench::stalls(start, done, [] { return true; });
        std::printf("%-52s %9.3f ms  %7.1f x baseline\n", what, stall.longest_before_last_ms,
                    stall.longest_before_last_ms / idle_ms);
        std::printf("  then adding the clip and rebuilding the preview   %9.3f ms\n",
                    stall.last_ms);
    };
    const auto open = [&](const char* what, const fs::path& clip) {
        measure(
            what, [&] { window.open_clip(clip); }, [&] { return !window.opening_clip(); });
    };
    const auto import = [&](const char* what) {
        measure(
            what, [&] { window.bin_dock()->import_via_dialog(); },
            [&] { return window.bin_dock()->imports_waiting() == 0; });
    };
    open("open a clip, waiting for ffprobe", clips[0]);
    import("import a clip, waiting for ffprobe");

    // A stand-in ffprobe that takes 2 s, alone on the PATH.
    const QString bin = dir.path() + "/slow";
    QDir().mkpath(bin);
    QFile script(bin + "/ffprobe");
    if (!script.open(QIODevice::WriteOnly))
        return 1;
    script.write(
        "#!/bin/sh\n/bin/sleep 2\n"
        "echo '{\"streams\":[{\"codec_type\":\"video\"},{\"codec_type\":\"audio\"}],"
        "\"format\":{\"duration\":\"3.0\"}}'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8());
    open("open a clip, waiting 2 s for ffprobe", clips[1]);
    import("import a clip, waiting 2 s for ffprobe");
    qputenv("PATH", path);
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
