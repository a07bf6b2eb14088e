/*
 * Exercises the pending clip queue from outside: where its JSON file lives, what add, remove,
 * set_thumb, clear and list_existing write, how hand-written and damaged files are read and set
 * aside, and how it copes with a half-done replace, two writer processes at once, and a full or
 * read-only disk. Fixture tests get a data folder of their own through LOCALAPPDATA and collect
 * logged warnings. Tests needing a fresh folder per case set their own TempDir and ScopedEnv
 * before constructing a PendingQueue. A changed file_id after a call shows the file was written
 * anew.
 */
#include "paths/json_file.h"
#include "queue/pending_queue.h"

#include "paths/paths.h"
#include "queue/pending_queue_fixture.h"
#include "support/half_done_replace.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;
using vexo::queue::PendingClip;
using vexo::queue::PendingQueue;
using vexo::test::file_id;
using vexo::test::PendingQueueTest;
using vexo::test::read_file;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

std::vector<fs::path> paths_of(const std::vector<PendingClip>& clips)
{
    std::vector<fs::path> result;
    for (const PendingClip& clip : clips)
        result.push_back(clip.path);
    return result;
}

// Reads the clips array straight from disk, not through load, so tests see what was stored, such
// as added_at as a string; a missing or unparsable file gives an empty array.
QJsonArray clips_in_file(const fs::path& file)
{
    return vexo::queue::read_json_file(file).object().value("clips").toArray();
}

// The vexo_clips folder exists right after construction, before any change is made.
TEST_F(PendingQueueTest, LivesInTheDataFolder)
{
    EXPECT_EQ(queue_.file, dir_.path() / "vexo_clips" / "queue.json");
    EXPECT_TRUE(fs::is_directory(queue_.file.parent_path()));
}

// An accented, CJK and emoji path checks UTF-8 both ways; added_at is stored as decimal digits and
// loads as milliseconds between the two clock readings.
TEST_F(PendingQueueTest, AddCreatesTheFileWithAddedAtAsDigits)
{
    EXPECT_TRUE(queue_.load().empty());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    queue_.add("/clips/Café 日本 😀.mp4", "");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QJsonArray clips = clips_in_file(queue_.file);
    ASSERT_EQ(clips.size(), 1);
    const QJsonObject entry = clips.at(0).toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"added_at", "path", "thumb"}));
    ASSERT_TRUE(entry.value("added_at").isString());
    EXPECT_TRUE(entry.value("added_at").toString().contains(QRegularExpression("^[0-9]+$")));
    EXPECT_EQ(entry.value("path").toString(), QString::fromUtf8("/clips/Café 日本 😀.mp4"));
    EXPECT_EQ(entry.value("thumb").toString(), "");

    const auto loaded = queue_.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].path, vexo::paths::path_from_utf8("/clips/Café 日本 😀.mp4"));
    EXPECT_GE(loaded[0].added_at, before);
    EXPECT_LE(loaded[0].added_at, after);
    EXPECT_TRUE(loaded[0].thumb.empty());
}

