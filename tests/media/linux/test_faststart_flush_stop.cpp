// A stop that comes while the replace flushes the finished temporary file: Linux's flush is
// replaced for the test, so the stop lands inside it rather than before it.
#include "media/faststart_remux.h"

#include "support/final_flush.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vexo::test::read_file;

TEST(FaststartFlushStop, AStopDuringTheFinalFlushLeavesTheClipAsItWas)
{
    // Both roads end in the same replace: the in-process relocation of a plain clip, and
    // ffmpeg's re-mux of a fragmented one.
    const struct {
        const char* road;
        QStringList output_args;
    } roads[] = {
        {"relocation", {}},
        {"ffmpeg", {"-movflags", "frag_keyframe+empty_moov"}},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        vexo::test::TempDir dir;
        const fs::path clip = dir.path() / "clip.mp4";
        vexo::test::ClipSpec spec;
        spec.duration_s = 1.0;
        spec.output_args = road.output_args;
        ASSERT_TRUE(vexo::test::make_clip(clip, spec));
        const std::string before = read_file(clip);

        std::stop_source stop;
        int flushes = 0;
        std::string why;
        bool replaced = true;
        {
            const vexo::test::DuringFinalFlush during([&] {
                ++flushes;
                stop.request_stop();
            });
            replaced = vexo::media::faststart_remux(clip, &why, stop.get_token());
        }
        EXPECT_EQ(flushes, 1);
        EXPECT_FALSE(replaced);
        EXPECT_TRUE(why.ends_with("stopped")) << why;
        EXPECT_TRUE(read_file(clip) == before);
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
    }
}
