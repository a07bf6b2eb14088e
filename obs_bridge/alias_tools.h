// Helpers of the settings dialog's alias tab: the programs running now, and the
// alias list's export and import as a JSON file.
#pragma once

#include "obs_bridge/alias_entry.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vexo::obs_bridge {

// One running program, in the system's native text form (wide on Windows).
struct ProcessInfo {
    std::filesystem::path exe_name;
    std::filesystem::path full_path;  // never empty in a returned list
};

// The running programs with a readable image path, one entry per path (several
// processes of one program become one), sorted by name without regard to case.
std::vector<ProcessInfo> list_running_processes();

// Writes the aliases as an indented JSON array of {"alias", "path"} objects,
// atomically. True when the new file is in place; an older file survives a failure.
bool export_aliases(const std::filesystem::path& file, const std::vector<AliasEntry>& aliases);

// Reads such a file. No value when it cannot be read, is not JSON or its top
// level is not an array; otherwise the elements with a non-empty "path" and
// "alias" string, untrimmed, in file order (possibly none).
std::optional<std::vector<AliasEntry>> import_aliases(const std::filesystem::path& file);

}  // namespace vexo::obs_bridge