// Each case queues one path, then adds another with a thumbnail. An equal path still returns true
// but leaves file_id unchanged and one entry. Backslashes and doubled slashes compare equal;
// letter case, a relative path, a trailing slash and a leading double slash do not.
TEST_F(PendingQueueTest, AddKeepsOrderAndSkipsEqualPathsWithoutWriting)
{
    const struct {
        const char* queued;
        const char* added;
        bool same;
    } cases[] = {
        {"C:\\Clips\\a.mp4", "C:\\Clips\\a.mp4", true},
        {"C:\\Clips\\a.mp4", "C:/Clips//a.mp4", true},
        {"/clips//a.mp4", "/clips/a.mp4", true},
        {"C:\\Clips\\a.mp4", "c:\\clips\\a.mp4", false},
        {"/clips/a.mp4", "clips/a.mp4", false},
        {"/clips/a.mp4", "/clips/a.mp4/", false},
        {"//server/share/a.mp4", "/server/share/a.mp4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.queued) + " vs " + c.added);
        queue_.clear();
        queue_.add(c.queued, "");
        const uint64_t inode = file_id(queue_.file);
        EXPECT_TRUE(queue_.add(c.added, "t.jpg"));
        EXPECT_EQ(file_id(queue_.file) == inode, c.same);
        const auto loaded = queue_.load();
        ASSERT_EQ(loaded.size(), c.same ? 1u : 2u);
        // The entry keeps the spelling first queued, not the later equal one.
        EXPECT_EQ(loaded[0].path, fs::path(c.queued));
        if (!c.same) {
            EXPECT_EQ(loaded[1].thumb, fs::path("t.jpg"));
        }
    }
}

// Numbers are truncated toward zero (1000.9 gives 1000, -1000.9 gives -1000). A string counts only
// if it is an optional minus and digits that fit in int64. Anything else reads as 0: words, true,
// null, a leading space, an empty string, twenty digits, 1e300 or an object.
TEST_F(PendingQueueTest, HandWrittenAddedAtValues)
{
    const struct {
        const char* json;
        int64_t expected;
    } cases[] = {
        {"1000", 1000}, {"1000.9", 1000}, {"-1000.9", -1000}, {"\"1734567890123\"", 1734567890123},
        {"\"-5\"", -5}, {"\"soon\"", 0},  {"true", 0},        {"null", 0},
        {"\"12a\"", 0}, {"\" 12\"", 0},   {"\"\"", 0},        {"\"99999999999999999999\"", 0},
        {"1e300", 0},   {"{}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        write_queue(std::string(R"({"clips": [{"path": "/a.mp4", "added_at": )") + c.json + "}]}");
        const auto loaded = queue_.load();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].added_at, c.expected);
    }

    // A number is written back as a string after the next change.
    write_queue(R"({"clips": [{"path": "/a.mp4", "added_at": 1000}]})");
    // A change rewrites every entry, so the hand-written 1000 comes back as "1000".
    queue_.add("/b.mp4", "");
    EXPECT_EQ(clips_in_file(queue_.file).at(0).toObject().value("added_at"), QJsonValue("1000"));
}

// Non-objects are dropped on load. In an object, wrongly typed members read as empty and unknown
// ones are ignored, so five entries give two.
TEST_F(PendingQueueTest, HandWrittenEntriesOtherThanObjectsAreSkipped)
{
    write_queue(R"({"clips": [5, "x", {"path": "/a.mp4", "added_at": "7", "extra": 1}, null,
                              {"path": 3, "thumb": ["no"]}]})");
    const auto loaded = queue_.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].path, fs::path("/a.mp4"));
    EXPECT_EQ(loaded[0].added_at, 7);
    EXPECT_TRUE(loaded[1].path.empty());
    EXPECT_TRUE(loaded[1].thumb.empty());

    // After the next change only the entries remain, with exactly their three members.
    queue_.set_thumb("/a.mp4", "/thumbs/a.jpg");
    const QJsonArray clips = clips_in_file(queue_.file);
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ(clips.at(0).toObject(),
              (QJsonObject{{"added_at", "7"}, {"path", "/a.mp4"}, {"thumb", "/thumbs/a.jpg"}}));
    EXPECT_EQ(clips.at(1).toObject(),
              (QJsonObject{{"added_at", "0"}, {"path", ""}, {"thumb", ""}}));
}

