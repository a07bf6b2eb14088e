#include "dock/thumbnail_loader.h"

#include "media/thumbnail.h"
#include "paths/paths.h"

#include <QImage>
#include <QImageReader>
#include <QMetaObject>

#include <system_error>

namespace vexo::queue {

namespace {

// Two workers: a burst of new clips gets its pictures soon without taking the
// processor from OBS Studio's encoders.
constexpr int kWorkers = 2;

struct FileStatus {
    bool regular = false;
    qint64 size = -1;
    qint64 mtime_ns = 0;
};

// An unreadable status counts as a missing file.
FileStatus file_status(const std::filesystem::path& path)
{
    FileStatus status;
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(st))
        return status;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return status;
    const auto mtime = std::filesystem::last_write_time(path, ec);
    if (ec)
        return status;
    status.regular = true;
    status.size = static_cast<qint64>(size);
    status.mtime_ns = static_cast<qint64>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count());
    return status;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QSize fit, QObject* parent) : QObject(parent), fit(fit)
{
    pool.setMaxThreadCount(kWorkers);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // A run posts its answer to this object: none may outlive it.
    pool.clear();
    pool.waitForDone();
}

std::optional<QPixmap> ThumbnailLoader::picture(const std::filesystem::path& clip)
{
    const QString key = paths::to_qstring(clip);
    if (running.contains(key))
        return std::nullopt;
    const std::filesystem::path thumb = paths::thumbnail_path(clip);
    const FileStatus thumb_status = file_status(thumb);
    if (thumb_status.regular && thumb_status.size > 0) {
        const auto hit = decoded.constFind(paths::to_qstring(thumb));
        if (hit != decoded.constEnd() && hit->mtime_ns == thumb_status.mtime_ns &&
            !hit->pixmap.isNull())
            return hit->pixmap;
    }
    const auto fail = failed.constFind(key);
    if (fail != failed.constEnd()) {
        const FileStatus now = file_status(clip);
        if (*fail == Stamp{now.size, now.mtime_ns})
            return std::nullopt;
    }
    start_run(clip, key);
    return std::nullopt;
}

void ThumbnailLoader::start_run(const std::filesystem::path& clip, const QString& key)
{
    running.insert(key);
    ++started;
    const QSize box = fit;
    pool.start([this, clip, key, box] {
        // The clip as it was before the run: a clip that changes meanwhile is tried again.
        const FileStatus before = file_status(clip);
        const auto thumb = media::extract_thumbnail(clip, kTime_s, kWidth_px);
        QImage image;
        QString thumb_text;
        qint64 thumb_mtime_ns = 0;
        if (thumb) {
            thumb_text = paths::to_qstring(*thumb);
            thumb_mtime_ns = file_status(*thumb).mtime_ns;
            QImageReader reader(thumb_text);
            reader.setAutoTransform(true);
            image = reader.read();
            if (!image.isNull())
                image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        const Stamp stamp{before.size, before.mtime_ns};
        QMetaObject::invokeMethod(
            this,
            [this, key, thumb_text, thumb_mtime_ns, image, stamp] {
                running.remove(key);
                if (image.isNull()) {
                    failed.insert(key, stamp);
                } else {
                    failed.remove(key);
                    decoded.insert(thumb_text, {thumb_mtime_ns, QPixmap::fromImage(image)});
                }
                emit ready(key);
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailLoader::wait_idle()
{
    pool.waitForDone();
}

}  // namespace vexo::queue
