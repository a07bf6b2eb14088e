/*
 * Tests for the paths module: where the per-user data folder and the queue file go, how thumbnail
 * names are built from a clip's full file name and its stamp and then recognised again, what
 * file_stamp reports, how paths round-trip through QString and UTF-8, and how write_file_atomic
 * replaces content. The atomic-write cases cover leftover files, symbolic links, a full disk and a
 * missing folder. They also cover the wait bound chosen for each thread, which is read through a
 * hook installed with set_replace_contents and removed again before the test ends.
 */
#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;

TEST(AppDataDir, CreatedUnderLocalAppDataAndStable)
{
    TempDir dir;
    ScopedEnv env("LOCALAPPDATA", dir.path().string());
    // The first call both picks the folder and creates it, which is_directory then checks.
    const fs::path first = vexo::paths::app_data_dir();
    EXPECT_EQ(first, dir / "vexo_clips");
    EXPECT_TRUE(fs::is_directory(first));
    // A second call returns the same path, and queue_file sits directly inside that folder.
    EXPECT_EQ(vexo::paths::app_data_dir(), first);
    EXPECT_EQ(vexo::paths::queue_file(), first / "queue.json");
}

TEST(AppDataDir, EmptyLocalAppDataFallsBackToUserDataRootNotCurrentFolder)
{
    TempDir dir;
    // An empty LOCALAPPDATA counts as unset, so the lookup moves on to XDG_DATA_HOME instead of
    // giving a relative folder under the current directory.
    ScopedEnv a("LOCALAPPDATA", ""), x("XDG_DATA_HOME", dir.path().string());
    EXPECT_EQ(vexo::paths::app_data_dir(), dir / "vexo_clips");
}

TEST(ThumbnailPath, KeyedByTheWholeFileNameAndItsStamp)
{
    // One stamp serves every case, so the expected names differ only by the clip; the stamp's two
    // values appear joined by an underscore, with the sign of a negative one kept.
    const vexo::paths::FileStamp stamp{1234, -5678};
    struct Case {
        fs::path clip, expected;
    };
    // Each thumbnail sits in a .vexothumbs folder beside the clip and is named by the clip's whole
    // file name, extension included, then the stamp and .jpg: clip.mp4 gives
    // .vexothumbs/clip.mp4.1234_-5678.jpg, and a name that is only .mp4 still works.
    const Case cases[] = {
        {"/c/Game/Game 12.13 14-05-33.mp4",
         "/c/Game/.vexothumbs/Game 12.13 14-05-33.mp4.1234_-5678.jpg"},
        {"/c/Game/Game 12.13 14-05-33.mkv",
         "/c/Game/.vexothumbs/Game 12.13 14-05-33.mkv.1234_-5678.jpg"},
        {"clip.mp4", ".vexothumbs/clip.mp4.1234_-5678.jpg"},
        {"/c/.mp4", "/c/.vexothumbs/.mp4.1234_-5678.jpg"},
        // Too long to carry the stamp within a file name's 255 bytes: its SHA-1 stands in.
        {"/c/" + std::string(240, 'n') + ".mp4",
         "/c/.vexothumbs/1700632941307185bf0c98ad3f6d4090098ceb83.1234_-5678.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vexo::paths::thumbnail_path(c.clip, stamp), c.expected) << c.clip;
    // Stamps one unit apart give different names, so a clip whose stamp changes never maps to its
    // earlier thumbnail.
    EXPECT_NE(vexo::paths::thumbnail_path("/c/a.mp4", {1234, 5678}),
              vexo::paths::thumbnail_path("/c/a.mp4", {1234, 5679}));
}

TEST(ThumbnailPath, RecognisesTheClipsOwnThumbnailsOnly)
{
    // of_x_mp4 tells whether the name must count as a thumbnail of /c/X.mp4.
    const struct {
        const char* name;
        bool of_x_mp4;
    } cases[] = {
        {"X.mp4.10_20.jpg", true},
        {"X.mp4.0_-20.jpg", true},
        {"X.jpg", false},                // the old cache, keyed by the stem
        {"X.mp4.jpg", false},            // no stamp
        {"X.mkv.10_20.jpg", false},      // another clip with the same stem
        {"X.mp4.5_6.10_20.jpg", false},  // the clip "X.mp4.5_6"
        {"X.mp4.10_2x.jpg", false},
        {"X.mp4.10-20.jpg", false},
        {"X.mp4.10_20.png", false},
    };
    // A match needs the clip's full name, then one stamp of two integers joined by an underscore
    // (the second may be negative), then .jpg; another separator, a non-digit, a missing stamp or
    // another extension fails.
    for (const auto& c : cases)
        EXPECT_EQ(vexo::paths::is_thumbnail_of(c.name, "/c/X.mp4"), c.of_x_mp4) << c.name;
    // The name rejected above belongs to the clip X.mp4.5_6, so what precedes the stamp must equal
    // the whole clip name.
    EXPECT_TRUE(vexo::paths::is_thumbnail_of("X.mp4.5_6.10_20.jpg", "/c/X.mp4.5_6"));
}

TEST(FileStamp, SizeAndModificationTimeOfRegularFilesOnly)
{
    TempDir dir;
    const fs::path file = vexo::test::write_file(dir / "clip.mp4", "12345");
    const auto stamp = vexo::paths::file_stamp(file);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_EQ(stamp->size_bytes, 5u);
    // Moving the modification time three seconds later must change mtime_ns by 3'000'000'000,
    // which pins its unit to nanoseconds.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
    const auto later = vexo::paths::file_stamp(file);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->mtime_ns - stamp->mtime_ns, 3'000'000'000);

    // A missing path and a directory both give no stamp.
    EXPECT_FALSE(vexo::paths::file_stamp(dir / "missing.mp4").has_value());
    EXPECT_FALSE(vexo::paths::file_stamp(dir.path()).has_value());
}

TEST(PathText, NonAsciiSurvivesRoundTrips)
{
    // Japanese, Cyrillic and emoji outside the Basic Multilingual Plane, each converted both
    // through QString and through UTF-8 bytes.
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
    // After the five characters of clip, the test accepts one or more U+FFFD but nothing else, so
    // the broken bytes are neither dropped nor passed through.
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
    // The folder holds only the target afterwards, so no temporary file is left beside it.
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"f.json"});
}

