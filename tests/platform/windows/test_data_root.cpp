#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

using vexo::test::ScopedEnv;

namespace {

struct RootCase {
    const char* name;
    std::optional<std::string> localappdata, temp;
    const char* expected;  // nullptr: the known folder for local application data
};

void PrintTo(const RootCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowsDataRoot : public ::testing::TestWithParam<RootCase> {};

// The known folder answers without the environment (a program started with an emptied one);
// "." would be OBS Studio's program folder.
TEST_P(WindowsDataRoot, PicksTheFirstUsableRoot)
{
    const RootCase& c = GetParam();
    ScopedEnv a("LOCALAPPDATA", c.localappdata), t("TEMP", c.temp);
    const std::filesystem::path root = vexo::platform::user_data_root();
    if (c.expected) {
        EXPECT_EQ(root, std::filesystem::path(c.expected));
        return;
    }
    EXPECT_TRUE(root.is_absolute()) << root;
    EXPECT_TRUE(std::filesystem::is_directory(root)) << root;
    EXPECT_NE(root, std::filesystem::path(R"(C:\t)"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsDataRoot,
    ::testing::Values(RootCase{"localappdata", R"(C:\l)", R"(C:\t)", R"(C:\l)"},
                      RootCase{"emptyLocalappdata", "", R"(C:\t)", nullptr},
                      RootCase{"onlyTemp", std::nullopt, R"(C:\t)", nullptr},
                      RootCase{"noVariables", std::nullopt, std::nullopt, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
