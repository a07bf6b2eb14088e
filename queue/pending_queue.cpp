/*
 * Keeps the pending-clip queue as one JSON object whose "clips" array holds path, added_at and
 * thumb per entry, read and written back whole by each operation. Every change goes through
 * change(), which holds a lock file beside the queue, rereads the file, lets an edit lambda alter
 * the list and writes only when the lambda reports a change. Reads sort the file into missing, ok,
 * damaged or unreadable: a damaged file is set aside before the next write, and an unreadable one
 * makes each change fail. Warnings go to one log shared by the whole process.
 */
#include "queue/pending_queue.h"

#include "compat/qt_compat.h"
#include "paths/paths.h"
#include "paths/warning_log.h"
#include "platform/platform.h"
#include "paths/json_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

namespace vexo::queue {

namespace {

// The keys shared by reading and writing, so both sides always use the same names.
const QString kClips = QStringLiteral("clips");
const QString kAddedAt = QStringLiteral("added_at");
const QString kPath = QStringLiteral("path");
const QString kThumb = QStringLiteral("thumb");

// Every holder keeps the lock for one small read and write; waiting longer than this
// means another process hangs, and the change is given up rather than OBS Studio.
constexpr int kLockTimeout_ms = 5000;

// Takes a JSON number truncated toward zero, or a string of decimal digits with one optional
// leading minus; anything else gives 0. Examples: 1900.7 gives 1900, "-42" gives -42, and "+5",
// "1e3" or "-" give 0.
int64_t added_at_from_json(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Outside the range of int64_t the cast is undefined.
        if (number >= -9.2e18 && number <= 9.2e18)
            return static_cast<int64_t>(number);
        // Numbers beyond about ±9.2e18 read as 0, like any other unusable value.
        return 0;
    }
    if (!value.isString())
        return 0;
    const QString text = value.toString();
    // start skips one leading minus, so the digit check below begins after it.
    const compat::size_type start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // A lone "-" has no digits and reads as 0.
    if (text.size() == start)
        return 0;
    // Only ASCII digits pass, so "+5", " 5" or "1e3" read as 0 whatever toLongLong would make of
    // them.
    for (compat::size_type i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return 0;
    bool ok = false;
    // A digit string too long for qlonglong, such as twenty nines, sets ok to false and reads as
    // 0.
    const qlonglong parsed = text.toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

// A non-string value gives an empty path, which clip_exists counts as gone.
std::filesystem::path path_from_json(const QJsonValue& value)
{
    return value.isString() ? paths::path_from_qstring(value.toString()) : std::filesystem::path();
}

// A function-local static, so every PendingQueue in the process shares this one log, and
// set_warning_log redirects it for all of them.
paths::WarningLog& warning_log()
{
    static paths::WarningLog log;
    return log;
}

// clips stays empty unless status is ok.
struct QueueRead {
    JsonFileRead::Status status = JsonFileRead::Status::missing;
    std::vector<PendingClip> clips;
};

QueueRead read_queue(const std::filesystem::path& file)
{
    QueueRead read;
    const JsonFileRead json = read_json_file_checked(file);
    read.status = json.status;
    if (json.status != JsonFileRead::Status::ok)
        return read;
    // Valid JSON that holds no list of clips is no queue of ours: keep it too.
    const QJsonValue list = json.doc.object().value(kClips);
    // object() of a non-object document is empty, so isObject has to be checked as well. {} reads
    // as an empty queue, while {"clips": 3} or a top-level array counts as damaged.
    if (!json.doc.isObject() || !(list.isArray() || list.isUndefined())) {
        read.status = JsonFileRead::Status::damaged;
        return read;
    }
    // Elements that are not objects are skipped rather than marking the file damaged:
    // {"clips":[1,{"path":"a"}]} gives one entry.
    for (const QJsonValue& element : list.toArray())
        if (element.isObject())
            read.clips.push_back(pending_clip_from_json(element.toObject()));
    return read;
}

// Writes the text only when the caller passed a pointer, and always returns false so callers can
// return its result directly.
bool fail(std::string* failure, std::string text)
{
    if (failure)
        *failure = std::move(text);
    return false;
}

// Every failed change starts alike, whatever stopped it.
bool write_failed(std::string* failure, const std::filesystem::path& file, const std::string& why)
{
    return fail(failure, "could not write " + paths::path_to_utf8(file) + ": " + why);
}

// A timeout reads "another program kept its lock file for 5 s" (5000 / 1000); any other error
// gives the system's message.
std::string lock_failure(const std::error_code& ec)
{
    if (ec == std::errc::timed_out)
        return "another program kept its lock file for " + std::to_string(kLockTimeout_ms / 1000) +
               " s";
    return "its lock file cannot be opened: " + ec.message();
}

// An entry whose status cannot be read counts as gone.
bool clip_exists(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // The non-throwing overload: an error such as no access to a parent folder counts as gone.
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace

// Missing keys give undefined values, which read as an empty path or 0.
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
    // Written as a string so that all 64 bits survive: a JSON number is a double and loses
    // integers above 2^53. The reader accepts both forms.
    object.insert(kAddedAt, QString::number(clip.added_at));
    object.insert(kPath, paths::to_qstring(clip.path));
    object.insert(kThumb, paths::to_qstring(clip.thumb));
    return object;
}

// The queue's path is fixed here. Every operation uses this public member.
PendingQueue::PendingQueue() : file(paths::queue_file()) {}

void PendingQueue::set_warning_log(std::function<void(const std::string&)> log)
{
    warning_log().set(std::move(log));
}

// Takes no lock. A damaged or unreadable file loads as an empty list.
std::vector<PendingClip> PendingQueue::load() const
{
    return read_queue(file).clips;
}

// The lambda always reports a change, so the file is rewritten even when it already holds the same
// list.
bool PendingQueue::save(const std::vector<PendingClip>& clips, std::string* failure) const
{
    return change(
        [&](std::vector<PendingClip>& current) {
            current = clips;
            return true;
        },
        failure);
}

// Only for use while change() holds the lock. Writes {"clips":[...]} with entries in the order
// given.
bool PendingQueue::save_unlocked(const std::vector<PendingClip>& clips, std::string* failure) const
{
    QJsonArray array;
    for (const PendingClip& clip : clips)
        array.append(pending_clip_to_json(clip));
    QJsonObject root;
    root.insert(kClips, array);
    std::error_code ec;
    if (write_json_file_atomic(file, QJsonDocument(root), &ec))
        return true;
    // A failed write that gives no error code still gets a reason.
    return write_failed(failure, file, ec ? ec.message() : "the write failed");
}

bool PendingQueue::change(const std::function<bool(std::vector<PendingClip>&)>& edit,
                          std::string* failure) const
{
    // The lock sits beside the queue: queue.json gives queue.json.lock.
    std::filesystem::path lock_file = file;
    lock_file += ".lock";
    // The lock object lives until change() returns, so it covers the read, the edit and the write.
    const platform::FileLock lock(lock_file, kLockTimeout_ms);
    if (!lock.held())
        return write_failed(failure, file, lock_failure(lock.error()));
    QueueRead read = read_queue(file);
    // This is checked before the edit runs, so a file whose contents were never seen is never
    // overwritten.
    if (read.status == JsonFileRead::Status::unreadable) {
        warning_log()("cannot read " + paths::path_to_utf8(file) + ": the queue is left as it is");
        return write_failed(failure, file, "it cannot be read, so it is left as it is");
    }
    // When the edit reports no change, nothing is written and a damaged file stays in place.
    if (!edit(read.clips))
        return true;
    if (read.status == JsonFileRead::Status::damaged) {
        // A damaged file is moved aside before the new queue replaces it, so its contents are
        // kept.
        const auto aside = set_damaged_file_aside(file);
        if (!aside) {
            warning_log()(paths::path_to_utf8(file) +
                          " holds no queue and cannot be set aside: the queue is left as it is");
            return write_failed(failure, file, "it holds no queue and cannot be set aside");
        }
        warning_log()(paths::path_to_utf8(file) + " held no queue: kept as " +
                      paths::path_to_utf8(*aside) + ", a new queue replaces it");
    }
    return save_unlocked(read.clips, failure);
}

// The duplicate check uses same_path. An entry already queued keeps its timestamp and thumb, and
// the new thumb is ignored.
bool PendingQueue::add(const std::filesystem::path& clip, const std::filesystem::path& thumb,
                       std::string* failure) const
{
    return change(
        [&](std::vector<PendingClip>& clips) {
            if (std::any_of(clips.begin(), clips.end(), [&](const PendingClip& entry) {
                    return paths::same_path(entry.path, clip);
                }))
                return false;
            clips.push_back({clip, QDateTime::currentMSecsSinceEpoch(), thumb});
            return true;
        },
        failure);
}

// Always writes, even when the queue is already empty.
bool PendingQueue::clear(std::string* failure) const
{
    return save({}, failure);
}

// First filters without the lock. The lock is taken only when some entry's file has gone.
std::optional<std::vector<PendingClip>> PendingQueue::list_existing() const
{
    const auto drop_gone = [](std::vector<PendingClip>& clips) {
        const auto before = clips.size();
        clips.erase(
            std::remove_if(clips.begin(), clips.end(),
                           [](const PendingClip& entry) { return !clip_exists(entry.path); }),
            clips.end());
        return clips.size() != before;
    };
    QueueRead read = read_queue(file);
    // A missing file has status missing with no clips, so it gives an empty list rather than
    // nothing.
    if (read.status == JsonFileRead::Status::unreadable)
        return std::nullopt;
    std::vector<PendingClip> clips = std::move(read.clips);
    // The common case: nothing is gone, so there is no lock and no write.
    if (!drop_gone(clips))
        return clips;
    // Another process may have changed the queue since: drop from its latest list.
    change([&](std::vector<PendingClip>& current) {
        const bool dropped = drop_gone(current);
        // Copied so that the result also holds entries another process added since the first read.
        clips = current;
        return dropped;
    });
    return clips;
}

bool PendingQueue::remove(const std::filesystem::path& clip, std::string* failure) const
{
    return change(
        [&](std::vector<PendingClip>& clips) {
            // Drops every entry naming the clip, including repeats in a hand-edited file. When
            // none matches, nothing is written and the result is true.
            const auto kept = std::remove_if(
                clips.begin(), clips.end(),
                [&](const PendingClip& entry) { return paths::same_path(entry.path, clip); });
            if (kept == clips.end())
                return false;
            clips.erase(kept, clips.end());
            return true;
        },
        failure);
}

void PendingQueue::set_thumb(const std::filesystem::path& clip,
                             const std::filesystem::path& thumb) const
{
    // Only the first matching entry gets the thumb. Failures are neither returned nor reported
    // through a failure text.
    change([&](std::vector<PendingClip>& clips) {
        const auto found = std::find_if(clips.begin(), clips.end(), [&](const PendingClip& entry) {
            return paths::same_path(entry.path, clip);
        });
        if (found == clips.end())
            return false;
        found->thumb = thumb;
        return true;
    });
}

}  // namespace vexo::queue
