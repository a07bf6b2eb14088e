// Whole-file JSON reads and atomic whole-file JSON writes.
#pragma once

#include <QJsonDocument>

#include <filesystem>
#include <optional>
#include <system_error>

namespace vexo::queue {

// The parsed file; a null document when it is no readable file or does not parse.
QJsonDocument read_json_file(const std::filesystem::path& path);

// What a whole-file read found, for stores that must not replace what they could not read.
struct JsonFileRead {
    enum class Status {
        ok,
        missing,     // nothing at the path
        unreadable,  // something that cannot be read as a file now: a folder, a pipe, no rights
        damaged,     // a file that reads but does not parse
    };
    Status status = Status::missing;
    QJsonDocument doc;  // set when ok
};

// Reads without opening anything but a regular file (a pipe would block). Content that a
// replace left half-done kept beside the file is read, or first put back (paths::file_to_read).
JsonFileRead read_json_file_checked(const std::filesystem::path& path);

// Moves a damaged file aside to "<name>.damaged-<UTC time>" (a free name beside it), so a
// new file can take its name without losing the old content. The new path; nothing when
// the file could not be moved.
std::optional<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& path);

// Writes `doc` as indented JSON through paths::write_file_atomic: a temporary file of
// its own ending in ".tmp", renamed over `path`. True when the new content is in place;
// on failure the old file is untouched, or, after a replace left half-done, the new content
// is kept beside it until the next read or write (see there), and `error` (when given)
// holds the system's reason.
bool write_json_file_atomic(const std::filesystem::path& path, const QJsonDocument& doc,
                            std::error_code* error = nullptr);

}  // namespace vexo::queue