// Each unusable file loads as empty, and a change that changes nothing leaves its bytes. The first
// real change moves it to queue.json.damaged- with eight digits, a dash and six digits, logs one
// warning naming that copy, and starts a new list.
TEST_F(PendingQueueTest, AFileHoldingNoQueueIsKeptAsideBeforeTheNextChange)
{
    const std::string three =
        R"({"clips": [{"path": "/1.mp4"}, {"path": "/2.mp4"}, {"path": "/3.mp4"}]})";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"cut short", three.substr(0, three.size() - 5)},
        {"too deep", R"({"clips": )" + std::string(5000, '[') + std::string(5000, ']') + "}"},
        {"a NUL inside", three.substr(0, 20) + std::string(1, '\0') + three.substr(20)},
        {"not an object", "[1, 2]"},
        {"clips not a list", R"({"clips": {"path": "/a.mp4"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedEnv local_app_data("LOCALAPPDATA", dir.path().string());
        PendingQueue queue;
        write_file(queue.file, c.content);
        EXPECT_TRUE(queue.load().empty());
        // Reading and a change that changes nothing leave it as it is.
        queue.remove("/1.mp4");
        EXPECT_EQ(read_file(queue.file), c.content);

        EXPECT_TRUE(queue.add("/b.mp4", ""));
        EXPECT_EQ(paths_of(queue.load()), std::vector<fs::path>{"/b.mp4"});
        const auto names = vexo::test::file_names(queue.file.parent_path());
        // The expected names are queue.json, the damaged copy at index 1 and the lock file.
        ASSERT_EQ(names.size(), 3u);
        EXPECT_EQ(names[0], "queue.json");
        EXPECT_TRUE(QString::fromStdString(names[1]).contains(
            QRegularExpression(R"(^queue\.json\.damaged-\d{8}-\d{6}$)")))
            << names[1];
        EXPECT_EQ(read_file(queue.file.parent_path() / names[1]), c.content);
        ASSERT_EQ(warnings_.size(), 1u);
        EXPECT_NE(warnings_[0].find(names[1]), std::string::npos) << warnings_[0];
        warnings_.clear();
    }

    // A second damaged file within the same second gets a name of its own.
    write_queue("{one");
    // Two damaged files in one second get distinct names, so both old contents survive.
    queue_.add("/a.mp4", "");
    write_queue("{two");
    queue_.add("/b.mp4", "");
    const auto names = vexo::test::file_names(queue_.file.parent_path());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(read_file(queue_.file.parent_path() / names[1]) +
                  read_file(queue_.file.parent_path() / names[2]),
              "{one{two");

    // A list with no clips member is an empty queue, no damage.
    warnings_.clear();
    // An object with no clips member is a valid empty queue: no copy, no warning.
    write_queue(R"({"other": []})");
    EXPECT_TRUE(queue_.add("/c.mp4", ""));
    EXPECT_TRUE(warnings_.empty());
}

// "\\a.mp4" matches "/a.mp4", so both go and the rest keep their order; removing an absent path
// must not write the file.
TEST_F(PendingQueueTest, RemoveTakesEveryEqualEntryAndKeepsTheRest)
{
    write_queue(R"({"clips": [{"path": "/a.mp4"}, {"path": "/b.mp4"}, {"path": "\\a.mp4"},
                              {"path": "/c.mp4"}]})");
    uint64_t inode = file_id(queue_.file);
    queue_.remove("/missing.mp4");
    EXPECT_EQ(file_id(queue_.file), inode) << "removing an absent path wrote the file";

    queue_.remove("/a.mp4");
    EXPECT_EQ(paths_of(queue_.load()), (std::vector<fs::path>{"/b.mp4", "/c.mp4"}));
}

// Of two equal entries only the first gets the thumbnail. "\\a.mp4" still matches, and a path with
// no match writes nothing.
TEST_F(PendingQueueTest, SetThumbChangesOnlyTheFirstEqualEntry)
{
    write_queue(R"({"clips": [{"path": "/a.mp4"}, {"path": "/a.mp4"}]})");
    const uint64_t inode = file_id(queue_.file);
    queue_.set_thumb("/none.mp4", "/t.jpg");
    EXPECT_EQ(file_id(queue_.file), inode);

    queue_.set_thumb("\\a.mp4", "/t.jpg");
    const auto loaded = queue_.load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].thumb, fs::path("/t.jpg"));
    EXPECT_TRUE(loaded[1].thumb.empty());
}

// list_existing gives no value only when the file cannot be read; a missing file is an empty list.
// It drops clips that no longer exist and rewrites only if it dropped one.
TEST_F(PendingQueueTest, ListExistingDropsGoneClipsAndRewritesOnlyThen)
{
    // No file is an empty list, not one that could not be read.
    ASSERT_TRUE(queue_.list_existing());
    EXPECT_TRUE(queue_.list_existing()->empty());

    const fs::path a = write_file(dir_ / "clips/a.mp4", "a");
    const fs::path b = write_file(dir_ / "clips/b.mp4", "b");
    const fs::path c = write_file(dir_ / "clips/c.mp4", "c");
    for (const fs::path& clip : {a, b, c})
        queue_.add(clip, "");

    uint64_t inode = file_id(queue_.file);
    EXPECT_EQ(paths_of(queue_.list_existing().value()), (std::vector<fs::path>{a, b, c}));
    EXPECT_EQ(file_id(queue_.file), inode) << "nothing was dropped, yet the file was written";

    fs::remove(b);
    EXPECT_EQ(paths_of(queue_.list_existing().value()), (std::vector<fs::path>{a, c}));
    EXPECT_NE(file_id(queue_.file), inode);
    EXPECT_EQ(paths_of(queue_.load()), (std::vector<fs::path>{a, c}));

    // Entries without a path, or whose status cannot be read, count as gone.
    write_queue(R"({"clips": [{"path": ""}, {"thumb": "x"}, {"path": ")" +
                write_file(dir_ / "file", "").string() + R"(/under-a-file.mp4"},
                {"path": ")" +
                a.string() + R"("}]})");
    // An empty path, a missing path and a path under a regular file all count as gone, and the
    // rewrite keeps only a.
    EXPECT_EQ(paths_of(queue_.list_existing().value()), std::vector<fs::path>{a});
    EXPECT_EQ(paths_of(queue_.load()), std::vector<fs::path>{a});
}

