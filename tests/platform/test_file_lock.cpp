#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

using vexo::platform::FileLock;
using vexo::test::TempDir;

TEST(FileLock, ExclusiveUntilReleasedAndBoundedWait)
{
    TempDir dir;
    const auto lock_file = dir / "queue.json.lock";
    std::optional<FileLock> first(std::in_place, lock_file, 1000);
    ASSERT_TRUE(first->held());
    // Locks of one file through two openings exclude each other, even in one process.
    EXPECT_FALSE(FileLock(lock_file, 50).held());
    first.reset();
    EXPECT_TRUE(FileLock(lock_file, 50).held());
    EXPECT_TRUE(std::filesystem::exists(lock_file));

    EXPECT_FALSE(FileLock(dir / "missing-folder" / "x.lock", 50).held());
}
