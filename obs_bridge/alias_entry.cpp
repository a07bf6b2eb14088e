/*
 * Splits a stored "path > display name" text into an AliasEntry: the path is converted from UTF-8
 * and both sides lose their ASCII blanks.
 */
#include "obs_bridge/alias_entry.h"

#include "paths/paths.h"

#include <string_view>

namespace vexo::obs_bridge {

namespace {

std::string_view trim(std::string_view text)
{
    constexpr std::string_view kBlank = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlank);
    // A non-blank character exists here, so last is at or after first and the length is at least
    // 1.
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<AliasEntry> parse_alias_value(const std::string& value)
{
    const size_t split = value.find('>');
    // split == 0 means nothing stands before the '>'. A later '>' stays in the alias: "a > b > c"
    // gives path "a" and alias "b > c".
    if (split == std::string::npos || split == 0)
        return std::nullopt;
    const std::string_view text(value);
    const std::string_view path = trim(text.substr(0, split));
    const std::string_view alias = trim(text.substr(split + 1));
    if (path.empty() || alias.empty())
        return std::nullopt;
    return AliasEntry{paths::path_from_utf8(std::string(path)), std::string(alias)};
}

}  // namespace vexo::obs_bridge
