/*
 * Checks that running_processes lists this test's own executable exactly once and that every
 * listed path is absolute.
 */
#include "platform/platform.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

TEST(WindowsRunningProcessList, NamesThisTestsOwnImage)
{
    wchar_t buffer[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    ASSERT_GT(size, 0u);
    const fs::path own(std::wstring(buffer, size));
    const auto list = vexo::platform::running_processes();
    const auto ours = std::count_if(list.begin(), list.end(), [&](const auto& p) {
        // With an error code, fs::equivalent returns false instead of throwing for entries it
        // cannot resolve.
        std::error_code ec;
        return p.exe_name == own.filename() && fs::equivalent(p.full_path, own, ec);
    });
    EXPECT_EQ(ours, 1);
    for (const auto& p : list)
        EXPECT_TRUE(p.full_path.is_absolute()) << p.full_path;
}
