// New content that a replace left half-done kept beside its target, and how it comes back.
//
// Windows' replace can take the old file away and then fail to give the new content its
// name (platform::FileError::only_copy_in_temp). write_file_atomic then renames that content
// to "<name>.kept" beside the file: one fixed name, so that finding it is a single look at
// that name (never a folder listing: the look comes at every read of a missing file and
// every write of a new one), it is found again after a restart, and it is never mistaken for
// another writer's temporary file, which may be incomplete.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <functional>
#include <string>

namespace vexo::paths {

// Where the warnings about kept copies go; Qt's warning log when none is set.
void set_warning_log(std::function<void(const std::string&)> log);

// The file to read for `path`. When nothing is at `path` (or it cannot be examined: Windows
// still shows a file marked for deletion) and a kept copy of it exists, the copy is put in
// place first, by a rename that never replaces: a file that another process put there
// meanwhile is newer and wins, and the copy is removed. While the copy cannot be put in
// place, the copy itself is returned. Otherwise `path`.
std::filesystem::path file_to_read(const std::filesystem::path& path);

// For a file removed on purpose (a logout): its kept copy goes too, so none comes back.
void remove_kept_copies(const std::filesystem::path& path);

// What write_file_atomic uses of this unit; `target` is the end of the links.
namespace kept_copy {

// "<target>.kept"
std::filesystem::path kept_name(const std::filesystem::path& target);

// Before a write of `target`: when it is missing, puts its kept copy back as file_to_read does.
void settle_before_write(const std::filesystem::path& target);

// After a replace of `target` left its only copy in `temp`: gives it the kept name, over an
// older kept copy, waiting for another program's handle as `wait` says (or, when that
// fails, remembers it for this process), and warns naming the file that holds it.
void keep(const std::filesystem::path& target, const std::filesystem::path& temp,
          const platform::BusyWait& wait);

// After a write of `target` that succeeded: its kept copy is older than what it wrote, and
// goes, unless the file is already gone again (another process's replace left half-done).
void drop_stale(const std::filesystem::path& target);

// Seam for tests: runs between the look that found a kept copy of a missing file and the
// rename that puts it back. Empty: nothing runs.
void set_before_put_back(std::function<void()> pause);

}  // namespace kept_copy

}  // namespace vexo::paths
