/*
 * Tests the two helpers that read ffmpeg's progress output. complete_lines turns incoming chunks
 * into whole lines and keeps any unfinished tail in a buffer that the caller owns. ProgressWatch
 * judges each line against the values it has already seen.
 */
#include "media/ffmpeg_progress.h"

#include <gtest/gtest.h>

using vexo::media::complete_lines;
using vexo::media::ProgressWatch;

TEST(FfmpegProgress, LinesAreTakenWhenComplete)
{
    QByteArray partial;
    // The first chunk yields only "frame=1". The tail "out_time" has no newline yet, so it waits
    // in partial and joins the next chunk's "_us=5".
    EXPECT_TRUE(complete_lines(partial, "frame=1\nout_time").size() == 1);
    EXPECT_EQ(partial, "out_time");
    // The empty line between the two entries is dropped. The final newline leaves nothing pending.
    EXPECT_EQ(complete_lines(partial, "_us=5\n\nprogress=continue\n"),
              (QList<QByteArray>{"out_time_us=5", "progress=continue"}));
    EXPECT_TRUE(partial.isEmpty());
}

TEST(FfmpegProgress, OnlyGrowingTimeOrSizeIsProgress)
{
    ProgressWatch watch;
    const std::pair<const char*, bool> lines[] = {
        {"out_time_us=N/A", false},
        {"total_size=N/A", false},
        {"out_time_us=-80000", true},  // a stream copy starts before 0
        {"out_time_us=0", true},
        {"total_size=48", true},
        {"progress=continue", false},
        {"speed=1.5x", false},
        // A stuck ffmpeg repeats its last values.
        {"out_time_us=0", false},
        {"total_size=48", false},
        {"frame=0", false},
        {"out_time_us=600065", true},
        {"out_time_ms=900000", false},  // the same time again, under another name
        {"out_time_us=500000", false},
        {"total_size=64521", true},
    };
    // A single watch sees the lines in order, so each expected result depends on earlier lines:
    // 500000 after 600065 is not progress.
    for (const auto& [line, advances] : lines)
        EXPECT_EQ(watch.take_line(line), advances) << line;
}
