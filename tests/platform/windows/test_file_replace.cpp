#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/volumes.h"
#include "platform/windows/held_file.h"
#include "platform/windows/system_calls.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stop_token>

namespace fs = std::filesystem;
using vexo::test::file_names;
using vexo::test::HeldFile;
using vexo::test::kReadersShare;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// Another program's handle is waited for; these tests hold it longer.
const vexo::platform::BusyWait kShortWait({}, 100);

void set_attribute(const fs::path& path, DWORD attribute, bool on)
{
    const DWORD now = GetFileAttributesW(path.c_str());
    SetFileAttributesW(path.c_str(), on ? now | attribute : now & ~attribute);
}

TEST(WindowsFileReplace, CreateNewFileRefusesANameThatExists)
{
    TempDir dir;
    std::error_code ec;
    ASSERT_TRUE(vexo::platform::create_new_file(dir / "new.tmp", ec)) << ec.message();
    EXPECT_EQ(read_file(dir / "new.tmp"), "");
    const fs::path taken = write_file(dir / "taken.tmp", "someone's");
    EXPECT_FALSE(vexo::platform::create_new_file(taken, ec));
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(read_file(taken), "someone's");
}

// Every step that can fail (the temporary name, the write, putting it in place) leaves the
// target whole and no temporary file.
TEST(WindowsFileReplace, WholeFileReplaceLeavesTheTargetWholeOnEveryFailure)
{
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>(const fs::path& target, const fs::path& temp)> set_up;
        std::vector<std::string> left;  // besides the target
    } cases[] = {
        {"temporary name taken",
         [](const fs::path&, const fs::path& temp) {
             write_file(temp, "someone's");
             return nullptr;
         },
         {"target.json.tmp"}},
        {"read-only target",
         [](const fs::path& target, const fs::path&) {
             set_attribute(target, FILE_ATTRIBUTE_READONLY, true);
             return std::shared_ptr<void>(nullptr, [target](void*) {
                 set_attribute(target, FILE_ATTRIBUTE_READONLY, false);
             });
         },
         {}},
        {"target held open by another reader",
         [](const fs::path& target, const fs::path&) {
             auto held = std::make_shared<HeldFile>(target, kReadersShare);
             EXPECT_TRUE(held->ok());
             return held;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path target = write_file(dir / "target.json", "old");
        const fs::path temp = dir / "target.json.tmp";
        {
            const auto undo = c.set_up(target, temp);
            std::error_code ec;
            EXPECT_FALSE(
                vexo::platform::replace_file_contents(target, temp, "new", ec, {}, kShortWait));
            EXPECT_TRUE(ec);
        }
        EXPECT_EQ(read_file(target), "old");
        std::vector<std::string> left = c.left;
        left.insert(left.begin(), "target.json");
        EXPECT_EQ(file_names(dir.path()), left);
    }

    TempDir dir;
    const fs::path target = write_file(dir / "target.json", "old");
    std::error_code ec;
    ASSERT_TRUE(vexo::platform::replace_file_contents(target, dir / "t.tmp", "new", ec))
        << ec.message();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"target.json"});
}

TEST(WindowsFileReplace, WholeFileReplaceOnAFullDiskLeavesTheTargetWhole)
{
    vexo::test::OtherVolume volume;
    if (!volume.missing().empty())
        GTEST_SKIP() << volume.missing();
    const fs::path target = write_file(volume.path() / "target.json", "old");
    volume.fill_leaving(0);
    std::error_code ec;
    EXPECT_FALSE(vexo::platform::replace_file_contents(target, volume.path() / "t.tmp",
                                                       std::string(256 * 1024, 'n'), ec));
    EXPECT_TRUE(ec);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(file_names(volume.path()), (std::vector<std::string>{"ballast", "target.json"}));
}

