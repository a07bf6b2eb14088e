// Whole-file replacement that never leaves a half-written file under the real name.
#pragma once

#include "platform/platform.h"

#include <QByteArray>

#include <filesystem>
#include <string>

namespace vexo::paths {

// Writes `content` to `path` + `temp_suffix` in the same folder (every byte
// checked, flushed to disk), then renames it over `path`. On failure the old
// file is untouched, the temporary file is removed and false is returned.
bool write_file_atomic(const std::filesystem::path& path, const QByteArray& content,
                       const std::string& temp_suffix = ".tmp",
                       platform::FileAccess access = platform::FileAccess::everyone);

}  // namespace vexo::paths
