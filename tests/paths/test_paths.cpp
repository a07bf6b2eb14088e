#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;

TEST(AppDataDir, CreatedUnderLocalAppDataAndStable)
{
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().string());
    const fs::path first = vexo::paths::app_data_dir();
    EXPECT_EQ(first, dir / "vexo_clips");
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_EQ(vexo::paths::app_data_dir(), first);
    EXPECT_EQ(vexo::paths::queue_file(), first / "queue.json");
}

TEST(AppDataDir, EmptyLocalAppDataFallsBackToUserDataRootNotCurrentFolder)
{
    TempDir dir;
    ScopedEnv a("LOCALAPPDATA", ""), x("XDG_DATA_HOME", dir.path().string());
    EXPECT_EQ(vexo::paths::app_data_dir(), dir / "vexo_clips");
}

TEST(ThumbnailPath, FollowsTheClipStem)
{
    struct Case {
        fs::path clip, expected;
    };
    const Case cases[] = {
        {"/c/Game/Game 12.13 14-05-33.mp4", "/c/Game/.vexothumbs/Game 12.13 14-05-33.jpg"},
        {"clip.mp4", ".vexothumbs/clip.jpg"},
        {"/c/a.b.mp4", "/c/.vexothumbs/a.b.jpg"},
        {"/c/.mp4", "/c/.vexothumbs/.mp4.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexo::paths::thumbnail_path(c.clip), c.expected) << c.clip;
}

TEST(PathText, NonAsciiSurvivesRoundTrips)
{
    for (const char* utf8 :
         {"/clips/ゲーム/リプレイ.mp4", "/clips/Игра/клип.mp4", "/clips/🎮 run/😀.mp4"}) {
        const QString text = QString::fromUtf8(utf8);
        const fs::path path = vexo::paths::path_from_qstring(text);
        EXPECT_EQ(vexo::paths::to_qstring(path), text);
        EXPECT_EQ(vexo::paths::path_to_utf8(vexo::paths::path_from_utf8(utf8)), utf8);
    }
}

TEST(PathText, CutMultiByteCharacterBecomesReplacementCharacter)
{
    std::string cut = "clip \xE3\x83";  // first two bytes of a three-byte character
    const fs::path path = vexo::paths::path_from_utf8(cut);
    const QString text = vexo::paths::to_qstring(path);
    ASSERT_TRUE(text.startsWith("clip "));
    const QString rest = text.mid(5);
    ASSERT_FALSE(rest.isEmpty());
    for (QChar c : rest)
        EXPECT_EQ(c, QChar(0xFFFD));
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporary)
{
    TempDir dir;
    const fs::path file = vexo::test::write_file(dir / "f.json", "old");
    ASSERT_TRUE(vexo::paths::write_file_atomic(file, "new content"));
    EXPECT_EQ(vexo::test::read_file(file), "new content");
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"f.json"});
}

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

TEST(AtomicFile, WritesThroughSymbolicLinksToTheirTarget)
{
    TempDir dir;
    const fs::path real = vexo::test::write_file(dir / "store" / "project.vexo", "old");
    fs::permissions(real, fs::perms(0600));
    fs::create_symlink("store/project.vexo", dir / "relative.vexo");
    fs::create_symlink(dir / "relative.vexo", dir / "absolute.vexo");  // a chain of two

    for (const char* link : {"relative.vexo", "absolute.vexo"}) {
        ASSERT_TRUE(vexo::paths::write_file_atomic(dir / link, link));
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(vexo::test::read_file(real), link);
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
    }
    EXPECT_EQ(vexo::test::file_names(dir / "store"), std::vector<std::string>{"project.vexo"});

    // A link to a file not there yet makes that file; a loop of links is refused.
    fs::create_symlink("store/later.json", dir / "dangling.json");
    ASSERT_TRUE(vexo::paths::write_file_atomic(dir / "dangling.json", "made"));
    EXPECT_EQ(vexo::test::read_file(dir / "store" / "later.json"), "made");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(vexo::paths::write_file_atomic(dir / "loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

TEST(AtomicFile, FullDiskKeepsTheOldFileIntact)
{
    vexo::test::SmallTmpfs volume(64);
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = vexo::test::write_file(volume.path() / "queue.json", "old");
    volume.fill();
    EXPECT_FALSE(vexo::paths::write_file_atomic(file, QByteArray(32 * 1024, 'x')));
    EXPECT_EQ(vexo::test::read_file(file), "old");
    EXPECT_EQ(vexo::test::file_names(volume.path()),
              (std::vector<std::string>{"ballast", "queue.json"}));
}

TEST(AtomicFile, MissingFolderFails)
{
    TempDir dir;
    EXPECT_FALSE(vexo::paths::write_file_atomic(dir / "no" / "f.json", "x"));
}
