// Whole-file JSON reads and atomic whole-file JSON writes.
#pragma once

#include <QJsonDocument>

#include <filesystem>

namespace vexo::queue {

// The parsed file; a null document when it cannot be opened or does not parse.
QJsonDocument read_json_file(const std::filesystem::path& path);

// Writes `doc` as indented JSON through paths::write_file_atomic: a temporary file of
// its own ending in ".tmp", renamed over `path`. True when the new content is in place;
// on failure the old file is untouched.
bool write_json_file_atomic(const std::filesystem::path& path, const QJsonDocument& doc);

}  // namespace vexo::queue
