/*
 * Decides which alias entry names a path by comparing it against the executable and then each
 * folder above it. Each entry is reduced once to a Candidate holding its comparison key and
 * whether its path exists. same() compares filesystem identity when both sides exist and falls
 * back to the spelled key otherwise. find_alias walks upward from the executable to the root and
 * returns the first listed entry that matches at the nearest level.
 */
#include "obs_bridge/alias_lookup.h"

#include "paths/paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace vexo::obs_bridge {

namespace {

// A folder may be written with a trailing separator ("C:\Games\"): it names
// the same folder as its parent path does.
fs::path::string_type path_key(const fs::path& path)
{
    fs::path::string_type key = paths::path_key(path);
    // The size check keeps a lone "/" root intact.
    if (key.size() > 1 && key.back() == fs::path::value_type('/'))
        key.pop_back();
    return key;
}

bool file_exists(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec) && !ec;
}

struct Candidate {
    const AliasEntry* entry;
    fs::path::string_type key;
    bool exists;
};

bool same(const Candidate& alias, const fs::path& path, const fs::path::string_type& key,
          bool path_exists)
{
    if (alias.exists && path_exists) {
        std::error_code ec;
        // When equivalent() fails or sets ec, the keys still decide, so an unreadable file can
        // match by spelling.
        if (fs::equivalent(alias.entry->path, path, ec) && !ec)
            return true;
    }
    return alias.key == key;
}

}  // namespace

bool alias_matches(const AliasEntry& alias, const fs::path& path)
{
    const Candidate candidate{&alias, path_key(alias.path), file_exists(alias.path)};
    return same(candidate, path, path_key(path), file_exists(path));
}

std::optional<std::string> find_alias(const std::vector<AliasEntry>& aliases, const fs::path& exe)
{
    if (aliases.empty() || exe.empty())
        return std::nullopt;
    // Each alias is examined once, not once per folder level.
    std::vector<Candidate> candidates;
    candidates.reserve(aliases.size());
    for (const AliasEntry& entry : aliases)
        candidates.push_back({&entry, path_key(entry.path), file_exists(entry.path)});

    fs::path level = exe;
    while (true) {
        const auto key = path_key(level);
        const bool level_exists = file_exists(level);
        for (const Candidate& candidate : candidates) {
            if (same(candidate, level, key, level_exists))
                return candidate.entry->alias;
        }
        fs::path parent = level.parent_path();
        // parent_path() of a root gives the root back, and of a bare name gives empty, so either
        // case ends the walk.
        if (parent.empty() || parent == level)
            break;
        level = std::move(parent);
    }
    return std::nullopt;
}

}  // namespace vexo::obs_bridge
