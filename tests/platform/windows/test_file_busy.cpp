// A file another program holds for a moment: the replaces and the move wait for it within
// their bound, and fail as before when it is held longer.
#include "platform/platform.h"
#include "platform/windows/held_file.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stop_token>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vexo::platform::BusyWait;
using vexo::test::file_names;
using vexo::test::HeldFile;
using vexo::test::kReadersShare;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// The four calls under test; move_across_volumes puts the target on a second volume.
enum class Call { whole_file, keeping_access, move, move_across_volumes };
// Which file of the scene the HeldFile keeps open during the call.
enum class Held { target, source };

const char* name(Call call)
{
    switch (call) {
        case Call::whole_file:
            return "replace_file_contents";
        case Call::keeping_access:
            return "replace_keeping_access";
        case Call::move:
            return "move_file_replace";
        case Call::move_across_volumes:
            return "move_file_replace across volumes";
    }
    return "";
}

// The files of one call: `source` (none for the whole-file replace, which writes its own
// temporary file) holds "new", `target` holds "old".
struct Scene {
    // Empty for the whole-file replace; later checks test empty() before looking for it.
    fs::path source;
    fs::path target;
    std::function<bool(std::error_code&, const BusyWait&)> run;
};

// Null when the call needs a second volume and there is none.
std::optional<Scene> set_up(Call call, const TempDir& dir, const vexo::test::OtherVolume& volume)
{
    Scene scene;
    switch (call) {
        case Call::whole_file:
            scene.target = write_file(dir / "queue.json", "old");
            // The temporary name is the target's plus ".tmp", e.g. queue.json.tmp, built on a copy
            // so `target` itself stays unchanged.
            scene.run = [target = scene.target](std::error_code& ec, const BusyWait& wait) {
                return vexo::platform::replace_file_contents(target, fs::path(target) += ".tmp",
                                                             "new", ec, {}, wait);
            };
            return scene;
        case Call::keeping_access:
            scene.source = write_file(dir / "clip.faststart.tmp", "new");
            scene.target = write_file(dir / "clip.mp4", "old");
            // The copy of `scene` is taken before `run` is set, so only its two paths matter to
            // the lambda.
            scene.run = [scene](std::error_code& ec, const BusyWait& wait) {
                return vexo::platform::replace_keeping_access(scene.source, scene.target, ec, wait);
            };
            return scene;
        case Call::move:
        case Call::move_across_volumes:
            // A non-empty missing() means there is no second volume; only the cross-volume move is
            // dropped then.
            if (call == Call::move_across_volumes && !volume.missing().empty())
                return std::nullopt;
            scene.source = write_file(dir / "Replay 2026-01-01.mp4", "new");
            scene.target = write_file(
                (call == Call::move ? dir.path() : volume.path()) / "Game 2026-01-01.mp4", "old");
            scene.run = [scene](std::error_code& ec, const BusyWait& wait) {
                return vexo::platform::move_file_replace(scene.source, scene.target, ec, wait);
            };
            return scene;
    }
    return std::nullopt;
}

// -1 also means "no timed close" to HeldFile, whose closer thread starts only for values of 0 or
// more.
constexpr int kHeldThroughout = -1;
constexpr int kNoStop = -1;
// Long enough for a holder released after 150 ms to be outlasted.
constexpr int kSmallBound_ms = 400;

struct Row {
    Call call;
    Held held;
    int release_ms;  // kHeldThroughout: closed only after the call returned
    int bound_ms = kSmallBound_ms;
    int stop_ms = kNoStop;  // a stop requested this long after the call started
};

// Each call gets its held-file rows releasing at 0 ms, 150 ms and never (the whole-file replace
// has no source to hold), plus a target held throughout with the full bound and a stop at 100 ms;
// one more row lets keeping_access wait 150 ms under the full bound: 4 + 3 × 7 + 1 = 26 rows.
std::vector<Row> rows()
{
    std::vector<Row> rows;
    for (Call call :
         {Call::whole_file, Call::keeping_access, Call::move, Call::move_across_volumes}) {
        for (Held held : {Held::target, Held::source}) {
            if (call == Call::whole_file && held == Held::source)
                continue;
            for (int release_ms : {0, 150, kHeldThroughout})
                rows.push_back({call, held, release_ms});
        }
        rows.push_back({call, Held::target, kHeldThroughout, vexo::platform::busy_wait_ms, 100});
    }
    rows.push_back({Call::keeping_access, Held::target, 150, vexo::platform::busy_wait_ms});
    return rows;
}

