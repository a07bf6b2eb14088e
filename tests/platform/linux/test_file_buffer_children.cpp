/*
 * Opens one file for reading and one for writing, runs a shell that lists its own descriptors into
 * a file, and checks that neither open file appears in that list.
 */
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using vexo::test::TempDir;

// A child started while our files are open (ffmpeg, ffprobe) gets none of them.
TEST(FileBuffer, AChildStartedMeanwhileGetsNoneOfOurFiles)
{
    TempDir dir;
    const fs::path read_file = vexo::test::write_file(dir / "clip.mp4", "clip");
    const auto reading = vexo::platform::open_file_buffer(read_file, std::ios::in);
    const auto writing = vexo::platform::open_file_buffer(dir / "temp.bin", std::ios::out);
    ASSERT_TRUE(reading && writing);
    const fs::path listing = dir / "listing.txt";
    ASSERT_EQ(std::system(("ls -l /proc/self/fd/ > '" + listing.string() + "'").c_str()), 0);
    const std::string open_in_child = vexo::test::read_file(listing);
    // The listing file shows up as the redirect target, which proves the list was really taken in
    // the child.
    EXPECT_NE(open_in_child.find("listing.txt"), std::string::npos) << open_in_child;
    EXPECT_EQ(open_in_child.find("clip.mp4"), std::string::npos) << open_in_child;
    EXPECT_EQ(open_in_child.find("temp.bin"), std::string::npos) << open_in_child;
}