// Windows' replace can take queue.json away and leave the new list under another name: the
// next change starts from that list, not from an empty queue.
TEST_F(PendingQueueTest, AChangeLeftHalfDoneLosesNoClip)
{
    const fs::path a = write_file(dir_ / "clips/a.mp4", "a");
    const fs::path b = write_file(dir_ / "clips/b.mp4", "b");
    const fs::path c = write_file(dir_ / "clips/c.mp4", "c");
    queue_.add(a, "");
    {
        // Meanwhile each replace leaves the new list in the temp file and deletes queue.json, so
        // add(b) fails with b only in that file.
        const vexo::test::HalfDoneReplace half_done;
        EXPECT_FALSE(queue_.add(b, ""));
    }
    // The next change must start from the stranded list holding a and b, and the listing shows no
    // temp file remains.
    EXPECT_TRUE(queue_.add(c, ""));
    EXPECT_EQ(paths_of(queue_.list_existing().value()), (std::vector<fs::path>{a, b, c}));
    EXPECT_EQ(vexo::test::file_names(queue_.file.parent_path()),
              (std::vector<std::string>{"queue.json", "queue.json.lock"}));
}

// With no file, clear writes {"clips": []}; after an add it empties the list.
TEST_F(PendingQueueTest, ClearWritesAnEmptyList)
{
    ASSERT_FALSE(fs::exists(queue_.file));
    queue_.clear();
    EXPECT_EQ(vexo::queue::read_json_file(queue_.file).object(),
              (QJsonObject{{"clips", QJsonArray()}}));

    queue_.add("/a.mp4", "");
    queue_.clear();
    EXPECT_TRUE(queue_.load().empty());
}

// Two queue_writer processes add 200 clips each while this process reads and removes ten of the
// second writer's clips. No add or removal may be lost, and no read may find a partial file.
TEST_F(PendingQueueTest, TwoProcessesChangingItAtOnceLoseNothing)
{
    constexpr int kEach = 200;
    QProcess first, second;
    first.start(VEXO_QUEUE_WRITER, {"first", QString::number(kEach)});
    second.start(VEXO_QUEUE_WRITER, {"second", QString::number(kEach)});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(second.waitForStarted(10000));

    // Meanwhile this process removes what it finds of the second writer's first ten clips
    // and reads the file: every read finds a whole file.
    int reads = 0, unreadable = 0;
    std::set<std::string> removed;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!fs::exists(queue_.file))
            continue;
        ++reads;
        if (vexo::queue::read_json_file(queue_.file).isNull())
            ++unreadable;
        for (const PendingClip& clip : queue_.load()) {
            const std::string name = clip.path.filename().string();
            // At most ten distinct second- clips, each removed once and recorded so the expected
            // list leaves out exactly those.
            if (removed.size() < 10 && name.rfind("second-", 0) == 0 && !removed.count(name)) {
                queue_.remove(clip.path);
                removed.insert(name);
            }
        }
    }
    ASSERT_EQ(first.exitCode(), 0);
    ASSERT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.readAllStandardOutput().trimmed().toInt(), kEach);
    EXPECT_EQ(second.readAllStandardOutput().trimmed().toInt(), kEach);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(unreadable, 0);

    // Every add is there, in each writer's own order, less exactly what was removed.
    std::vector<std::string> expected_first, expected_second, got_first, got_second;
    for (int i = 0; i < kEach; ++i) {
        expected_first.push_back("first-" + std::to_string(i) + ".mp4");
        const std::string name = "second-" + std::to_string(i) + ".mp4";
        if (!removed.count(name))
            expected_second.push_back(name);
    }
    // Splitting by prefix checks each writer's own order, however the two interleave.
    for (const PendingClip& clip : queue_.load()) {
        const std::string name = clip.path.filename().string();
        (name.rfind("first-", 0) == 0 ? got_first : got_second).push_back(name);
    }
    EXPECT_EQ(got_first, expected_first);
    EXPECT_EQ(got_second, expected_second);
    EXPECT_EQ(vexo::test::file_names(queue_.file.parent_path()),
              (std::vector<std::string>{"queue.json", "queue.json.lock"}));
}