TEST(WindowsFileBusy, AHolderIsWaitedForWithinTheBoundAndUntilAStop)
{
    // One volume serves every row; rows that need it and find it missing are skipped.
    vexo::test::OtherVolume volume;
    for (const Row& row : rows()) {
        SCOPED_TRACE(testing::Message()
                     << name(row.call) << ", " << (row.held == Held::target ? "target" : "source")
                     << " held " << row.release_ms << " ms, bound " << row.bound_ms
                     << " ms, stop after " << row.stop_ms << " ms");
        // A fresh folder per row, so no row sees another's files.
        TempDir dir;
        const std::optional<Scene> scene = set_up(row.call, dir, volume);
        if (!scene) {
            std::cout << "skipped: " << volume.missing() << '\n';
            continue;
        }
        // HeldFile can be neither copied nor moved, so it is built in place inside an optional
        // that can be reset right after the call.
        std::optional<HeldFile> held(std::in_place,
                                     row.held == Held::target ? scene->target : scene->source,
                                     kReadersShare, row.release_ms);
        ASSERT_TRUE(held->ok());
        std::stop_source stop;
        // Declared after `stop`, so it is joined, and its sleep finished, before `stop` ends and
        // the reference it holds dangles.
        std::jthread stopper;
        if (row.stop_ms != kNoStop)
            stopper = std::jthread([&stop, &row] {
                std::this_thread::sleep_for(std::chrono::milliseconds(row.stop_ms));
                stop.request_stop();
            });

        std::error_code ec;
        const auto start = std::chrono::steady_clock::now();
        const bool moved = scene->run(ec, BusyWait(stop.get_token(), row.bound_ms));
        const auto took = std::chrono::steady_clock::now() - start;
        // The holder is closed before any check; for kHeldThroughout rows this is the moment it
        // first lets go.
        held.reset();
        const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();

        // A holder that let go before the bound ran out must have been waited for: the new content
        // is in place and the source is gone.
        if (row.release_ms != kHeldThroughout) {
            EXPECT_TRUE(moved) << ec.message() << " after " << took_ms << " ms";
            EXPECT_EQ(read_file(scene->target), "new");
            if (!scene->source.empty()) {
                EXPECT_FALSE(fs::exists(scene->source));
            }
        } else {
            // A holder that outlasts the bound leaves both files exactly as they were.
            EXPECT_FALSE(moved);
            EXPECT_EQ(read_file(scene->target), "old");
            if (!scene->source.empty()) {
                EXPECT_EQ(read_file(scene->source), "new");
            }
            if (row.stop_ms != kNoStop) {
                EXPECT_EQ(ec, std::errc::operation_canceled) << ec.message();
                // The stop comes 100 ms in, so the call must return well before half the full
                // bound instead of waiting it out.
                EXPECT_LT(took, std::chrono::milliseconds(row.bound_ms) / 2) << took_ms << " ms";
            } else {
                EXPECT_EQ(ec, std::errc::device_or_resource_busy) << ec.message();
                // With the 400 ms bound the call must take from 200 ms to under 1400 ms: it
                // waited, but not far beyond its bound.
                EXPECT_LT(took, std::chrono::milliseconds(row.bound_ms) + 1s) << took_ms << " ms";
                EXPECT_GE(took, std::chrono::milliseconds(row.bound_ms) / 2)
                    << "gave up at once, after " << took_ms << " ms";
            }
        }
        // Nothing of the call's own stays: no temporary file beside the target, and the
        // source only where it is the caller's to keep.
        std::vector<std::string> expected{scene->target.filename().string()};
        // The source is expected in the listing only if it survived and sits in the target's
        // folder; a cross-volume source lives elsewhere and is not listed.
        if (!scene->source.empty() && fs::exists(scene->source) &&
            scene->source.parent_path() == scene->target.parent_path())
            expected.push_back(scene->source.filename().string());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(file_names(scene->target.parent_path()), expected);
    }
}

// A kept copy that a scanner holds for a moment is still put back; held longer, it stays.
TEST(WindowsFileBusy, APutBackWaitsForAHeldCopy)
{
    // Released after 150 ms the rename gets a 2000 ms bound to succeed in; held throughout it gets
    // 200 ms to fail in.
    for (const int release_ms : {150, kHeldThroughout}) {
        SCOPED_TRACE(release_ms);
        TempDir dir;
        const fs::path kept = write_file(dir / "queue.json.kept", "new");
        const fs::path target = dir / "queue.json";
        std::error_code ec;
        bool renamed = false;
        {
            // Held in its own scope, so its handle is closed before the folder is checked.
            const HeldFile held(kept, kReadersShare, release_ms);
            ASSERT_TRUE(held.ok());
            renamed = vexo::platform::rename_no_replace(kept, target, ec,
                                                        BusyWait({}, release_ms < 0 ? 200 : 2000));
        }
        if (release_ms == kHeldThroughout) {
            EXPECT_FALSE(renamed);
            EXPECT_EQ(ec, std::errc::device_or_resource_busy) << ec.message();
            // A failed put-back leaves the kept copy as the only file, with no target created.
            EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"queue.json.kept"});
        } else {
            EXPECT_TRUE(renamed) << ec.message();
            EXPECT_EQ(read_file(target), "new");
            EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"queue.json"});
        }
    }
}

