#include "media/mp4_check.h"
#include "media/mp4_relocate.h"
#include "platform/platform.h"

#include "media/mp4_builder.h"
#include "support/temp_dir.h"
#include "support/windows/inheriting_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vexo::media::relocate_index_to_front;
using vexo::media::Relocation;

namespace {

// Starts a child that inherits handles, again and again, until stopped; every child has
// ended when it is. Each outlives the replace's wait for other programs' handles, so one that
// took a handle of ours would fail the replace, not merely delay it.
class ChildrenStartingMeanwhile {
public:
    ChildrenStartingMeanwhile()
        : thread_([this](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  if (HANDLE child =
                          vexo::test::start_inheriting_child(vexo::platform::busy_wait_ms + 1000))
                      children_.push_back(child);
                  Sleep(200);
              }
          })
    {
    }
    // How many started.
    size_t stop()
    {
        thread_.request_stop();
        thread_.join();
        for (HANDLE child : children_) {
            WaitForSingleObject(child, INFINITE);
            CloseHandle(child);
        }
        return children_.size();
    }

private:
    std::vector<HANDLE> children_;
    std::jthread thread_;
};

// A child started while the clip is rewritten (the next replay's muxer, a thumbnail's
// ffmpeg) takes none of the clip's or the rewrite's handles with it: the clip is replaced,
// and no full-size temporary file stays beside it.
TEST(WindowsMp4Relocate, ChildrenStartedDuringTheRewriteHoldNothingOfIt)
{
    vexo::test::TempDir dir;
    const fs::path clip = dir / "clip.mp4";
    vexo::test::mp4::write_clip_with_index_last(clip, uint64_t{200} << 20);

    ChildrenStartingMeanwhile children;
    const Relocation outcome = relocate_index_to_front(clip, dir / "clip.faststart.tmp");
    const size_t started = children.stop();

    EXPECT_GE(started, 2u);
    EXPECT_EQ(outcome, Relocation::Relocated);
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(vexo::media::complete_mp4_track_count(clip, true), 1);
}

}  // namespace
