/*
 * Checks parse_alias_value against a table of raw alias strings. Each value splits at its first
 * '>' into a path and an alias, and both sides are trimmed of blanks, tabs and line endings. A
 * value with no '>' or an empty side gives no entry.
 */
#include "obs_bridge/alias_entry.h"
#include "paths/paths.h"

#include <gtest/gtest.h>

#include <optional>

using vexo::obs_bridge::parse_alias_value;

TEST(AliasValue, SplitsAtFirstGreaterThanAndTrims)
{
    struct Case {
        const char* value;
        std::optional<std::pair<const char*, const char*>> expected;  // path, alias
    };
    const Case cases[] = {
        {R"(C:\Games\x.exe > X)", {{R"(C:\Games\x.exe)", "X"}}},
        {"a > b > c", {{"a", "b > c"}}},
        {R"(  D:\Games  >  My Games  )", {{R"(D:\Games)", "My Games"}}},
        {"\tC:\\a.exe\t>\tA\r\n", {{"C:\\a.exe", "A"}}},
        {"/home/Пользователь/Игры/игра > Игра 🎮", {{"/home/Пользователь/Игры/игра", "Игра 🎮"}}},
        {"> X", std::nullopt},
        {R"(C:\Games\x.exe >)", std::nullopt},
        {R"(C:\Games\x.exe >   )", std::nullopt},
        {"   > X", std::nullopt},
        {R"(C:\Games\x.exe)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto entry = parse_alias_value(c.value);
        // A mismatch stops the test here, so c.expected is dereferenced below only when both sides
        // hold a value.
        ASSERT_EQ(entry.has_value(), c.expected.has_value()) << c.value;
        if (!entry)
            continue;
        EXPECT_EQ(vexo::paths::path_to_utf8(entry->path), c.expected->first) << c.value;
        EXPECT_EQ(entry->alias, c.expected->second) << c.value;
    }
}
