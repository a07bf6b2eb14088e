// Tile pictures for the pending-clip strip, made off the user-interface thread.
#pragma once

#include "paths/paths.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <filesystem>
#include <optional>
#include <stop_token>

namespace vexo::queue {

// Hands out scaled thumbnails of clips. A clip without a cached thumbnail gets one
// ffmpeg run on a worker thread (never two at once for the same clip); `ready`
// follows when it ends. A clip whose thumbnail could not be made is not tried
// again until its size or modification time changes. The last kHeldPictures decoded
// pictures stay in memory, keyed by the thumbnail file and its modification time, so
// showing the same clips again costs two file status reads per clip.
class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    static constexpr double kTime_s = 1.0;
    static constexpr int kWidth_px = 320;
    static constexpr int kHeldPictures = 200;

    explicit ThumbnailLoader(QSize fit, QObject* parent = nullptr);
    // Drops the runs not started yet and stops the running ones, killing their ffmpeg.
    ~ThumbnailLoader() override;

    // The picture when it is ready; otherwise nothing, and a run is started when
    // none is running and the clip has not failed as it is now.
    std::optional<QPixmap> picture(const std::filesystem::path& clip);

    // Waits until no run is left (tests and benchmarks).
    void wait_idle();
    int runs_started() const { return started; }
    int pictures_held() const { return static_cast<int>(decoded.size()); }

signals:
    // A run for `clip` ended; `picture` now has its answer.
    void ready(const QString& clip);

private:
    // The clip's stamp; nothing for a clip that could not be read.
    using Stamp = std::optional<paths::FileStamp>;
    struct Cached {
        qint64 mtime_ns = 0;
        QPixmap pixmap;  // null: the file did not decode
    };

    void start_run(const std::filesystem::path& clip, const QString& key);

    QSize fit;
    std::stop_source stop;  // requested on destruction: no run waits out its ffmpeg
    QThreadPool pool;
    QCache<QString, Cached> decoded;  // by thumbnail file, least recently used first out
    QHash<QString, Stamp> failed;     // by clip, as it was when its run failed
    QSet<QString> running;            // clips with a run under way
    int started = 0;
};

}  // namespace vexo::queue
