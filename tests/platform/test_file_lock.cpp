#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>

using vexo::platform::FileLock;
using vexo::test::TempDir;

TEST(FileLock, ExclusiveUntilReleasedAndBoundedWait)
{
    TempDir dir;
    const auto lock_file = dir / "queue.json.lock";
    std::optional<FileLock> first(std::in_place, lock_file, 1000);
    ASSERT_TRUE(first->held());
    // Locks of one file through two openings exclude each other, even in one process.
    const FileLock waited(lock_file, 50);
    EXPECT_FALSE(waited.held());
    EXPECT_EQ(waited.error(), std::errc::timed_out);
    first.reset();
    const FileLock second(lock_file, 50);
    EXPECT_TRUE(second.held());
    EXPECT_FALSE(second.error());
    EXPECT_TRUE(std::filesystem::exists(lock_file));

    // The system's reason, for the caller to name.
    const FileLock nowhere(dir / "missing-folder" / "x.lock", 50);
    EXPECT_FALSE(nowhere.held());
    EXPECT_TRUE(nowhere.error());
    EXPECT_NE(nowhere.error(), std::errc::timed_out);
}
