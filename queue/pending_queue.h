// The pending-clip queue: saved clips not yet opened, skipped or cleared,
// kept only in queue.json in the per-user data folder.
#pragma once

#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexo::queue {

struct PendingClip {
    std::filesystem::path path;
    int64_t added_at = 0;  // ms since the epoch; 0 when unknown
    std::filesystem::path thumb;
};

// Reads one entry; unusable values read as 0 or an empty path.
PendingClip pending_clip_from_json(const QJsonObject& object);
QJsonObject pending_clip_to_json(const PendingClip& clip);

// Every operation reads the whole file and writes it back, so the file is the
// only state. Changes hold a lock file beside it (queue.json.lock) from the read to the
// write, so two processes sharing the data folder never lose each other's changes. Paths are equal
// when they name the same elements, with \ and / alike and repeated separators as one; letter case
// matters.
//
// A file that does not hold a queue (cut short, not JSON) reads as empty; the next change
// sets it aside as queue.json.damaged-<time> before writing, with a warning naming it. A
// file that cannot be read (a folder in its place, no rights) reads as empty too, but is
// never replaced: changes fail.
//
// A change that fails says why in `failure` when given, for the caller's log: the file and
// the system's reason, as in "could not write <file>: Read-only file system".
class PendingQueue {
public:
    PendingQueue();

    // Where the store's warnings go; Qt's warning log when none is set.
    static void set_warning_log(std::function<void(const std::string&)> log);

    std::vector<PendingClip> load() const;
    // True when the file now holds `clips`.
    bool save(const std::vector<PendingClip>& clips, std::string* failure = nullptr) const;
    // True when the clip is queued afterwards: it already was, or the longer list
    // was written. False too when the queue stayed locked by another writer, or could
    // not be read.
    bool add(const std::filesystem::path& clip, const std::filesystem::path& thumb,
             std::string* failure = nullptr) const;
    // True when the file now holds an empty list.
    bool clear(std::string* failure = nullptr) const;
    // Entries whose file exists; rewrites the file only when it dropped some. Nothing when
    // the file is there but cannot be read now (another program holds it, a folder in its
    // place), so that a list shown can stay as it was; a missing file is an empty list.
    std::optional<std::vector<PendingClip>> list_existing() const;
    // True when no entry of the file is the clip afterwards.
    bool remove(const std::filesystem::path& clip, std::string* failure = nullptr) const;
    void set_thumb(const std::filesystem::path& clip, const std::filesystem::path& thumb) const;

    std::filesystem::path file;

private:
    // Loads under the lock and saves when `edit` says it changed the list. False when the
    // lock could not be had, the file could not be read or the write failed, with the
    // reason in `failure` when given; true when nothing needed writing.
    bool change(const std::function<bool(std::vector<PendingClip>&)>& edit,
                std::string* failure = nullptr) const;
    bool save_unlocked(const std::vector<PendingClip>& clips, std::string* failure) const;
};

}  // namespace vexo::queue