TEST(WindowsFileReplace, ReplaceKeepingAccessReplacesOrLeavesBothFiles)
{
    TempDir dir;
    const fs::path target = write_file(dir / "clip.mp4", "old");
    const fs::path temp = dir / "clip.tmp";
    std::error_code ec;
    EXPECT_FALSE(vexo::platform::replace_keeping_access(temp, target, ec)) << "no temporary file";
    EXPECT_EQ(read_file(target), "old");

    write_file(temp, "new");
    {
        SCOPED_TRACE("read-only target");
        set_attribute(target, FILE_ATTRIBUTE_READONLY, true);
        EXPECT_FALSE(vexo::platform::replace_keeping_access(temp, target, ec));
        set_attribute(target, FILE_ATTRIBUTE_READONLY, false);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(temp), "new");
    }
    {
        SCOPED_TRACE("target held open by another program");
        HeldFile held(target, kReadersShare);
        ASSERT_TRUE(held.ok());
        EXPECT_FALSE(vexo::platform::replace_keeping_access(temp, target, ec, kShortWait));
        EXPECT_EQ(ec, std::errc::device_or_resource_busy) << ec.message();
    }
    {
        SCOPED_TRACE("a stop requested by the end of the flush");
        std::stop_source stop;
        stop.request_stop();
        EXPECT_FALSE(vexo::platform::replace_keeping_access(temp, target, ec, stop.get_token()));
        EXPECT_EQ(ec, std::errc::operation_canceled) << ec.message();
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(temp), "new");

    // Windows' ReplaceFileW keeps the replaced file's attributes and access list; Wine's
    // does not, so that belongs to real Windows.
    ASSERT_TRUE(vexo::platform::replace_keeping_access(temp, target, ec)) << ec.message();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"clip.mp4"});

    write_file(temp, "first");
    ASSERT_TRUE(vexo::platform::replace_keeping_access(temp, dir / "new.mp4", ec)) << ec.message();
    EXPECT_EQ(read_file(dir / "new.mp4"), "first");
}

// Windows' ReplaceFileW, given no backup name, can fail after the replaced file is gone
// (1176) or renamed to a name of the system's choosing (1177), the new content still under
// its temporary name; Wine's never does, so a stand-in does it here.
struct HalfDone {
    DWORD error;
    bool hold_replacement;  // and another program opens the temporary file meanwhile
    std::optional<HeldFile> holder;
    // The old file is only marked for deletion: a handle that shares deleting keeps it
    // visible until it closes, `old_release_ms` after the replace (-1: when the test says).
    bool old_lingers = false;
    std::optional<HeldFile> old_holder;
    int old_release_ms = -1;
    std::stop_source* stop_after = nullptr;  // requested once the replace failed
};
HalfDone* half_done = nullptr;

