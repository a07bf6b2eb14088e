#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

namespace fs = std::filesystem;
using vexo::test::file_names;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// Another program's handle on a file, with the sharing it allows others.
class Held {
public:
    Held(const fs::path& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Held()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

constexpr DWORD kReadersShare = FILE_SHARE_READ | FILE_SHARE_WRITE;  // what the C runtime allows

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
             auto held = std::make_shared<Held>(target, kReadersShare);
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
            EXPECT_FALSE(vexo::platform::replace_file_contents(target, temp, "new", ec));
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
        Held held(target, kReadersShare);
        ASSERT_TRUE(held.ok());
        EXPECT_FALSE(vexo::platform::replace_keeping_access(temp, target, ec));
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

}  // namespace
