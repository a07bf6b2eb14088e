// Which alias names a program: the alias of the executable itself, else of the
// nearest folder above it.
#pragma once

#include "obs_bridge/alias_entry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexo::obs_bridge {

// True when the alias's path and `path` are the same existing file, or spell the
// same path (\ and / alike, runs of separators as one, letter case exact).
bool alias_matches(const AliasEntry& alias, const std::filesystem::path& path);

// The alias text for `exe`: the executable's own entry first, then each folder
// above it, nearest first up to the root; at one level the entry listed first.
std::optional<std::string> find_alias(const std::vector<AliasEntry>& aliases,
                                      const std::filesystem::path& exe);

}  // namespace vexo::obs_bridge