// On a filled tmpfs every change fails with a message naming the file, and the old bytes stay. On
// a read-only mount even the lock file cannot be opened.
TEST(PendingQueueFullDisk, OldQueueSurvivesFullAndReadOnlyDisks)
{
    vexo::test::SmallTmpfs disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    ScopedEnv local_app_data("LOCALAPPDATA", disk.path().string());
    PendingQueue queue;
    queue.add("/clips/first.mp4", "");
    const std::string before = read_file(queue.file);
    ASSERT_FALSE(before.empty());
    // Long enough that no partial page left on the disk could hold it.
    const std::string long_name = "/clips/" + std::string(8000, 'x') + ".mp4";

    // Every change fails, leaves the file as it was and says why, naming the file.
    const auto changes_fail = [&](const std::string& why) {
        const std::pair<const char*, std::function<bool(std::string*)>> changes[] = {
            {"add", [&](std::string* failure) { return queue.add(long_name, "", failure); }},
            {"remove",
             [&](std::string* failure) { return queue.remove("/clips/first.mp4", failure); }},
            {"clear", [&](std::string* failure) { return queue.clear(failure); }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            std::string failure;
            EXPECT_FALSE(change(&failure));
            // The message is "could not write", the file, a colon and the reason, which here is
            // the system's own error text.
            EXPECT_EQ(failure, "could not write " + queue.file.string() + ": " + why);
            EXPECT_EQ(read_file(queue.file), before);
        }
    };

    disk.fill();
    changes_fail("No space left on device");
    EXPECT_EQ(vexo::test::file_names(queue.file.parent_path()),
              (std::vector<std::string>{"queue.json", "queue.json.lock"}));

    QJsonObject big;
    big.insert("text", QString(20000, 'y'));
    EXPECT_FALSE(vexo::queue::write_json_file_atomic(queue.file, QJsonDocument(big)));
    EXPECT_EQ(read_file(queue.file), before);
    EXPECT_EQ(paths_of(queue.load()), std::vector<fs::path>{"/clips/first.mp4"});

    // No temporary file can be made at all (file permissions do not stop root).
    disk.free();
    // Freed space but a read-only mount: the failure now comes from opening the lock file.
    ASSERT_TRUE(disk.set_read_only(true));
    changes_fail("its lock file cannot be opened: Read-only file system");
    EXPECT_TRUE(disk.set_read_only(false));
}

// A missing or unparsable file reads as a null document, and a written one reads back equal. The
// atomic write leaves no temp file beside its target.
TEST(JsonFile, ReadsWhatItWrites)
{
    TempDir dir;
    EXPECT_TRUE(vexo::queue::read_json_file(dir / "missing.json").isNull());
    EXPECT_TRUE(vexo::queue::read_json_file(write_file(dir / "bad.json", "{\"a\":")).isNull());

    const QJsonDocument doc(QJsonObject{{"name", QString::fromUtf8("日本")}, {"n", 3}});
    ASSERT_TRUE(vexo::queue::write_json_file_atomic(dir / "out.json", doc));
    EXPECT_EQ(vexo::queue::read_json_file(dir / "out.json"), doc);
    EXPECT_EQ(vexo::test::file_names(dir.path()),
              (std::vector<std::string>{"bad.json", "out.json"}));
    // Indented, as Qt writes it.
    EXPECT_NE(read_file(dir / "out.json").find("\n    \"n\": 3"), std::string::npos);
}

}  // namespace
