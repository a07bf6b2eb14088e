// The rights and owner a replaced file keeps: the owner's, group's and others' modes, the umask
// and a change of owner are Linux's.
#include "paths/atomic_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using vexo::test::TempDir;

TEST(AtomicFile, KeepsTheReplacedFilesRightsAndOwner)
{
    TempDir dir;
    const mode_t old_umask = ::umask(022);
    for (const fs::perms perms : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        const fs::path file = vexo::test::write_file(dir / "project.vexo", "old");
        fs::permissions(file, perms);
        ASSERT_TRUE(vexo::paths::write_file_atomic(file, "new"));
        EXPECT_EQ(fs::status(file).permissions(), perms) << std::oct << int(perms);
        EXPECT_EQ(vexo::test::read_file(file), "new");
    }
    // A new file is made as any other, under the umask.
    ASSERT_TRUE(vexo::paths::write_file_atomic(dir / "new.json", "x"));
    EXPECT_EQ(fs::status(dir / "new.json").permissions(), fs::perms(0644));
    ::umask(old_umask);

    if (::geteuid() == 0) {
        const fs::path file = vexo::test::write_file(dir / "theirs.json", "old");
        ASSERT_EQ(::chown(file.c_str(), 4321, 4322), 0);
        ASSERT_TRUE(vexo::paths::write_file_atomic(file, "new"));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}
