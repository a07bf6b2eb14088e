#include "dock/thumbnail_loader.h"

#include "media/thumbnail.h"
#include "paths/paths.h"

#include <QImage>
#include <QImageReader>
#include <QMetaObject>

namespace vexo::queue {

namespace {

// Two workers: a burst of new clips gets its pictures soon without taking the
// processor from OBS Studio's encoders.
constexpr int kWorkers = 2;

// The modification time of a thumbnail file that holds something.
std::optional<qint64> picture_mtime_ns(const std::filesystem::path& thumb)
{
    const auto stamp = paths::file_stamp(thumb);
    if (!stamp || stamp->size_bytes == 0)
        return std::nullopt;
    return stamp->mtime_ns;
}

}  // namespace

ThumbnailLoader::ThumbnailLoader(QSize fit, QObject* parent)
    : QObject(parent), fit(fit), decoded(kHeldPictures)
{
    pool.setMaxThreadCount(kWorkers);
}

ThumbnailLoader::~ThumbnailLoader()
{
    // A run posts its answer to this object: none may outlive it. A clip on a stalled share
    // would hold the dock's closing, and OBS Studio's exit, for the whole run.
    stop.request_stop();
    pool.clear();
    pool.waitForDone();
}

std::optional<QPixmap> ThumbnailLoader::picture(const std::filesystem::path& clip)
{
    const QString key = paths::to_qstring(clip);
    if (running.contains(key))
        return std::nullopt;
    const Stamp now = paths::file_stamp(clip);
    if (now) {
        const std::filesystem::path thumb = paths::thumbnail_path(clip, *now);
        if (const auto thumb_mtime_ns = picture_mtime_ns(thumb)) {
            const Cached* hit = decoded.object(paths::to_qstring(thumb));
            if (hit && hit->mtime_ns == *thumb_mtime_ns && !hit->pixmap.isNull())
                return hit->pixmap;
        }
    }
    const auto fail = failed.constFind(key);
    if (fail != failed.constEnd() && *fail == now)
        return std::nullopt;
    start_run(clip, key);
    return std::nullopt;
}

void ThumbnailLoader::start_run(const std::filesystem::path& clip, const QString& key)
{
    running.insert(key);
    ++started;
    const QSize box = fit;
    pool.start([this, clip, key, box, stop = stop.get_token()] {
        // The clip as it was before the run: a clip that changes meanwhile is tried again.
        const Stamp before = paths::file_stamp(clip);
        const auto thumb = media::extract_thumbnail(clip, kTime_s, kWidth_px, stop);
        QImage image;
        QString thumb_text;
        qint64 thumb_mtime_ns = 0;
        if (thumb) {
            thumb_text = paths::to_qstring(*thumb);
            thumb_mtime_ns = picture_mtime_ns(*thumb).value_or(0);
            QImageReader reader(thumb_text);
            reader.setAutoTransform(true);
            image = reader.read();
            if (!image.isNull())
                image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        QMetaObject::invokeMethod(
            this,
            [this, key, thumb_text, thumb_mtime_ns, image, before] {
                running.remove(key);
                if (image.isNull()) {
                    failed.insert(key, before);
                } else {
                    failed.remove(key);
                    decoded.insert(thumb_text,
                                   new Cached{thumb_mtime_ns, QPixmap::fromImage(image)});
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
