#include "queue/pending_queue.h"

#include "compat/qt_compat.h"
#include "paths/paths.h"
#include "queue/json_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace vexo::queue {

namespace {

const QString kClips = QStringLiteral("clips");
const QString kAddedAt = QStringLiteral("added_at");
const QString kPath = QStringLiteral("path");
const QString kThumb = QStringLiteral("thumb");

int64_t added_at_from_json(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Outside the range of int64_t the cast is undefined.
        if (number >= -9.2e18 && number <= 9.2e18)
            return static_cast<int64_t>(number);
        return 0;
    }
    if (!value.isString())
        return 0;
    const QString text = value.toString();
    const compat::size_type start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start)
        return 0;
    for (compat::size_type i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qlonglong parsed = text.toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

std::filesystem::path path_from_json(const QJsonValue& value)
{
    return value.isString() ? paths::path_from_qstring(value.toString()) : std::filesystem::path();
}

// An entry whose status cannot be read counts as gone.
bool clip_exists(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace

PendingClip pending_clip_from_json(const QJsonObject& object)
{
    PendingClip clip;
    clip.path = path_from_json(object.value(kPath));
    clip.added_at = added_at_from_json(object.value(kAddedAt));
    clip.thumb = path_from_json(object.value(kThumb));
    return clip;
}

QJsonObject pending_clip_to_json(const PendingClip& clip)
{
    QJsonObject object;
    object.insert(kAddedAt, QString::number(clip.added_at));
    object.insert(kPath, paths::to_qstring(clip.path));
    object.insert(kThumb, paths::to_qstring(clip.thumb));
    return object;
}

PendingQueue::PendingQueue() : file(paths::queue_file()) {}

std::vector<PendingClip> PendingQueue::load() const
{
    std::vector<PendingClip> clips;
    const QJsonDocument doc = read_json_file(file);
    if (!doc.isObject())
        return clips;
    const QJsonArray array = doc.object().value(kClips).toArray();
    for (const QJsonValue& element : array)
        if (element.isObject())
            clips.push_back(pending_clip_from_json(element.toObject()));
    return clips;
}

bool PendingQueue::save(const std::vector<PendingClip>& clips) const
{
    QJsonArray array;
    for (const PendingClip& clip : clips)
        array.append(pending_clip_to_json(clip));
    QJsonObject root;
    root.insert(kClips, array);
    return write_json_file_atomic(file, QJsonDocument(root));
}

bool PendingQueue::add(const std::filesystem::path& clip, const std::filesystem::path& thumb) const
{
    std::vector<PendingClip> clips = load();
    if (std::any_of(clips.begin(), clips.end(),
                    [&](const PendingClip& entry) { return paths::same_path(entry.path, clip); }))
        return true;
    clips.push_back({clip, QDateTime::currentMSecsSinceEpoch(), thumb});
    return save(clips);
}

void PendingQueue::clear() const
{
    save({});
}

std::vector<PendingClip> PendingQueue::list_existing() const
{
    std::vector<PendingClip> clips = load();
    const auto before = clips.size();
    clips.erase(std::remove_if(clips.begin(), clips.end(),
                               [](const PendingClip& entry) { return !clip_exists(entry.path); }),
                clips.end());
    if (clips.size() != before)
        save(clips);
    return clips;
}

void PendingQueue::remove(const std::filesystem::path& clip) const
{
    std::vector<PendingClip> clips = load();
    const auto kept = std::remove_if(clips.begin(), clips.end(), [&](const PendingClip& entry) {
        return paths::same_path(entry.path, clip);
    });
    if (kept == clips.end())
        return;
    clips.erase(kept, clips.end());
    save(clips);
}

void PendingQueue::set_thumb(const std::filesystem::path& clip,
                             const std::filesystem::path& thumb) const
{
    std::vector<PendingClip> clips = load();
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const PendingClip& entry) {
        return paths::same_path(entry.path, clip);
    });
    if (found == clips.end())
        return;
    found->thumb = thumb;
    save(clips);
}

}  // namespace vexo::queue