// Access denied for a reason no handle explains is not waited for. (Wine's MoveFileExW
// replaces a read-only target, which Windows refuses, so only the replaces show it here.)
TEST(WindowsFileBusy, AReadOnlyTargetFailsAtOnce)
{
    // Neither replace touches a second volume; set_up only needs one to be passed.
    vexo::test::OtherVolume volume;
    for (Call call : {Call::whole_file, Call::keeping_access}) {
        SCOPED_TRACE(name(call));
        TempDir dir;
        const std::optional<Scene> scene = set_up(call, dir, volume);
        ASSERT_TRUE(scene);
        // Read-only makes the replace fail with no handle to blame, so it must return in under 1 s
        // despite the full busy_wait_ms bound, and with an error other than busy.
        SetFileAttributesW(scene->target.c_str(), FILE_ATTRIBUTE_READONLY);
        std::error_code ec;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(scene->run(ec, BusyWait({}, vexo::platform::busy_wait_ms)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_TRUE(ec);
        EXPECT_NE(ec, std::errc::device_or_resource_busy);
        // The attribute is cleared again before the target is read.
        SetFileAttributesW(scene->target.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(read_file(scene->target), "old");
    }
}

TEST(WindowsFileBusy, CanReplaceSaysWhetherAHandleKeepsTheFile)
{
    TempDir dir;
    const fs::path file = write_file(dir / "clip.mp4", "clip");
    std::error_code ec;
    // A file that does not exist counts as replaceable, with no error set.
    EXPECT_TRUE(vexo::platform::can_replace(dir / "missing.mp4", ec)) << ec.message();
    EXPECT_FALSE(ec);
    EXPECT_TRUE(vexo::platform::can_replace(file, ec)) << ec.message();
    EXPECT_FALSE(ec);
    {
        // A holder that shares deletion does not keep the file, so it still counts as replaceable.
        HeldFile sharing_deletion(file, kReadersShare | FILE_SHARE_DELETE);
        ASSERT_TRUE(sharing_deletion.ok());
        EXPECT_TRUE(vexo::platform::can_replace(file, ec)) << ec.message();
    }
    HeldFile reader(file, kReadersShare);
    ASSERT_TRUE(reader.ok());
    // A holder without delete sharing keeps the file: false, with the busy error.
    EXPECT_FALSE(vexo::platform::can_replace(file, ec));
    EXPECT_EQ(ec, std::errc::device_or_resource_busy) << ec.message();
}

// Our own writer keeps the file open for writing while the data written so far is flushed;
// another program's reader may refuse the flush's opening for a moment.
TEST(WindowsFileBusy, FlushWorksBesideOurOwnWriterAndWaitsForAReader)
{
    TempDir dir;
    const fs::path file = dir / "clip.faststart.tmp";
    // The writer stays open through the first flush_file call, as our own writer would.
    std::ofstream writer(file, std::ios::binary);
    writer << std::string(64 * 1024, 'v');
    writer.flush();
    std::error_code ec;
    EXPECT_TRUE(vexo::platform::flush_file(file, ec)) << ec.message();
    writer << "more";
    writer.close();
    // 64 × 1024 + 4 = 65540 bytes: what was written after the flush still lands in the file.
    EXPECT_EQ(read_file(file).size(), 64u * 1024 + 4);

    // A scanner that reads the fresh file sharing no writing is waited for, not failed at.
    {
        // Sharing only reading refuses the flush's write access; this holder lets go after 150 ms.
        HeldFile scanner(file, FILE_SHARE_READ, 150);
        ASSERT_TRUE(scanner.ok());
        EXPECT_TRUE(vexo::platform::flush_file(file, ec)) << ec.message();
    }
    // The earlier scanner closed at the brace; this one holds the file to the end, so the flush
    // fails busy.
    HeldFile scanner(file, FILE_SHARE_READ);
    ASSERT_TRUE(scanner.ok());
    EXPECT_FALSE(vexo::platform::flush_file(file, ec));
    EXPECT_EQ(ec, std::errc::device_or_resource_busy) << ec.message();
}

}  // namespace
