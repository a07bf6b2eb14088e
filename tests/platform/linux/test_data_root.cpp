/*
 * Runs user_data_root under each combination of LOCALAPPDATA, XDG_DATA_HOME, HOME and TEMP given
 * by a parameter row, with TMPDIR unset. The rows fix the order: a non-empty LOCALAPPDATA comes
 * first, then a non-empty XDG_DATA_HOME, then HOME/.local/share, which wins over TEMP.
 */
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

using vexo::test::ScopedEnv;

namespace {

struct RootCase {
    const char* name;
    // std::nullopt leaves a variable unset, while an empty string sets it empty, which the lookup
    // skips like an unset one.
    std::optional<std::string> localappdata, xdg, home, temp;
    std::string expected;
};

class DataRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(DataRoot, PicksTheFirstUsableRoot)
{
    const RootCase& c = GetParam();
    ScopedEnv a("LOCALAPPDATA", c.localappdata), b("XDG_DATA_HOME", c.xdg), h("HOME", c.home),
        t("TEMP", c.temp), d("TMPDIR", std::nullopt);
    // The passwdHome row's expected value goes unused; with HOME unset, the test only checks that
    // the result is not the current folder.
    if (!c.home) {
        // Without HOME the password database still names a home folder for root.
        EXPECT_NE(vexo::platform::user_data_root(), std::filesystem::path("."));
        return;
    }
    EXPECT_EQ(vexo::platform::user_data_root(), std::filesystem::path(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataRoot,
    ::testing::Values(RootCase{"localappdata", "/l", "/x", "/h", "/t", "/l"},
                      RootCase{"emptyLocalappdata", "", "/x", "/h", "/t", "/x"},
                      RootCase{"xdg", std::nullopt, "/x", "/h", "/t", "/x"},
                      RootCase{"home", std::nullopt, "", "/h", "/t", "/h/.local/share"},
                      RootCase{"homeBeatsTemp", std::nullopt, std::nullopt, "/h", "/t",
                               "/h/.local/share"},
                      RootCase{"passwdHome", std::nullopt, std::nullopt, std::nullopt, "/t", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
