// Windows' replace can take the old file away and then fail to put the new one in its place;
// Linux never does. The linker sends the media code's calls of replace_keeping_access to the
// stand-in below (--wrap), which answers so when a test asks it to.
#include "media/faststart_remux.h"
#include "media/mp4_check.h"
#include "media/mp4_relocate.h"
#include "platform/platform.h"

#include "media/mp4_builder.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using vexo::platform::BusyWait;
using vexo::test::file_names;
using vexo::test::TempDir;

namespace {

bool half_done_replace = false;

}  // namespace

bool real_replace(const fs::path& temp, const fs::path& target, std::error_code& ec,
                  const BusyWait& wait) __asm__("__real_" REPLACE_KEEPING_ACCESS);
bool replace_stand_in(const fs::path& temp, const fs::path& target, std::error_code& ec,
                      const BusyWait& wait) __asm__("__wrap_" REPLACE_KEEPING_ACCESS);

bool replace_stand_in(const fs::path& temp, const fs::path& target, std::error_code& ec,
                      const BusyWait& wait)
{
    if (!half_done_replace)
        return real_replace(temp, target, ec, wait);
    fs::remove(target);
    ec = vexo::platform::FileError::only_copy_in_temp;
    return false;
}

namespace {

class HalfDoneReplace : public ::testing::Test {
protected:
    void SetUp() override { half_done_replace = true; }
    void TearDown() override { half_done_replace = false; }
    TempDir dir_;
};

// The rewrite, checked whole, is the only copy of the clip: it stays, and the reason names it.
TEST_F(HalfDoneReplace, TheRewriteIsKeptAndNamed)
{
    const fs::path clip = dir_ / "clip.mp4";
    const fs::path temp = dir_ / "clip.rewrite";
    vexo::test::mp4::write_clip_with_index_last(clip, 4 << 20);
    EXPECT_EQ(vexo::media::relocate_index_to_front(clip, temp),
              vexo::media::Relocation::OnlyCopyInTemp);
    EXPECT_EQ(file_names(dir_.path()), std::vector<std::string>{"clip.rewrite"});
    EXPECT_EQ(vexo::media::complete_mp4_track_count(temp, true), 1);

    // Both roads of fast start: in process, and ffmpeg's for a fragmented clip.
    const struct {
        const char* road;
        bool fragmented;
        int tracks;
    } roads[] = {{"in process", false, 1}, {"ffmpeg", true, 2}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        TempDir dir;
        const fs::path source = dir / "clip.mp4";
        if (r.fragmented)
            ASSERT_TRUE(vexo::test::make_clip(
                source,
                {.duration_s = 1.0, .output_args = {"-movflags", "frag_keyframe+empty_moov"}}));
        else
            vexo::test::mp4::write_clip_with_index_last(source, 4 << 20);
        std::string why;
        EXPECT_FALSE(vexo::media::faststart_remux(source, &why));
        const std::vector<std::string> left = file_names(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].ends_with(".faststart.tmp")) << left[0];
        EXPECT_NE(why.find((dir / left[0]).string()), std::string::npos) << why;
        EXPECT_EQ(vexo::media::complete_mp4_track_count(dir / left[0], true), r.tracks);
    }
}

}  // namespace
