// One alias: a program or folder whose clips are named after a display name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexo::obs_bridge {

struct AliasEntry {
    std::filesystem::path path;  // executable or folder
    std::string alias;           // UTF-8 display name
};

// Parses one stored alias text "path > display name" (UTF-8). Only the first '>'
// splits; both sides are trimmed. Returns nothing when there is no '>', it comes
// first, or either side is empty.
std::optional<AliasEntry> parse_alias_value(const std::string& value);

}  // namespace vexo::obs_bridge
