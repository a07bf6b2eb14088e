// Whole-file replacement that never leaves a half-written file under the real name.
#pragma once

#include "platform/platform.h"

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vexo::paths {

// Writes `content` to a temporary file of its own in the same folder (the name plus a
// unique part plus `temp_suffix`; every byte checked, flushed to disk), then renames it
// over `path`. A symbolic link at `path` stays: the file it leads to is the one replaced.
// The replaced file's access rights are kept, unless `access` asks for owner only. On failure
// false is returned, with the reason in `error` when one is given; the old file is untouched
// and the temporary file removed, except after a replace left half-done (Windows: the old
// file was taken away, or is going with the last handle on it, and the new content has no
// name of its own): that content is then kept as "<path>.kept" (kept_copy.h), a warning names
// the file that holds it, and the next file_to_read or write of `path` puts it in place
// first, unless a newer file stands there by then. A write that succeeds removes the kept
// copy it made stale. A target another program holds open is waited for as busy_wait_here
// says.
bool write_file_atomic(const std::filesystem::path& path, const QByteArray& content,
                       const std::string& temp_suffix = ".tmp",
                       platform::FileAccess access = platform::FileAccess::everyone,
                       std::error_code* error = nullptr);

// How long a write from the calling thread may wait for another program's handle on its
// target: the user-interface bound on the application's main thread (inside OBS Studio that
// thread is OBS Studio's own, and must never freeze for it), the usual bound elsewhere.
platform::BusyWait busy_wait_here();

// Seam for tests: stands in for platform::replace_file_contents inside write_file_atomic, so
// that the wait it passes on can be seen. Null restores the platform's call.
using ReplaceContents = std::function<bool(
    const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view data,
    std::error_code& ec, platform::FileAccess access, const platform::BusyWait& wait)>;
void set_replace_contents(ReplaceContents replace);

// A name for a temporary file beside `file`: its stem, a unique part, then `suffix`.
std::filesystem::path temp_name_beside(const std::filesystem::path& file,
                                       const std::string& suffix);

// Creates a new, empty file of its own beside `file`, readable by its owner alone: the
// stem of `file`, a unique part, then `suffix`. A file of that name is never taken over.
// Empty when none could be created.
std::optional<std::filesystem::path> create_temp_beside(const std::filesystem::path& file,
                                                        const std::string& suffix);

// "." and 12 random hexadecimal digits: the part of a temporary file's name that keeps
// one writer's file apart from every other writer's, in this process or another.
std::string unique_temp_part();

// The file a write to `path` should change: the end of the chain of symbolic links that
// starts at `path` (which need not exist yet), or `path` itself. Nothing for a loop or a
// link that cannot be read.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path);

}  // namespace vexo::paths
