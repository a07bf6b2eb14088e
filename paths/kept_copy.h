// New content that a replace left half-done kept beside its target, and how it comes back.
//
// Windows' replace can take the old file away and then fail to give the new content its
// name (platform::FileError::only_copy_in_temp). write_file_atomic then renames that content
// to "<name>.<unique part>.kept" beside the file, so that it is found again after a restart
// and never mistaken for another writer's temporary file, which may be incomplete.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vexo::paths {

// Where the warnings about kept copies go; Qt's warning log when none is set.
void set_warning_log(std::function<void(const std::string&)> log);

// The file to read for `path`. When nothing is at `path` (or it cannot be examined: Windows
// still shows a file marked for deletion) and a kept copy of it exists, the newest one is
// put in place first and the older ones removed; while it cannot be put in place, the kept
// copy itself is returned. Otherwise `path`.
std::filesystem::path file_to_read(const std::filesystem::path& path);

// For a file removed on purpose (a logout): its kept copies go too, so none comes back.
void remove_kept_copies(const std::filesystem::path& path);

// What write_file_atomic uses of this unit; `target` is the end of the links.
namespace kept_copy {

// Before a write of `target`: settles it as file_to_read does, and returns every kept copy
// still there, which the write makes stale once it succeeds.
std::vector<std::filesystem::path> settle_before_write(const std::filesystem::path& target);

// After a replace of `target` left its only copy in `temp`: gives it its kept name (or, when
// that fails, remembers it for this process) and warns naming the file that holds it.
void keep(const std::filesystem::path& target, const std::filesystem::path& temp);

// Removes `copies` (stale after a write that succeeded) and forgets them.
void remove(const std::vector<std::filesystem::path>& copies);

}  // namespace kept_copy

}  // namespace vexo::paths