BOOL WINAPI replace_half_done(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR, DWORD, LPVOID, LPVOID)
{
    if (half_done->old_lingers)
        half_done->old_holder.emplace(replaced, kReadersShare | FILE_SHARE_DELETE,
                                      half_done->old_release_ms);
    if (half_done->error == ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        DeleteFileW(replaced);
    else
        MoveFileW(replaced, (fs::path(replaced) += L".replaced").c_str());
    if (half_done->hold_replacement)
        half_done->holder.emplace(replacement, kReadersShare);
    if (half_done->stop_after)
        half_done->stop_after->request_stop();
    SetLastError(half_done->error);
    return FALSE;
}

class ReplaceStandIn {
public:
    explicit ReplaceStandIn(HalfDone& how) : old_(vexo::platform::replace_file_call)
    {
        half_done = &how;
        vexo::platform::replace_file_call = replace_half_done;
    }
    ~ReplaceStandIn()
    {
        vexo::platform::replace_file_call = old_;
        half_done = nullptr;
    }
    ReplaceStandIn(const ReplaceStandIn&) = delete;
    ReplaceStandIn& operator=(const ReplaceStandIn&) = delete;

private:
    vexo::platform::ReplaceFileCall old_;
};

// Puts "new" in place of `target` through one of the two replaces, the system's replace
// failing as `how` says; `temp` already holds "new" for the replace that keeps access.
bool replace_half_done_with(bool whole_file, const fs::path& target, const fs::path& temp,
                            HalfDone& how, std::error_code& ec,
                            const vexo::platform::BusyWait& wait = kShortWait)
{
    if (!whole_file)
        write_file(temp, "new");
    ReplaceStandIn stand_in(how);
    return whole_file ? vexo::platform::replace_file_contents(target, temp, "new", ec, {}, wait)
                      : vexo::platform::replace_keeping_access(temp, target, ec, wait);
}

// The new content ends under the target's name, or, where even a plain move is refused,
// under its temporary name with an error that says so; never nowhere.
TEST(WindowsFileReplace, AReplaceThatFailsHalfDoneNeverLosesTheNewContent)
{
    for (const bool whole_file : {true, false}) {
        for (const DWORD error :
             {DWORD{ERROR_UNABLE_TO_MOVE_REPLACEMENT}, DWORD{ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}}) {
            for (const bool move_refused : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << (whole_file ? "replace_file_contents" : "replace_keeping_access")
                             << ", error " << error
                             << (move_refused ? ", the temporary file held" : ""));
                TempDir dir;
                const fs::path target = write_file(dir / "queue.json", "old");
                const fs::path temp = dir / "queue.json.tmp";
                HalfDone how{error, move_refused, std::nullopt, false, std::nullopt};
                std::error_code ec;
                const bool replaced = replace_half_done_with(whole_file, target, temp, how, ec);
                how.holder.reset();
                std::vector<std::string> left{"queue.json"};
                if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
                    left.push_back("queue.json.replaced");
                if (!move_refused) {
                    EXPECT_TRUE(replaced) << ec.message();
                    EXPECT_EQ(read_file(target), "new");
                } else {
                    EXPECT_FALSE(replaced);
                    EXPECT_EQ(ec, vexo::platform::FileError::only_copy_in_temp) << ec.message();
                    EXPECT_FALSE(fs::exists(target));
                    EXPECT_EQ(read_file(temp), "new");
                    left.front() = "queue.json.tmp";
                }
                std::sort(left.begin(), left.end());
                EXPECT_EQ(file_names(dir.path()), left);
            }
        }
    }
}

// The old file still shows while it waits for its last handle, and the plain move is refused
// meanwhile: that reader is waited for as any other, and only one that outlasts the bound,
// or a stop, leaves the new content under its temporary name.
TEST(WindowsFileReplace, AHalfDoneReplaceWhoseOldFileLingersKeepsTheNewContent)
{
    const struct {
        const char* what;
        int release_ms;  // -1: the reader lets go only after the call
        int bound_ms;
        bool stop;
        bool replaced;
    } cases[] = {
        {"the reader lets go within the bound", 150, vexo::platform::busy_wait_ms, false, true},
        {"the reader outlasts the bound", -1, 100, false, false},
        {"a stop while waiting", 150, vexo::platform::busy_wait_ms, true, false},
    };
    for (const auto& c : cases) {
        for (const bool whole_file : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (whole_file ? "replace_file_contents" : "replace_keeping_access")
                         << ", " << c.what);
            TempDir dir;
            const fs::path target = write_file(dir / "queue.json", "old");
            const fs::path temp = dir / "queue.json.tmp";
            std::stop_source stop;
            HalfDone how{.error = ERROR_UNABLE_TO_MOVE_REPLACEMENT,
                         .hold_replacement = false,
                         .holder = std::nullopt,
                         .old_lingers = true,
                         .old_holder = std::nullopt,
                         .old_release_ms = c.release_ms,
                         .stop_after = c.stop ? &stop : nullptr};
            std::error_code ec;
            const bool replaced = replace_half_done_with(whole_file, target, temp, how, ec,
                                                         {stop.get_token(), c.bound_ms});
            ASSERT_TRUE(how.old_holder && how.old_holder->ok());
            how.old_holder.reset();
            if (c.replaced) {
                EXPECT_TRUE(replaced) << ec.message();
                EXPECT_EQ(read_file(target), "new");
                EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"queue.json"});
            } else {
                EXPECT_FALSE(replaced);
                EXPECT_EQ(ec, vexo::platform::FileError::only_copy_in_temp) << ec.message();
                EXPECT_EQ(read_file(temp), "new");
                EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"queue.json.tmp"});
            }
        }
    }
}

}  // namespace
