// A queue file that cannot be read, or is no file: root's rights and a named pipe are Linux's.
#include "queue/pending_queue_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vexo::test::PendingQueueTest;
using vexo::test::read_file;

namespace {

// Mode bits stop root only without its override capabilities: they leave the
// effective set for one scope (they stay permitted, so they come back).
class ScopedNoFileRightsOverride {
public:
    ScopedNoFileRightsOverride()
    {
        ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
        dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ok_ && ::syscall(SYS_capset, &header_, dropped) == 0;
    }
    ~ScopedNoFileRightsOverride() { ::syscall(SYS_capset, &header_, saved_); }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

}  // namespace

TEST_F(PendingQueueTest, AQueueThatCannotBeReadIsNeverReplaced)
{
    const std::string three =
        R"({"clips": [{"path": "/1.mp4"}, {"path": "/2.mp4"}, {"path": "/3.mp4"}]})";
    write_queue(three);
    fs::permissions(queue_.file, fs::perms::none);
    {
        ScopedNoFileRightsOverride no_override;
        ASSERT_TRUE(no_override.ok());
        EXPECT_TRUE(queue_.load().empty());
        // A list shown from it stays as it is, rather than becoming empty.
        EXPECT_FALSE(queue_.list_existing());
        EXPECT_FALSE(queue_.add("/b.mp4", ""));
    }
    fs::permissions(queue_.file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(queue_.file), three);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find(queue_.file.string()), std::string::npos) << warnings_[0];

    // A folder or a pipe in its place: nothing blocks, nothing is replaced.
    fs::remove(queue_.file);
    ASSERT_EQ(::mkfifo(queue_.file.c_str(), 0600), 0);
    EXPECT_TRUE(queue_.load().empty());
    EXPECT_FALSE(queue_.add("/b.mp4", ""));
    EXPECT_TRUE(fs::is_fifo(queue_.file));
    fs::remove(queue_.file);
    fs::create_directory(queue_.file);
    EXPECT_FALSE(queue_.list_existing());
    EXPECT_FALSE(queue_.add("/b.mp4", ""));
    EXPECT_TRUE(fs::is_directory(queue_.file));
    EXPECT_EQ(vexo::test::file_names(queue_.file.parent_path()),
              (std::vector<std::string>{"queue.json", "queue.json.lock"}));
}