TEST(AtomicFile, WritesThroughSymbolicLinksToTheirTarget)
{
    TempDir dir;
    const fs::path real = vexo::test::write_file(dir / "store" / "project.vexo", "old");
    fs::permissions(real, fs::perms(0600));
    // The relative link is resolved against the link's own folder, so it points at
    // store/project.vexo.
    fs::create_symlink("store/project.vexo", dir / "relative.vexo");
    fs::create_symlink(dir / "relative.vexo", dir / "absolute.vexo");  // a chain of two

    for (const char* link : {"relative.vexo", "absolute.vexo"}) {
        ASSERT_TRUE(vexo::paths::write_file_atomic(dir / link, link));
        // The write lands in the final target: each link stays a link, the real file takes the
        // content, and its 0600 permissions are kept.
        EXPECT_TRUE(fs::is_symlink(dir / link));
        EXPECT_EQ(vexo::test::read_file(real), link);
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(0600));
    }
    // After the writes through links, no temporary remains in the target's folder.
    EXPECT_EQ(vexo::test::file_names(dir / "store"), std::vector<std::string>{"project.vexo"});

    // A link to a file not there yet makes that file; a loop of links is refused.
    fs::create_symlink("store/later.json", dir / "dangling.json");
    ASSERT_TRUE(vexo::paths::write_file_atomic(dir / "dangling.json", "made"));
    EXPECT_EQ(vexo::test::read_file(dir / "store" / "later.json"), "made");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    // A loop has no target, so the write fails and the link itself is not replaced.
    EXPECT_FALSE(vexo::paths::write_file_atomic(dir / "loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

TEST(AtomicFile, FullDiskKeepsTheOldFileIntact)
{
    vexo::test::SmallTmpfs volume(64);
    // Mounting the small tmpfs needs root; without it the test is skipped.
    if (!volume.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const fs::path file = vexo::test::write_file(volume.path() / "queue.json", "old");
    volume.fill();
    // After fill, a 32 KiB write cannot fit, so the call fails, the old content stays, and besides
    // ballast only queue.json remains.
    EXPECT_FALSE(vexo::paths::write_file_atomic(file, QByteArray(32 * 1024, 'x')));
    EXPECT_EQ(vexo::test::read_file(file), "old");
    EXPECT_EQ(vexo::test::file_names(volume.path()),
              (std::vector<std::string>{"ballast", "queue.json"}));
}

// The main thread is the user-interface thread (OBS Studio's own, inside it): a write from it
// waits for another program's handle only within the short bound; a worker's within the usual.
TEST(AtomicFile, TheWaitForAHeldTargetIsShortOnlyOnTheMainThread)
{
    TempDir dir;
    std::vector<int> bounds_ms;
    // The hook records each call's wait bound and then hands on to the platform's
    // replace_file_contents, so the writes still happen.
    vexo::paths::set_replace_contents([&](const fs::path& target, const fs::path& temp,
                                          std::string_view data, std::error_code& ec,
                                          vexo::platform::FileAccess access,
                                          const vexo::platform::BusyWait& wait) {
        bounds_ms.push_back(wait.bound_ms);
        return vexo::platform::replace_file_contents(target, temp, data, ec, access, wait);
    });
    EXPECT_TRUE(vexo::paths::write_file_atomic(dir / "main.json", "main"));
    // The join makes the worker's write the second one recorded, which matches the expected order.
    std::thread([&] {
        EXPECT_TRUE(vexo::paths::write_file_atomic(dir / "worker.json", "worker"));
    }).join();
    // Passing nullptr removes the hook, so later writes go without it.
    vexo::paths::set_replace_contents(nullptr);

    EXPECT_EQ(bounds_ms,
              (std::vector<int>{vexo::platform::busy_wait_ui_ms, vexo::platform::busy_wait_ms}));
    EXPECT_EQ(vexo::test::read_file(dir / "main.json"), "main");
    EXPECT_EQ(vexo::test::read_file(dir / "worker.json"), "worker");
}

TEST(AtomicFile, MissingFolderFails)
{
    TempDir dir;
    // The folder no is not created on demand, so the write fails.
    EXPECT_FALSE(vexo::paths::write_file_atomic(dir / "no" / "f.json", "x"));
}
